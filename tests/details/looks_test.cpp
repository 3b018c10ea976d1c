// Pictures of the details page with a full company, its options sheet and viewer, the editor's
// attachment tiles and the archive, in both languages and both looks (ORLUMO_TEST_SHOTS=DIR). Each also
// checks that the page lays out without spilling sideways.
#include "details_fixture.h"

#include "models/company_entries.h"
#include "screens/companies/archive_screen.h"
#include "screens/companies/company_attachments_editor.h"
#include "screens/companies/company_details_page.h"
#include "screens/companies/company_editor_parts.h"
#include "screens/companies/add_edit_company_screen.h"
#include "support/looks.h"
#include "support/shots.h"
#include "widgets/attachments/attachment_tile.h"
#include "widgets/page_push.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace orlumo;
using namespace orlumo::test;
using kovra::Value;

// Builds one richly filled company, opens the details page, the editor and the archive with it or
// with a few small records, and saves a picture of each state. Every test runs once per pair of
// language and look, and both go into the picture's name. Beside the pictures, the tests check
// that the scroll areas show no horizontal bar and that the attachments section has no layout
// faults. Previews load in the background, so settle() has to run before a picture that contains
// tiles.
class DetailsLooksTest : public DetailsScreenTest,
                         public ::testing::WithParamInterface<std::tuple<const char *, bool>> {
protected:
    // Language and look are set before any screen is built, so the screens come up in them from
    // the start.
    void SetUp() override
    {
        DetailsScreenTest::SetUp();
        useLanguage(std::get<0>(GetParam()));
        useDarkLook(std::get<1>(GetParam()));
        editor_attachments::install();
    }
    void TearDown() override
    {
        editor_attachments::uninstall();
        DetailsScreenTest::TearDown();
    }
    // Gives "ar_dark" or "en_light", for example. Without it the four runs would write their
    // pictures under the same names.
    QString suffix() const
    {
        return QStringLiteral("%1_%2").arg(std::get<0>(GetParam()), std::get<1>(GetParam()) ? "dark" : "light");
    }
    // Mixes long Arabic names, Latin text, empty strings and null dates, so that one page shows
    // wrapping, both writing directions and the placeholders together.
    std::shared_ptr<Company> fullCompany()
    {
        auto c = store(QStringLiteral("مؤسسة الحربي للتجارة والمقاولات العامة"), "1012345678");
        c->ownerPhone = "0551234567";
        c->ownerExtra = {
            entry({{"provider", QStringLiteral("قوى")}, {"name", "alharbi.co"}, {"password", "Q!wa-2026"}}),
            entry({{"provider", QStringLiteral("مقيم")}, {"name", "harbi_muqeem"}, {"password", ""}})};
        c->companyData = {entry({{"name", QStringLiteral("السجل التجاري")},
                                 {"number", "1010998877"},
                                 {"expiry", entries::isoMidnight(QDate(2026, 9, 1))}}),
                          entry({{"name", QStringLiteral("رخصة البلدية")}, {"number", "44-551"}, {"expiry", Value()}})};
        const QString folder = files->companyFolder(c->recordId);
        const QString photo = makeImage(folder + "/1_photo.jpg", QSize(1200, 800));
        QDir().mkpath(folder);
        // Opening for writing creates an empty file. The temporary QFile closes it at the end of
        // the statement.
        QFile(folder + "/2_contract.pdf").open(QIODevice::WriteOnly);
        // Four kinds of tile: an image with a preview, a local PDF with a long name, a file that
        // exists only on the server, and one without an extension whose local file is never
        // created.
        c->companyAttachments = {
            entry({{"name", "photo"}, {"extension", ".jpg"}, {"path", photo}}),
            entry({{"name", QStringLiteral("عقد الإيجار السنوي للمحل التجاري")},
                   {"extension", ".pdf"},
                   {"path", folder + "/2_contract.pdf"}}),
            entry({{"name", "sheet"}, {"extension", ".xlsx"}, {"path", "https://files.example/s.xlsx"}}),
            entry({{"name", "README"}, {"extension", ""}, {"path", folder + "/README"}})};
        const QDate today = clock().now().date();
        // One document per colour: due in 12 days is orange, expired 3 days ago is red, 200 days
        // left is green. The dates count from the test clock, so the colours don't change with the
        // real date.
        Value::List documents{Value(entry({{"name", QStringLiteral("جواز السفر")},
                                           {"number", "P1234567"},
                                           {"expiryDate", entries::isoMidnight(today.addDays(12))}})),
                              Value(entry({{"name", QStringLiteral("كرت العمل")},
                                           {"expiryDate", entries::isoMidnight(today.addDays(-3))}})),
                              Value(entry({{"name", QStringLiteral("شهادة صحية")},
                                           {"number", "H-77"},
                                           {"expiryDate", entries::isoMidnight(today.addDays(200))}}))};
        Value::List attachments{Value(entry({{"name", "iqama scan"}, {"extension", ".png"}, {"path", photo}}))};
        c->workers = {entry({{"name", QStringLiteral("محمد أحمد")},
                             {"iqama", "2456789012"},
                             {"phone", "0509876543"},
                             {"expiry", entries::isoMidnight(today.addDays(40))},
                             {"documents", documents},
                             {"attachments", attachments}}),
                      entry({{"name", "Rahul Kumar"}, {"iqama", "2345678901"}, {"phone", ""}, {"expiry", Value()}})};
        db->updateCompany(c);
        return c;
    }
    void settle()
    {
        // True at once when there are no tiles. Otherwise one unsettled tile is enough to keep
        // waiting.
        waitUntil([&] {
            for (AttachmentTile *tile : findAll<AttachmentTile>("attachmentTile"))
                if (!tile->isPreviewSettled())
                    return false;
            return true;
        });
        flush();
    }
    void expectNoSidewaysScroll(const QString &scrollName)
    {
        auto *scroll = find<QScrollArea>(scrollName);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(scroll);
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << scrollName.toStdString();
    }
};

