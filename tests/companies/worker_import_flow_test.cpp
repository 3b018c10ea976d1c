// The worker import driven through the editor's widgets: guide sheet, file or pasted text, column
// mapping and the merge into the form, with the file picker replaced by the test.
#include "editor_fixture.h"

#include "models/company_entries.h"
#include "screens/import/worker_import_dialogs.h"
#include "screens/import/worker_import_flow.h"
#include "widgets/sheet_overlay.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <xlsxwriter.h>

using namespace orlumo;
using kovra::Value;
using orlumo::test::entry;
using orlumo::test::withoutIds;

namespace {

// Six data rows, and a first test that expects three to arrive. Row 2 repeats row 1's iqama in
// Arabic-Indic digits, row 3 has no name, and row 4 carries the iqama typed into the form
// beforehand. Omar has no iqama and still counts. Zaid Two's number belongs to another stored
// company, which the import lets through and only the save refuses. The fourth header is blank on
// purpose, to show how an unnamed column is labelled.
const char kWorkersCsv[] = "Name,Iqama,Mobile,,Job,Nationality,Iqama Expiry,Contract,Permit\n"
                           "Rahul Kumar,2562266417,+966 55 123 4567,x,Plumber,India,20/05/2027,,\n"
                           "Rahul Again,٢٥٦٢٢٦٦٤١٧,,,,,,,\n"
                           ",2111111111,,,,,,,\n"
                           "Known Worker,2500000001,,,,,,,\n"
                           "Omar,,,,Driver,Egypt,46527,2028-01-31,P-77\n"
                           "Zaid Two,2999999999,,,,,,,\n";

} // namespace

// Drives the whole import by clicking real widgets. A test opens the editor, calls startImport(),
// then choose(), which leads either to the stubbed file picker or to paste(); mappingDialog()
// waits for the mapping window, select() changes it, and outcome() reads the closing message. The
// picker answers from pickedPath during the click itself, so pickedPath has to be set before
// choose("file"). With holdPicker set, the answer is kept in heldPick for the test to give later.
class WorkerImportFlowTest : public orlumo::test::EditorFixture {
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        useLanguage(QStringLiteral("en"));
        // The replacement captures this fixture, so TearDown() must take it out again before the
        // fixture is destroyed. It wraps pickedPath as it stands, so "no file" reaches the flow as
        // an empty string inside a filled optional, not as nullopt.
        worker_import_flow::setFilePicker([this](QWidget *, std::function<void(std::optional<QString>)> done) {
            ++pickerCalls;
            if (holdPicker)
                heldPick = std::move(done);
            else
                done(pickedPath);
        });
    }
    void TearDown() override
    {
        worker_import_flow::setFilePicker(nullptr);
        EditorFixture::TearDown();
    }

    // The QFile closes when it goes out of scope, so the bytes are on disk before the caller hands
    // the path to the import.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = home() + u'/' + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    void startImport()
    {
        click(find<QToolButton>("workersSectionImport"));
        flush();
    }
    // Any way other than "file" presses the paste button. A failed ASSERT here leaves only this
    // helper, not the calling test, which then goes on to its own checks.
    void choose(const QString &way)
    {
        ASSERT_TRUE(find<SheetOverlay>("sheetOverlay")) << "the guide sheet is open";
        click(find<QPushButton>(way == "file" ? "importGuideFile" : "importGuidePaste"));
        flush();
    }
    void paste(const QString &text)
    {
        auto *edit = find<QPlainTextEdit>("workerPasteText");
        ASSERT_TRUE(edit);
        edit->setPlainText(text);
        click(find<QPushButton>("workerPasteConfirm"));
        flush();
    }
    // The mapping dialog, once the file has been read off the window thread.
    WorkerImportMappingDialog *mappingDialog()
    {
        (void)QTest::qWaitFor(
            [this] { return find<WorkerImportMappingDialog>("workerImportMappingDialog") != nullptr; }, 5000);
        flush();
        // Null when the dialog did not appear within the five seconds, so callers assert on the
        // result before touching the mapping.
        return find<WorkerImportMappingDialog>("workerImportMappingDialog");
    }
    QComboBox *choice(const QString &field) { return find<QComboBox>("mapping_" + field); }
    // The column is the zero-based file column kept as item data, or -1 for none. Item positions
    // are one higher because "— none —" comes first: column 8 sits at item 9, "9. Permit". Looking
    // up by data spares the tests that shift.
    void select(const QString &field, int column)
    {
        QComboBox *box = choice(field);
        box->setCurrentIndex(box->findData(column));
        flush();
    }
    // The message shown at the end of the flow ("" when none came).
    QString outcome()
    {
        // The wait ends as soon as a message shows, so only a flow that ends silently spends the
        // full 300 ms.
        SnackHost *host = SnackHost::of(window());
        (void)QTest::qWaitFor([host] { return host->isShowing(); }, 300);
        flush();
        return host->isShowing() ? takeSnack() : QString();
    }
    QStringList formWorkerNames()
    {
        QStringList names;
        for (const auto &w : editor()->form().list(EntryList::Workers))
            names << w.value("name").toString();
        return names;
    }

    int pickerCalls = 0;
    // Must be set before choose("file"), since the picker looks at it at the moment it is called.
    bool holdPicker = false;
    QString pickedPath;
    std::function<void(std::optional<QString>)> heldPick;
};

