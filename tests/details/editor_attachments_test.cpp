// Attaching files in the company editor with the fake picker: where the copies land, what the form's
// lists hold, the messages, and removing a tile.
#include "details_fixture.h"

#include "models/company_entries.h"
#include "screens/companies/add_edit_company_screen.h"
#include "screens/companies/company_attachments_editor.h"
#include "screens/companies/company_editor_parts.h"
#include "support/full_disk.h"
#include "widgets/attachments/attachment_tile.h"
#include "widgets/page_push.h"
#include "widgets/snack_message.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QToolButton>

using namespace orlumo;
using namespace orlumo::test;
using kovra::Value;

// Runs the editor's attachment picks end to end on real files and checks the form's lists, the
// folders on disk and the messages. A test queues the picker's answer, calls the hook that
// install() put into AddEditCompanyScreen, and waits for the form's list to change or for an error
// message. The hooks are shared by all editors, so they are installed in SetUp and taken out again
// in TearDown. Folder and file names carry the time of the test clock, so the expected paths can
// be computed from it. The form's list and the disk are checked separately, because a file may
// stay on disk without an entry.
class EditorAttachmentsTest : public DetailsScreenTest {
protected:
    // The base fixture is set up first and torn down last, so the hooks are installed only while
    // it is in place.
    void SetUp() override
    {
        DetailsScreenTest::SetUp();
        editor_attachments::install();
    }
    void TearDown() override
    {
        editor_attachments::uninstall();
        DetailsScreenTest::TearDown();
    }
    // Without a company the editor starts a new one, whose attachments go to a "new_" folder; with
    // one they go under its record id.
    AddEditCompanyScreen *openEditor(std::shared_ptr<Company> company = nullptr)
    {
        auto *page = new AddEditCompanyScreen(*db, std::move(company));
        pushPage(window(), page);
        flush();
        return page;
    }
    // Runs the pick through the installed hooks and waits until the copies are done.
    void attachToCompany(AddEditCompanyScreen *editor, const QStringList &picked)
    {
        // The answer must be queued before the hook runs, because the picker takes its reply from
        // this list.
        picker.answers.push_back(picked);
        const auto before = editor->form().companyAttachments().size();
        AddEditCompanyScreen::extensions().addCompanyAttachments(*editor);
        // Ends when the list changes size or when an error is showing. An error left over from an
        // earlier pick would end the wait at once, so a test that retries after a failure has to
        // clear the messages first.
        waitUntil(
            [&] { return editor->form().companyAttachments().size() != before || snackText().startsWith("حدث خطأ"); });
        flush();
    }
    void attachToWorker(AddEditCompanyScreen *editor, const QString &uiId, const QStringList &picked)
    {
        // Looks the worker up by id on every poll instead of keeping a pointer, which might not
        // survive a change to the form's list. A worker that isn't found counts as having no
        // attachments.
        auto count = [&] {
            const auto *worker = editor->form().find(EntryList::Workers, uiId);
            return worker ? record_fields::maps(worker->value("attachments")).size() : std::size_t(0);
        };
        const auto before = count();
        picker.answers.push_back(picked);
        AddEditCompanyScreen::extensions().addWorkerAttachments(*editor, uiId);
        // Unlike the company version this doesn't watch for an error message, so it suits only
        // picks that are expected to succeed.
        waitUntil([&] { return count() != before; });
        flush();
    }
    // Reads "originalName", the picked file's full name with extension, so the order and identity
    // of entries can be compared at once.
    static QStringList names(const MapList &list)
    {
        QStringList out;
        for (const auto &e : list)
            out << entries::text(e, "originalName");
        return out;
    }
};

