/*
 * Drives a real AccountsScreen through its widgets and compares what it shows with the account
 * store. A test that needs accounts stores them first, through storeAccount or addMany, then calls
 * show(), so the screen's first load finds them. It then acts by mouse, typing, tab or scroll bar,
 * and flushes before it looks up cards and labels by object name. Customer and daily accounts
 * share one store but appear on separate tabs, 0 and 1. Times are measured against the fixture's
 * clock, which stands at 10:00 on 15 March 2026.
 */
#include "accounts_fixture.h"

#include "screens/accounts/account_form_page.h"
#include "screens/accounts/accounts_screen.h"
#include "screens/accounts/daily_account_form_page.h"
#include "utils/display_date.h"
#include "widgets/custom_text_field.h"
#include "widgets/empty_state.h"
#include "widgets/page_push.h"
#include "widgets/virtual_card_list.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <algorithm>

using namespace orlumo;
using kovra::Value;

namespace orlumo::test {
namespace {

// Adds screen helpers to the shared fixture. The card helpers search the widgets afresh on each
// call, so fetch a card again after anything that can rebuild the list instead of keeping an old
// pointer.
class AccountsScreenTest : public AccountsTest {
protected:
    // The window is sized before the screen is built, so the first layout already has the
    // requested width. The window is the screen's parent and deletes it, unless a test deletes the
    // screen sooner to build another.
    AccountsScreen *show(int width = 800)
    {
        window()->resize(width, 700);
        auto *screen = new AccountsScreen(window());
        screen->setGeometry(window()->rect());
        screen->show();
        flush();
        return screen;
    }
    // The cards on screen, top to bottom.
    QList<QWidget *> cards()
    {
        // The order in which widgets are found need not be the order on screen, so the cards are
        // sorted by their y in window coordinates. The sort is stable: cards at equal heights keep
        // the order in which they were found.
        QList<QWidget *> out = findAll<QWidget>(QStringLiteral("accountCard"));
        std::stable_sort(out.begin(), out.end(), [this](QWidget *a, QWidget *b) {
            return a->mapTo(window(), QPoint()).y() < b->mapTo(window(), QPoint()).y();
        });
        return out;
    }
    // Texts come back exactly as the labels hold them, trailing spaces and letter case included,
    // because some tests tell accounts apart by nothing else.
    QStringList cardNames()
    {
        QStringList out;
        for (QWidget *c : cards())
            out << c->findChild<QLabel *>(QStringLiteral("accountCardName"))->text();
        return out;
    }
    // Matches the name exactly and returns the topmost card that has it. The result is null when
    // the account has no card at the current scroll position, so in a long list scroll to it
    // first.
    QWidget *card(const QString &name)
    {
        for (QWidget *c : cards())
            if (c->findChild<QLabel *>(QStringLiteral("accountCardName"))->text() == name)
                return c;
        return nullptr;
    }
    // Tests whether the badge label exists as a child of the card, not whether it is visible. The
    // badge marks an account whose name is shared, ignoring case and outer spaces.
    bool hasBadge(QWidget *card) { return card->findChild<QLabel *>(QStringLiteral("accountCardBadge")); }
    // Takes the object name of a label, such as accountCardAmount2 for the third amount, and
    // returns its text. The card must contain that label, as the pointer is used unchecked.
    QString figure(QWidget *card, const char *name)
    {
        return card->findChild<QLabel *>(QString::fromUtf8(name))->text();
    }
    // Customer accounts newest first, each with its own name, amount and due date; the first and the
    // last share a name. Then daily sheets a day apart, newest first.
    QString customerName(int i) const
    {
        // With 2000 customers, index 0 is "same" and index 1999 is "Same ", with a capital and a
        // trailing space. They count as namesakes for the badge yet stay distinct strings, so
        // exact lookups can still tell them apart.
        if (i == 0 || i == _customers - 1)
            return i == 0 ? QStringLiteral("same") : QStringLiteral("Same ");
        return QStringLiteral("customer %1").arg(i, 4, 10, QLatin1Char('0'));
    }
    // Zero padding to four digits keeps one sheet's name from being part of another's: "Sheet
    // 0012" is not contained in "Sheet 0123", as "Sheet 12" would be in "Sheet 123".
    static QString sheetName(int i) { return QStringLiteral("Sheet %1").arg(i, 4, 10, QLatin1Char('0')); }
    // Sheet 0 is due on 30 June 2025 and higher indexes go back a day at a time, so sheet 30 falls
    // on 31 May 2025.
    static QDate sheetDay(int i) { return QDate(2025, 6, 30).addDays(-i); }
    // Set by addMany. customerName needs it to know which index is last, so names asked for before
    // addMany has run lack the closing namesake.
    int _customers = 0;
    // The inverse of customerName, by linear search. Returns -1 for a name that addMany did not
    // give to a customer.
    int indexOfCustomer(const QString &name) const
    {
        for (int i = 0; i < _customers; ++i)
            if (customerName(i) == name)
                return i;
        return -1;
    }
    // Fills the store directly, without the screen or its forms. Call it once per test, since a
    // second call would change _customers and with it the name expected for the earlier last
    // account.
    void addMany(int customers, int sheets)
    {
        _customers = customers;
        // Two weeks before the fixture's clock, so an account saved during a test is newer than
        // the whole batch and sorts above it.
        const QDateTime base(QDate(2026, 3, 1), QTime(12, 0));
        auto add = [&](const QString &name, double due, double paid, bool daily, const QDateTime &dueDate, qint64 age) {
            auto a = std::make_shared<AccountModel>();
            a->name = name;
            a->totalDue = due;
            a->totalPaid = paid;
            // One item is enough to keep loading from treating the account as itemless. An
            // itemless account is converted and restamped on load, which would upset the order set
            // up here.
            a->items = {{{"id", "1"}, {"taskType", "t"}}};
            a->isDailyAccount = daily;
            a->dueDate = kovra::DateTime::fromQDateTime(dueDate);
            // Age is in minutes: index 0 is modified at 12:00, index 1 at 11:59, and so on.
            // Distinct times leave no ties, so the expected order is fully determined.
            a->lastModified = kovra::DateTime::fromQDateTime(base.addSecs(-age * 60));
            db->addAccount(a);
        };
        for (int i = 0; i < customers; ++i)
            add(customerName(i), 100 + i, i % 7, false, base.addDays(i % 40 - 10), i);
        for (int i = 0; i < sheets; ++i)
            add(sheetName(i), 5000 + i, 10 + i, true, QDateTime(sheetDay(i), QTime(0, 0)), i);
    }
    // Every card's name from the list's top to its end, a screenful at a time.
    QStringList scrollThrough(VirtualCardList *list)
    {
        // Names already seen are skipped because neighbouring positions show some of the same
        // cards. The accounts listed therefore need distinct names, or two of them would merge
        // into one entry.
        QStringList out;
        QScrollBar *bar = list->verticalScrollBar();
        bar->setValue(0);
        flush();
        for (;;) {
            for (const QString &name : cardNames())
                if (!out.contains(name))
                    out << name;
            // Tested after the names are read, so the cards at the very end are collected before
            // returning. A list too short to scroll has a maximum of 0 and returns after one pass.
            if (bar->value() >= bar->maximum())
                return out;
            bar->setValue(bar->value() + bar->pageStep());
            flush();
        }
    }
    // Switches through the tab bar itself, so the screen reacts as it would to a user. Flush
    // afterwards before reading cards.
    void selectTab(int index) { find<QTabBar>(QStringLiteral("accountsTabs"))->setCurrentIndex(index); }
    // Sets the modification time that decides the list order, at a day in March 2026. Call it
    // before show() so that the first load sorts by it.
    void stamp(const std::shared_ptr<AccountModel> &a, int day)
    {
        a->lastModified = at(2026, 3, day);
        db->updateAccount(a);
    }
};

// The stamps reverse the order of storing, so newest first cannot pass by accident. The daily
// account is there to show that the customer tab leaves it out.
TEST_F(AccountsScreenTest, CustomerCardsNewestFirstWithBadgesFiguresAndStatus)
{
    auto old = storeAccount(QStringLiteral("Ahmad "), 100.9, 0.5, {{{"id", "1"}, {"taskType", "t"}}}, std::nullopt,
                            QDateTime(QDate(2026, 3, 14), QTime(22, 0)));
    auto mid = storeAccount(QStringLiteral("ahmad"), 0, 10, {{{"id", "1"}, {"taskType", "t"}}}, std::nullopt,
                            QDateTime(QDate(2026, 3, 23), QTime(10, 0)));
    auto fresh = storeAccount(QStringLiteral("سالم"), 200, 200, {{{"id", "1"}, {"taskType", "t"}}}, std::nullopt,
                              QDateTime(QDate(2026, 3, 14), QTime(9, 0)));
    storeAccount(QStringLiteral("حساب يومي - 1/3/2026"), 5, 0, {{{"id", "1"}}}, true);
    stamp(old, 1);
    stamp(mid, 5);
    stamp(fresh, 9);

    show();
    EXPECT_EQ(cardNames(), (QStringList{QStringLiteral("سالم"), QStringLiteral("ahmad"), QStringLiteral("Ahmad ")}));
    EXPECT_FALSE(hasBadge(card(QStringLiteral("سالم"))));
    EXPECT_TRUE(hasBadge(card(QStringLiteral("ahmad"))));
    EXPECT_TRUE(hasBadge(card(QStringLiteral("Ahmad "))));

    QWidget *a = card(QStringLiteral("Ahmad "));
    // Amounts are cut to whole numbers, not rounded: 100.9 shows as 100 and 0.5 as 0. The
    // remainder is taken before cutting: 100.9 - 0.5 = 100.4, shown as 100.
    EXPECT_EQ(figure(a, "accountCardAmount0"), QStringLiteral("100"));
    EXPECT_EQ(figure(a, "accountCardAmount1"), QStringLiteral("0"));
    EXPECT_EQ(figure(a, "accountCardAmount2"), QStringLiteral("100"));
    EXPECT_EQ(figure(a, "accountCardDue"), QStringLiteral("يستحق: 14/03/2026"));
    // Lateness goes by calendar day. Counting full 24-hour days from 22:00 to 10:00 would give 0
    // and miss it.
    EXPECT_EQ(a->property("status").toString(), QStringLiteral("overdue")); // due yesterday, 12 hours ago
    EXPECT_EQ(figure(a, "accountCardPercent"), QStringLiteral("0%"));

    QWidget *m = card(QStringLiteral("ahmad"));
    EXPECT_EQ(m->property("status").toString(), QStringLiteral("later"));
    // Nothing is due but 10 is paid, so a plain division would be by zero. The card shows 0%, and
    // the remainder goes negative instead of stopping at 0.
    EXPECT_EQ(figure(m, "accountCardPercent"), QStringLiteral("0%"));
    EXPECT_EQ(figure(m, "accountCardAmount2"), QStringLiteral("-10"));
    QWidget *s = card(QStringLiteral("سالم"));
    // Paid in full, 200 of 200, and still overdue: the status follows the due date, not the
    // payment.
    EXPECT_EQ(s->property("status").toString(), QStringLiteral("overdue"));
    EXPECT_EQ(figure(s, "accountCardPercent"), QStringLiteral("100%"));
    EXPECT_FALSE(find<CustomTextField>(QStringLiteral("dailySearchField"))->isVisible());
}

// The shade of a card's colours is free; which colour it is carries meaning.
QString colourName(const QColor &c)
{
    const int h = c.hslHue();
    // Qt reports a hue of -1 for colours without one, such as black, white and greys. This has to
    // come before the red test, whose h <= 12 would accept -1.
    if (h < 0)
        return QStringLiteral("grey");
    // Red lies on both sides of the point where the hue wheel wraps from 359 to 0, hence the two
    // ranges.
    if (h <= 12 || h >= 345)
        return QStringLiteral("red");
    if (h <= 45)
        return QStringLiteral("orange");
    if (h >= 80 && h <= 160)
        return QStringLiteral("green");
    if (h >= 185 && h <= 235)
        return QStringLiteral("blue");
    return QStringLiteral("other");
}

// The third amount is due minus paid, and its sign means opposite things on the two tabs. With 300
// and 100 it is 200: red for a customer who still owes it, green for a daily sheet that earned it.
TEST_F(AccountsScreenTest, CardFiguresTakeTheirColoursFromTheirValues)
{
    struct Case {
        const char *name;
        double due, paid;
        // Empty for a customer account and true for a daily one. The loop below uses has_value()
        // to choose the tab, so a false here would be looked for on the daily tab.
        std::optional<bool> daily;
        const char *first, *second, *third, *percent;
    };
    const Case cases[] = {
        {"owed", 300, 100, std::nullopt, "blue", "green", "red", "blue"},
        {"settled", 300, 300, std::nullopt, "blue", "green", "green", "green"},
        {"overpaid", 300, 400, std::nullopt, "blue", "green", "green", "green"},
        {"nothing due", 0, 0, std::nullopt, "blue", "green", "green", "blue"},
        {"profit", 300, 100, true, "green", "orange", "green", "blue"},
        {"even", 300, 300, true, "green", "orange", "green", "green"},
        {"loss", 100, 300, true, "green", "orange", "red", "green"},
    };
    for (const Case &c : cases)
        storeAccount(QString::fromUtf8(c.name), c.due, c.paid, {{{"id", "1"}, {"taskType", "t"}}}, c.daily);
    show();
    for (int tab : {0, 1}) {
        selectTab(tab);
        flush();
        for (const Case &c : cases) {
            if (c.daily.has_value() != (tab == 1))
                continue;
            SCOPED_TRACE(c.name);
            QWidget *k = card(QString::fromUtf8(c.name));
            // Stops here if the card is absent, because colourOf uses the card and its labels
            // without checking.
            ASSERT_TRUE(k);
            auto colourOf = [&](const char *label) {
                return colourName(inkOf(k->findChild<QLabel *>(QString::fromUtf8(label))));
            };
            EXPECT_EQ(colourOf("accountCardAmount0"), QString::fromUtf8(c.first));
            EXPECT_EQ(colourOf("accountCardAmount1"), QString::fromUtf8(c.second));
            EXPECT_EQ(colourOf("accountCardAmount2"), QString::fromUtf8(c.third));
            EXPECT_EQ(colourOf("accountCardPercent"), QString::fromUtf8(c.percent));
        }
    }
}

// The badge depends on the accounts left by the search, not on the whole store. Two sheets share a
// name and the third does not, so two badges show at first and none once a search leaves one of
// the pair.
TEST_F(AccountsScreenTest, DailyTabSearchesAndItsBadgesFollowTheSearch)
{
    storeAccount(QStringLiteral("حساب يومي - 7/3/2025"), 12.5, 0, {{{"id", "1"}}}, true,
                 QDateTime(QDate(2025, 3, 7), QTime(9, 0)));
    storeAccount(QStringLiteral("حساب يومي - 7/3/2025"), 80, 30, {{{"id", "1"}}}, true,
                 QDateTime(QDate(2025, 3, 7), QTime(9, 0)));
    storeAccount(QStringLiteral("Daily account - 2/4/2025"), 60, 70, {{{"id", "1"}}}, true,
                 QDateTime(QDate(2025, 4, 2), QTime(9, 0)));
    useLanguage(false);
    show();
    selectTab(1);
    flush();
    ASSERT_EQ(cards().size(), 3);
    EXPECT_EQ(figure(card(QStringLiteral("Daily account - 2/4/2025")), "accountCardAmount2"), QStringLiteral("-10"));
    int badges = 0;
    for (QWidget *c : cards())
        badges += hasBadge(c);
    EXPECT_EQ(badges, 2);

    QLineEdit *search = find<CustomTextField>(QStringLiteral("dailySearchField"))->lineEdit();
    EXPECT_FALSE(find<QToolButton>(QStringLiteral("dailySearchClear"))->isVisible());
    // Matches the amount 12.5, which shows that the search sees the stored decimals and not just
    // whole numbers.
    type(search, QStringLiteral(".5"));
    flush();
    ASSERT_EQ(cards().size(), 1);
    EXPECT_FALSE(hasBadge(cards().first())); // its namesake is filtered out
    EXPECT_TRUE(find<QToolButton>(QStringLiteral("dailySearchClear"))->isVisible());

    search->clear();
    // The names write the date as 7/3/2025, so this year-first text can match only through the due
    // date. It finds both March sheets and leaves out the one due on 2 April.
    type(search, QStringLiteral("2025/3"));
    flush();
    EXPECT_EQ(cards().size(), 2);

    search->clear();
    type(search, QStringLiteral("nothing"));
    flush();
    EXPECT_TRUE(cards().isEmpty());
    EXPECT_TRUE(find<EmptyState>(QStringLiteral("dailyNoResults"))->isVisible());
    EXPECT_EQ(find<EmptyState>(QStringLiteral("dailyNoResults"))->message(), QStringLiteral("No results found"));

    QTest::mouseClick(find<QToolButton>(QStringLiteral("dailySearchClear")), Qt::LeftButton);
    flush();
    EXPECT_EQ(search->text(), QString());
    EXPECT_EQ(cards().size(), 3);

    // The customer tab ignores the search text.
    type(search, QStringLiteral("zzz"));
    selectTab(0);
    flush();
    EXPECT_TRUE(find<EmptyState>(QStringLiteral("customerEmptyState"))->isVisible());
    EXPECT_EQ(find<EmptyState>(QStringLiteral("customerEmptyState"))->message(),
              QStringLiteral("No Data\nNew Account"));
}

// A language switch changes the texts where they stand: the open tab, the typed search and the scroll
// position stay.
TEST_F(AccountsScreenTest, TextsFollowALanguageSwitchInPlace)
{
    storeAccount(QStringLiteral("Atlas"), 500, 100);
    storeAccount(QStringLiteral("Cash 1/3/2026"), 80, 30, {{{"id", "1"}}}, true);
    AccountsScreen *screen = show();
    auto *tabs = find<QTabBar>(QStringLiteral("accountsTabs"));
    // A QPointer becomes null when its widget is destroyed, so the check after the switch can tell
    // a relabelled card from a rebuilt one. This card sits on the customer tab, which is hidden by
    // the time the language changes.
    QPointer<QWidget> customer = cards().value(0);
    ASSERT_TRUE(customer);
    QPointer<QLabel> dueLabel = customer->findChild<QLabel *>(QStringLiteral("accountCardDue"));
    // Read before the switch because the test gave no due date of its own. The day is later parsed
    // back out of this text, after the ": ".
    const QString arabicDue = dueLabel->text();
    selectTab(1);
    QLineEdit *search = find<CustomTextField>(QStringLiteral("dailySearchField"))->lineEdit();
    type(search, QStringLiteral("nothing"));
    flush();

    useLanguage(false);
    flush();
    EXPECT_EQ(screen->currentTab(), 1);
    EXPECT_EQ(search->text(), QStringLiteral("nothing"));
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Customer Accounts"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Daily Accounts"));
    EXPECT_EQ(find<CustomTextField>(QStringLiteral("dailySearchField"))->label(), QStringLiteral("Search accounts..."));
    EXPECT_EQ(find<QToolButton>(QStringLiteral("dailySearchClear"))->toolTip(), QStringLiteral("Clear"));
    EXPECT_EQ(find<EmptyState>(QStringLiteral("dailyNoResults"))->message(), QStringLiteral("No results found"));
    EXPECT_EQ(find<EmptyState>(QStringLiteral("dailyEmptyState"))->message(),
              QStringLiteral("No Data\nDaily Accounts"));
    EXPECT_EQ(find<QPushButton>(QStringLiteral("newAccountButton"))->text(), QStringLiteral("Daily New Account"));

