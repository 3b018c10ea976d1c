// Pictures of the account screens in both languages and both looks, for people to look at
// (ORLUMO_TEST_SHOTS=DIR). Without the variable it still builds every screen in every look.
#include "accounts_fixture.h"

#include "screens/accounts/account_form_page.h"
#include "screens/accounts/accounts_screen.h"
#include "screens/accounts/daily_account_form_page.h"
#include "screens/shell/dashboard_page.h"
#include "screens/shell/section_wiring.h"
#include "support/quiet_neighbours.h"
#include "support/looks.h"
#include "support/shots.h"
#include "widgets/custom_text_field.h"
#include "widgets/page_push.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>

#include <set>

using namespace orlumo;

namespace orlumo::test {
namespace {

class LooksTest : public AccountsTest {
protected:
    // The dashboard of the section reaches the updater and the due items.
    QuietNeighbours quiet;
    // The forms test picks accounts from getAllAccounts() by position, front() as the customer and
    // at(3) as the daily sheet. Adding or reordering accounts here can change which form it shows.
    void fillStore()
    {
        // The totals agree with the rows: 1000 + 500 = 1500 due and 500 + 0 = 500 received. The
        // nullopt leaves the account unmarked as daily.
        storeAccount(QStringLiteral("مؤسسة النور للتجارة"), 1500, 500,
                     {{{"id", "1"},
                       {"taskType", "تجديد إقامة"},
                       {"requiredAmount", 1000.0},
                       {"receivedAmount", 500.0},
                       {"dueDate", at(2026, 3, 20)}},
                      {{"id", "2"},
                       {"taskType", "رخصة بلدية"},
                       {"requiredAmount", 500.0},
                       {"receivedAmount", 0.0},
                       {"dueDate", at(2026, 4, 1)}}},
                     std::nullopt, QDateTime(QDate(2026, 3, 20), QTime(0, 0)));
        // This name and the next differ just in case and a trailing space. The first account is
        // settled, 300 of 300; the second has received 1000 on 800, so more than was due.
        storeAccount(QStringLiteral("Ahmad "), 300, 300, {{{"id", "1"}, {"taskType", "visa"}}}, std::nullopt,
                     QDateTime(QDate(2026, 5, 1), QTime(0, 0)));
        storeAccount(QStringLiteral("ahmad"), 800, 1000, {{{"id", "1"}, {"taskType", "x"}}}, std::nullopt,
                     QDateTime(QDate(2026, 3, 1), QTime(0, 0)));
        // The two daily sheets cover both signs of the net: 1250.5 - 300 = 950.5 here and 100 -
        // 250 = -150 in the next.
        storeAccount(QStringLiteral("حساب يومي - 15/3/2026"), 1250.5, 300,
                     {{{"id", "1"}, {"taskType", "نقل"}, {"recipient", 1250.5}, {"expenses", 300.0}, {"notes", "نقد"}},
                      {{"id", "2"}, {"taskType", "رسوم"}, {"recipient", 0.0}, {"expenses", 0.0}, {"notes", ""}}},
                     true, QDateTime(QDate(2026, 3, 15), QTime(9, 0)));
        storeAccount(QStringLiteral("حساب يومي - 14/3/2026"), 100, 250, {{{"id", "1"}, {"expenses", 250.0}}}, true,
                     QDateTime(QDate(2026, 3, 14), QTime(9, 0)));
    }
};

TEST_F(LooksTest, FormsAndTheAccountsSectionInEveryLook)
{
    // The store is filled once and shared by the four looks, so nothing in the loop may change the
    // accounts.
    fillStore();
    for (bool arabic : {true, false}) {
        for (bool dark : {false, true}) {
            // Language and look are set before the widgets are built, so each picture starts from
            // fresh widgets in that look.
            useLanguage(arabic);
            useDarkLook(dark);
            const QString tag = QStringLiteral("%1-%2").arg(arabic ? "ar" : "en", dark ? "dark" : "light");

            window()->resize(420, 760);
            auto *screen = new AccountsScreen(window());
            // The screen is placed by hand as a plain child of the window, so its geometry has to
            // be set again after the window is resized below.
            screen->setGeometry(window()->rect());
            screen->show();
            flush();
            saveShot(window(), QStringLiteral("accounts-customers-narrow-") + tag);
            window()->resize(900, 700);
            screen->setGeometry(window()->rect());
            // Index 1 is the tab with the daily sheets; currentTab() is checked further down to
            // confirm that the picture shows it.
            screen->findChild<QTabBar *>(QStringLiteral("accountsTabs"))->setCurrentIndex(1);
            flush();
            saveShot(window(), QStringLiteral("accounts-daily-") + tag);
            EXPECT_EQ(screen->currentTab(), 1);

            auto *customer = new AccountFormPage(db->getAllAccounts().front());
            orlumo::pushPage(window(), customer);
            flush();
            saveShot(window(), QStringLiteral("form-account-table-") + tag);
            // The same open page is narrowed, so this also exercises the change from table to
            // cards without rebuilding the form.
            window()->resize(480, 900);
            flush();
            saveShot(window(), QStringLiteral("form-account-cards-") + tag);
            closePage(customer);

            window()->resize(1000, 700);
            auto *daily = new DailyAccountFormPage(db->getAllAccounts().at(3));
            orlumo::pushPage(window(), daily);
            flush();
            saveShot(window(), QStringLiteral("form-daily-table-") + tag);
            window()->resize(480, 900);
            flush();
            saveShot(window(), QStringLiteral("form-daily-cards-") + tag);
            closePage(daily);
            // The window is shared by all looks. A screen left in it could show up in later
            // pictures and be found by later lookups.
            delete screen;
            flush();
        }
    }
}

TEST_F(LooksTest, EmptySections)
{
    // The store is left empty here, so both languages show the section without accounts.
    for (bool arabic : {true, false}) {
        useLanguage(arabic);
        window()->resize(700, 500);
        auto *screen = new AccountsScreen(window());
        screen->setGeometry(window()->rect());
        screen->show();
        flush();
        saveShot(window(), QStringLiteral("accounts-empty-%1").arg(arabic ? "ar" : "en"));
        // Unlike the pictures, this is a check that can fail by itself: the list of layout faults
        // must be empty.
        EXPECT_EQ(orlumo::test::layoutFaults(screen), QStringList()) << (arabic ? "ar" : "en");
        delete screen;
        flush();
    }
}

// The section as the dashboard holds it: in the dark look the grid of the section's background
// shows through the empty part of the list, as in the other sections.
TEST_F(LooksTest, TheSectionInTheDashboard)
{
    fillStore();
    // Comes before the dashboards are built, since they have to find the accounts screen at index
    // 3. uninstallSections() at the end undoes it.
    installSections();
    for (bool arabic : {true, false}) {
        for (bool dark : {false, true}) {
            useLanguage(arabic);
            useDarkLook(dark);
            window()->resize(1100, 700);
            auto *dashboard = new DashboardPage(window());
            dashboard->setGeometry(window()->rect());
            dashboard->show();
            dashboard->setSelectedIndex(3);
            // Moves the test clock past the switch between sections, so the picture is not taken
            // halfway through it.
            clock().advance(DashboardPage::switchMs);
            flush();
            // The cast gives null for a section of another type, so this catches a changed order
            // of sections before the tab bar is looked up.
            ASSERT_TRUE(qobject_cast<AccountsScreen *>(dashboard->currentSection()));
            for (int tab : {0, 1}) {
                dashboard->currentSection()->findChild<QTabBar *>(QStringLiteral("accountsTabs"))->setCurrentIndex(tab);
                flush();
                // Grabbed apart from saveShot(), because the pixels are read below whether or not
                // pictures are being saved.
                const QImage shot = window()->grab().toImage();
                saveShot(window(), QStringLiteral("dashboard-accounts-%1-%2-%3")
                                       .arg(arabic ? "ar" : "en", dark ? "dark" : "light")
                                       .arg(tab));
                if (!dark)
                    continue;
                // Below the cards, away from the side bar.
                const QPoint centre = dashboard->currentSection()->mapTo(window(), QPoint(0, 0)) +
                                      QPoint(dashboard->currentSection()->width() / 2, 560);
                // Collects the colours of a 160 by 160 square, from 480 to 639 pixels below the
                // section's top. A plain fill gives one colour; a grid showing through gives at
                // least two. Cards reaching into the square would also add colours, so it has to
                // stay below them.
                std::set<QRgb> colours;
                for (int y = centre.y() - 80; y < centre.y() + 80; ++y)
                    for (int x = centre.x() - 80; x < centre.x() + 80; ++x)
                        colours.insert(shot.pixel(x, y));
                EXPECT_GT(colours.size(), 1u) << "tab " << tab << (arabic ? " ar" : " en");
            }
            delete dashboard;
            flush();
        }
    }
    uninstallSections();
}

// The dialogs show their whole message: a card placed before its text had its final size would
// cut the last line off.
TEST_F(LooksTest, DialogsShowTheirWholeMessage)
{
    // Differs from the name typed below just in its capital letter, which is enough to bring up
    // the duplicate question.
    storeAccount(QStringLiteral("ahmad"), 10, 0, {{{"id", "1"}, {"taskType", "t"}}});
    // Checks whichever confirmation is open. All three dialogs use the same label name, so one has
    // to be cancelled before the next is opened.
    auto wholeMessage = [this] {
        auto *message = find<QLabel>(QStringLiteral("confirmDialogMessage"));
        ASSERT_TRUE(message);
        // heightForWidth() is the height the wrapped text needs at the label's present width. If
        // the text needs three lines and the label has room for two, this fails. The next check
        // catches a label of full height that sticks out of its card.
        EXPECT_GE(message->height(), message->heightForWidth(message->width())) << message->text().toStdString();
        EXPECT_TRUE(message->parentWidget()->rect().contains(message->geometry()));
    };
    for (bool arabic : {true, false}) {
        for (bool dark : {false, true}) {
            useLanguage(arabic);
            useDarkLook(dark);
            const QString tag = QStringLiteral("%1-%2").arg(arabic ? "ar" : "en", dark ? "dark" : "light");

            auto *form = openPage<AccountFormPage>(nullptr, 800);
            type(find<CustomTextField>(QStringLiteral("accountNameField"))->lineEdit(), QStringLiteral("Ahmad"));
            click(find<QPushButton>(QStringLiteral("saveAccountButton")));
            flush();
            saveShot(window(), QStringLiteral("dialog-duplicate-") + tag);
            wholeMessage();
            // Cancelling closes the question but not the form behind it, so the page is closed
            // separately.
            click(find<QPushButton>(QStringLiteral("confirmDialogCancel")));
            closePage(form);
            flush();

            auto *daily = openPage<DailyAccountFormPage>(nullptr, 480);
            // The delete button exists once there are two rows, so one is added first.
            click(find<QPushButton>(QStringLiteral("addItemButton")));
            click(findAll<QToolButton>(QStringLiteral("deleteItemButton")).first());
            flush();
            saveShot(window(), QStringLiteral("dialog-row-delete-") + tag);
            wholeMessage();
            click(find<QPushButton>(QStringLiteral("confirmDialogCancel")));
            closePage(daily);
            flush();

            auto *screen = new AccountsScreen(window());
            screen->setGeometry(window()->rect());
            screen->show();
            flush();
            click(findAll<QToolButton>(QStringLiteral("accountCardDelete")).first());
            flush();
            saveShot(window(), QStringLiteral("dialog-account-delete-") + tag);
            wholeMessage();
            // Cancelled, not confirmed: the account must survive for the looks that follow, or
            // their duplicate question would not appear.
            click(find<QPushButton>(QStringLiteral("confirmDialogCancel")));
            delete screen;
            flush();
        }
    }
}

} // namespace
} // namespace orlumo::test