TEST_P(DetailsLooksTest, DetailsPage)
{
    auto company = fullCompany();
    auto *page = new CompanyDetailsPage(*db, company, 0);
    pushPage(window(), page);
    settle();
    expectNoSidewaysScroll("detailsScroll");
    saveShot(window(), "details_top_" + suffix());
    auto *scroll = find<QScrollArea>("detailsScroll");
    // Half of the maximum shows the middle of the page, whatever its height is in this language.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 2);
    flush();
    saveShot(window(), "details_middle_" + suffix());
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    flush();
    saveShot(window(), "details_bottom_" + suffix());

    // A narrow window keeps everything inside its width.
    window()->resize(420, 760);
    flush();
    // The range is worked out again after the resize, so the check from the wide window doesn't
    // cover this one.
    expectNoSidewaysScroll("detailsScroll");
    saveShot(window(), "details_narrow_" + suffix());
    // Back to a wide window, so that the options sheet and the viewer are not pictured at the
    // narrow width.
    window()->resize(1000, 760);
    flush();

    AttachmentTile *photo = nullptr;
    for (AttachmentTile *tile : findAll<AttachmentTile>("attachmentTile"))
        if (entries::text(tile->entry(), "name") == "photo")
            photo = tile;
    ASSERT_TRUE(photo);
    emit photo->longPressed();
    flush();
    saveShot(window(), "details_options_" + suffix());
    find<QPushButton>("viewImageOption")->click();
    flush();
    // The viewer is tested first, because the picture label is dereferenced and exists only once
    // the viewer is open. The picture itself arrives later.
    waitUntil([&] { return find<QWidget>("imageViewer") && !find<QLabel>("imageViewerPicture")->pixmap().isNull(); });
    flush();
    saveShot(window(), "details_viewer_" + suffix());
}

TEST_P(DetailsLooksTest, EditorAttachments)
{
    auto company = fullCompany();
    auto *editor = new AddEditCompanyScreen(*db, company);
    pushPage(window(), editor);
    flush();
    // The section is opened before settling, so that its tiles are part of what is waited for and
    // pictured.
    find<EditorSection>("attachmentsSection")->setExpanded(true);
    settle();
    auto *scroll = find<QScrollArea>("editorScroll");
    if (auto *section = find<QWidget>("attachmentsSection"))
        scroll->ensureWidgetVisible(section, 0, 0);
    flush();
    saveShot(window(), "editor_attachments_" + suffix());
    // An empty list means that no fault was found; when it fails, the comparison prints the faults
    // themselves.
    EXPECT_EQ(orlumo::test::layoutFaults(find<QWidget>("attachmentsSection")), QStringList());
}

TEST_P(DetailsLooksTest, Archive)
{
    auto *screen = new ArchiveScreen(*db);
    pushPage(window(), screen);
    flush();
    saveShot(window(), "archive_empty_" + suffix());
    // The empty archive is closed before the filled one opens, so that looking up "archiveList"
    // can't find the wrong screen.
    closePage(screen);
    flush();

    auto a = store(QStringLiteral("مؤسسة الريان للمقاولات"), "1098765432");
    a->ownerPhone = "0551112233";
    db->archiveCompany(a);
    auto b = store("Acme Trading", "2020202020");
    db->archiveCompany(b);
    // A record with neither name nor id must still get a place in the archive, hence the count of
    // 3 below.
    db->archiveCompany(store("", ""));
    auto *archive = new ArchiveScreen(*db);
    pushPage(window(), archive);
    flush();
    EXPECT_EQ(archive->archived().size(), 3u);
    expectNoSidewaysScroll("archiveList");
    saveShot(window(), "archive_list_" + suffix());
}

// Two languages times two looks give four runs of each test.
INSTANTIATE_TEST_SUITE_P(Looks, DetailsLooksTest, ::testing::Combine(::testing::Values("ar", "en"), ::testing::Bool()),
                         [](const auto &info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // parts are joined with "_". The result matches suffix(), which makes
                             // it easy to find the pictures of a failed run.
                             return std::string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_dark" : "_light");
                         });
