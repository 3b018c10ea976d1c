#pragma once

#include "state/company_form.h"
#include "widgets/companies/company_icons.h"
#include "widgets/custom_text_field.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace orlumo {

class AddEditCompanyScreen;
class Company;
class DatabaseService;
class EditorSection;
class EntryCard;
class PageTitle;
class ProgressRing;

// What other parts of the application add to the editor: attachment files and the worker import.
// A missing action leaves its buttons and sections out.
struct CompanyEditorExtensions {
    // The company attachments section's add action.
    std::function<void(AddEditCompanyScreen &)> addCompanyAttachments;
    // The body of the company attachments section, rebuilt by refreshCompanyAttachments().
    std::function<QWidget *(AddEditCompanyScreen &)> buildCompanyAttachments;
    // A worker card's attach button (the worker by its entry id).
    std::function<void(AddEditCompanyScreen &, const QString &workerUiId)> addWorkerAttachments;
    // The worker's attachment list in its card, rebuilt by refreshWorker(); shown while it has entries.
    std::function<QWidget *(AddEditCompanyScreen &, const QString &workerUiId)> buildWorkerAttachments;
    // The workers section's import button, in place of the built-in import.
    std::function<void(AddEditCompanyScreen &)> importWorkers;
};

// The page on which the office enters a new company or changes one. It edits copies (CompanyForm)
// and writes them through the database service only when the user saves.
class AddEditCompanyScreen : public QWidget {
    Q_OBJECT
public:
    // company: the stored record to edit, or nothing for a new company. position is the company's place
    // in its opener's list; the editor only keeps it.
    AddEditCompanyScreen(DatabaseService &db, std::shared_ptr<Company> company = nullptr, int position = -1,
                         QWidget *parent = nullptr);
    ~AddEditCompanyScreen() override;

    static void setExtensions(CompanyEditorExtensions extensions);
    static const CompanyEditorExtensions &extensions();

    CompanyForm &form() { return _form; }
    int position() const { return _position; }
    bool isSaving() const { return _saving; }

    // Imported workers go to the top of the list and the workers section opens; gives how many.
    int mergeWorkers(MapList workers);
    void expandWorkersSection();
    // Redraw after other code changed the form's attachments.
    void refreshWorker(const QString &workerUiId);
    void refreshCompanyAttachments();

    // The save button's action.
    void saveCompany();

signals:
    // Sent once when the page leaves: true after a successful save, false for the back button.
    void finished(bool saved);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *) override;

private:
    struct EntryView;
    void buildOwnerSection(QVBoxLayout *column);
    void rebuildEntries(EntryList which);
    void focusNewEntry(EntryList which);
    EntryCard *makeLoginCard(const QString &uiId);
    EntryCard *makeLicenceCard(const QString &uiId);
    // Made in parent from the start: moving a made card into the page styles all of it again.
    EntryCard *makeWorkerCard(const QString &uiId, QWidget *parent = nullptr);
    // The worker's documents and attachments in its card.
    void fillWorkerCard(EntryCard *card, const QString &workerUiId);
    CustomTextField *entryField(EntryCard *card, EntryList which, const QString &uiId, const QString &name,
                                const QString &key, CompanyIcon icon, const QString &labelAr, const QString &labelEn,
                                bool masked = false, KeyboardKind keyboard = KeyboardKind::Text);
    void addDocumentToWorker(int position);
    void finishSave();
    void setSaving(bool saving);
    void leave(bool saved);
    // The back button: with unsaved changes, asks before they are dropped.
    void askBeforeLeaving();
    void adaptToWidth();

    DatabaseService &_db;
    CompanyForm _form;
    int _position;
    bool _saving = false;
    bool _left = false;
    bool _asking = false; // the unsaved-changes question is open

    PageTitle *_pageTitle;
    QScrollArea *_scroll;
    QWidget *_column;
    QList<EditorSection *> _sections;
    EditorSection *_loginsSection = nullptr;
    EditorSection *_licencesSection = nullptr;
    EditorSection *_attachmentsSection = nullptr;
    EditorSection *_workersSection = nullptr;
    QWidget *_companyAttachmentsBody = nullptr;
    CustomTextField *_nameField;
    CustomTextField *_ownerIdField;
    CustomTextField *_phoneField;
    QPushButton *_save;
    QLabel *_saveText;
    ProgressRing *_saveRing;
    QHash<int, std::shared_ptr<EntryView>> _views; // by EntryList
};

} // namespace orlumo