TEST_F(WorkerImportFlowTest, AFileIsMappedAndMergedAboveTheFormsWorkersAndTheSaveStillRefusesDuplicates)
{
    // Another company already holds Zaid Two's iqama. That makes the first save fail after an
    // import that succeeded.
    store("Other", "", {entry({{"name", "Zaid"}, {"iqama", "2999999999"}})});
    const auto before = storedMaps();
    openEditor();
    click(find<QPushButton>("workersSectionAdd"));
    flush();
    type(cards("workerCard")[0], "workerNameField", "Existing");
    // Once normalised this is 2500000001, the Known Worker row's iqama, so the row is dropped only
    // if the form's own text is cleaned before the comparison.
    type(cards("workerCard")[0], "workerIqamaField", QStringLiteral("25 0000 000۱")); // spaces and a Persian digit
    // Collapsed so that the later isExpanded() check proves the import opened the section itself.
    find<EditorSection>("workersSection")->setExpanded(false);

    pickedPath = writeFile("workers.csv", kWorkersCsv);
    startImport();
    choose("file");
    auto *dialog = mappingDialog();
    ASSERT_TRUE(dialog);
    // The count covers every data row; repeated, nameless and known workers are still in it, and
    // drop out only at the merge.
    EXPECT_EQ(find<QLabel>("importMappingCount")->text(), "Found 6 rows. Map each field to a file column:");
    // The suggested columns, and the choices as the user sees them.
    const QList<std::pair<QString, int>> suggested = {
        {"name", 0},        {"iqama", 1},          {"phone", 2},           {"job", 4},          {"nationality", 5},
        {"iqamaExpiry", 6}, {"contractExpiry", 7}, {"passportExpiry", -1}, {"permitExpiry", 8}, {"permitNumber", -1}};
    for (const auto &[field, column] : suggested)
        EXPECT_EQ(choice(field)->currentData().toInt(), column) << field.toStdString();
    EXPECT_EQ(choice("name")->itemText(0), "— none —");
    // Column 3 has an empty header, so its label falls back to its one-based number.
    EXPECT_EQ(choice("name")->itemText(4), "4. Column 4");
    EXPECT_EQ(choice("name")->itemText(9), "9. Permit");
    // The last column holds permit numbers, not dates.
    select("permitExpiry", -1);
    // The "Permit" header was suggested as an expiry date. Moving column 8 to the number field is
    // what turns Omar's "P-77" into a permit document.
    select("permitNumber", 8);
    click(find<QPushButton>("importMappingConfirm"));
    flush();

    EXPECT_EQ(outcome(), "Imported 3 workers");
    EXPECT_TRUE(find<EditorSection>("workersSection")->isExpanded());
    EXPECT_EQ(formWorkerNames(), (QStringList{"Rahul Kumar", "Omar", "Zaid Two", "Existing"}))
        << "in file order above the workers already there; a repeated, nameless or known iqama is left out";
    const auto shown = cards("workerCard");
    ASSERT_EQ(shown.size(), 4);
    EXPECT_EQ(input(shown[0], "workerNameField")->text(), "Rahul Kumar");
    EXPECT_EQ(input(shown[0], "workerPhoneField")->text(), "966551234567");
    EXPECT_EQ(storedMaps(), before) << "nothing is stored before the save";

    save();
    EXPECT_EQ(takeSnack(), "Duplicate: Worker Iqama number already exists");
    // Card 2 is Zaid Two: the order is Rahul Kumar, Omar, Zaid Two, Existing. With the clashing
    // iqama gone, the second save goes through with three workers.
    click(shown[2]->findChild<QToolButton *>("entryDeleteButton"));
    flush();
    save();
    EXPECT_EQ(takeSnack(), "Institution added successfully");

    // No company name was typed, so the new company is the one with an empty name; the other
    // stored one is called "Other".
    std::shared_ptr<Company> added;
    for (const auto &c : db->getAllCompanies())
        if (c->name.isEmpty())
            added = c;
    ASSERT_TRUE(added);
    ASSERT_EQ(added->workers.size(), 3u);
    EXPECT_EQ(withoutIds(added->workers[0]), entry({{"name", "Rahul Kumar"},
                                                    {"iqama", "2562266417"},
                                                    {"phone", "966551234567"},
                                                    {"job", "Plumber"},
                                                    {"nationality", "India"},
                                                    {"expiry", "2027-05-20T00:00:00.000"},
                                                    {"documents", Value::List{}},
                                                    {"attachments", Value::List{}}}));
    // Mapped document columns become entries in documents, each holding just the parts the file
    // gave: the contract has only a date, the permit only a number, reduced from "P-77" to "77".
    // Passport was left unmapped and adds nothing.
    EXPECT_EQ(
        withoutIds(added->workers[1]),
        entry({{"name", "Omar"},
               {"iqama", ""},
               {"phone", ""},
               {"job", "Driver"},
               {"nationality", "Egypt"},
               {"expiry", "2027-05-20T00:00:00.000"}, // the day serial 46527
               {"documents", Value::List{Value(entry({{"name", QStringLiteral("عقد العمل")},
                                                      {"expiryDate", "2028-01-31T00:00:00.000"}})),
                                         Value(entry({{"name", QStringLiteral("رخصة العمل")}, {"number", "77"}}))}},
               {"attachments", Value::List{}}}));
}

