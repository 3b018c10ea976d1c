/*
 * Sets up and takes down what the account tests share: an open record store registered as the
 * service instance, a window made on first use, and the application-wide language and theme. Tests
 * store accounts through it, push pages over the window, and type or click with events that are
 * delivered before the call returns. The two included .cpp files are compiled as part of this one,
 * so building them separately into the same program would define their functions twice.
 */
#include "accounts_fixture.h"

#include "../pdf/pdf_tools.cpp"             // the PDF readers, shared by path
#include "../services/database_fixture.cpp" // the store fixture, shared by path

#include "utils/app_theme.h"
#include "utils/text.h"
#include "widgets/page_push.h"
#include "widgets/snack_message.h"
#include "widgets/theme_binding.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>

namespace orlumo::test {

void AccountsTest::SetUp()
{
    DatabaseTest::SetUp();
    open();
    // The fixture's own pointer keeps the store; the service is given the raw pointer, which
    // TearDown takes back before the base class cleans up.
    DatabaseService::setInstance(db.get());
    useDarkLook(false);
}

void AccountsTest::TearDown()
{
    // The window and its pages go first, and flush runs their pending deletions while the store is
    // still registered, so a page that reaches for it on closing finds it.
    _window.reset();
    flush();
    DatabaseService::setInstance(nullptr);
    // Language and layout direction belong to the application, so a test that chose English must
    // not pass it on to the next one.
    useLanguage(true);
    DatabaseTest::TearDown();
}

std::shared_ptr<AccountModel> AccountsTest::storeAccount(const QString &name, double due, double paid, MapList items,
                                                         std::optional<bool> daily, QDateTime dueDate)
{
    auto a = std::make_shared<AccountModel>();
    a->name = name;
    a->totalDue = due;
    a->totalPaid = paid;
    a->items = std::move(items);
    a->isDailyAccount = daily;
    a->dueDate = kovra::DateTime::fromQDateTime(dueDate);
    db->addAccount(a);
    return a;
}

std::shared_ptr<AccountModel> AccountsTest::stored(const QString &name) const
{
    // The first match in the store's order wins when names repeat; without a match the result is
    // null.
    for (const auto &a : db->getAllAccounts())
        if (a->name == name)
            return a;
    return nullptr;
}

kovra::DateTime AccountsTest::at(int y, int m, int d, int h, int min) const
{
    return kovra::DateTime::fromQDateTime(QDateTime(QDate(y, m, d), QTime(h, min)));
}

QWidget *AccountsTest::window()
{
    // Made once and then kept, so a width set by openPage stays. Tests without widgets never
    // create it, but find needs it to exist.
    if (!_window) {
        _window = std::make_unique<QWidget>();
        _window->resize(800, 600);
        _window->show();
    }
    return _window.get();
}

QString AccountsTest::snackText() const
{
    return _window ? SnackHost::of(_window.get())->currentText() : QString();
}

void AccountsTest::type(QWidget *field, const QString &text)
{
    for (const QChar ch : text) {
        // Letters are carried as the event's text with an unknown key code, which is how Arabic
        // ones can be typed too. Events go straight to the field, so it needs no focus.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(field, &release);
    }
}

void AccountsTest::pushPage(QWidget *page)
{
    // The namespace is needed: the plain name would mean this method.
    orlumo::pushPage(window(), page);
    QCoreApplication::processEvents();
}

bool AccountsTest::pageOpen()
{
    return !coveringPages(window()).isEmpty();
}

void AccountsTest::click(QWidget *w)
{
    // Ends this method only; the calling test runs on after the failure.
    ASSERT_TRUE(w);
    QTest::mouseClick(w, Qt::LeftButton);
    QCoreApplication::processEvents();
}

QString AccountsTest::shown(const char *labelName) const
{
    return find<QLabel>(QString::fromUtf8(labelName))->text();
}

QColor AccountsTest::inkOf(QWidget *w)
{
    // A style sheet's colour reaches the palette when the control is polished.
    w->ensurePolished();
    return w->palette().color(QPalette::WindowText);
}

bool AccountsTest::sameColour(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) <= 24 && std::abs(a.green() - b.green()) <= 24 &&
           std::abs(a.blue() - b.blue()) <= 24;
}

void AccountsTest::flush()
{
    // Objects given to deleteLater are deleted here explicitly, because processEvents alone does
    // not promise to do that.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void AccountsTest::useLanguage(bool arabic)
{
    setCurrentLanguageCode(arabic ? QStringLiteral("ar") : QStringLiteral("en"));
    QGuiApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
}

void AccountsTest::useDarkLook(bool dark)
{
    applyAppTheme(AppTheme::of(dark));
}

} // namespace orlumo::test
