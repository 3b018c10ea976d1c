// The company details page: which sections show, copying, passwords, opening attachments with the
// opener's refusals, the options sheet, archiving, and the display rules.
#include "details_fixture.h"

#include "models/company_entries.h"
#include "screens/companies/company_attachments_editor.h"
#include "screens/companies/company_details_page.h"
#include "screens/companies/add_edit_company_screen.h"
#include "widgets/attachments/attachment_tile.h"
#include "widgets/page_push.h"
#include "widgets/sheet_overlay.h"
#include "widgets/snack_message.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

using namespace orlumo;
using namespace orlumo::test;
using kovra::Value;

// Drives a real details page in a test window and checks what it shows, copies, opens and
// archives. Each test stores a company, fills its lists and opens the page; most save the changes
// with updateCompany in between. Widgets are then found by object name, clicked, and compared with
// what the fakes recorded: the opener's clipboard and opened URLs, the change queue and the snack
// text. The fakes and the window keep their state within a test, so a test that checks several
// actions in turn clears the old value or closes the old page first. The last test needs no page
// and calls the display functions directly with fixed values.
class DetailsPageTest : public DetailsScreenTest {
protected:
    // The 3 is the company's list position; SavingInTheEditorShowsTheNewValues expects the page to
    // hand the same number on to the editor. The flush lets the pushed page finish building before
    // a test looks for its widgets.
    CompanyDetailsPage *openPage(std::shared_ptr<Company> company)
    {
        auto *page = new CompanyDetailsPage(*db, std::move(company), 3);
        pushPage(window(), page);
        flush();
        return page;
    }
    // Rows of one kind share an object name, so the index picks among them in the order found: for
    // two logins, 0 is the first password row and 1 the second. An index past the end gives
    // nullptr, which valueOf would dereference.
    QWidget *row(const QString &name, int index = 0) const
    {
        const QList<QWidget *> rows = findAll<QWidget>(name);
        return index < rows.size() ? rows[index] : nullptr;
    }
    // Needs a non-null row that contains a "rowValue" label; neither is checked here.
    static QString valueOf(QWidget *row) { return row->findChild<QLabel *>("rowValue")->text(); }
    // A file inside the company's attachment folder.
    QString storedCopy(const QString &name, const QByteArray &content = "x")
    {
        // The folder belongs to the record id "rec", so a test that relies on the file being the
        // company's own needs a company stored under that id.
        const QString folder = files->companyFolder("rec");
        QDir().mkpath(folder);
        QFile f(folder + "/" + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        // The path is taken before f goes out of scope; its destructor then flushes and closes the
        // file, so the content is on disk when the caller gets the path.
        return f.fileName();
    }
    // Matches the entry's "name", which need not equal the file name on disk: the entry "scan"
    // points to 1_scan.pdf. Gives nullptr when no tile matches.
    AttachmentTile *tileNamed(const QString &name) const
    {
        for (AttachmentTile *tile : findAll<AttachmentTile>("attachmentTile"))
            if (entries::text(tile->entry(), "name") == name)
                return tile;
        return nullptr;
    }
};

TEST_F(DetailsPageTest, SectionsShowOnlyWhenTheyHaveData)
{
    // A company without logins, licences, attachments or workers: the owner section must still
    // appear, while the other four are not created at all.
    auto bare = store("مؤسسة فارغة", "1010");
    CompanyDetailsPage *page = openPage(bare);
    EXPECT_TRUE(find<QWidget>("ownerDetailsSection"));
    for (const char *absent : {"loginsDetailsSection", "licencesDetailsSection", "companyAttachmentsDetailsSection",
                               "workersDetailsSection"})
        EXPECT_FALSE(find<QWidget>(absent)) << absent;
    // An empty phone keeps its row, with "-" as a placeholder. Its copy button is disabled, so the
    // dash itself can't be copied.
    EXPECT_EQ(valueOf(row("ownerPhoneRow")), "-");
    EXPECT_FALSE(row("ownerPhoneRow")->findChild<QToolButton *>("copyButton")->isEnabled());
    // The first page has to go before the second opens, because the lookups below search by object
    // name and could otherwise match widgets of the bare company.
    closePage(page);
    flush();

    auto full = store("مؤسسة كاملة", "1020");
    full->ownerExtra = {entry({{"provider", "قوى"}, {"name", "user"}, {"password", "p@ss"}})};
    // The expiry is deliberately not a pure date. The licence row can't parse it and keeps only
    // the part before the first blank, "2027-01-02".
    full->companyData = {entry({{"name", "سجل"}, {"number", "77"}, {"expiry", "2027-01-02 ignored"}})};
    full->companyAttachments = {entry({{"name", "cr"}, {"extension", ".pdf"}, {"path", storedCopy("1_cr.pdf")}})};
    // The worker carries a job that the page must leave out, and an ISO expiry that comes out as
    // day/month/year: 2025-03-04 becomes 04/03/2025.
    full->workers = {entry({{"name", "Ahmad"},
                            {"iqama", "2001"},
                            {"expiry", "2025-03-04T00:00:00.000"},
                            {"job", "نجار"},
                            {"documents", Value::List{Value(entry({{"name", "رخصة"}}))}}})};
    db->updateCompany(full);
    openPage(full);
    for (const char *present : {"ownerDetailsSection", "loginsDetailsSection", "licencesDetailsSection",
                                "companyAttachmentsDetailsSection", "workersDetailsSection"})
        EXPECT_TRUE(find<QWidget>(present)) << present;
    EXPECT_EQ(valueOf(row("licenceExpiryRow")), "2027-01-02"); // text that is no date, cut at its blank
    EXPECT_EQ(valueOf(row("workerExpiryRow")), "04/03/2025");
    EXPECT_EQ(find<QLabel>("companyAttachmentsCount")->text(), "المرفقات المضافة (1)");
    // The imported job is not shown anywhere.
    for (QLabel *label : window()->findChildren<QLabel *>())
        EXPECT_FALSE(label->text().contains("نجار"));
}

TEST_F(DetailsPageTest, RowsCopyTheirValueAndPasswordsStayMaskedUntilRevealed)
{
    auto company = store("مؤسسة", "1030");
    // Two logins, so that row index 0 has a password to mask and reveal, and index 1 has an empty
    // one.
    company->ownerExtra = {entry({{"provider", "مقيم"}, {"name", "u1"}, {"password", "secret-1"}}),
                           entry({{"provider", "قوى"}, {"name", "u2"}, {"password", ""}})};
    db->updateCompany(company);
    openPage(company);

    click(row("ownerIdRow")->findChild<QToolButton *>("copyButton"));
    EXPECT_EQ(opener.clipboard, "1030");
    // The message quotes the row's label rather than the copied value.
    EXPECT_EQ(snackText(), "تم النسخ \"هوية صاحب المؤسسة\"");

    QWidget *password = row("loginPasswordRow", 0);
    EXPECT_EQ(valueOf(password), "••••••••");
    click(password->findChild<QToolButton *>("revealPasswordButton"));
    EXPECT_EQ(valueOf(password), "secret-1");
    click(password->findChild<QToolButton *>("revealPasswordButton"));
    EXPECT_EQ(valueOf(password), "••••••••");
    // The row is masked again at this point, so this proves that copying takes the stored password
    // and not the bullets on screen.
    click(password->findChild<QToolButton *>("copyButton"));
    EXPECT_EQ(opener.clipboard, "secret-1");

    // An empty password shows "-", offers no reveal and copies nothing.
    QWidget *empty = row("loginPasswordRow", 1);
    EXPECT_EQ(valueOf(empty), "-");
    EXPECT_FALSE(empty->findChild<QToolButton *>("revealPasswordButton"));
    // The clipboard still holds "secret-1" from the first row; without clearing it the next check
    // could not tell whether the click copied anything.
    opener.clipboard.clear();
    click(empty->findChild<QToolButton *>("copyButton"));
    EXPECT_EQ(opener.clipboard, "");

    // Another opening starts masked again.
    closePage(window()->findChild<CompanyDetailsPage *>());
    flush();
    // The same company object is opened again, so a reveal must not be remembered in it.
    openPage(company);
    EXPECT_EQ(valueOf(row("loginPasswordRow", 0)), "••••••••");
}

TEST_F(DetailsPageTest, AttachmentsOpenThroughTheOpenerWithinItsLimits)
{
    auto company = store("مؤسسة", "1040");
    const QString pdf = storedCopy("1_scan.pdf");
    const QString script = storedCopy("2_run.sh");
    // Lies outside the company's attachment folder, which is what makes the "foreign" entry
    // refused although the file exists.
    const QString elsewhere = makeFile("elsewhere.pdf");
    const QString server = "https://files.example/u/3.pdf";
    // One entry per way of finding the file. A local copy wins over the server path ("uploaded"),
    // and a server path alone is opened as a URL ("cloud"). A recorded local copy that is missing
    // gives a message instead of falling back to the server ("gone").
    company->companyAttachments = {
        entry({{"name", "scan"}, {"extension", ".pdf"}, {"path", pdf}}),
        entry({{"name", "uploaded"}, {"extension", ".pdf"}, {"path", server}, {"localPath", pdf}, {"isCloud", true}}),
        entry({{"name", "cloud"}, {"extension", ".pdf"}, {"path", server}}),
        entry({{"name", "gone"},
               {"extension", ".pdf"},
               {"path", server},
               {"localPath", files->companyFolder("rec") + "/x.pdf"}}),
        entry({{"name", "foreign"}, {"extension", ".pdf"}, {"path", elsewhere}}),
        entry({{"name", "run"}, {"extension", ".sh"}, {"path", script}}),
    };
    db->updateCompany(company);
    openPage(company);
    // The opener receives the canonical path, with symbolic links resolved. canonicalFilePath
    // returns an empty string for a file that doesn't exist, so the copy has to be written before
    // this line.
    const QUrl pdfUrl = QUrl::fromLocalFile(QFileInfo(pdf).canonicalFilePath());

    // An empty message means that no snack may appear, which is expected exactly where a URL is
    // opened. The refused cases expect a message and no URL.
    struct Case {
        const char *tile;
        std::vector<QUrl> opened;
        QString message;
    } cases[] = {
        {"scan", {pdfUrl}, ""},
        {"uploaded", {pdfUrl}, ""},
        {"cloud", {QUrl(server)}, ""},
        {"gone", {}, "الملف غير موجود - ربما يحتاج للمزامنة"},
        {"foreign", {}, "لا تُفتح إلا الملفات الموجودة في مجلدات مرفقات التطبيق"},
    };
    for (const Case &c : cases) {
        opener.opened.clear();
        // Removes the previous case's message, so that a stale text can neither satisfy nor break
        // this case's check.
        SnackHost::of(window())->dismissCurrent();
        flush();
        click(tileNamed(c.tile));
        EXPECT_EQ(opener.opened, c.opened) << c.tile;
        EXPECT_EQ(snackText(), c.message) << c.tile;
    }

    // A script asks first: cancelling opens nothing, confirming opens it.
    opener.opened.clear();
    click(tileNamed("run"));
    answer(false);
    EXPECT_TRUE(opener.opened.empty());
    click(tileNamed("run"));
    answer(true);
    // ASSERT rather than EXPECT, because the next line reads element 0 and must not run on an
    // empty list.
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0], QUrl::fromLocalFile(QFileInfo(script).canonicalFilePath()));

    // A handler that cannot take the file says so.
    opener.succeeds = false;
    SnackHost::of(window())->dismissCurrent();
    flush();
    click(tileNamed("scan"));
    EXPECT_EQ(snackText(), "خطأ في فتح الملف");
}