TEST_F(EditorAttachmentsTest, FilesOfANewCompanyGoToANewFolderFirstInPickOrder)
{
    AddEditCompanyScreen *editor = openEditor();
    // The section says where the files go: the office server, not "no one else can view them".
    auto *help = editor->findChild<QLabel *>("attachmentsSectionHelp");
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->text().contains("خادم المكتب")) << help->text().toStdString();
    EXPECT_FALSE(help->text().contains("لا يطّلع"));
    // A lower-case, an upper-case and a missing extension in one pick.
    const QStringList picked{makeFile("one.pdf"), makeFile("Scan.JPG"), makeFile("README")};
    attachToCompany(editor, picked);
    const MapList &list = editor->form().companyAttachments();
    ASSERT_EQ(names(list), (QStringList{"one.pdf", "Scan.JPG", "README"}));
    // One stamp serves twice, in the folder "new_<stamp>" and as the prefix of the file name, as
    // in <stamp>_Scan.JPG. The test clock stands still between the pick and this line, so both can
    // be recomputed.
    const QString stamp = QString::number(clock().nowMs());
    const QString folder = files->companyFolder("new_" + stamp);
    EXPECT_EQ(entries::text(list[1], "path"), folder + "/" + stamp + "_Scan.JPG");
    EXPECT_EQ(entries::text(list[1], "extension"), ".JPG");
    EXPECT_TRUE(QFileInfo::exists(entries::text(list[2], "path")));
    // Copied, not uploaded yet: the message says where they go and when.
    EXPECT_EQ(snackText(), "أُضيف للمؤسسة: 3 مرفقات — تُرفع إلى خادم المكتب بعد حفظ المؤسسة");

    // The section shows a tile per entry; the image tile gets its thumbnail, README the generic icon.
    QList<AttachmentTile *> tiles = findAll<AttachmentTile>("attachmentTile");
    ASSERT_EQ(tiles.size(), 3);
    // Only .JPG may count as an image here, which also shows that upper case is accepted.
    for (AttachmentTile *tile : tiles)
        EXPECT_EQ(tile->isImage(), tile->entry().value("extension").toString() == ".JPG");

    // A later pick makes another folder and goes to the front.
    clock().advance(1500);
    attachToCompany(editor, {makeFile("later.txt")});
    // The clock moved on by 1500 ms, so the stamp differs and the second pick gets its own folder.
    // Its entry comes before the three earlier ones.
    EXPECT_EQ(names(editor->form().companyAttachments()).first(), "later.txt");
    EXPECT_EQ(QFileInfo(entries::text(editor->form().companyAttachments()[0], "path")).absolutePath(),
              files->companyFolder("new_" + QString::number(clock().nowMs())));
}

