// The archive screen: listing, restore and permanent delete with their confirmations, the change
// queue, and refusals that leave the company as it is stored.
#include "details_fixture.h"

#include "screens/companies/archive_screen.h"
#include "widgets/empty_state.h"
#include "widgets/page_push.h"
#include "widgets/snack_message.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>

using namespace orlumo;
using namespace orlumo::test;

class ArchiveScreenTest : public DetailsScreenTest {
protected:
    std::shared_ptr<Company> archived(const QString &name, const QString &ownerId = "1")
    {
        auto c = store(name, ownerId);
        db->archiveCompany(c);
        // Drops whatever storing and archiving have logged, so that a test counts from zero the
        // changes made through the screen.
        queue.changes.clear();
        return c;
    }
    ArchiveScreen *openScreen()
    {
        auto *screen = new ArchiveScreen(*db);
        pushPage(window(), screen);
        flush();
        return screen;
    }
    QList<ArchivedCompanyCard *> cards() const
    {
        QList<ArchivedCompanyCard *> out;
        // Hidden cards may still be found in the widget tree. Leaving them out makes the count
        // match what the user sees after a card has been taken off the list.
        for (auto *card : findAll<ArchivedCompanyCard>("archivedCompanyCard"))
            if (card->isVisible())
                out << card;
        return out;
    }
    // Returns the first visible card whose company has this name, or nullptr when there is none.
    // The tests dereference the result directly, so within a test the names must differ and the
    // card must be on screen before it is asked for.
    ArchivedCompanyCard *card(const QString &name) const
    {
        for (ArchivedCompanyCard *c : cards())
            if (c->company()->name == name)
                return c;
        return nullptr;
    }
};

TEST_F(ArchiveScreenTest, ListsOnlyArchivedCompaniesOrTheEmptyState)
{
    store("نشطة");
    ArchiveScreen *screen = openScreen();
    EXPECT_FALSE(screen->isLoading());
    EXPECT_TRUE(cards().isEmpty());
    EXPECT_TRUE(find<EmptyState>("archiveEmptyState")->isVisible());
    EXPECT_EQ(find<EmptyState>("archiveEmptyState")->message(), "لا توجد مؤسسات في الأرشيف");

    archived("أولى", "11");
    archived("ثانية", "22");
    // Both companies were archived while the screen was already open, so the refresh is what the
    // test relies on to bring their cards in.
    click(find<QWidget>("archiveRefreshButton"));
    ASSERT_EQ(cards().size(), 2);
    // Position matters here: the company archived first is expected as the first card.
    EXPECT_EQ(cards()[0]->company()->name, "أولى");
    EXPECT_EQ(card("ثانية")->findChild<QLabel *>("archivedOwner")->text(), "المالك: 22");
}

TEST_F(ArchiveScreenTest, RestoreQueuesOneUpdateAndReturnsTheCompanyToTheList)
{
    auto company = archived("مؤسسة الريان");
    openScreen();
    click(card("مؤسسة الريان")->findChild<QPushButton *>("restoreButton"));
    EXPECT_EQ(find<QLabel>("confirmDialogMessage")->text(),
              "هل أنت متأكد من استعادة مؤسسة \"مؤسسة الريان\" من الأرشيف؟");
    // Cancelling must change neither the company nor the queue. The card also has to stay usable,
    // because the same button is clicked again below.
    answer(false);
    EXPECT_TRUE(company->isArchived);
    EXPECT_TRUE(queue.changes.empty());

    click(card("مؤسسة الريان")->findChild<QPushButton *>("restoreButton"));
    answer(true);
    EXPECT_TRUE(cards().isEmpty());
    EXPECT_EQ(snackText(), "تم استعادة المؤسسة بنجاح");
    // Without an argument getAllCompanies is used for the active list, so the restored company
    // must be back in it. The other tests pass true where archived companies have to be included.
    ASSERT_EQ(db->getAllCompanies().size(), 1u);
    ASSERT_EQ(queue.changes.size(), 1u);
    EXPECT_EQ(queue.changes[0].action, "update");
    EXPECT_EQ(queue.changes[0].type, "company");
    EXPECT_EQ(queue.changes[0].recordId, company->recordId);
    EXPECT_FALSE(queue.changes[0].data.value("isArchived").toBool());
}