TEST_F(DetailsPageTest, PreviewsAndTheOptionsSheet)
{
    auto company = store("مؤسسة", "1050");
    const QString picture = makeImage(files->companyFolder("rec") + "/1_photo.png", QSize(800, 600));
    // "photo" has an upper-case extension and must still count as an image. "lost" is an image
    // whose file is missing. "contract" points to a real PNG but is called .pdf, so the choice of
    // options must follow the extension and not the content.
    company->companyAttachments = {
        entry({{"name", "photo"},
               {"extension", ".PNG"},
               {"path", "https://files.example/p.png"},
               {"localPath", picture}}),
        entry({{"name", "lost"}, {"extension", ".png"}, {"path", files->companyFolder("rec") + "/gone.png"}}),
        entry({{"name", "contract"}, {"extension", ".pdf"}, {"path", picture}}),
    };
    db->updateCompany(company);
    openPage(company);
    AttachmentTile *photo = tileNamed("photo");
    AttachmentTile *lost = tileNamed("lost");
    // Previews load in the background. hasPreview is only meaningful once both tiles have settled,
    // and a failed load counts as settled too.
    ASSERT_TRUE(waitUntil([&] { return photo->isPreviewSettled() && lost->isPreviewSettled(); }));
    EXPECT_TRUE(photo->hasPreview());
    EXPECT_FALSE(lost->hasPreview());
    EXPECT_TRUE(remote.fetched.empty()); // the local copy was enough

    // A PDF offers only the copy of its name, which comes without the extension.
    emit tileNamed("contract")->longPressed();
    flush();
    EXPECT_FALSE(find<QPushButton>("viewImageOption"));
    click(find<QPushButton>("copyFileNameOption"));
    EXPECT_EQ(opener.clipboard, "contract");
    EXPECT_EQ(snackText(), "تم نسخ اسم الملف");

    // An image offers its viewer, which shows the local copy.
    emit photo->longPressed();
    flush();
    click(find<QPushButton>("viewImageOption"));
    auto *shown = find<QLabel>("imageViewerPicture");
    ASSERT_TRUE(shown);
    // The viewer's label exists before its picture is loaded, hence the wait for a non-null
    // pixmap.
    ASSERT_TRUE(waitUntil([&] { return !shown->pixmap().isNull(); }));
    click(find<QToolButton>("imageViewerClose"));
    EXPECT_FALSE(find<QWidget>("imageViewer"));

    emit lost->longPressed();
    flush();
    // The option is offered for "lost" as well, since its extension is .png; the missing file only
    // shows up as a failure text inside the viewer.
    click(find<QPushButton>("viewImageOption"));
    EXPECT_TRUE(waitUntil([&] { return find<QLabel>("imageViewerFailure") != nullptr; }));
    EXPECT_EQ(find<QLabel>("imageViewerFailure")->text(), "تعذر عرض الصورة");
}