    // The cards are the same widgets, with their labels in English.
    search->clear();
    flush();
    ASSERT_TRUE(customer && dueLabel);
    // The same day, in the English form.
    const QDate due = QDate::fromString(arabicDue.section(QStringLiteral(": "), 1), QStringLiteral("dd/MM/yyyy"));
    ASSERT_TRUE(due.isValid()) << arabicDue.toStdString();
    EXPECT_EQ(dueLabel->text(), QStringLiteral("Due: ") + displayDate(due, false));
    QStringList dailyLabels;
    for (QLabel *label : cards().value(0)->findChildren<QLabel *>())
        dailyLabels << label->text();
    for (const char *word : {"Income", "Spent", "Total"})
        EXPECT_TRUE(dailyLabels.contains(QString::fromLatin1(word))) << word;
    EXPECT_EQ(cards().value(0)->findChild<QToolButton *>(QStringLiteral("accountCardDelete"))->toolTip(),
              QStringLiteral("Delete"));
}

// An office's years of accounts: cards exist only near the view, the list scrolls to its last account
// in order, and the badge counts accounts that have no card.
TEST_F(AccountsScreenTest, ALongListMakesCardsOnlyNearTheViewAndReachesItsEnd)
{
    const int count = 2000;
    addMany(count, 300);
    show();
    auto *list = find<VirtualCardList>(QStringLiteral("customerAccountsList"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->count(), count);
    // Both tabs together: the view and a screenful either side (about 5 cards each), not a card an
    // account.
    const int made = int(window()->findChildren<QWidget *>(QStringLiteral("accountCard")).size());
    EXPECT_GT(made, 0);
    EXPECT_LE(made, 30);
    // The daily tab makes its cards when it is opened.
    auto *daily = find<VirtualCardList>(QStringLiteral("dailyAccountsList"));
    EXPECT_TRUE(daily->cards().isEmpty());
    selectTab(1);
    flush();
    EXPECT_EQ(cardNames().value(0), sheetName(0));
    selectTab(0);
    flush();
    EXPECT_EQ(cardNames().first(), customerName(0));
    // The last account has no card at this point, so the badge must come from the account data and
    // not from comparing the cards that exist.
    EXPECT_TRUE(hasBadge(cards().first())); // its namesake is the last account

    QScrollBar *bar = list->verticalScrollBar();
    // Jumps to the middle, the end, the top and the end again, so cards are also checked after
    // long moves in both directions. The four positions are worked out once, before the first
    // move.
    for (const int at : {bar->maximum() / 2, bar->maximum(), 0, bar->maximum()}) {
        SCOPED_TRACE(at);
        bar->setValue(at);
        flush();
        const QStringList names = cardNames();
        ASSERT_FALSE(names.isEmpty());
        EXPECT_LE(names.size(), 30);
        // The cards there are consecutive accounts, newest first.
        const int first = indexOfCustomer(names.first());
        ASSERT_GE(first, 0);
        for (int i = 0; i < names.size(); ++i)
            EXPECT_EQ(names.at(i), customerName(first + i));
    }
    QWidget *last = card(customerName(count - 1));
    ASSERT_TRUE(last);
    EXPECT_TRUE(hasBadge(last));
    // The last account's amount due is 100 + 1999 = 2099, so the card carries its own figures as
    // well as the right name.
    EXPECT_EQ(figure(last, "accountCardAmount0"), QString::number(100 + count - 1));
    // Drawn in full inside the view's bottom.
    const QRect inView = last->geometry();
    EXPECT_LE(inView.bottom(), list->viewport()->height());
    EXPECT_GE(inView.height(), last->sizeHint().height());
    EXPECT_FALSE(hasBadge(card(customerName(count - 2))));
}

// The cards of one list share one height: a name in either script, a badge or none, either language.
TEST_F(AccountsScreenTest, EveryCardFitsTheRowItIsGiven)
{
    // "Ahmad" and "ahmad " are namesakes, so badged and plain cards share the customer tab. The
    // names mix scripts, accents above letters and strokes below the line, which are what could
    // make one card need more height than another.
    for (const char *name : {"Ahmad", "ahmad ", "مؤسسة النور للتجارة", "سالم", "Ĝŷ قثص Wp"}) {
        storeAccount(QString::fromUtf8(name), 100, 40, {{{"id", "1"}, {"taskType", "t"}}});
        storeAccount(QString::fromUtf8(name) + QStringLiteral(" 1"), 100, 40, {{{"id", "1"}}}, true);
    }
    // Repeats a daily name so that the daily tab has badges too. It also makes the daily count 6
    // against 5 customers.
    storeAccount(QStringLiteral("مؤسسة النور للتجارة 1"), 5, 0, {{{"id", "1"}}}, true);
    for (const bool arabic : {true, false}) {
        useLanguage(arabic);
        AccountsScreen *screen = show();
        for (int tab : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "arabic " << arabic << " tab " << tab);
            selectTab(tab);
            flush();
            ASSERT_EQ(cards().size(), tab == 0 ? 5 : 6);
            for (QWidget *c : cards())
                EXPECT_GE(c->height(), qMax(c->sizeHint().height(), c->minimumSizeHint().height()))
                    << c->property("accountName").toString().toStdString();
        }
        // Each language gets a fresh screen. The old one would otherwise stay in the same window,
        // and its cards would be found together with the new ones.
        delete screen;
        flush();
    }
}

