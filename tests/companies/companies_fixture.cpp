#include "companies_fixture.h"

#include "utils/app_theme.h"
#include "utils/text.h"
#include "widgets/theme_binding.h"

#include <QApplication>
#include <QLineEdit>

namespace orlumo::test {

kovra::Value::Map entry(std::initializer_list<std::pair<const char *, kovra::Value>> pairs)
{
    kovra::Value::Map m;
    for (const auto &[key, value] : pairs)
        m.insert(key, value);
    return m;
}

void CompaniesTest::SetUp()
{
    OrlumoTest::SetUp();
    engine = std::make_unique<kovra::KovraImpl>();
    DatabaseNeighbours n;
    n.writeRight = &writeRight;
    db = std::make_unique<DatabaseService>(ctx(), *engine, n);
    bool opened = false;
    [](DatabaseService *service, bool *done) -> QCoro::Task<> {
        co_await service->initialize();
        *done = true;
    }(db.get(), &opened);
    ASSERT_TRUE(opened);
}

void CompaniesTest::TearDown()
{
    db.reset();
    engine.reset();
    OrlumoTest::TearDown();
}

std::shared_ptr<Company> CompaniesTest::store(const QString &name, const QString &ownerId, MapList workers)
{
    auto c = std::make_shared<Company>();
    c->name = name;
    c->ownerId = ownerId;
    c->workers = std::move(workers);
    db->addCompany(c);
    return c;
}

kovra::Value::Map CompaniesTest::contentOf(const Company &company)
{
    kovra::Value::Map m = company.toMap();
    for (const char *key : {"recordId", "rowVersion", "updatedAt", "deletedAt"})
        m.remove(key);
    return m;
}

std::vector<kovra::Value::Map> CompaniesTest::storedMaps() const
{
    std::vector<kovra::Value::Map> out;
    for (const auto &c : db->getAllCompanies(true))
        out.push_back(contentOf(*c));
    return out;
}

void CompanyScreenTest::SetUp()
{
    CompaniesTest::SetUp();
    useLanguage(QStringLiteral("ar"));
    useDarkLook(false);
    _window = std::make_unique<QWidget>();
    _window->resize(1000, 760);
    _window->show();
}

void CompanyScreenTest::TearDown()
{
    _window.reset();
    flush();
    useLanguage(QStringLiteral("ar"));
    useDarkLook(false);
    CompaniesTest::TearDown();
}

void CompanyScreenTest::useLanguage(const QString &code)
{
    setCurrentLanguageCode(code);
    QApplication::setLayoutDirection(code == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
}

void CompanyScreenTest::useDarkLook(bool dark)
{
    applyAppTheme(AppTheme::of(dark));
}

void CompanyScreenTest::flush()
{
    // Twice: work posted while the first round runs (queued layout, later deletes) runs too.
    for (int i = 0; i < 2; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

void CompanyScreenTest::typeInto(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    if (text.isEmpty()) {
        QTest::keyClick(edit, Qt::Key_Backspace);
        return;
    }
    // One key press per character, as typing does; keyClicks only knows ASCII.
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

void CompanyScreenTest::click(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

} // namespace orlumo::test