TEST_F(WorkerImportFlowTest, AWorkbookGivesItsDateCellsAndLongNumbers)
{
    const QString path = home() + "/workers.xlsx";
    lxw_workbook *wb = workbook_new(path.toUtf8().constData());
    lxw_worksheet *ws = workbook_add_worksheet(wb, "Workers");
    lxw_format *date = workbook_add_format(wb);
    // A workbook stores a date as a plain number, and the cell's number format is what marks it as
    // a date.
    format_set_num_format(date, "dd/mm/yyyy");
    const char *headers[] = {"الاسم", "رقم الإقامة", "الجوال", "تاريخ انتهاء الاقامة", "جواز"};
    for (int c = 0; c < 5; ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c), headers[c], nullptr);
    worksheet_write_string(ws, 1, 0, " سالم علي ", nullptr);
    // Iqama and phone are written as numeric cells, so the test fails if twelve digits come back
    // with an exponent or a decimal part.
    worksheet_write_number(ws, 1, 1, 2562266417, nullptr);
    worksheet_write_number(ws, 1, 2, 966551234567, nullptr);
    lxw_datetime may20 = {2027, 5, 20, 0, 0, 0};
    worksheet_write_datetime(ws, 1, 3, &may20, date);
    lxw_datetime passport = {2030, 1, 2, 0, 0, 0};
    worksheet_write_datetime(ws, 1, 4, &passport, date);
    // Closing is what writes the file, and it also frees the workbook with its sheet and formats;
    // none of those pointers may be used afterwards.
    ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);

    useLanguage("ar");
    openEditor();
    pickedPath = path;
    startImport();
    choose("file");
    ASSERT_TRUE(mappingDialog());
    EXPECT_EQ(find<QLabel>("importMappingCount")->text(), QStringLiteral("وجدنا 1 صفاً. عيّن كل حقل على عمود الملف:"));
    click(find<QPushButton>("importMappingConfirm"));
    flush();
    EXPECT_EQ(outcome(), QStringLiteral("تم استيراد 1 عامل"));
    const auto &workers = editor()->form().list(EntryList::Workers);
    ASSERT_EQ(workers.size(), 1u);
    // A copy, so that dropping _uiId, which a worker in the form carries, does not alter the form.
    Value::Map worker = workers[0];
    worker.remove("_uiId");
    EXPECT_EQ(withoutIds(worker),
              entry({{"name", QStringLiteral("سالم علي")},
                     {"iqama", "2562266417"},
                     {"phone", "966551234567"},
                     {"job", ""},
                     {"nationality", ""},
                     {"expiry", "2027-05-20T00:00:00.000"},
                     {"documents", Value::List{Value(entry({{"name", QStringLiteral("جواز السفر")},
                                                            {"expiryDate", "2030-01-02T00:00:00.000"}}))}},
                     {"attachments", Value::List{}}}));
}

