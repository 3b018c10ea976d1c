// Pictures of the list, the editor and the date picker in both languages and both looks, for people
// to look at (ORLUMO_TEST_SHOTS=DIR); each also checks that the screen lays out in both directions.
#include "companies_fixture.h"

#include "models/company_entries.h"
#include "screens/companies/add_edit_company_screen.h"
#include "screens/companies/companies_screen.h"
#include "screens/companies/company_editor_parts.h"
#include "screens/import/worker_import_dialogs.h"
#include "support/looks.h"
#include "support/shots.h"
#include "widgets/flexible_date_picker_dialog.h"
#include "widgets/page_push.h"
#include "widgets/sheet_overlay.h"

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>

using namespace orlumo;
using kovra::Value;
using orlumo::test::entry;

// Each test body runs once per pairing of language code and dark flag. Widgets are therefore found
// by object name, not by caption, and the stored data stays the same whatever the language.
class CompanyLooksTest : public orlumo::test::CompanyScreenTest,
                         public ::testing::WithParamInterface<std::tuple<const char *, bool>> {
protected:
    // Language and look are set after the base set-up and before any test body, so each screen a
    // body makes is built with both already chosen.
    void SetUp() override
    {
        CompanyScreenTest::SetUp();
        useLanguage(std::get<0>(GetParam()));
        useDarkLook(std::get<1>(GetParam()));
    }
    // Keeps the pictures of one run from overwriting those of another: the parameter ("ar", true)
    // gives "ar_dark", so the list is saved as "company_list_ar_dark".
    QString suffix() const
    {
        return QStringLiteral("%1_%2").arg(std::get<0>(GetParam()), std::get<1>(GetParam()) ? "dark" : "light");
    }
    // The editor tests open getAllCompanies()[0], and one of them writes to its workers[0], so the
    // company stored first has to keep at least one worker.
    void fillStore()
    {
        // Counted from the fixture's clock, not from a written date, so that one worker stays 10
        // days before expiry and the other 3 days past it on whatever day the test runs.
        const QString soon = entries::isoMidnight(clock().now().date().addDays(10));
        const QString past = entries::isoMidnight(clock().now().date().addDays(-3));
        store(QStringLiteral("مؤسسة الحربي للتجارة والمقاولات العامة"), "1012345678",
              {entry({{"name", QStringLiteral("محمد أحمد")}, {"expiry", soon}}),
               entry({{"name", "Rahul Kumar"}, {"expiry", past}}), entry({{"name", "Jose Santos"}})});
        // This name and the next one are equal once case and outer spaces are ignored, so the list
        // has a pair of namesakes to show.
        store("Acme Trading", "2020202020", {entry({{"name", "Ali"}})});
        store("acme trading ", "3030303030");
        store(QStringLiteral("مخبز النخيل"), "4040404040");
    }
};

// One screen is taken through three states: all companies, a query with suggestions, and a query
// that matches nothing.
TEST_P(CompanyLooksTest, CompanyList)
{
    fillStore();
    auto *screen = new CompaniesScreen(*db, ctx(), window());
    screen->setGeometry(window()->rect());
    screen->show();
    flush();
    // Stops the test if loading has not ended, since the count and the pictures below would then
    // be of a half-filled list.
    ASSERT_FALSE(screen->isLoading());
    EXPECT_EQ(screen->shownCompanies().size(), 4u);
    orlumo::test::saveShot(window(), "company_list_" + suffix());
    EXPECT_FALSE(find<QAbstractScrollArea>("companiesGrid")->verticalScrollBar()->isVisible())
        << "two rows fit the window";
    // A single alef occurs in both Arabic company names, so the panel has something to suggest in
    // the English runs as well.
    typeInto(find<QLineEdit>("companySearchField"), QStringLiteral("ا"));
    flush();
    EXPECT_TRUE(screen->isSuggestionPanelShown());
    orlumo::test::saveShot(window(), "company_list_search_" + suffix());
    // No name, number or worker from fillStore() contains this text, which leaves the list without
    // a card.
    typeInto(find<QLineEdit>("companySearchField"), "zzz");
    flush();
    orlumo::test::saveShot(window(), "company_list_empty_" + suffix());
}

// Fills the first company with logins, licences and documents, then checks one and the same open
// page at three window sizes.
TEST_P(CompanyLooksTest, CompanyEditor)
{
    fillStore();
    auto stored = db->getAllCompanies()[0];
    stored->ownerExtra = {entry({{"provider", QStringLiteral("قوى")}, {"name", "user1"}, {"password", "secret"}})};
    stored->companyData = {entry({{"name", QStringLiteral("سجل تجاري")},
                                  {"number", "7001"},
                                  {"expiry", entries::isoMidnight(QDate(2026, 3, 5))}})};
    // The workers are copied, changed and put back as a whole list. The second document has an
    // empty name and number, so the layout is also checked with blank fields.
    MapList workers = stored->workers;
    workers[0].insert("documents", Value::List{Value(entry({{"name", QStringLiteral("جواز السفر")}, {"number", "P1"}})),
                                               Value(entry({{"name", ""}, {"number", ""}}))});
    stored->workers = workers;
    db->updateCompany(stored);

    auto *editor = new AddEditCompanyScreen(*db, stored);
    pushPage(window(), editor);
    // Opened before the first picture, so that the entries inside take part in the layout check.
    // The test does not close them again, so all three sizes are measured with the sections open.
    for (const char *section : {"loginsSection", "licencesSection", "workersSection"})
        find<orlumo::EditorSection>(section)->setExpanded(true);
    flush();
    orlumo::test::saveShot(window(), "company_editor_" + suffix());
    // An empty list means no faults were found. EXPECT rather than ASSERT lets the later sizes be
    // pictured even when this one fails.
    EXPECT_EQ(orlumo::test::layoutFaults(editor), QStringList());
    window()->resize(1000, 2600); // the whole form at once
    flush();
    orlumo::test::saveShot(window(), "company_editor_full_" + suffix());
    EXPECT_EQ(orlumo::test::layoutFaults(editor), QStringList());
    // The page has just been laid out 1000 wide and now has to shrink to 420, so this checks the
    // way back from a large size and not only a first layout.
    window()->resize(420, 760);
    flush();
    orlumo::test::saveShot(window(), "company_editor_narrow_" + suffix());
    EXPECT_EQ(orlumo::test::layoutFaults(editor), QStringList());
}