// The daily search over many sheets: the same sheets as before the cards were made on demand, all of
// them reachable by scrolling.
TEST_F(AccountsScreenTest, SearchingManySheetsListsEveryMatchInOrder)
{
    addMany(0, 600);
    useLanguage(false);
    show();
    selectTab(1);
    flush();
    auto *list = find<VirtualCardList>(QStringLiteral("dailyAccountsList"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->count(), 600);
    struct Case {
        const char *search;
        QStringList expected;
    };
    QStringList march2024, amount;
    for (int i = 0; i < 600; ++i) {
        if (sheetDay(i).year() == 2024 && sheetDay(i).month() == 3)
            march2024 << sheetName(i);
        // The space keeps a match from running across the two amounts. Sheet 365 has 5365 and 375,
        // which would contain 537 if joined directly. The real matches are sheets 370 to 379 and
        // 537 by income, and 527 by spending.
        if ((QString::number(5000 + i) + u' ' + QString::number(10 + i)).contains(QStringLiteral("537")))
            amount << sheetName(i);
    }
    const Case cases[] = {
        {"2024/3/", march2024},
        {"537", amount},
        {"SHEET 0123", {sheetName(123)}},
        {"", {}},
    };
    QLineEdit *search = find<CustomTextField>(QStringLiteral("dailySearchField"))->lineEdit();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.search);
        search->clear();
        type(search, QString::fromUtf8(c.search));
        flush();
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(scrollThrough(list), c.expected);
            continue;
        }
        EXPECT_EQ(list->count(), 600);
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        flush();
        EXPECT_EQ(cardNames().last(), sheetName(599));
    }
    // From far down the list, a search that leaves one sheet shows it at the top.
    search->setText(QStringLiteral("sheet 0598"));
    flush();
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
    EXPECT_EQ(cardNames(), QStringList{sheetName(598)});
    // Guards the expectations themselves: with fewer than two matches, the searches above would
    // say nothing about order.
    EXPECT_GT(march2024.size(), 1);
    EXPECT_GT(amount.size(), 1);
}

