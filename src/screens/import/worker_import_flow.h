#pragma once
// The company editor's worker import: the guide sheet, a file or pasted text read by the worker
// import service, the column mapping, and the new workers put at the top of the form. Nothing is
// stored here; the workers become part of the company when the user saves.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace orlumo {

class AddEditCompanyScreen;
struct WorkerImportData;

namespace worker_import_flow {

// Asks for one file; done gets its path, or nothing when the user chose none.
using FilePicker = std::function<void(QWidget *anchor, std::function<void(std::optional<QString>)> done)>;
// Replaces the platform's file picker (tests); an empty picker puts the platform's back.
void setFilePicker(FilePicker picker);

// The import button's action. Every wait is followed by a check that the editor is still open; when
// it has gone, the flow ends without touching anything.
QCoro::Task<> importWorkers(QPointer<AddEditCompanyScreen> editor);
QCoro::Task<> importWorkersFromFile(QPointer<AddEditCompanyScreen> editor);
QCoro::Task<> importWorkersFromPaste(QPointer<AddEditCompanyScreen> editor);
// Mapping, building, inserting and the result message.
QCoro::Task<> finishWorkerImport(QPointer<AddEditCompanyScreen> editor, WorkerImportData data);

} // namespace worker_import_flow
} // namespace orlumo
