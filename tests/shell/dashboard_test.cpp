/*
 * Drives a dashboard page through its own buttons and setters and checks what a user would then
 * see: selected section, title bar, bars, toast, snack message and help sheet. The cases share
 * fixture state such as the manual clock, the fakes, the language and the theme, and a case that
 * needs a certain starting state sets it before the page is built. Time moves only when a case
 * advances the clock, so switches and timeouts can be checked to the millisecond. Widgets are
 * found by object name, which makes those names part of the contract between the page and these
 * cases.
 */
#include "shell_fixture.h"

#include "config/help_content.h"
#include "screens/shell/dashboard_page.h"
#include "screens/shell/section_factory.h"
#include "services/app/language_service.h"
#include "services/app/sections_visibility_notifier.h"
#include "services/app/theme_provider.h"
#include "services/auth/auth_service.h"
#include "support/shots.h"
#include "utils/app_theme.h"
#include "widgets/custom_title_bar.h"
#include "widgets/sheet_overlay.h"
#include "widgets/snack_message.h"
#include "widgets/theme_binding.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace orlumo;
using orlumo::test::saveShot;
using orlumo::test::ShellTest;

// Helpers shared by the cases below: they look buttons up by object name, so renaming a widget in
// the page makes the lookup return null here instead of failing to compile.
class DashboardTest : public ShellTest {
protected:
    // Returns null when no button has that name. click() checks for this, while the cases that
    // dereference the result directly rely on the button being there.
    QAbstractButton *button(DashboardPage *page, const char *name) const
    {
        return page->findChild<QAbstractButton *>(QString::fromLatin1(name));
    }
    // Clicks the middle of the button and then moves the clock on by one switch duration, so the
    // section change has run its time when the caller checks the result. That time also counts
    // towards any other timer running on the clock. ASSERT_NE leaves only this helper, not the
    // calling test, which goes on after a missing button.
    void click(DashboardPage *page, const char *name)
    {
        QAbstractButton *b = button(page, name);
        ASSERT_NE(b, nullptr) << name;
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        clock().advance(DashboardPage::switchMs);
    }
    QStringList shownSidebarEntries(DashboardPage *page) const
    {
        // Lists the entries in the fixed order of the names, so callers can compare whole lists.
        // isHidden() reports a widget's own hidden state, not that of its parents, so the list
        // shows what was switched off entry by entry.
        QStringList out;
        for (const char *n : {"sidebarHome", "sidebarCompanies", "sidebarTasks", "sidebarAccounts",
                              "sidebarNotifications", "sidebarSettings"})
            if (!button(page, n)->isHidden())
                out.append(QString::fromLatin1(n));
        return out;
    }
};

TEST_F(DashboardTest, SideBarFromSixHundredPixelsBottomBarBelow)
{
    struct Case {
        int width;
        bool sidebar;
        int iconSize;
    };
    // Pairs on either side of the two limits: 599 and 600 for the sidebar, 399 and 400 for the
    // icon size. The order jumps between wide and narrow, so one page has to change its layout in
    // both directions.
    const Case cases[] = {{599, false, 24}, {600, true, 24}, {1000, true, 24}, {400, false, 24}, {399, false, 20}};
    DashboardPage *page = makeDashboard(800);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        window()->resize(c.width, 700);
        page->resize(c.width, 700);
        EXPECT_EQ(page->isNarrow(), !c.sidebar);
        EXPECT_EQ(page->sidebar()->isVisible(), c.sidebar);
        EXPECT_EQ(page->bottomBar()->isVisible(), !c.sidebar);
        if (!c.sidebar) {
            // Not selected: the base size; the selected icon is 4 larger.
            EXPECT_EQ(button(page, "navCompanies")->iconSize().width(), c.iconSize);
            // Home is the selected section of a new page, so it carries the enlarged icon: at 399
            // pixels it measures 20 + 4 = 24, at 400 it measures 28.
            EXPECT_EQ(button(page, "navHome")->iconSize().width(), c.iconSize + 4);
        }
    }
}