// Far down the list, a card still opens its form, a saved change brings the account to the top, and a
// delete takes the right account out of the store.
TEST_F(AccountsScreenTest, AnAccountFarDownOpensSavesAndDeletes)
{
    const int count = 2000;
    addMany(count, 0);
    show();
    auto *list = find<VirtualCardList>(QStringLiteral("customerAccountsList"));
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    flush();
    // The second to last account, because the last one has the special name "Same ".
    QWidget *far = card(customerName(count - 2));
    ASSERT_TRUE(far);
    // Clicks a fixed point near the card's top left corner; without a position QTest would click
    // the centre.
    QTest::mouseClick(far, Qt::LeftButton, {}, QPoint(40, 40));
    ASSERT_EQ(coveringPages(window()).size(), 1);
    auto *form = qobject_cast<AccountFormPage *>(coveringPages(window()).first());
    ASSERT_TRUE(form);
    QLineEdit *name = find<CustomTextField>(QStringLiteral("accountNameField"))->lineEdit();
    EXPECT_EQ(name->text(), customerName(count - 2));
    name->clear();
    type(name, QStringLiteral("edited far"));
    QTest::mouseClick(form->findChild<QPushButton *>(QStringLiteral("saveAccountButton")), Qt::LeftButton);
    flush();
    ASSERT_TRUE(coveringPages(window()).isEmpty());
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
    // Saving stamps the account with the fixture's clock, 15 March, which is later than the
    // batch's 1 March, so it moves from near the end to the top.
    EXPECT_EQ(cardNames().first(), QStringLiteral("edited far"));
    EXPECT_TRUE(stored(QStringLiteral("edited far")));
    EXPECT_FALSE(stored(customerName(count - 2)));

    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    flush();
    // Index 1998 was renamed above, so 1997 is now the card just before the last. Its neighbours
    // 1996 and 1999 are checked below to show that the delete did not hit the wrong row.
    QWidget *doomed = card(customerName(count - 3));
    ASSERT_TRUE(doomed);
    QTest::mouseClick(doomed->findChild<QToolButton *>(QStringLiteral("accountCardDelete")), Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>(QStringLiteral("confirmDialogConfirm")), Qt::LeftButton);
    flush();
    EXPECT_FALSE(stored(customerName(count - 3)));
    EXPECT_TRUE(stored(customerName(count - 1)));
    EXPECT_TRUE(stored(customerName(count - 4)));
    EXPECT_EQ(list->count(), count - 1);
    EXPECT_EQ(int(db->getAllAccounts().size()), count - 1);
}