// The editor at a small and a large window: every text shows whole.
TEST_P(CompanyLooksTest, EditorAtASmallAndALargeWindow)
{
    // Declared before the page, so it is in place while the editor is built and measured, and it
    // lasts until the test ends.
    orlumo::test::ApplicationFont font;
    fillStore();
    auto *editor = new AddEditCompanyScreen(*db, db->getAllCompanies()[0]);
    pushPage(window(), editor);
    // The page is resized, not rebuilt, so the second pass also checks that an editor laid out at
    // 1000 wide adapts to 1920.
    for (const QSize size : {QSize(1000, 700), QSize(1920, 1080)}) {
        window()->resize(size);
        flush();
        EXPECT_EQ(orlumo::test::layoutFaults(editor), QStringList()) << size.width();
        // The width is part of the name because both sizes share one suffix:
        // "company_editor_en_light_1000" and "company_editor_en_light_1920".
        orlumo::test::saveShot(window(), QStringLiteral("company_editor_%1_%2").arg(suffix()).arg(size.width()));
    }
}

TEST_P(CompanyLooksTest, DatePicker)
{
    // The callback drops its result, as the test looks only at the dialog itself.
    auto *dialog = showFlexibleDatePicker(window(), QDate(2000, 1, 1), QDate(2024, 3, 5), QDate(2050, 12, 31),
                                          [](std::optional<QDate>) {});
    flush();
    orlumo::test::saveShot(window(), "date_picker_" + suffix());
    // February 2024 has 29 days, so this text has the form of a date but names no real day. The
    // dialog has to stay open after Return, because it is pictured and measured below.
    typeInto(find<QLineEdit>("datePickerText"), "31/02/2024");
    QTest::keyClick(find<QLineEdit>("datePickerText"), Qt::Key_Return);
    flush();
    orlumo::test::saveShot(window(), "date_picker_error_" + suffix());
    // The dialog that is already open must follow the window: its panel is measured after the
    // resize, not on a newly opened dialog.
    window()->resize(400, 700);
    flush();
    orlumo::test::saveShot(window(), "date_picker_narrow_" + suffix());
    EXPECT_LE(dialog->panel()->width(), 420);
    EXPECT_GE(dialog->panel()->width(), 280);
}

// The dialogs share one window, so each is closed and flushed before the next opens; otherwise the
// earlier one could still stand in the later picture.
TEST_P(CompanyLooksTest, ImportDialogs)
{
    SheetOverlay *sheet = showImportGuideSheet(window(), [](QString) {});
    flush();
    orlumo::test::saveShot(window(), "import_guide_" + suffix());
    // The sheet may take three quarters of the window. The division drops the fraction, and the
    // added pixel makes up for it: a height of 761 gives 570 instead of 570.75, so the limit is
    // 571.
    EXPECT_LE(sheet->panel()->height(), window()->height() * 3 / 4 + 1);
    window()->resize(400, 700);
    flush();
    orlumo::test::saveShot(window(), "import_guide_narrow_" + suffix());
    // Undoes the narrow size, so that the remaining dialogs are pictured at 1000 by 760.
    window()->resize(1000, 760);
    sheet->close();
    flush();

    auto *paste = new WorkerPasteDialog(window(), [](std::optional<QString>) {});
    paste->open();
    flush();
    orlumo::test::saveShot(window(), "import_paste_" + suffix());
    paste->close();
    flush();

    WorkerImportData data;
    // Arabic and Latin headings are mixed with an empty one and an overlong one, so the dialog has
    // to label a column without a name and shorten one that does not fit.
    data.headers = {QStringLiteral("اسم العامل"), "Iqama", "", QStringLiteral("رقم الجوال"),
                    "A rather long column heading that has to be cut short"};
    // Each row has one cell against five headings, so the dialog also meets rows shorter than the
    // header.
    data.rows = {{"a"}, {"b"}, {"c"}};
    // Worked out from the headings, so they must be filled in first.
    data.mapping = WorkerImportService::_suggestMapping(data.headers);
    auto *mapping = new WorkerImportMappingDialog(window(), data, [](std::optional<WorkerImportMapping>) {});
    mapping->open();
    flush();
    orlumo::test::saveShot(window(), "import_mapping_" + suffix());
    EXPECT_LE(mapping->panel()->height(), window()->height());
    mapping->close();
    flush();

    auto *progress = new ImportProgressDialog(window());
    progress->open();
    // Set after open(), so the picture shows a change reaching a dialog that is already on screen.
    progress->setPercent(40);
    flush();
    orlumo::test::saveShot(window(), "import_progress_" + suffix());
    progress->close();
}

// Two codes times two flags make four runs of each test. SetUp() and suffix() read both from the
// parameter, so a language added here gets its own runs and picture names.
INSTANTIATE_TEST_SUITE_P(Looks, CompanyLooksTest, ::testing::Combine(::testing::Values("ar", "en"), ::testing::Bool()));
