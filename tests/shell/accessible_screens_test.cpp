// The main screens as a screen reader and a keyboard user meet them: every control that takes the focus
// is named in the window's language (also after a live switch), checkable marks tell their state, and
// the focus shows on every control in both looks.
#include "shell_fixture.h"

#include "kovra/kovra.h"
#include "models/company.h"
#include "models/transaction_model.h"
#include "screens/companies/add_edit_company_screen.h"
#include "screens/shell/dashboard_page.h"
#include "screens/shell/section_wiring.h"
#include "services/records/database_service.h"
#include "support/accessible_tree.h"
#include "support/looks.h"
#include "support/record_store.h"
#include "support/task_result.h"
#include "widgets/page_push.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

using namespace orlumo;
using orlumo::test::ShellTest;

namespace {

// The first three are sections that show() picks by index; Editor is a page pushed over the
// dashboard and built anew at each call.
enum class Screen { Home, Companies, Tasks, Editor };

// Gives the word that names a screen in the trace of a failing check. The switch has no default,
// so a compiler that warns about unhandled enumerators points here when a screen is added.
const char *nameOf(Screen s)
{
    switch (s) {
    case Screen::Home:
        return "home";
    case Screen::Companies:
        return "companies";
    case Screen::Tasks:
        return "tasks";
    case Screen::Editor:
        return "company editor";
    }
    return "";
}

} // namespace

