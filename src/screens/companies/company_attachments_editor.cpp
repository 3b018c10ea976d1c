/*
 * Lets the company editor take files as attachments, for the company itself or for one of its
 * workers, and shows them as removable tiles. install() hangs four functions into the editor's
 * extension hooks; two start a pick, two build the tile sections. A pick runs from the file picker
 * through a coroutine that copies the files into a folder of the store, adds the resulting entries
 * to the screen's form and refreshes the part that shows them. Removal goes the other way: a
 * tile's badge asks first, then the entry leaves the form and the section is refreshed. The form
 * holds the lists throughout, and the screen may close while a picker, a copy or a question is
 * pending, so each callback holds it through a QPointer.
 */
#include "screens/companies/company_attachments_editor.h"

#include "models/company.h"
#include "screens/companies/add_edit_company_screen.h"
#include "services/attachments/attachment_files.h"
#include "utils/app_theme.h"
#include "utils/logging.h"
#include "utils/text.h"
#include "widgets/attachments/attachment_tile.h"
#include "widgets/confirm_dialog.h"
#include "widgets/detail_controls.h"
#include "widgets/dialog_overlay.h"
#include "widgets/file_picker.h"
#include "widgets/flow_layout.h"
#include "widgets/snack_message.h"
#include "widgets/text_label.h"
#include "widgets/text_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlumo {

namespace {

using Map = kovra::Value::Map;

const QColor kBlue(0x21, 0x96, 0xF3);

// Where a pick goes and what its messages say.
struct PickTarget {
    QString workerUiId; // empty for the company's own attachments
    bool forWorker() const { return !workerUiId.isEmpty(); }
};

// The parameters are taken by value because they must live in the coroutine's frame across the
// suspension; references could dangle once the caller has returned. The screen must be alive at
// the call, as it is used unchecked until the copy is awaited.
QCoro::Task<> copyPicked(QPointer<AddEditCompanyScreen> screen, PickTarget target, QStringList files)
{
    try {
        AttachmentFiles &store = AttachmentFiles::instance();
        // Used only before the co_await. Afterwards the form is fetched again through the checked
        // screen, since this reference would dangle if the screen had closed.
        CompanyForm &form = screen->form();
        const QString companyKey = store.companyKey(form.editing() ? form.editing()->recordId : QString());
        QString folder;
        if (target.forWorker()) {
            const auto *worker = form.find(EntryList::Workers, target.workerUiId);
            if (!worker)
                co_return;
            // Passed on counted from one: a worker at index 0 gives 1, one at index 2 gives 3.
            const int position = form.indexOf(EntryList::Workers, target.workerUiId) + 1;
            folder = store.workerFolder(companyKey, AttachmentFiles::workerKey(*worker, position));
        } else {
            folder = store.companyFolder(companyKey);
        }
        // The event loop runs on while this waits, so the screen can close and the worker can go;
        // what was looked up above no longer counts afterwards.
        const MapList made = co_await store.copyInto(folder, files);
        if (!screen || made.empty())
            co_return;
        // Only copied so far: they leave the machine after the save, through the upload queue.
        const QString count = attachmentCountText(qsizetype(made.size()));
        const QString after = _tr(" — تُرفع إلى خادم المكتب بعد حفظ المؤسسة",
                                  " — uploaded to the office server after the company is saved");
        if (target.forWorker()) {
            // The worker is looked up by id again here; when the form refuses the entries, neither
            // a refresh nor a success message follows.
            if (!screen->form().addWorkerAttachments(target.workerUiId, made))
                co_return;
            screen->refreshWorker(target.workerUiId);
            showSnackMessage(screen, _tr("أُضيف للعامل: ", "Added to the worker: ") + count + after);
        } else {
            screen->form().addCompanyAttachments(made);
            screen->refreshCompanyAttachments();
            showSnackMessage(screen, _tr("أُضيف للمؤسسة: ", "Added to the company: ") + count + after);
        }
    } catch (const std::exception &e) {
        qCWarning(lcCompanies) << "attaching files failed:" << e.what();
        // The failure is logged either way; only the message needs a living screen.
        if (!screen)
            co_return;
        const QString prefix = target.forWorker()
                                   ? _tr("حدث خطأ أثناء إضافة الملفات: ", "Error adding files: ")
                                   : _tr("حدث خطأ أثناء إضافة ملفات المؤسسة: ", "Error adding company files: ");
        showSnackMessage(screen, prefix + QString::fromUtf8(e.what()), true);
    }
}

void pickAndCopy(AddEditCompanyScreen &screen, PickTarget target)
{
    QPointer<AddEditCompanyScreen> guard(&screen);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle. An empty list starts nothing.
    FilePicker::instance().pickFiles(&screen, [guard, target](QStringList files) {
        if (guard && !files.isEmpty())
            copyPicked(guard, target, files);
    });
}

// The tiles of a list; a badge asks, then removes its entry through remove. The entry itself is
// handed over, not its place: a pick that lands while the question is open moves every place.
QWidget *tileRow(AddEditCompanyScreen &screen, const MapList &list, std::function<void(const Map &)> remove)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("attachmentTiles"));
    auto *flow = new FlowLayout(row, 8, 8);
    QPointer<AddEditCompanyScreen> guard(&screen);
    for (int i = 0; i < int(list.size()); ++i) {
        auto *tile = new AttachmentTile(AttachmentTile::Variant::Editor, list[std::size_t(i)], row);
        flow->addWidget(tile);
        // The row is the context object, so the connection ends with it. The entry is copied into
        // the lambda and stays valid whatever happens to the list.
        QObject::connect(
            tile, &AttachmentTile::removeRequested, row, [guard, entry = list[std::size_t(i)], remove, tile] {
                askChoice(tile, _tr("حذف", "Delete"), _tr("هل أنت متأكد من الحذف؟", "Are you sure you want to delete?"),
                          _tr("حذف", "Delete"), true, [guard, entry, remove](std::optional<bool> yes) {
                              // A dialog closed without an answer gives nullopt, which is not
                              // equal to true, so it counts as a no.
                              if (yes == true && guard)
                                  remove(entry);
                          });
            });
    }
    return row;
}

} // namespace