TEST_F(DashboardTest, SideBarFollowsTheSectionFlagsTheBottomBarDoesNot)
{
    DashboardPage *page = makeDashboard(900);
    EXPECT_EQ(shownSidebarEntries(page), (QStringList{"sidebarHome", "sidebarCompanies", "sidebarTasks",
                                                      "sidebarAccounts", "sidebarNotifications", "sidebarSettings"}));
    // The flags change while the page is already showing, so the sidebar has to react to the
    // notifier and not just read the flags when it is built.
    sections->setTasksVisible(false);
    sections->setAccountsVisible(false);
    EXPECT_EQ(shownSidebarEntries(page),
              (QStringList{"sidebarHome", "sidebarCompanies", "sidebarNotifications", "sidebarSettings"}));
    EXPECT_FALSE(page->findChild<QWidget *>("sidebarDivider")->isHidden());

    // Tasks and accounts are still switched off here. At 500 pixels the bottom bar takes over,
    // still offers both, and a tap on tasks still opens section 2.
    window()->resize(500, 700);
    page->resize(500, 700);
    for (const char *n : {"navHome", "navCompanies", "navTasks", "navAccounts", "navSettings"})
        EXPECT_FALSE(button(page, n)->isHidden()) << n;
    click(page, "navTasks");
    EXPECT_EQ(page->selectedIndex(), 2);
    EXPECT_EQ(page->currentSectionKey(), QStringLiteral("transactions"));
}

TEST_F(DashboardTest, SideBarEntriesSwitchSectionsAndHighlightTheChosenOne)
{
    DashboardPage *page = makeDashboard(900);
    // Home is already selected on a new page, so it comes last: every click is then a real change,
    // and the final one covers the title bar without a back button. Settings maps to 6 because 5,
    // the tutorials, has no entry in this list.
    const std::pair<const char *, int> entries[] = {{"sidebarCompanies", 1}, {"sidebarTasks", 2},
                                                    {"sidebarAccounts", 3},  {"sidebarNotifications", 4},
                                                    {"sidebarSettings", 6},  {"sidebarHome", 0}};
    for (const auto &[name, index] : entries) {
        click(page, name);
        EXPECT_EQ(page->selectedIndex(), index) << name;
        EXPECT_EQ(button(page, name)->accessibleDescription(), QStringLiteral("القسم الحالي"));
        EXPECT_EQ(page->titleBar()->title(), sectionTitle(index));
        EXPECT_EQ(page->titleBar()->showsBack(), index != 0);
    }
    // No toast in the wide layout.
    EXPECT_FALSE(page->sectionToast().has_value());
}

TEST_F(DashboardTest, SectionsAreBuiltAfreshOnEverySwitchByKey)
{
    DashboardPage *page = makeDashboard(900);
    struct Case {
        int index;
        const char *key;
        const char *titleAr;
    };
    // Home is last for the same reason: the page starts there. The tutorials key ends in a counter
    // and a category; with no category opened yet it is counter 0 followed by nothing, hence
    // "tutorials_v2_0_".
    const Case cases[] = {
        {1, "companies", "إدارة المؤسسات"}, {2, "transactions", "قائمة المهام"},
        {3, "accounts", "الإدارة المالية"}, {4, "notifications", "مركز التنبيهات"},
        {5, "tutorials_v2_0_", "الشروحات"}, {6, "settings", "الإعدادات"},
        {7, "ai", "المساعد الذكي"},         {8, "public_rooms", "دردشة"},
        {0, "home", "الرئيسية الذكية"},
    };
    for (const Case &c : cases) {
        page->setSelectedIndex(c.index);
        clock().advance(DashboardPage::switchMs);
        EXPECT_EQ(page->currentSectionKey(), QString::fromLatin1(c.key));
        EXPECT_EQ(page->currentSection()->property("sectionKey").toString(), QString::fromLatin1(c.key));
        EXPECT_EQ(page->titleBar()->title(), QString::fromUtf8(c.titleAr));
    }
    QPointer<QWidget> companies;
    page->setSelectedIndex(1);
    // The new section is current as soon as the index is set, before the clock moves. The QPointer
    // turns null once the widget is destroyed, which is how the check below sees the deletion.
    companies = page->currentSection();
    page->setSelectedIndex(0);
    clock().advance(DashboardPage::switchMs);
    // Deferred deletes are normally carried out by the event loop, which does not run by itself
    // inside a test. Sending them by hand, after the switch time has passed, lets the old section
    // really go before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(companies.isNull()) << "a section left behind keeps no state";
    page->setSelectedIndex(1);
    EXPECT_NE(page->currentSection(), nullptr);
    // Indexes outside 0 to 8 are accepted: the title falls back to a general one and the help key
    // to home.
    EXPECT_EQ(sectionTitle(9), QStringLiteral("أورلومو كيسترين"));
    EXPECT_EQ(sectionHelpKey(-1), QStringLiteral("home"));
}