// Cancelling must leave both accounts stored. After confirming, the customer tab shows its empty
// state although a daily account remains, and the daily tab asks with its own wording.
TEST_F(AccountsScreenTest, DeletingAskesThenRemovesFromTheStore)
{
    storeAccount(QStringLiteral("سالم"), 10, 0, {{{"id", "1"}, {"taskType", "t"}}});
    storeAccount(QStringLiteral("حساب يومي - 1/3/2026"), 5, 0, {{{"id", "1"}}}, true);
    show();
    QTest::mouseClick(cards().first()->findChild<QToolButton *>(QStringLiteral("accountCardDelete")), Qt::LeftButton);
    EXPECT_EQ(find<QLabel>(QStringLiteral("confirmDialogMessage"))->text(),
              QStringLiteral("هل أنت متأكد من حذف هذا الحساب؟"));
    QTest::mouseClick(find<QPushButton>(QStringLiteral("confirmDialogCancel")), Qt::LeftButton);
    flush();
    EXPECT_EQ(db->getAllAccounts().size(), 2u);

    QTest::mouseClick(cards().first()->findChild<QToolButton *>(QStringLiteral("accountCardDelete")), Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>(QStringLiteral("confirmDialogConfirm")), Qt::LeftButton);
    flush();
    EXPECT_FALSE(stored(QStringLiteral("سالم")));
    EXPECT_TRUE(cards().isEmpty());
    EXPECT_TRUE(find<EmptyState>(QStringLiteral("customerEmptyState"))->isVisible());

    selectTab(1);
    flush();
    QTest::mouseClick(cards().first()->findChild<QToolButton *>(QStringLiteral("accountCardDelete")), Qt::LeftButton);
    EXPECT_EQ(find<QLabel>(QStringLiteral("confirmDialogMessage"))->text(),
              QStringLiteral("هل أنت متأكد من حذف هذا الحساب اليومي؟"));
    QTest::mouseClick(find<QPushButton>(QStringLiteral("confirmDialogConfirm")), Qt::LeftButton);
    flush();
    EXPECT_TRUE(db->getAllAccounts().empty());
    EXPECT_TRUE(find<EmptyState>(QStringLiteral("dailyEmptyState"))->isVisible());
}