class AccessibleScreensTest : public ShellTest {
protected:
    // The database service is opened and made the shared instance before the sections are
    // installed, and the user signs in last, once the records are there. A fatal failure here
    // makes GoogleTest skip the test body but still run TearDown, which therefore has to cope with
    // a half-built fixture.
    void SetUp() override
    {
        ShellTest::SetUp();
        db = std::make_unique<DatabaseService>(ctx(), engine);
        // The clock is not moved before the check below, so opening has to finish within this
        // call.
        const auto opened = orlumo::test::trackTask(db->initialize(std::nullopt));
        ASSERT_TRUE(opened->done && opened->error.isEmpty()) << opened->error.toStdString();
        DatabaseService::setInstance(db.get());
        installSections();
        // Latin record names: every Arabic word a control is named with is the application's own.
        company = std::make_shared<Company>();
        company->name = QStringLiteral("Atlas Trading");
        company->ownerId = QStringLiteral("1012345678");
        // Counted from the test clock and not from the real day, so the date stays ten days ahead
        // whenever the tests run: with the clock at 2026-01-01 it is 2026-01-11.
        const QString soon = clock().now().date().addDays(10).toString(Qt::ISODate);
        // The three entries differ in what they carry: one has a number and a fixed date, one only
        // a date ten days ahead, and one neither. The lists and the editor thus have filled and
        // empty fields to show.
        company->workers = {test::entry({{"name", QStringLiteral("Rahul Kumar")},
                                         {"iqama", QStringLiteral("2562266417")},
                                         {"expiry", QStringLiteral("2027-05-20T00:00:00.000")}}),
                            test::entry({{"name", QStringLiteral("Omar Farouk")}, {"expiry", soon}}),
                            test::entry({{"name", QStringLiteral("Sami Noor")}})};
        db->addCompany(company);
        // One open and one done task, told apart by their text; the test of the done marks looks
        // them up by these words.
        for (const bool done : {false, true}) {
            auto task = std::make_shared<TransactionModel>();
            task->content = done ? QStringLiteral("File the report") : QStringLiteral("Renew permit");
            task->isDone = done;
            db->addTransaction(task);
        }
        auth->setAuthState(user(QStringLiteral("u1")));
    }
    // The widgets go first, while the sections and the database service they were built on are
    // still in place; the shared state is then taken back.
    void TearDown() override
    {
        // Direct children only: deleting a child deletes its descendants too, so a recursive list
        // would hold pointers that are already freed.
        for (QWidget *child : window()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            delete child;
        flushDeletes();
        // A click ends keyboard use: later tests start without the focus mark.
        QTest::mouseClick(window(), Qt::LeftButton);
        uninstallSections();
        // Cleared before the fixture's members are destroyed, so the shared instance does not
        // point at a dead service.
        DatabaseService::setInstance(nullptr);
        // Two tests switch to the dark look; without this the next test would start in it.
        test::applyLook(false);
        ShellTest::TearDown();
    }
    // Runs the section switch to its end, deletes what it left behind, then gives whatever that
    // started another second and deletes again. The time is the test clock's, so nothing really
    // waits.
    void settle()
    {
        clock().advance(DashboardPage::switchMs);
        flushDeletes();
        clock().advance(1000);
        flushDeletes();
    }
    // Shows a screen and gives the widget that holds it: the whole window for the home page (the title
    // bar and the side or bottom bar with it), else the section or the pushed editor.
    QWidget *show(DashboardPage *page, Screen screen)
    {
        // An editor left by an earlier call would still lie over the dashboard. It is deleted
        // directly and not closed, so each call starts from the bare sections and each Editor call
        // gets a fresh page.
        if (QWidget *open = window()->findChild<AddEditCompanyScreen *>()) {
            delete open;
            flushDeletes();
        }
        switch (screen) {
        case Screen::Home:
            page->setSelectedIndex(0);
            settle();
            return window();
        case Screen::Companies:
            page->setSelectedIndex(1);
            settle();
            return page->currentSection();
        case Screen::Tasks:
            page->setSelectedIndex(2);
            settle();
            return page->currentSection();
        case Screen::Editor: {
            // front() needs at least one company in the store; SetUp adds one.
            auto *editor = new AddEditCompanyScreen(*db, db->getAllCompanies().front());
            pushPage(page, editor);
            settle();
            return editor;
        }
        }
        return nullptr;
    }

    // Members are destroyed in reverse order of declaration, so the engine has to stand before the
    // service that is built on it.
    kovra::KovraImpl engine;
    std::unique_ptr<DatabaseService> db;
    std::shared_ptr<Company> company;
};

// One dashboard lives through all five cases, so after the first one the sections are read after a
// live switch of language or width and not after a fresh build. Five cases with four screens make
// twenty checks.
TEST_F(AccessibleScreensTest, EveryFocusableControlIsNamedInTheWindowsLanguage)
{
    struct Case {
        int width; // the side bar from 600 on, the bottom bar below
        const char *language;
    };
    // Arabic first, then each language after a live switch from the other.
    const Case cases[] = {{1100, "ar"}, {1100, "en"}, {1100, "ar"}, {480, "en"}, {480, "ar"}};
    DashboardPage *page = makeDashboard(1100);
    for (const Case &c : cases) {
        window()->resize(c.width, 700);
        page->resize(c.width, 700);
        const QString language = QString::fromLatin1(c.language);
        // Both arms are called for their effect alone. The member needs this-> because the local
        // string of the same name hides it.
        language == QLatin1String("ar") ? this->language->changeLanguage(AppLocale::arabicSaudi())
                                        : this->language->changeLanguage(AppLocale::englishUs());
        settle();
        // The editor comes last, so it is still open while the next case resizes and switches the
        // language; showing the home page then removes it.
        for (const Screen screen : {Screen::Home, Screen::Companies, Screen::Tasks, Screen::Editor}) {
            SCOPED_TRACE(
                QStringLiteral("%1, %2 wide, %3").arg(nameOf(screen)).arg(c.width).arg(language).toStdString());
            QWidget *root = show(page, screen);
            ASSERT_TRUE(root);
            // The helper gives one line for each fault, so an empty list passes and a failure
            // lists all of them together. The check does not end the test, and the other screens
            // are still read.
            const QStringList faults = test::namingFaults(root, language);
            EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
        }
    }
}

// At 480 wide the bottom bar is in use. The button of the chosen section must be named exactly by
// the section's title, with no English word about its state put in the description in either
// language.
TEST_F(AccessibleScreensTest, TheChosenSectionIsNamedByItsSection)
{
    DashboardPage *page = makeDashboard(480);
    struct Case {
        const char *language;
        const char *companies;
    };
    const Case cases[] = {{"en", "Institutions"}, {"ar", "المؤسسات"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        QString::fromLatin1(c.language) == QLatin1String("ar") ? language->changeLanguage(AppLocale::arabicSaudi())
                                                               : language->changeLanguage(AppLocale::englishUs());
        page->setSelectedIndex(1);
        settle();
        auto *nav = page->findChild<QAbstractButton *>(QStringLiteral("navCompanies"));
        ASSERT_TRUE(nav);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(nav);
        ASSERT_TRUE(iface);
        EXPECT_EQ(iface->text(QAccessible::Name), QString::fromUtf8(c.companies));
        EXPECT_FALSE(iface->text(QAccessible::Description).contains(QStringLiteral("selected")));
    }
}

TEST_F(AccessibleScreensTest, TaskDoneMarksTellTheirState)
{
    DashboardPage *page = makeDashboard(1100);
    QWidget *tasks = show(page, Screen::Tasks);
    // Gives the mark's state, or nothing when no mark's name ends with the task's text. An empty
    // optional equals neither true nor false, so a missing mark fails the comparisons below
    // instead of passing for an open task.
    const auto markState = [&](const QString &content) -> std::optional<bool> {
        for (QAbstractButton *mark : tasks->findChildren<QAbstractButton *>(QStringLiteral("taskToggle"))) {
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(mark);
            if (!iface || !iface->text(QAccessible::Name).endsWith(content))
                continue;
            // An EXPECT, because GoogleTest's ASSERT macros can only be used in functions that
            // return void.
            EXPECT_TRUE(iface->state().checkable);
            return bool(iface->state().checked);
        }
        return std::nullopt;
    };
    EXPECT_EQ(markState(QStringLiteral("Renew permit")), false);
    EXPECT_EQ(markState(QStringLiteral("File the report")), true);

    // Marked done with the keyboard: the state follows the task.
    for (QAbstractButton *mark : tasks->findChildren<QAbstractButton *>(QStringLiteral("taskToggle")))
        if (QAccessible::queryAccessibleInterface(mark)
                ->text(QAccessible::Name)
                .endsWith(QStringLiteral("Renew permit"))) {
            mark->setFocus(Qt::TabFocusReason);
            mark->click();
            // The list being walked was taken before the click; if the click rebuilds the rows,
            // its other pointers may no longer be valid.
            break;
        }
    settle();
    // Looks the mark up again by its text and keeps no pointer from before the click.
    EXPECT_EQ(markState(QStringLiteral("Renew permit")), true);
}

// The dashboard is built once and takes each look while it is alive, whereas the editor is built
// anew under the look of the case.
TEST_F(AccessibleScreensTest, FocusShowsOnEveryControlInBothLooks)
{
    struct Case {
        bool dark;
        int width;
    };
    const Case cases[] = {{false, 1100}, {true, 1100}, {false, 480}, {true, 480}};
    DashboardPage *page = makeDashboard(1100);
    for (const Case &c : cases) {
        test::applyLook(c.dark);
        window()->resize(c.width, 700);
        page->resize(c.width, 700);
        for (const Screen screen : {Screen::Home, Screen::Companies, Screen::Tasks, Screen::Editor}) {
            SCOPED_TRACE(QStringLiteral("%1, %2 wide, %3")
                             .arg(nameOf(screen))
                             .arg(c.width)
                             .arg(c.dark ? "dark" : "light")
                             .toStdString());
            QWidget *root = show(page, screen);
            ASSERT_TRUE(root);
            // Without this a screen with no focusable controls would give an empty fault list and
            // pass.
            ASSERT_FALSE(test::focusableControls(root).isEmpty());
            const QStringList faults = test::focusVisibilityFaults(root);
            EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
        }
    }
}

// Where the colour of the words is ours to choose, they read at 4.5:1 on what is behind them.
TEST_F(AccessibleScreensTest, WordsReadAtFourAndAHalfWhereTheColourIsOurs)
{
    DashboardPage *page = makeDashboard(1100);
    // Holds a finder and not a widget, because the widget exists only once its screen is shown,
    // and the look has to be set before that.
    struct Case {
        const char *what;
        bool dark;
        std::function<QWidget *()> find;
    };
    // Several widgets can share an object name, so the first visible one is taken. With none
    // visible the result is null, which the loop at the end reports under the name of the case.
    const auto named = [this](const char *name) -> QWidget * {
        for (QWidget *w : window()->findChildren<QWidget *>(QString::fromLatin1(name)))
            if (w->isVisible())
                return w;
        return nullptr;
    };
    // The typed word is the start of the company name made in SetUp, so there is a suggestion
    // whose second line can be measured.
    const auto suggestionSubtitle = [this, page, named]() -> QWidget * {
        show(page, Screen::Companies);
        auto *search = window()->findChild<QLineEdit *>(QStringLiteral("companySearchField"));
        if (!search)
            return nullptr;
        search->setText(QStringLiteral("Atlas"));
        settle();
        return named("searchSuggestionSubtitle");
    };
    // Found by its exact Arabic text, so it depends on the window still being in Arabic.
    const auto soonChip = [this, page]() -> QWidget * {
        QWidget *list = show(page, Screen::Companies);
        for (QLabel *label : list->findChildren<QLabel *>(QStringLiteral("statChipLabel")))
            if (label->isVisible() && label->text() == QStringLiteral("قريباً"))
                return label;
        return nullptr;
    };
    // The workers part is opened by its toggle first. show() makes a new editor each time, so in
    // the second look the click opens the part again and does not close it.
    const auto datePrompt = [this, page, named]() -> QWidget * {
        QWidget *editor = show(page, Screen::Editor);
        if (auto *toggle = editor->findChild<QAbstractButton *>(QStringLiteral("workersSectionToggle")))
            toggle->click();
        settle();
        for (QLabel *label : editor->findChildren<QLabel *>(QStringLiteral("dateTileText")))
            if (label->isVisible() && label->text().startsWith(QStringLiteral("اضغط")))
                return label;
        Q_UNUSED(named);
        return nullptr;
    };
    // Makes a finder for one filter button. The name is captured as a pointer, which is fine for
    // the string literals passed below, as they live as long as the program.
    const auto dueFilter = [this, page, named](const char *name) {
        return [this, page, named, name]() -> QWidget * {
            show(page, Screen::Home); // and away from any page pushed over the dashboard
            page->setSelectedIndex(4);
            settle();
            return named(name);
        };
    };
    const Case cases[] = {
        {"help chip", false,
         [this, page, named] {
             show(page, Screen::Home);
             return named("helpChip");
         }},
        {"expiring soon chip", false, soonChip},
        {"expiring soon chip", true, soonChip},
        {"suggestion subtitle", false, suggestionSubtitle},
        {"suggestion subtitle", true, suggestionSubtitle},
        {"date prompt", false, datePrompt},
        {"date prompt", true, datePrompt},
        {"due filter 14 days", false, dueFilter("dueFilter14")},
        {"due filter month", false, dueFilter("dueFilter30")},
        {"due filter 3 months", false, dueFilter("dueFilter90")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1, %2").arg(c.what, c.dark ? "dark" : "light").toStdString());
        // Set before the finder runs, so the widget is found and measured in the look of its case.
        test::applyLook(c.dark);
        QWidget *w = c.find();
        ASSERT_TRUE(w);
        EXPECT_GE(test::textContrast(w), 4.5);
    }
}
