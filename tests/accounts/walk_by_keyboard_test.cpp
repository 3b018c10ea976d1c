// The accounts section with the keyboard alone, in Arabic and in English: reach an account's card,
// open it, add an item whose fields come where they are seen, and save with Ctrl+S.
#include "accounts_fixture.h"

#include "screens/accounts/account_form_page.h"
#include "screens/accounts/accounts_screen.h"
#include "widgets/page_push.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTabBar>
#include <QTest>

using namespace orlumo;

namespace {

// Asked anew after each key, since a key press may move the focus and an earlier pointer would
// then name the wrong widget.
QWidget *focusedAccountWidget()
{
    return QApplication::focusWidget();
}

// Keys go to whatever has the focus, as with a real keyboard. The assertion ends this helper and
// not the calling test, because it returns from the function it stands in.
void pressKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    ASSERT_TRUE(focusedAccountWidget()) << "nothing has the focus";
    QTest::keyClick(focusedAccountWidget(), Qt::Key(key), modifiers);
}

// Gives an empty string for null or for a widget that is not a card, so an empty name means that
// the focus is elsewhere.
QString accountNameOf(QWidget *w)
{
    return w && w->objectName() == QLatin1String("accountCard") ? w->property("accountName").toString() : QString();
}

} // namespace

// The parameter is true for Arabic and false for English.
class AccountKeysTest : public orlumo::test::AccountsTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        AccountsTest::SetUp();
        // Set before a test builds its widgets, so they are created in the language under test.
        useLanguage(GetParam());
    }
    AccountsScreen *showScreen()
    {
        window()->resize(1000, 700);
        auto *screen = new AccountsScreen(window());
        screen->setGeometry(window()->rect());
        screen->show();
        flush();
        return screen;
    }
    // Presses Tab before it looks, so the widget that has the focus at the start is not
    // considered. Returns null when the target is not reached within the given number of presses.
    QWidget *tabUntil(const std::function<bool(QWidget *)> &reached, int most = 12)
    {
        for (int i = 0; i < most; ++i) {
            pressKey(Qt::Key_Tab);
            if (reached(focusedAccountWidget()))
                return focusedAccountWidget();
        }
        return nullptr;
    }
};