TEST_F(DashboardTest, APluggedInSectionScreenReplacesItsPlaceholder)
{
    std::vector<SectionArgs> built;
    // Must be set before makeDashboard(), since the home section is built together with the page.
    // The arguments are copied into the vector so that their callbacks can be called after the
    // builder has returned.
    SectionFactory::setBuilder(0, [&built](const SectionArgs &args) {
        built.push_back(args);
        auto *w = new QWidget;
        w->setObjectName("realHome");
        return w;
    });
    DashboardPage *page = makeDashboard(900);
    // An assertion, not an expectation, because built[0] is used below and would be out of range
    // on an empty vector.
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(page->currentSection()->objectName(), QStringLiteral("realHome"));
    // The home page reaches other sections only through its two callbacks.
    built[0].onNavigate(7);
    // Section 7 has no builder set in this case, so it shows the placeholder, whose object name
    // carries the index. The home callbacks keep working after the page has left home, as the next
    // call is made from section 7.
    EXPECT_EQ(page->selectedIndex(), 7);
    EXPECT_EQ(page->currentSection()->objectName(), QStringLiteral("sectionPlaceholder_7"));
    built[0].onOpenTutorialsCategory(QStringLiteral("الإقامات"));
    EXPECT_EQ(page->selectedIndex(), 5);
    EXPECT_EQ(page->currentSectionKey(), QStringLiteral("tutorials_v2_1_الإقامات"));
}

TEST_F(DashboardTest, OpeningATutorialCategoryBuildsTheSectionAnewEachTime)
{
    std::vector<std::optional<QString>> categories;
    SectionFactory::setBuilder(5, [&categories](const SectionArgs &args) {
        categories.push_back(args.initialCategory);
        return new QWidget;
    });
    DashboardPage *page = makeDashboard(900);
    page->openTutorialsCategory(QStringLiteral("أخرى"));
    QWidget *first = page->currentSection();
    EXPECT_EQ(page->currentSectionKey(), QStringLiteral("tutorials_v2_1_أخرى"));
    // The same category again leaves both index and category unchanged; only the counter moves,
    // from 1 to 2. That gives a new key and so a new section widget.
    page->openTutorialsCategory(QStringLiteral("أخرى"));
    EXPECT_EQ(page->currentSectionKey(), QStringLiteral("tutorials_v2_2_أخرى"));
    // The first pointer is only compared, never dereferenced, since its widget may be on its way
    // to deletion.
    EXPECT_NE(page->currentSection(), first);
    EXPECT_EQ(categories.size(), 2u);
    EXPECT_EQ(categories.back(), std::optional<QString>(QStringLiteral("أخرى")));
}

TEST_F(DashboardTest, TheBellLeadsToTheDueDateCentreAndShowsTheOpenItems)
{
    // Set before the page is built so that its first reading already finds 7.
    fakes->activeNotificationsCount = 7;
    DashboardPage *page = makeDashboard(900);
    EXPECT_EQ(button(page, "bellButton")->accessibleDescription(), QStringLiteral("تنبيهات مفتوحة: 7"));
    EXPECT_FALSE(button(page, "bellButton")->isHidden());
    // A page on top may change what is due; the count is read again when the dashboard is back.
    fakes->activeNotificationsCount = 2;
    page->hide();
    page->show();
    EXPECT_EQ(button(page, "bellButton")->accessibleDescription(), QStringLiteral("تنبيهات مفتوحة: 2"));
    click(page, "bellButton");
    EXPECT_EQ(page->selectedIndex(), 4);
    // The bell is hidden on the section it leads to and returns as soon as another section is
    // selected.
    EXPECT_TRUE(button(page, "bellButton")->isHidden());
    page->setSelectedIndex(2);
    EXPECT_FALSE(button(page, "bellButton")->isHidden());
    // The title bar's back chevron returns home.
    click(page, "titleBarBack");
    EXPECT_EQ(page->selectedIndex(), 0);
    EXPECT_TRUE(button(page, "titleBarBack")->isHidden());
}