// Shows the usual confirm dialog, then relabels its cancel button, found by object name. onResult
// is moved into the dialog and must cope with an empty optional.
DialogOverlay *askChoice(QWidget *anchor, const QString &title, const QString &message, const QString &confirmLabel,
                         bool isDanger, std::function<void(std::optional<bool>)> onResult)
{
    DialogOverlay *dialog = showConfirmDialog(anchor, title, message, confirmLabel, isDanger, std::move(onResult));
    if (auto *cancel = dialog->findChild<QPushButton *>(QStringLiteral("confirmDialogCancel")))
        cancel->setText(_tr("إلغاء", "Cancel"));
    return dialog;
}

namespace editor_attachments {

void install()
{
    // Starts from the extensions already set, so hooks other than these four keep their values.
    CompanyEditorExtensions ext = AddEditCompanyScreen::extensions();
    ext.addCompanyAttachments = &addCompanyAttachments;
    ext.buildCompanyAttachments = &buildCompanyAttachmentsSection;
    ext.addWorkerAttachments = &addAttachmentsToWorker;
    ext.buildWorkerAttachments = &buildWorkerAttachmentsSection;
    AddEditCompanyScreen::setExtensions(std::move(ext));
}

void uninstall()
{
    CompanyEditorExtensions ext = AddEditCompanyScreen::extensions();
    ext.addCompanyAttachments = nullptr;
    ext.buildCompanyAttachments = nullptr;
    ext.addWorkerAttachments = nullptr;
    ext.buildWorkerAttachments = nullptr;
    AddEditCompanyScreen::setExtensions(std::move(ext));
}

void addCompanyAttachments(AddEditCompanyScreen &screen)
{
    pickAndCopy(screen, {});
}

void addAttachmentsToWorker(AddEditCompanyScreen &screen, const QString &workerUiId)
{
    // The id must not be empty: an empty one marks the company as the target, and the files would
    // go there.
    pickAndCopy(screen, {workerUiId});
}

QWidget *buildCompanyAttachmentsSection(AddEditCompanyScreen &screen)
{
    QPointer<AddEditCompanyScreen> guard(&screen);
    // Refreshes only when the form really removed the entry.
    QWidget *row = tileRow(screen, screen.form().companyAttachments(), [guard](const Map &entry) {
        if (guard && guard->form().removeCompanyAttachment(entry))
            guard->refreshCompanyAttachments();
    });
    // Replaces the general name given by tileRow, so the company's tiles can be told from a
    // worker's.
    row->setObjectName(QStringLiteral("companyAttachmentTiles"));
    return row;
}

// Gives nullptr when no worker has this id, so the caller must check. Otherwise the panel comes
// back without a parent, for the caller to place.
QWidget *buildWorkerAttachmentsSection(AddEditCompanyScreen &screen, const QString &workerUiId)
{
    const auto *worker = screen.form().find(EntryList::Workers, workerUiId);
    if (!worker)
        return nullptr;
    const MapList list = record_fields::maps(worker->value("attachments"));
    auto *panel = new SurfaceCard(nullptr, 8);
    panel->setObjectName(QStringLiteral("workerAttachmentsPanel"));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 10, 12, 12);
    column->setSpacing(8);
    auto *head = new QHBoxLayout;
    head->setSpacing(6);
    auto *icon = new CompanyIconView(CompanyIcon::PaperClip, 18, panel);
    icon->setColor(kBlue);
    auto *title = new TextLabel(panel);
    title->setObjectName(QStringLiteral("workerAttachmentsTitle"));
    styleText(title, 0.95, true);
    // Fixed when the panel is built: with 3 entries the title ends in "(3)", also after a language
    // change. A changed list needs a new panel, which is why removal ends in refreshWorker.
    const int count = int(list.size());
    followLanguage(title, [title, count] {
        title->setText(_tr("المرفقات المضافة (", "Added Attachments (") + QString::number(count) + u')');
    });
    head->addWidget(icon);
    head->addWidget(title, 1);
    column->addLayout(head);
    QPointer<AddEditCompanyScreen> guard(&screen);
    // The id is captured as a copy, since the parameter is a reference that may be gone by the
    // time a tile is removed.
    column->addWidget(tileRow(screen, list, [guard, workerUiId](const Map &entry) {
        if (guard && guard->form().removeWorkerAttachment(workerUiId, entry))
            guard->refreshWorker(workerUiId);
    }));
    return panel;
}

} // namespace editor_attachments

} // namespace orlumo
