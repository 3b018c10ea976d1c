#pragma once
// What the company editor holds while the user types: the owner texts and its own copies of the
// login, licence, worker and attachment lists. Nothing reaches the stored company until commit(),
// and a refused or failed commit leaves the stored company as it was.

#include "models/company_entries.h"
#include "models/field_merge.h"
#include "models/sync_record.h"
#include "state/duplicate_checks.h"

#include <QDate>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace orlumo {

class Company;
class DatabaseService;
class DuplicateIndex;

enum class EntryList { Logins, Licences, Workers };

class CompanyForm {
public:
    using Map = kovra::Value::Map;

    // Add mode without a company; edit mode loads copies of the company's lists.
    explicit CompanyForm(std::shared_ptr<Company> editing = nullptr);

    const std::shared_ptr<Company> &editing() const { return _editing; }
    bool isEditMode() const { return bool(_editing); }

    // The owner fields as typed; trimmed on save.
    QString name;
    QString ownerId;
    QString ownerPhone;

    const MapList &list(EntryList which) const;
    const MapList &companyAttachments() const { return _companyAttachments; }

    // A new entry at the top of its list; gives its _uiId.
    QString add(EntryList which);
    // Removes the entry with that _uiId (a worker with its documents and attachments).
    bool remove(EntryList which, const QString &uiId);
    int indexOf(EntryList which, const QString &uiId) const; // -1 when absent
    const Map *find(EntryList which, const QString &uiId) const;
    // Writes text as typed (untrimmed) under key.
    bool setText(EntryList which, const QString &uiId, const QString &key, const QString &text);
    // ISO midnight text, or null for no date.
    bool setDate(EntryList which, const QString &uiId, const QString &key, const std::optional<QDate> &date);
    // Gives every entry lacking one a _uiId (entries put in by other code).
    void ensureUiIds();

    // A worker document goes to the top of the documents of the worker with workerUiId; false when that
    // worker is no longer in the form.
    bool addDocument(const QString &workerUiId, Map document);
    // Attachment entries go to the front of a worker's or the company's list, in the given order.
    bool addWorkerAttachments(const QString &workerUiId, const MapList &attachments);
    void addCompanyAttachments(const MapList &attachments);
    // Remove the first entry equal to entry; false when there is none (already gone).
    bool removeWorkerAttachment(const QString &workerUiId, const Map &entry);
    bool removeCompanyAttachment(const Map &entry);
    // Imported worker entries go to the top, keeping their order; gives how many.
    int insertWorkers(MapList workers);
    // The iqamas of the form's workers in their comparison form, without empty ones.
    QSet<QString> knownIqamas() const;

    // The lists as they are stored.
    MapList ownerExtraForSave() const;
    MapList companyDataForSave() const;
    MapList workersForSave() const;

    // The first duplicate against the form itself and the given non-archived companies.
    std::optional<DuplicateFinding> findDuplicate(const std::vector<std::shared_ptr<Company>> &companies) const;
    // The same answer through the store's index of owner ids, worker names and iqamas (which must be ready).
    std::optional<DuplicateFinding> findDuplicate(const DuplicateIndex &index) const;
    // Add mode: the stored non-archived company with the same trimmed, lower-cased name. Edit mode: none.
    std::shared_ptr<Company> similarNamedCompany(DatabaseService &db) const;
    // Adds the new company or updates the edited one through the store and gives the stored record.
    // An edit writes only the fields the person changed, over the newest version the store holds (a
    // pull may have brought another device's save while the form was open). Throws what the store
    // throws; the edited record then keeps every old value.
    std::shared_ptr<Company> commit(DatabaseService &db);
    // Fields of the last commit that another save had changed meanwhile and this one wrote over.
    const std::vector<FieldClash> &lastClashes() const { return _clashes; }
    // The last commit found the company removed for good elsewhere (nothing was written; lastClashes()
    // holds the typed company whole), or archived elsewhere since the form opened (the save went in).
    bool lastFoundDeleted() const { return _deletedElsewhere; }
    bool lastFoundArchived() const { return _archivedElsewhere; }
    // Whether the person changed anything since the form was opened.
    bool hasChanges() const;

    // The form's content written into company (owner texts trimmed, lists as stored).
    void applyTo(Company &company) const;
    // The form's content as the company's map form would hold it (its seven fields).
    kovra::Value::Map formMap() const;

private:
    MapList &mutableList(EntryList which);
    Map *findMutable(EntryList which, const QString &uiId);

    std::shared_ptr<Company> _editing;
    MapList _logins;
    MapList _licences;
    MapList _workers;
    MapList _companyAttachments;
    // What the form and the edited record held when the form was opened.
    kovra::Value::Map _openedForm;
    kovra::Value::Map _openedStored;
    std::vector<FieldClash> _clashes;
    bool _deletedElsewhere = false;
    bool _archivedElsewhere = false;
};

} // namespace orlumo