TEST_F(DashboardTest, TheHelpChipOpensTheSectionsTopic)
{
    DashboardPage *page = makeDashboard(900);
    // Help topics have their own keys, which can differ from the section keys: section 7 is "ai"
    // as a section but "ai_assistant" here, and section 2 is "transactions" there but "tasks"
    // here.
    const std::pair<int, const char *> cases[] = {{7, "ai_assistant"}, {2, "tasks"}, {0, "home"}, {8, "public_rooms"}};
    for (const auto &[index, key] : cases) {
        page->setSelectedIndex(index);
        click(page, "helpChip");
        auto *title = window()->findChild<QLabel *>("helpSheetTitle");
        ASSERT_NE(title, nullptr) << key;
        EXPECT_EQ(title->text(), HelpContent::textsFor(QString::fromLatin1(key), true).header) << key;
        // Every sheet is closed and its deletion flushed before the next round; otherwise
        // findChild() could return the title label of the previous topic.
        for (SheetOverlay *sheet : window()->findChildren<SheetOverlay *>())
            sheet->close();
        flushDeletes();
    }
}

TEST_F(DashboardTest, BackHandling)
{
    DashboardPage *page = makeDashboard(500);
    page->setSelectedIndex(3);
    // Gives an empty string both when there is no host and when nothing is showing, so isEmpty()
    // means "no message" either way. The host is looked up on each call, so it may appear later
    // than this lambda.
    auto snackText = [this] {
        SnackHost *host = window()->findChild<SnackHost *>("snackHost");
        return host && host->isShowing() ? host->currentText() : QString();
    };
    // Narrow, away from home: back goes home without a message.
    EXPECT_FALSE(page->handleBackPress(true));
    EXPECT_EQ(page->selectedIndex(), 0);
    EXPECT_TRUE(snackText().isEmpty());
    // On home: a message first, then a second back within 2 seconds closes.
    EXPECT_FALSE(page->handleBackPress(true));
    EXPECT_EQ(snackText(), QStringLiteral("اضغط رجوع مرة أخرى للخروج"));
    // Exactly 2000 ms still counts as within the limit; 2001 ms, used further down, does not.
    clock().advance(2000);
    EXPECT_TRUE(page->handleBackPress(true));
    // More than 2 seconds later the message comes again.
    clock().advance(2001);
    EXPECT_FALSE(page->handleBackPress(true));
    EXPECT_EQ(snackText(), QStringLiteral("اضغط رجوع مرة أخرى للخروج"));
    // The wait of 2001 ms lets the earlier attempt lapse, so the next one shows the message again,
    // now in the new language, instead of closing.
    setCurrentLanguageCode(QStringLiteral("en"));
    clock().advance(2001);
    EXPECT_FALSE(page->handleBackPress(true));
    EXPECT_EQ(snackText(), QStringLiteral("Press back again to exit"));
    // Wide: back closes at once, from any section.
    page->setSelectedIndex(6);
    // The argument decides the behaviour, not the real width: the page is still 500 pixels wide,
    // yet passing false returns true at once and leaves section 6 selected.
    EXPECT_TRUE(page->handleBackPress(false));
    EXPECT_EQ(page->selectedIndex(), 6);

    // A real back attempt (the mouse's back button) asks to close.
    QSignalSpy closing(page, &DashboardPage::closeRequested);
    // This goes through the page's own event handling, which works from the real width. At 500
    // pixels and on section 6, the press leads home and closeRequested is not emitted.
    QTest::mouseClick(page, Qt::BackButton, {}, QPoint(5, 200));
    EXPECT_EQ(page->selectedIndex(), 0);
    EXPECT_EQ(closing.count(), 0);
}

