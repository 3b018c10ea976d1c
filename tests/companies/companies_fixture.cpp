/*
 * Sets up and takes down the database service that company tests run on, and gives them helpers to
 * fill it, read it back and drive widgets. SetUp has to succeed before store or storedMaps is
 * called, since both go through db. The map helpers drop sync fields, so companies can be compared
 * by their content alone.
 */
#include "companies_fixture.h"

#include "support/task_result.h"

#include <QLineEdit>

namespace orlumo::test {

void CompaniesTest::SetUp()
{
    OrlumoTest::SetUp();
    engine = std::make_unique<kovra::KovraImpl>();
    DatabaseNeighbours n;
    n.writeRight = &writeRight;
    db = std::make_unique<DatabaseService>(ctx(), *engine, n);
    const auto opened = trackTask(db->initialize());
    ASSERT_TRUE(opened->done && opened->error.isEmpty()) << opened->error.toStdString();
}

void CompaniesTest::TearDown()
{
    // db was constructed from *engine, so it is destroyed while the engine still exists.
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

void CompanyScreenTest::typeInto(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    // Everything is selected by now, so one Backspace empties the field. With text to type, the
    // first character replaces the selection instead.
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
