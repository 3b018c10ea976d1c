#include "screens/import/worker_import_flow.h"

#include "models/company_entries.h"
#include "screens/companies/add_edit_company_screen.h"
#include "screens/import/worker_import_dialogs.h"
#include "services/import/worker_import_service.h"
#include "utils/app_context.h"
#include "utils/async_steps.h"
#include "utils/clock.h"
#include "utils/logging.h"
#include "utils/text.h"
#include "widgets/snack_message.h"

#include <QFileDialog>

#include <memory>

namespace orlumo::worker_import_flow {

namespace {

FilePicker &installedPicker()
{
    static FilePicker picker;
    return picker;
}

// The platform's picker, opened without a nested event loop.
void platformPicker(QWidget *anchor, std::function<void(std::optional<QString>)> done)
{
    auto *dialog = new QFileDialog(anchor ? anchor->window() : nullptr, _tr("اختر ملفاً", "Choose file"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("Excel / CSV (*.xlsx *.xls *.csv)"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto answer = std::make_shared<std::function<void(std::optional<QString>)>>(std::move(done));
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [answer](const QString &path) {
        if (auto fn = std::exchange(*answer, nullptr))
            fn(path);
    });
    QObject::connect(dialog, &QDialog::finished, dialog, [answer](int) {
        if (auto fn = std::exchange(*answer, nullptr))
            fn(std::nullopt);
    });
    dialog->open();
}

const QColor kDefaultSnack(0x32, 0x32, 0x32);
const QColor kOrange(0xFF, 0x98, 0x00);

void showOn(QWidget *editor, const QString &text, const QColor &background)
{
    SnackOptions options;
    options.background = background;
    showSnackMessage(editor, text, false, options);
}

WorkerImportService &service(std::unique_ptr<WorkerImportService> &local)
{
    if (WorkerImportService *shared = WorkerImportService::instance())
        return *shared;
    local = std::make_unique<WorkerImportService>(AppContext::current());
    return *local;
}

} // namespace

void setFilePicker(FilePicker picker)
{
    installedPicker() = std::move(picker);
}

QCoro::Task<> importWorkers(QPointer<AddEditCompanyScreen> editor)
{
    if (!editor)
        co_return;
    CallbackAwaiter<QString> sheet{
        [anchor = editor.data()](std::function<void(QString)> done) { showImportGuideSheet(anchor, std::move(done)); }};
    const QString choice = co_await sheet;
    if (!editor || choice.isEmpty())
        co_return;
    if (choice == QLatin1String("paste")) {
        auto step = importWorkersFromPaste(editor);
        co_await std::move(step);
    } else {
        auto step = importWorkersFromFile(editor);
        co_await std::move(step);
    }
}

QCoro::Task<> importWorkersFromFile(QPointer<AddEditCompanyScreen> editor)
{
    if (!editor)
        co_return;
    FilePicker picker = installedPicker() ? installedPicker() : FilePicker(platformPicker);
    CallbackAwaiter<std::optional<QString>> pick{
        [anchor = editor.data(), picker](std::function<void(std::optional<QString>)> done) {
            picker(anchor, std::move(done));
        }};
    const std::optional<QString> path = co_await pick;
    if (!editor || !path || path->isEmpty())
        co_return;

    // The reading runs off the window thread; the bar follows it.
    QPointer<ImportProgressDialog> progress = new ImportProgressDialog(editor);
    progress->open();
    std::unique_ptr<WorkerImportService> local;
    WorkerImportResult result;
    try {
        auto reading = service(local).parseFile(*path, [progress](int percent) {
            if (progress)
                progress->setPercent(percent);
        });
        result = co_await std::move(reading);
    } catch (const std::exception &e) {
        result.error = QString::fromUtf8(e.what());
    }
    if (progress)
        progress->close();
    if (!editor)
        co_return;
    if (!result.ok()) {
        qCInfo(lcCompanies) << "worker import: the file could not be read";
        showSnackMessage(editor, _tr("تعذر قراءة الملف: ", "Could not read the file: ") + result.error, true);
        co_return;
    }
    if (result.data->rows.isEmpty()) {
        showOn(editor,
               _tr("الملف لا يحتوي صفوف بيانات بعد صف العناوين", "The file has no data rows after the header row"),
               kDefaultSnack);
        co_return;
    }
    auto step = finishWorkerImport(editor, *result.data);
    co_await std::move(step);
}

QCoro::Task<> importWorkersFromPaste(QPointer<AddEditCompanyScreen> editor)
{
    if (!editor)
        co_return;
    CallbackAwaiter<std::optional<QString>> dialog{
        [anchor = editor.data()](std::function<void(std::optional<QString>)> done) {
            (new WorkerPasteDialog(anchor, std::move(done)))->open();
        }};
    const std::optional<QString> pasted = co_await dialog;
    if (!editor || !pasted)
        co_return;
    const QString text = pasted->trimmed();
    if (text.isEmpty())
        co_return;

    WorkerImportData data;
    try {
        data = WorkerImportService::parsePastedText(text, AppContext::current().clock().now());
    } catch (const std::exception &e) {
        showSnackMessage(editor, _tr("تعذر تحليل النص: ", "Could not parse text: ") + QString::fromUtf8(e.what()),
                         true);
        co_return;
    }
    if (data.rows.isEmpty()) {
        showOn(editor,
               _tr("لم أتعرف على بيانات عمال — تأكد أن النص يحوي أسماء وأرقام إقامة",
                   "No worker data detected — make sure the text has names and iqama numbers"),
               kOrange);
        co_return;
    }
    auto step = finishWorkerImport(editor, std::move(data));
    co_await std::move(step);
}

QCoro::Task<> finishWorkerImport(QPointer<AddEditCompanyScreen> editor, WorkerImportData data)
{
    if (!editor)
        co_return;
    CallbackAwaiter<std::optional<WorkerImportMapping>> dialog{
        [anchor = editor.data(), &data](std::function<void(std::optional<WorkerImportMapping>)> done) {
            (new WorkerImportMappingDialog(anchor, data, std::move(done)))->open();
        }};
    const std::optional<WorkerImportMapping> mapping = co_await dialog;
    if (!editor || !mapping)
        co_return;

    // The iqamas in the form as it is now, not as it was when the import began.
    const QList<ImportedWorker> built =
        WorkerImportService::buildWorkers(data.rows, *mapping, editor->form().knownIqamas());
    MapList workers;
    workers.reserve(std::size_t(built.size()));
    for (const ImportedWorker &worker : built)
        workers.push_back(entries::workerFromImport(worker));
    const int inserted = editor->mergeWorkers(std::move(workers));
    if (inserted > 0)
        showSnackMessage(editor,
                         _tr("تم استيراد ", "Imported ") + QString::number(inserted) + _tr(" عامل", " workers"));
    else
        showOn(editor,
               _tr("لم يتم استيراد أي عامل — تحقق من تعيين الأعمدة أو من التكرار",
                   "No workers imported — check column mapping or duplicates"),
               kDefaultSnack);
}

} // namespace orlumo::worker_import_flow