TEST_F(WorkerImportFlowTest, PastedTextStartsWithTheNameMappedAndImportWaitsForAName)
{
    openEditor();
    startImport();
    choose("paste");
    // Labelled lines mixed with an unlabelled one, and a year-first date that must come out as
    // 2027-05-20.
    paste(QStringLiteral("الاسم: محمد أحمد\nرقم الإقامة: 2562266417\nالجوال: 0551234567\nمصري — سباك\n"
                         "انتهاء الإقامة: 2027/05/20\n"));
    ASSERT_TRUE(mappingDialog());
    auto *import = find<QPushButton>("importMappingConfirm");
    EXPECT_TRUE(import->isEnabled());
    // Name is the field Import depends on: unmapping it disables the button, and mapping column 0
    // again enables it.
    select("name", -1);
    EXPECT_FALSE(import->isEnabled());
    click(import);
    flush();
    EXPECT_TRUE(find<WorkerImportMappingDialog>("workerImportMappingDialog")) << "a disabled Import does nothing";
    select("name", 0);
    EXPECT_TRUE(import->isEnabled());
    click(import);
    flush();

    EXPECT_EQ(outcome(), "Imported 1 workers");
    const auto &workers = editor()->form().list(EntryList::Workers);
    ASSERT_EQ(workers.size(), 1u);
    EXPECT_EQ(workers[0].value("name").toString(), QStringLiteral("محمد أحمد"));
    EXPECT_EQ(workers[0].value("iqama").toString(), "2562266417");
    EXPECT_EQ(workers[0].value("expiry").toString(), "2027-05-20T00:00:00.000");
    EXPECT_FALSE(workers[0].value("_uiId").toString().isEmpty());
}