TEST_F(DashboardTest, TheToastNamesTheChosenSectionForTwoSecondsFromTheFirstTap)
{
    DashboardPage *page = makeDashboard(500);
    click(page, "navCompanies"); // the click advances the clock by 400 ms
    EXPECT_EQ(page->sectionToast(), std::optional<QString>(QStringLiteral("المؤسسات")));
    EXPECT_TRUE(page->findChild<QLabel *>("sectionToast")->isVisible());
    saveShot(window(), "dashboard_toast");
    clock().advance(600);
    // Clicked directly because click() would move the clock by another 400 ms. The second tap so
    // falls at 400 + 600 = 1000 ms after the first.
    QAbstractButton *tasks = button(page, "navTasks");
    QTest::mouseClick(tasks, Qt::LeftButton, {}, tasks->rect().center());
    EXPECT_EQ(page->sectionToast(), std::optional<QString>(QStringLiteral("المهام")));
    // The first tap's timer ends at 2 s and clears whatever is shown.
    clock().advance(999);
    EXPECT_TRUE(page->sectionToast().has_value());
    clock().advance(1);
    EXPECT_FALSE(page->sectionToast().has_value());
    EXPECT_FALSE(page->findChild<QLabel *>("sectionToast")->isVisible());
    // Section 5 has no short name and yields a null string, unlike section 8.
    EXPECT_EQ(sectionName(5), QString());
    EXPECT_EQ(sectionName(8), QStringLiteral("دردشة"));
}

TEST_F(DashboardTest, SideBarHeaderShowsTheSignedInUser)
{
    DashboardPage *page = makeDashboard(900);
    // The same label is kept through all the changes below, so the header has to update its text
    // in place on a new user and a new language.
    auto *name = page->findChild<QLabel *>("sidebarUserName");
    EXPECT_EQ(name->text(), QStringLiteral("الملف الشخصي"));
    auth->setAuthState(user("u1"));
    EXPECT_EQ(name->text(), QStringLiteral("سارة العتيبي"));
    User nameless = user("u2");
    // A name of blanks alone counts as missing, so the header shows the general label in the
    // current language.
    nameless.name = QStringLiteral("  ");
    auth->setAuthState(nameless);
    setCurrentLanguageCode(QStringLiteral("en"));
    EXPECT_EQ(name->text(), QStringLiteral("Profile"));
}

TEST_F(DashboardTest, SideBarStandsAtTheStartSideInEveryLanguageAndLook)
{
    auth->setAuthState(user("u1"));
    fakes->activeNotificationsCount = 3;
    struct Case {
        bool arabic;
        bool dark;
        int width;
    };
    // Language, look and width in all eight combinations. The widths stay well clear of 600, which
    // this loop's "> 600" would count as narrow although the page shows the sidebar from 600 on.
    for (const Case c :
         {Case{true, false, 1100}, Case{true, true, 1100}, Case{false, false, 1100}, Case{false, true, 1100},
          Case{true, false, 420}, Case{true, true, 420}, Case{false, false, 420}, Case{false, true, 420}}) {
        // Language and theme are set before the page is built, so each page starts out in the look
        // being checked.
        language->changeLanguage(c.arabic ? AppLocale::arabicSaudi() : AppLocale::englishUs());
        c.dark ? theme->setDarkMode() : theme->setLightMode();
        applyAppTheme(AppTheme::of(c.dark));
        DashboardPage *page = makeDashboard(c.width);
        page->setSelectedIndex(c.width > 600 ? 1 : 3);
        clock().advance(DashboardPage::switchMs);
        // Lets pending layout and paint events run before the picture is taken and positions are
        // measured.
        QCoreApplication::processEvents();
        const QString name =
            QStringLiteral("dashboard_%1_%2_%3")
                .arg(c.arabic ? "ar" : "en", c.dark ? "dark" : "light", c.width > 600 ? "wide" : "narrow");
        saveShot(window(), name);
        if (c.width > 600) {
            // Both positions are mapped to the page so that they can be compared. Arabic runs from
            // right to left, so the start side is the right and the sidebar has the larger x; in
            // English it has the smaller one.
            const int sidebarX = page->sidebar()->mapTo(page, QPoint(0, 0)).x();
            const int sectionX = page->currentSection()->mapTo(page, QPoint(0, 0)).x();
            EXPECT_EQ(sidebarX > sectionX, c.arabic) << name.toStdString();
        }
        EXPECT_EQ(page->titleBar()->title(), sectionTitle(page->selectedIndex()));
        // Each case builds its own page, so the old one goes before the next round changes the
        // language and theme.
        delete page;
    }
}