TEST_F(AccountsScreenTest, ARefusedDeleteSaysWhyAndKeepsTheCard)
{
    storeAccount(QStringLiteral("سالم"), 10, 0, {{{"id", "1"}, {"taskType", "t"}}});
    show();
    // Withdrawn after the account is stored and shown, so the delete is what gets refused. The
    // question still appears, and the refusal comes after it is confirmed.
    writeRight.allowed = false;
    QTest::mouseClick(cards().first()->findChild<QToolButton *>(QStringLiteral("accountCardDelete")), Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>(QStringLiteral("confirmDialogConfirm")), Qt::LeftButton);
    flush();
    EXPECT_TRUE(snackText().startsWith(QStringLiteral("صلاحية عرض فقط")));
    EXPECT_EQ(cards().size(), 1);
    EXPECT_TRUE(stored(QStringLiteral("سالم")));
}

// One button serves both tabs: its text and the form it opens follow the open tab. A form opened
// from a card is in edit mode, one opened from the button is not.
TEST_F(AccountsScreenTest, FormsOpenFromTheCardsAndTheNewButtonAndTheListReloadsWhenTheyClose)
{
    // Stamped on 1 March so that the account added later through the form is newer and must come
    // first.
    stamp(storeAccount(QStringLiteral("سالم"), 10, 0, {{{"id", "1"}, {"taskType", "t"}}}), 1);
    storeAccount(QStringLiteral("حساب يومي - 1/3/2026"), 5, 0, {{{"id", "1"}}}, true);
    show();
    auto *newButton = find<QPushButton>(QStringLiteral("newAccountButton"));
    EXPECT_EQ(newButton->text(), QStringLiteral("حساب جديد"));

    QTest::mouseClick(cards().first(), Qt::LeftButton, {}, QPoint(40, 40));
    ASSERT_EQ(coveringPages(window()).size(), 1);
    auto *form = qobject_cast<AccountFormPage *>(coveringPages(window()).first());
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->model().isEditMode());
    closePage(form);
    flush();

    QTest::mouseClick(newButton, Qt::LeftButton);
    form = qobject_cast<AccountFormPage *>(coveringPages(window()).first());
    ASSERT_TRUE(form);
    EXPECT_FALSE(form->model().isEditMode());
    type(find<CustomTextField>(QStringLiteral("accountNameField"))->lineEdit(), QStringLiteral("جديد"));
    QTest::mouseClick(form->findChild<QPushButton *>(QStringLiteral("saveAccountButton")), Qt::LeftButton);
    flush();
    EXPECT_TRUE(coveringPages(window()).isEmpty());
    EXPECT_EQ(cardNames().first(), QStringLiteral("جديد"));

    selectTab(1);
    flush();
    EXPECT_EQ(newButton->text(), QStringLiteral("يومي حساب جديد"));
    QTest::mouseClick(newButton, Qt::LeftButton);
    auto *daily = qobject_cast<DailyAccountFormPage *>(coveringPages(window()).first());
    ASSERT_TRUE(daily);
    EXPECT_FALSE(daily->model().isEditMode());
    // Saved without typing anything, so a new daily form must already hold enough to be stored.
    // The second card shows that it was.
    QTest::mouseClick(daily->findChild<QPushButton *>(QStringLiteral("saveAccountButton")), Qt::LeftButton);
    flush();
    EXPECT_EQ(cards().size(), 2);

    QTest::mouseClick(cards().first(), Qt::LeftButton, {}, QPoint(40, 40));
    daily = qobject_cast<DailyAccountFormPage *>(coveringPages(window()).first());
    ASSERT_TRUE(daily);
    EXPECT_TRUE(daily->model().isEditMode());
}