TEST_F(WorkerImportFlowTest, CancellingOrUnreadableInputEndsWithItsMessageAndLeavesTheFormAlone)
{
    enum class Way { DismissSheet, File, NoFile, Paste, CancelMapping };
    struct Case {
        const char *what;
        Way way;
        QByteArray input; // file content or pasted text
        QString fileName;
        QString message; // "" for none; a trailing "*" matches the start only
    };
    // Cases share one window and run in order, so each must end with the editor closed. The File
    // rows fail while reading, except "only known iqamas", which gets as far as the mapping.
    const Case cases[] = {
        {"sheet dismissed", Way::DismissSheet, {}, {}, ""},
        {"no file picked", Way::NoFile, {}, {}, ""},
        {"header only", Way::File, "Name,Iqama\n", "header.csv", "The file has no data rows after the header row"},
        {"empty file", Way::File, "", "empty.csv", QStringLiteral("Could not read the file: الملف فارغ أو غير مقروء")},
        {"old workbook", Way::File, "\xD0\xCF\x11\xE0", "old.xls", "Could not read the file: *"},
        {"broken workbook", Way::File, "PK\x03\x04 not a zip", "broken.xlsx", "Could not read the file: *"},
        {"only known iqamas", Way::File, "Name,Iqama\nAli,2500000001\n", "known.csv",
         "No workers imported — check column mapping or duplicates"},
        {"text without workers",
         Way::Paste,
         "no workers here",
         {},
         "No worker data detected — make sure the text has names and iqama numbers"},
        {"blank text", Way::Paste, "   \n ", {}, ""},
        {"mapping cancelled", Way::CancelMapping, "Name,Iqama\nAli,2100000001\n", "cancel.csv", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto *page = openEditor();
        click(find<QPushButton>("workersSectionAdd"));
        flush();
        // The same iqama as in known.csv, which leaves that file with nothing to import. It also
        // gives each case one worker to find untouched at the end.
        type(cards("workerCard")[0], "workerIqamaField", "2500000001");
        startImport();
        switch (c.way) {
        case Way::DismissSheet:
            QTest::keyClick(find<SheetOverlay>("sheetOverlay"), Qt::Key_Escape);
            flush();
            break;
        case Way::NoFile:
            pickedPath.clear();
            choose("file");
            break;
        case Way::File:
        case Way::CancelMapping:
            pickedPath = writeFile(c.fileName, c.input);
            choose("file");
            if (c.way == Way::CancelMapping) {
                ASSERT_TRUE(mappingDialog());
                click(find<QPushButton>("importMappingCancel"));
                flush();
            } else if (c.message.startsWith("No workers")) {
                // Here the file is readable, so the mapping must be confirmed before the merge can
                // find that no worker is left.
                ASSERT_TRUE(mappingDialog());
                click(find<QPushButton>("importMappingConfirm"));
                flush();
            }
            break;
        case Way::Paste:
            choose("paste");
            paste(QString::fromUtf8(c.input));
            break;
        }
        const QString shown = outcome();
        if (c.message.endsWith(u'*'))
            EXPECT_TRUE(shown.startsWith(c.message.chopped(1))) << shown.toStdString();
        else
            EXPECT_EQ(shown, c.message);
        EXPECT_EQ(page->form().list(EntryList::Workers).size(), 1u);
        EXPECT_FALSE(find<ModalOverlay>(QString())) << "no window of the flow is left open";
        click(find<QToolButton>("editorBackButton"));
        flush();
        ASSERT_TRUE(find<QPushButton>("confirmDialogConfirm")) << "the typed worker is unsaved: leaving asks";
        click(find<QPushButton>("confirmDialogConfirm"));
        clock().advance(1000); // the question's closing fade
        flush();
    }
}

TEST_F(WorkerImportFlowTest, AnEditorClosedWhileTheFileIsPickedIsLeftAlone)
{
    holdPicker = true;
    openEditor();
    startImport();
    choose("file");
    ASSERT_EQ(pickerCalls, 1);
    // Nothing was typed, so the editor closes without a question while the picker's answer is
    // still pending.
    click(find<QToolButton>("editorBackButton"));
    flush();
    ASSERT_EQ(editor(), nullptr);
    // The answer arrives for an editor that no longer exists. The short wait below gives a wrongly
    // started read time to show a dialog or a message.
    heldPick(writeFile("late.csv", "Name\nAli\n"));
    flush();
    QTest::qWait(100);
    flush();
    EXPECT_FALSE(find<WorkerImportMappingDialog>("workerImportMappingDialog"));
    EXPECT_FALSE(find<ImportProgressDialog>("importProgressDialog"));
    EXPECT_FALSE(SnackHost::of(window())->isShowing());
}

TEST_F(WorkerImportFlowTest, ALongImportShowsItsCardsInTheFormsOrderAsThePageScrolls)
{
    auto *page = openEditor();
    click(find<QPushButton>("workersSectionAdd"));
    flush();
    type(cards("workerCard")[0], "workerNameField", "Typed before");
    MapList imported;
    for (int i = 0; i < 150; ++i) {
        Value::Map w = entries::newWorker();
        w.insert("name", QStringLiteral("Worker %1").arg(i));
        imported.push_back(w);
    }
    // All 150 are accepted and go above the typed worker, which therefore becomes number 151.
    ASSERT_EQ(page->mergeWorkers(imported), 150);
    flush();
    const int first = int(cards("workerCard").size());
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 151) << "not a card for every worker at once";

    // Scrolled from top to bottom, every worker shows in its card, numbered in the form's order.
    const auto &workers = page->form().list(EntryList::Workers);
    QScrollBar *bar = find<QScrollArea>("editorScroll")->verticalScrollBar();
    QMap<int, QString> seen;
    // Half a page per step makes neighbouring views overlap, so no card is skipped. The end is
    // tested after the cards are read, which includes the bottom view, and maximum() is asked
    // afresh each time in case the content's height changes. Cards seen twice share a number and
    // count once in the map.
    for (int at = 0;; at += bar->pageStep() / 2) {
        bar->setValue(at);
        flush();
        for (EntryCard *card : cards("workerCard"))
            seen.insert(card->number(), input(card, "workerNameField")->text());
        if (bar->value() >= bar->maximum())
            break;
    }
    ASSERT_EQ(seen.size(), 151);
    for (int number = 1; number <= 150; ++number)
        EXPECT_EQ(seen.value(number), workers[std::size_t(number - 1)].value("name").toString()) << number;
    EXPECT_EQ(seen.value(151), "Typed before");
}