TEST_F(DetailsPageTest, DeletingArchivesOrShowsTheRefusal)
{
    auto company = store("مؤسسة الأمل", "1060");
    const QString copy = storedCopy("1_keep.pdf");
    company->companyAttachments = {entry({{"name", "keep"}, {"extension", ".pdf"}, {"path", copy}})};
    db->updateCompany(company);
    // Drops whatever storing and updating the company queued, so that the counts below cover the
    // deletion alone.
    queue.changes.clear();
    openPage(company);

    // First round, without the right to write: the question is still asked, and the refusal comes
    // only after confirming. The company, the list, the open page and the queue must all be
    // unchanged.
    writeRight.allowed = false;
    click(find<QToolButton>("detailsDeleteButton"));
    EXPECT_EQ(find<QLabel>("confirmDialogMessage")->text(), "هل أنت متأكد من حذف \"مؤسسة الأمل\"؟");
    answer(true);
    EXPECT_TRUE(snackText().startsWith("حدث خطأ أثناء الحذف: صلاحية عرض فقط")) << snackText().toStdString();
    EXPECT_FALSE(company->isArchived);
    EXPECT_EQ(db->getAllCompanies().size(), 1u);
    EXPECT_TRUE(find<CompanyDetailsPage>("companyDetailsPage"));
    EXPECT_TRUE(queue.changes.empty());

    writeRight.allowed = true;
    // The refusal may still be on screen, and the success text is read from the same place.
    SnackHost::of(window())->dismissCurrent();
    click(find<QToolButton>("detailsDeleteButton"));
    answer(true);
    EXPECT_EQ(snackText(), "تم حذف المؤسسة بنجاح");
    EXPECT_FALSE(window()->findChild<CompanyDetailsPage *>());
    EXPECT_TRUE(db->getAllCompanies().empty());
    // The plain list leaves archived companies out; passing true includes them, which shows that
    // the record was kept and only marked.
    EXPECT_TRUE(db->getAllCompanies(true).front()->isArchived);
    ASSERT_EQ(queue.changes.size(), 1u);
    // Archiving is queued as an "update" of the record, not as a delete, and the attachment file
    // stays on disk.
    EXPECT_EQ(queue.changes[0].action, "update");
    EXPECT_TRUE(QFileInfo::exists(copy));
}