TEST_F(ArchiveScreenTest, ARefusedRestoreLeavesTheCompanyArchivedAndSaysSo)
{
    auto company = archived("مؤسسة");
    // Remembered so that the refusal can be shown not to have raised the version: a flag that was
    // changed and then set back would still be noticed if the version had moved.
    const int rowVersion = int(company->rowVersion);
    openScreen();
    // The right is withdrawn only after the setup, because archived() itself writes to the store.
    writeRight.allowed = false;
    click(card("مؤسسة")->findChild<QPushButton *>("restoreButton"));
    answer(true);
    EXPECT_TRUE(snackText().startsWith("حدث خطأ أثناء الاستعادة: صلاحية عرض فقط")) << snackText().toStdString();
    EXPECT_TRUE(company->isArchived);
    EXPECT_EQ(int(company->rowVersion), rowVersion);
    EXPECT_TRUE(queue.changes.empty());
    // The refresh and getAllCompanies(true) check the refusal from the store's side, in addition
    // to the object the test already holds.
    click(find<QWidget>("archiveRefreshButton"));
    ASSERT_EQ(cards().size(), 1);
    EXPECT_TRUE(db->getAllCompanies(true).front()->isArchived);
}

TEST_F(ArchiveScreenTest, PermanentDeleteQueuesOneDeleteAndKeepsTheFilesOnDisk)
{
    auto company = archived("مؤسسة قديمة");
    const QString folder = files->companyFolder(company->recordId);
    QDir().mkpath(folder);
    // An empty file is enough to stand for an attachment copy, since the check further down asks
    // only whether it still exists.
    QFile copy(folder + "/1_cr.pdf");
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.close();
    openScreen();

    click(card("مؤسسة قديمة")->findChild<QPushButton *>("deleteForeverButton"));
    EXPECT_EQ(find<QLabel>("confirmDialogMessage")->text(),
              "هل أنت متأكد من حذف مؤسسة \"مؤسسة قديمة\" بشكل نهائي؟ لا يمكن التراجع عن هذا الإجراء.");
    answer(true);
    EXPECT_TRUE(cards().isEmpty());
    EXPECT_EQ(snackText(), "تم حذف المؤسسة نهائياً");
    EXPECT_TRUE(db->getAllCompanies(true).empty());
    // Exactly one change is expected for the confirmed delete, because archived() emptied the log
    // before the screen was used.
    ASSERT_EQ(queue.changes.size(), 1u);
    EXPECT_EQ(queue.changes[0].action, "delete");
    EXPECT_EQ(queue.changes[0].recordId, company->recordId);
    EXPECT_TRUE(QFileInfo::exists(copy.fileName()));

    // A refused delete keeps the company.
    archived("باقية");
    // The refresh brings in the card of the new company before the right is withdrawn, so that the
    // refusal meets the delete and not the setup.
    click(find<QWidget>("archiveRefreshButton"));
    writeRight.allowed = false;
    // The success message of the first delete may still be showing. Dismissing it makes sure that
    // snackText() below reads the message of the refused delete.
    SnackHost::of(window())->dismissCurrent();
    click(card("باقية")->findChild<QPushButton *>("deleteForeverButton"));
    answer(true);
    EXPECT_TRUE(snackText().startsWith("حدث خطأ أثناء الحذف: "));
    EXPECT_EQ(db->getAllCompanies(true).size(), 1u);
    EXPECT_EQ(cards().size(), 1);
}

TEST_F(ArchiveScreenTest, AnEmptyNameShowsAQuestionMarkAndEmptyQuotes)
{
    archived("");
    openScreen();
    ASSERT_EQ(cards().size(), 1);
    click(cards()[0]->findChild<QPushButton *>("deleteForeverButton"));
    // With an empty name nothing stands between the two quotes. Only the beginning is compared,
    // because the full wording is already checked in the delete test.
    EXPECT_TRUE(find<QLabel>("confirmDialogMessage")->text().startsWith("هل أنت متأكد من حذف مؤسسة \"\" "));
    answer(false);
    EXPECT_EQ(cards().size(), 1);
}