TEST_P(AccountKeysTest, OpenAnAccountFromItsCardAndAddAnItem)
{
    // The three accounts are stored a second apart. Which one is on top is read from the screen
    // and not assumed.
    storeAccount("Ahmad", 900, 300);
    clock().advance(1000);
    storeAccount("Badr", 500, 0);
    clock().advance(1000);
    storeAccount("Camel", 100, 100);
    showScreen();

    // Tab from the new-account button goes into the list, to its top card; arrows walk the cards.
    find<QPushButton>("newAccountButton")->setFocus(Qt::TabFocusReason);
    QWidget *card = tabUntil([](QWidget *w) { return w->objectName() == QLatin1String("accountCard"); }, 4);
    ASSERT_TRUE(card);
    const QString top = accountNameOf(card);
    pressKey(Qt::Key_Tab);
    EXPECT_EQ(focusedAccountWidget()->objectName(), "accountCardDelete") << "each card before its own button";
    pressKey(Qt::Key_Tab);
    const QString second = accountNameOf(focusedAccountWidget());
    ASSERT_FALSE(second.isEmpty());
    // The cards are compared in window coordinates, since positions relative to a parent mean
    // nothing across different parents.
    EXPECT_GT(focusedAccountWidget()->mapTo(window(), QPoint()).y(), card->mapTo(window(), QPoint()).y());
    pressKey(Qt::Key_Up);
    EXPECT_EQ(accountNameOf(focusedAccountWidget()), top);
    pressKey(Qt::Key_End);
    const QString last = accountNameOf(focusedAccountWidget());
    // Three different names show that End went to the third card and did not stop on one already
    // visited.
    EXPECT_EQ(QSet<QString>({top, second, last}).size(), 3);
    // Down from the top card lands on the second, so this also proves that Home went to the top.
    pressKey(Qt::Key_Home);
    pressKey(Qt::Key_Down);
    EXPECT_EQ(accountNameOf(focusedAccountWidget()), second);

    // Enter opens it; the page opens on its first field.
    pressKey(Qt::Key_Return);
    flush();
    auto *page = window()->findChild<AccountFormPage *>();
    ASSERT_TRUE(page);
    EXPECT_EQ(focusedAccountWidget(), find<QWidget>("accountNameField")->findChild<QLineEdit *>());
    // Counted once the page is open, so that whatever opening does to the items is already
    // included.
    const int before = int(stored(second)->items.size());

    // The add button takes Enter; the new line's first field takes the focus.
    QWidget *add = tabUntil([](QWidget *w) { return w->objectName() == QLatin1String("addItemButton"); }, 30);
    ASSERT_TRUE(add);
    pressKey(Qt::Key_Return);
    flush();
    ASSERT_EQ(rows().size(), before + 1);
    // The new line is the last one, and typing can go on without reaching for it.
    EXPECT_EQ(focusedAccountWidget(), rows().last()->findChild<QLineEdit *>("taskField"));
    type(focusedAccountWidget(), QStringLiteral("Visa"));
    pressKey(Qt::Key_Tab);
    EXPECT_TRUE(rows().last()->isAncestorOf(focusedAccountWidget())) << "Tab stays in the new line";
    type(rows().last()->findChild<QLineEdit *>("requiredField"), QStringLiteral("250"));

    pressKey(Qt::Key_S, Qt::ControlModifier);
    // The save runs its steps on the loop: until the page closes.
    waitUntil([this] {
        flush();
        return !window()->findChild<AccountFormPage *>();
    });
    // The wait may also end because its time ran out, so the closed page is checked separately.
    EXPECT_FALSE(window()->findChild<AccountFormPage *>()) << "saved and closed";
    const auto items = stored(second)->items;
    ASSERT_EQ(int(items.size()), before + 1);
    EXPECT_EQ(items.back().value("taskType").stringOr(), "Visa");
}

// A new account: Tab from its name goes through the item's fields before the add-line and save buttons.
TEST_P(AccountKeysTest, ANewAccountsItemFieldsComeBeforeItsButtons)
{
    for (const int width : {1000, 700}) {
        SCOPED_TRACE(width);
        auto *page = openPage<AccountFormPage>(nullptr, width);
        flush();
        auto *name = find<QWidget>("accountNameField")->findChild<QLineEdit *>();
        ASSERT_EQ(focusedAccountWidget(), name);
        QStringList order;
        // The name field is where the walk starts and is not recorded. The save button ends it, or
        // the 20th press does, in which case the check after the loop reports the order found.
        for (int i = 0; i < 20 && focusedAccountWidget()->objectName() != QLatin1String("saveAccountButton"); ++i) {
            pressKey(Qt::Key_Tab);
            order << focusedAccountWidget()->objectName();
        }
        ASSERT_EQ(order.last(), "saveAccountButton") << order.join(", ").toStdString();
        const auto at = [&](const char *n) { return order.indexOf(QString::fromLatin1(n)); };
        // indexOf() gives -1 for a missing name, which would pass as smaller than the next. Once
        // this position is known to be 0 or more, the chain of comparisons below also proves that
        // the later fields were reached.
        EXPECT_GE(at("taskField"), 0) << order.join(", ").toStdString();
        EXPECT_LT(at("taskField"), at("requiredField"));
        EXPECT_LT(at("requiredField"), at("receivedField"));
        EXPECT_LT(at("receivedField"), at("addItemButton"));
        EXPECT_LT(at("addItemButton"), at("saveAccountButton"));
        closePage(page);
        flush();
    }
}

// Runs each test of the class twice; the name generator ends the test names in ar or en instead of
// a number.
INSTANTIATE_TEST_SUITE_P(Languages, AccountKeysTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "ar" : "en");
                         });