TEST_F(DetailsPageTest, SavingInTheEditorShowsTheNewValues)
{
    auto company = store("قبل", "1070");
    CompanyDetailsPage *page = openPage(company);
    click(find<QToolButton>("detailsEditButton"));
    auto *editor = window()->findChild<AddEditCompanyScreen *>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->position(), 3);
    // The form is changed directly and saved by a call, so this covers what follows a save and not
    // the typing.
    editor->form().name = "بعد";
    editor->saveCompany();
    flush();
    // The editor closes itself after saving; the details page can be read only once it is gone.
    ASSERT_TRUE(waitUntil([&] { return !window()->findChild<AddEditCompanyScreen *>(); }));
    flush();
    EXPECT_EQ(valueOf(row("ownerNameRow")), "بعد");
    // Both are shared pointers, so this compares identity: the page still holds the very object
    // the test stored, not a reloaded copy.
    EXPECT_EQ(page->company(), company);
}

TEST_F(DetailsPageTest, DisplayRules)
{
    EXPECT_EQ(CompanyDetailsPage::avatarColor("Ahmad"), QColor(0xFF, 0x98, 0x00)); // 65 % 7 = 2
    // An empty name has no first character to compute from and gets a fixed colour.
    EXPECT_EQ(CompanyDetailsPage::avatarColor(""), QColor(0x21, 0x96, 0xF3));

    // The licence flag matters only for text that can't be read as a date: a licence shows the
    // part before the first blank, other dates show the text whole. A blank between date and time
    // still parses, and a null value gives an empty string.
    struct DateCase {
        Value value;
        bool licence;
        QString shown;
    } dates[] = {
        {Value("2025-03-04T00:00:00.000"), false, "04/03/2025"},
        {Value(QDateTime(QDate(2025, 3, 4), QTime(0, 0))), true, "04/03/2025"},
        {Value("2025-03-04 12:00"), true, "04/03/2025"},
        {Value("قريباً جداً"), true, "قريباً"},
        {Value("قريباً جداً"), false, "قريباً جداً"},
        {Value(), false, ""},
    };
    for (const DateCase &d : dates)
        EXPECT_EQ(CompanyDetailsPage::displayDate(d.value, d.licence), d.shown);

    const QDateTime now = clock().now(); // 15 March 2026, 10:00
    const QColor green(0x4C, 0xAF, 0x50), orange(0xFF, 0x98, 0x00), red(0xF4, 0x43, 0x36);
    // Expiry dates are stored as midnight. At 10:00 today's midnight is already past, so the
    // colour has to come from whole calendar days and not from comparing the two times.
    auto doc = [](const QDate &d) { return entry({{"name", "x"}, {"expiryDate", entries::isoMidnight(d)}}); };
    // Days left decide the colour: below 0 red, 0 to 30 orange, above 30 green, and green as well
    // without an expiry date. From 15 March to 14 April is 16 + 14 = 30 days, the last orange one.
    struct ColourCase {
        Value::Map document;
        QColor colour;
    } colours[] = {
        {entry({{"name", "x"}}), green},   {doc(QDate(2026, 4, 14)), orange}, // 30 days
        {doc(QDate(2026, 4, 15)), green},                                     // 31 days
        {doc(QDate(2026, 3, 15)), orange},                                    // today: due, not expired
        {doc(QDate(2026, 3, 14)), red},                                       // yesterday
        {doc(QDate(2026, 3, 13)), red},
    };
    for (const ColourCase &c : colours)
        EXPECT_EQ(CompanyDetailsPage::documentColor(c.document, now), c.colour)
            << entries::text(c.document, "expiryDate").toStdString();

    // Each field that is present gives one labelled line, joined by line breaks. Missing fields
    // leave no blank line, so a document with no fields gives an empty string.
    EXPECT_EQ(CompanyDetailsPage::documentText(entry({{"name", "جواز"}})), "اسم الوثيقة: جواز");
    EXPECT_EQ(CompanyDetailsPage::documentText(
                  entry({{"name", "جواز"}, {"number", "9"}, {"expiryDate", entries::isoMidnight(QDate(2025, 3, 4))}})),
              "اسم الوثيقة: جواز\nرقم الوثيقة: 9\nتاريخ الانتهاء: 04/03/2025");
    EXPECT_EQ(CompanyDetailsPage::documentText(entry({})), "");
}
