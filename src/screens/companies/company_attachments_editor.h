#pragma once
// Attachment files in the company editor: the add actions of the company attachments section and of
// each worker card, the tiles of both lists with their removal, plugged into the editor's extensions.

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace orlumo {

class AddEditCompanyScreen;
class DialogOverlay;

namespace editor_attachments {

// Adds the attachment actions to the editor's extensions, keeping the others installed there.
void install();
// Takes them out again (tests).
void uninstall();

// The pick, copy and add of the company attachments section's add action.
void addCompanyAttachments(AddEditCompanyScreen &screen);
// The same for the worker with that entry id.
void addAttachmentsToWorker(AddEditCompanyScreen &screen, const QString &workerUiId);
QWidget *buildCompanyAttachmentsSection(AddEditCompanyScreen &screen);
QWidget *buildWorkerAttachmentsSection(AddEditCompanyScreen &screen, const QString &workerUiId);

} // namespace editor_attachments

// A confirmation whose cancel button speaks the active language: onResult gets true for confirm,
// false for cancel and nothing when the dialog is dismissed.
DialogOverlay *askChoice(QWidget *anchor, const QString &title, const QString &message, const QString &confirmLabel,
                         bool isDanger, std::function<void(std::optional<bool>)> onResult);

} // namespace orlumo