// The limit is inclusive: a width of 600 shows no text and 601 brings it back, without rebuilding
// the screen.
TEST_F(AccountsScreenTest, TheNewButtonShowsOnlyItsIconInANarrowWindow)
{
    show(600);
    EXPECT_EQ(find<QPushButton>(QStringLiteral("newAccountButton"))->text(), QString());
    window()->resize(601, 700);
    flush();
    EXPECT_EQ(find<QPushButton>(QStringLiteral("newAccountButton"))->text(), QStringLiteral("حساب جديد"));
}

TEST_F(AccountsScreenTest, LoadingConvertsAnItemlessAccountAndPutsItFirst)
{
    auto other = storeAccount(QStringLiteral("other"), 1, 0, {{{"id", "1"}, {"taskType", "t"}}});
    stamp(other, 14);
    // Stored without items and stamped on 1 March, well behind the other account's 14 March, so it
    // can only come first if loading gives it a new time.
    auto old = storeAccount(QStringLiteral("old"), 900, 300);
    stamp(old, 1);
    show();
    EXPECT_EQ(cardNames().first(), QStringLiteral("old"));
    // Reopens the store so that the checks read what was saved, not objects still held in memory.
    // The conversion must have been written back.
    restart();
    const auto a = stored(QStringLiteral("old"));
    ASSERT_EQ(a->items.size(), 1u);
    // The single item created on load carries the account's former total due, 900, as its required
    // amount.
    EXPECT_EQ(a->items[0].value("requiredAmount"), Value(900.0));
    EXPECT_EQ(a->lastModified, at(2026, 3, 15, 10));
}

} // namespace
} // namespace orlumo::test
