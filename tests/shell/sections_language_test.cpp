// Every section the dashboard builds follows a language switch where it stands: the same widgets,
// with the texts a section made afresh in the new language would show.
#include "shell_fixture.h"

#include "kovra/kovra.h"
#include "models/account_model.h"
#include "models/company.h"
#include "models/transaction_model.h"
#include "screens/shell/dashboard_page.h"
#include "screens/shell/section_wiring.h"
#include "services/records/database_service.h"
#include "support/task_result.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTabBar>

#include <algorithm>

using namespace orlumo;
using orlumo::test::saveShot;
using orlumo::test::ShellTest;

namespace {

// The words a person reads on the shown widgets of root, sorted; figures, dates and the clock carry
// no language and are left out.
std::string shownTexts(QWidget *root)
{
    QStringList out;
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    // findChildren() does not return the widget it is called on, so root is added by hand.
    widgets.prepend(root);
    for (QWidget *w : widgets) {
        // Asks whether the widget would show if root were shown. Hidden pages are left out, and
        // the answer does not depend on the window being on screen.
        if (!w->isVisibleTo(root))
            continue;
        if (!w->toolTip().isEmpty())
            out << w->toolTip();
        // Each widget adds the text of the first kind it matches. A line edit gives its
        // placeholder and not its content, since what a person typed is not translated.
        if (auto *label = qobject_cast<QLabel *>(w))
            out << label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            out << button->text();
        else if (auto *edit = qobject_cast<QLineEdit *>(w))
            out << edit->placeholderText();
        else if (auto *tabs = qobject_cast<QTabBar *>(w))
            for (int i = 0; i < tabs->count(); ++i)
                out << tabs->tabText(i);
    }
    // Drops texts without a single letter: "500" or "12:30" go, "Atlas" stays. An empty text goes
    // too, as none_of is true for an empty range.
    out.removeIf([](const QString &text) {
        return std::none_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
    });
    // Sorting makes the result independent of the order of the widgets, which a rebuilt section
    // need not keep. Repeated texts stay, so a missing duplicate still shows as a difference.
    std::sort(out.begin(), out.end());
    return out.join(QStringLiteral(" | ")).toStdString();
}

} // namespace

class SectionsLanguageTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        db = std::make_unique<DatabaseService>(ctx(), engine);
        // The clock is not advanced here, so opening the store has to be complete by the time the
        // task is checked on the next line.
        const auto opened = orlumo::test::trackTask(db->initialize(std::nullopt));
        ASSERT_TRUE(opened->done && opened->error.isEmpty()) << opened->error.toStdString();
        DatabaseService::setInstance(db.get());
        installSections();
    }
    void TearDown() override
    {
        // Widgets go first, while the section wiring and the database they may use still stand.
        // Only direct children are listed, because deleting one also deletes its descendants, and
        // a recursive list would then hold dangling pointers.
        for (QWidget *child : window()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            delete child;
        flushDeletes();
        uninstallSections();
        DatabaseService::setInstance(nullptr);
        ShellTest::TearDown();
    }
    void settle()
    {
        // Runs the section switch to its end and deletes what it replaced, then gives remaining
        // timers another second and clears up after those as well.
        clock().advance(DashboardPage::switchMs);
        flushDeletes();
        clock().advance(1000);
        flushDeletes();
    }

    // Declared before db, which is built on it, so that it is destroyed after db.
    kovra::KovraImpl engine;
    std::unique_ptr<DatabaseService> db;
};

TEST_F(SectionsLanguageTest, EverySectionReTextsInPlace)
{
    // Records with Latin names only, so every Arabic text on screen is the application's own.
    auto company = std::make_shared<Company>();
    company->name = QStringLiteral("Atlas Trading");
    company->ownerId = QStringLiteral("1012345678");
    db->addCompany(company);
    auto task = std::make_shared<TransactionModel>();
    task->content = QStringLiteral("Renew permit");
    db->addTransaction(task);
    // One daily account and one ordinary one, so a section that shows only one of the two kinds
    // still has a row.
    for (const bool daily : {false, true}) {
        auto account = std::make_shared<AccountModel>();
        account->name = daily ? QStringLiteral("Cash sheet") : QStringLiteral("Atlas");
        account->isDailyAccount = daily;
        account->totalDue = 500;
        account->totalPaid = 100;
        account->dueDate = kovra::DateTime::fromQDateTime(clock().now().addDays(10));
        db->addAccount(account);
    }
    auth->setAuthState(user(QStringLiteral("u1")));

    DashboardPage *page = makeDashboard(1100);
    for (int index = 0; index <= 4; ++index) {
        SCOPED_TRACE(index);
        language->changeLanguage(AppLocale::arabicSaudi());
        page->setSelectedIndex(index);
        settle();
        // Becomes null if the section is deleted, so the comparison after the switch cannot be
        // fooled by a new widget at the same address.
        QPointer<QWidget> section = page->currentSection();
        ASSERT_TRUE(section);
        const std::string name = section->objectName().toStdString();
        ASSERT_FALSE(section->objectName().startsWith(QStringLiteral("sectionPlaceholder")));
        const std::string arabic = shownTexts(section);

        language->changeLanguage(AppLocale::englishUs());
        settle();
        ASSERT_EQ(page->currentSection(), section) << "switched where it stands, not built again";
        const std::string switched = shownTexts(section);
        saveShot(window(), QStringLiteral("section_%1_switched_to_en").arg(index));
        // Without this check a section that ignored both switches could pass, since its texts
        // would match everywhere.
        EXPECT_NE(switched, arabic) << name;

        // The same section made afresh in English.
        page->setSelectedIndex(index == 0 ? 1 : 0);
        settle();
        page->setSelectedIndex(index);
        settle();
        EXPECT_EQ(switched, shownTexts(page->currentSection())) << name;

        // And back.
        language->changeLanguage(AppLocale::arabicSaudi());
        settle();
        // The section now on screen was built in English, so this covers the opposite direction:
        // its texts must equal those first read from the one built in Arabic.
        EXPECT_EQ(shownTexts(page->currentSection()), arabic) << name;
    }
}