TEST_F(EditorAttachmentsTest, WorkerFilesGoToTheWorkersFolderOfTheStoredCompany)
{
    auto company = store("مؤسسة النور");
    // Names that can't serve as folder names as they are: characters not allowed in paths, no name
    // at all, and "..", which would lead to the parent folder.
    company->workers = {entry({{"name", "A/B:C?"}, {"iqama", "1"}}), entry({{"iqama", "2"}}),
                        entry({{"name", ".."}, {"iqama", "3"}})};
    db->updateCompany(company);
    AddEditCompanyScreen *editor = openEditor(company);
    const MapList &workers = editor->form().list(EntryList::Workers);
    ASSERT_EQ(workers.size(), 3u);
    const QString base = files->attachmentRoot() + "/" + company->recordId + "/workers/";
    // Each of "/", ":" and "?" becomes "_", so "A/B:C?" gives "A_B_C_". Both dots of ".." are
    // replaced too, which keeps that worker's files below the workers folder.
    const QString expected[] = {"A_B_C_", "worker_2", "__"};
    for (int i = 0; i < 3; ++i) {
        // The list is read afresh in each round, since attaching changes the form's workers.
        const QString uiId = entries::uiIdOf(editor->form().list(EntryList::Workers)[std::size_t(i)]);
        attachToWorker(editor, uiId, {makeFile(QString("w%1.pdf").arg(i))});
        const auto *worker = editor->form().find(EntryList::Workers, uiId);
        ASSERT_TRUE(worker);
        const MapList attached = record_fields::maps(worker->value("attachments"));
        ASSERT_EQ(attached.size(), 1u);
        const QString path = entries::text(attached[0], "path");
        EXPECT_EQ(QFileInfo(path).absolutePath(), base + expected[i]);
        EXPECT_TRUE(QFileInfo::exists(path));
    }
    EXPECT_EQ(snackText(), "أُضيف للعامل: مرفق واحد — تُرفع إلى خادم المكتب بعد حفظ المؤسسة");

    // Saving stores the entries with the company, without any editor key.
    editor->saveCompany();
    flush();
    // Reads the company back from the database, so this checks what was stored and not what the
    // form still holds.
    const MapList stored =
        record_fields::maps(db->findCompanyByRecordId(company->recordId)->workers[0].value("attachments"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_FALSE(stored[0].contains("_uiId"));
}

TEST_F(EditorAttachmentsTest, ACancelledPickOrAFailedCopyAddsNothing)
{
    AddEditCompanyScreen *editor = openEditor();
    // An empty answer stands for a cancelled dialog. The picker was asked once, but no entry and
    // no message may follow.
    picker.answers.push_back({});
    AddEditCompanyScreen::extensions().addCompanyAttachments(*editor);
    flush();
    EXPECT_EQ(picker.asked, 1);
    EXPECT_TRUE(editor->form().companyAttachments().empty());
    EXPECT_EQ(snackText(), "");

    const QString first = makeFile("first.pdf");
    // The second of three files doesn't exist. The whole pick is then left out of the list,
    // including the first file, which had already been copied.
    attachToCompany(editor, {first, home() + "/picked/gone.pdf", makeFile("third.pdf")});
    EXPECT_TRUE(editor->form().companyAttachments().empty());
    EXPECT_TRUE(snackText().startsWith("حدث خطأ أثناء إضافة ملفات المؤسسة: ")) << snackText().toStdString();
    EXPECT_TRUE(snackText().contains("gone.pdf"));
    const QString folder = files->companyFolder("new_" + QString::number(clock().nowMs()));
    // The one file is the copy of first.pdf: it stays on disk, and third.pdf was never copied.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1);
}

// A PDF attached while the disk is full: no copy of it is kept, none is listed, and the message says the
// disk is full in the window's language, never that it was added.
TEST_F(EditorAttachmentsTest, AFileAttachedOnAFullDiskIsNotAddedAndTheMessageSaysTheDiskIsFull)
{
    FullDisk disk(files->attachmentRoot());
    AddEditCompanyScreen *editor = openEditor();
    // The source is written before the disk is filled, so that only the copy can fail.
    const QString pdf = makeFile("licence.pdf", QByteArray(10106, 'p'));
    disk.fill();
    attachToCompany(editor, {pdf});
    EXPECT_TRUE(editor->form().companyAttachments().empty());
    EXPECT_TRUE(snackText().startsWith("حدث خطأ أثناء إضافة ملفات المؤسسة: ")) << snackText().toStdString();
    EXPECT_TRUE(snackText().contains("القرص ممتلئ — أفرغ بعض المساحة؛ لم يتغير شيء")) << snackText().toStdString();
    EXPECT_FALSE(snackText().contains("أُضيف"));
    const QString folder = files->companyFolder("new_" + QString::number(clock().nowMs()));
    // Hidden files are listed as well, so a leftover temporary part would also be noticed.
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty()) << "no empty or partial copy stays";

    disk.free();
    // The old error text would make attachToCompany stop waiting at once, before the second copy
    // is done.
    SnackHost::of(window())->clearAll();
    attachToCompany(editor, {pdf});
    ASSERT_EQ(editor->form().companyAttachments().size(), 1u);
    const QString kept = entries::text(editor->form().companyAttachments().front(), "path");
    // The full 10106 bytes show that the retry made a complete copy.
    EXPECT_EQ(QFileInfo(kept).size(), 10106);
}

TEST_F(EditorAttachmentsTest, RemovingATileAsksAndLeavesTheFileOnDisk)
{
    AddEditCompanyScreen *editor = openEditor();
    attachToCompany(editor, {makeFile("a.pdf"), makeFile("b.pdf")});
    find<EditorSection>("attachmentsSection")->setExpanded(true);
    flush();
    // Taken before the removal, because afterwards the form has no entry left to read it from.
    const QString removedPath = entries::text(editor->form().companyAttachments()[0], "path");

    // Finds the tile anew for each click, so no pointer is kept across a change that may rebuild
    // the tiles.
    auto badgeOf = [&](const QString &originalName) -> QToolButton * {
        for (AttachmentTile *tile : findAll<AttachmentTile>("attachmentTile"))
            if (entries::text(tile->entry(), "originalName") == originalName)
                return tile->findChild<QToolButton *>("attachmentRemoveBadge");
        return nullptr;
    };
    click(badgeOf("a.pdf"));
    // Declining must leave both entries in place; the same click is then confirmed.
    answer(false);
    EXPECT_EQ(editor->form().companyAttachments().size(), 2u);

    click(badgeOf("a.pdf"));
    answer(true);
    EXPECT_EQ(names(editor->form().companyAttachments()), QStringList{"b.pdf"});
    EXPECT_TRUE(QFileInfo::exists(removedPath));
    EXPECT_EQ(findAll<AttachmentTile>("attachmentTile").size(), 1);
}

TEST_F(EditorAttachmentsTest, APickThatLandsWhileRemovalIsAskedDoesNotChangeWhatIsRemoved)
{
    AddEditCompanyScreen *editor = openEditor();
    attachToCompany(editor, {makeFile("a.pdf"), makeFile("b.pdf")});
    find<EditorSection>("attachmentsSection")->setExpanded(true);
    flush();
    AttachmentTile *tileA = nullptr;
    for (AttachmentTile *tile : findAll<AttachmentTile>("attachmentTile"))
        if (entries::text(tile->entry(), "originalName") == "a.pdf")
            tileA = tile;
    ASSERT_NE(tileA, nullptr);
    // Opens the question and leaves it unanswered. tileA isn't used after this, as the next pick
    // may rebuild the tiles.
    click(tileA->findChild<QToolButton *>("attachmentRemoveBadge"));
    // The new file goes in at the top while the question is still open.
    attachToCompany(editor, {makeFile("c.pdf")});
    answer(true);
    // The new file moved a.pdf from index 0 to index 1. Removing by the index remembered at the
    // click would have taken out c.pdf, so the question has to stay tied to the entry itself.
    EXPECT_EQ(names(editor->form().companyAttachments()), (QStringList{"c.pdf", "b.pdf"}));
}
