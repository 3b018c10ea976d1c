#include "state/company_form.h"

#include "state/duplicate_index.h"

#include "models/company.h"
#include "services/records/database_service.h"

namespace orlumo {

using kovra::Value;

CompanyForm::CompanyForm(std::shared_ptr<Company> editing) : _editing(std::move(editing))
{
    if (!_editing) {
        _openedForm = formMap();
        return;
    }
    name = _editing->name;
    ownerId = _editing->ownerId;
    ownerPhone = _editing->ownerPhone;
    // Entries stored without an id keep their place id from here on, whatever the person moves or
    // removes: a save then meets another machine's save of the same list entry by entry.
    MapList logins = _editing->ownerExtra;
    entries::stampEntryIds(logins);
    for (const Map &login : logins)
        _logins.push_back(entries::loginForEditor(login));
    MapList licences = _editing->companyData;
    entries::stampEntryIds(licences);
    for (Map &licence : licences) {
        entries::ensureUiId(licence);
        _licences.push_back(std::move(licence));
    }
    MapList workers = _editing->workers;
    entries::stampEntryIds(workers);
    for (const Map &worker : workers)
        _workers.push_back(entries::workerForEditor(worker));
    _companyAttachments = _editing->companyAttachments;
    entries::stampEntryIds(_companyAttachments);
    _openedForm = formMap();
    _openedStored = _editing->toMap();
}

const MapList &CompanyForm::list(EntryList which) const
{
    switch (which) {
    case EntryList::Logins:
        return _logins;
    case EntryList::Licences:
        return _licences;
    case EntryList::Workers:
        break;
    }
    return _workers;
}

MapList &CompanyForm::mutableList(EntryList which)
{
    return const_cast<MapList &>(std::as_const(*this).list(which));
}

QString CompanyForm::add(EntryList which)
{
    Map entry;
    switch (which) {
    case EntryList::Logins:
        entry = entries::newLogin();
        break;
    case EntryList::Licences:
        entry = entries::newLicence();
        break;
    case EntryList::Workers:
        entry = entries::newWorker();
        break;
    }
    const QString id = entries::uiIdOf(entry);
    MapList &l = mutableList(which);
    l.insert(l.begin(), std::move(entry));
    return id;
}

int CompanyForm::indexOf(EntryList which, const QString &uiId) const
{
    if (uiId.isEmpty())
        return -1;
    const MapList &l = list(which);
    for (std::size_t i = 0; i < l.size(); ++i)
        if (entries::uiIdOf(l[i]) == uiId)
            return int(i);
    return -1;
}

const CompanyForm::Map *CompanyForm::find(EntryList which, const QString &uiId) const
{
    const int i = indexOf(which, uiId);
    return i < 0 ? nullptr : &list(which)[std::size_t(i)];
}

CompanyForm::Map *CompanyForm::findMutable(EntryList which, const QString &uiId)
{
    return const_cast<Map *>(find(which, uiId));
}

bool CompanyForm::remove(EntryList which, const QString &uiId)
{
    const int i = indexOf(which, uiId);
    if (i < 0)
        return false;
    MapList &l = mutableList(which);
    l.erase(l.begin() + i);
    return true;
}

bool CompanyForm::setText(EntryList which, const QString &uiId, const QString &key, const QString &text)
{
    Map *entry = findMutable(which, uiId);
    if (!entry)
        return false;
    entry->insert(key, text);
    return true;
}

bool CompanyForm::setDate(EntryList which, const QString &uiId, const QString &key, const std::optional<QDate> &date)
{
    Map *entry = findMutable(which, uiId);
    if (!entry)
        return false;
    entry->insert(key, entries::dateValue(date));
    return true;
}

void CompanyForm::ensureUiIds()
{
    for (MapList *l : {&_logins, &_licences, &_workers})
        for (Map &entry : *l)
            entries::ensureUiId(entry);
}

bool CompanyForm::addDocument(const QString &workerUiId, Map document)
{
    Map *worker = findMutable(EntryList::Workers, workerUiId);
    if (!worker)
        return false;
    Value &documents = (*worker)["documents"];
    if (!documents.isList())
        documents = Value::List{};
    Value::List &docs = documents.asList();
    docs.insert(docs.begin(), Value(std::move(document)));
    return true;
}

bool CompanyForm::addWorkerAttachments(const QString &workerUiId, const MapList &attachments)
{
    Map *worker = findMutable(EntryList::Workers, workerUiId);
    if (!worker)
        return false;
    Value &list = (*worker)["attachments"];
    if (!list.isList())
        list = Value::List{};
    Value::List &items = list.asList();
    Value::List added;
    for (const Map &a : attachments)
        added.push_back(Value(a));
    items.insert(items.begin(), added.begin(), added.end());
    return true;
}

void CompanyForm::addCompanyAttachments(const MapList &attachments)
{
    _companyAttachments.insert(_companyAttachments.begin(), attachments.begin(), attachments.end());
}

bool CompanyForm::removeWorkerAttachment(const QString &workerUiId, const Map &entry)
{
    Map *worker = findMutable(EntryList::Workers, workerUiId);
    if (!worker || !worker->value("attachments").isList())
        return false;
    Value::List &items = (*worker)["attachments"].asList();
    const auto at = std::find_if(items.begin(), items.end(),
                                 [&](const Value &v) { return v.isMap() && entries::sameEntry(v.toMap(), entry); });
    if (at == items.end())
        return false;
    items.erase(at);
    return true;
}

bool CompanyForm::removeCompanyAttachment(const Map &entry)
{
    const auto at = std::find_if(_companyAttachments.begin(), _companyAttachments.end(),
                                 [&](const Map &m) { return entries::sameEntry(m, entry); });
    if (at == _companyAttachments.end())
        return false;
    _companyAttachments.erase(at);
    return true;
}

int CompanyForm::insertWorkers(MapList workers)
{
    for (Map &w : workers)
        entries::ensureUiId(w);
    const int count = int(workers.size());
    _workers.insert(_workers.begin(), std::make_move_iterator(workers.begin()), std::make_move_iterator(workers.end()));
    return count;
}

QSet<QString> CompanyForm::knownIqamas() const
{
    QSet<QString> known;
    for (const Map &w : _workers) {
        const QString iqama = normalizeIdForCompare(w.value("iqama"));
        if (!iqama.isEmpty())
            known.insert(iqama);
    }
    return known;
}

MapList CompanyForm::ownerExtraForSave() const
{
    MapList out;
    out.reserve(_logins.size());
    for (const Map &login : _logins)
        out.push_back(entries::loginForSave(login));
    return out;
}

MapList CompanyForm::companyDataForSave() const
{
    return entries::withoutUiIds(_licences);
}

MapList CompanyForm::workersForSave() const
{
    return entries::withoutUiIds(_workers);
}

std::optional<DuplicateFinding> CompanyForm::findDuplicate(const std::vector<std::shared_ptr<Company>> &companies) const
{
    DuplicateCheckInput input;
    input.name = name;
    input.ownerId = ownerId;
    input.workers = &_workers;
    input.editing = _editing.get();
    return findDuplicateValidationError(input, companies);
}

std::optional<DuplicateFinding> CompanyForm::findDuplicate(const DuplicateIndex &index) const
{
    DuplicateCheckInput input;
    input.name = name;
    input.ownerId = ownerId;
    input.workers = &_workers;
    input.editing = _editing.get();
    return index.find(input);
}

std::shared_ptr<Company> CompanyForm::similarNamedCompany(DatabaseService &db) const
{
    if (_editing)
        return nullptr;
    return db.findDuplicateCompany(name.trimmed());
}

void CompanyForm::applyTo(Company &company) const
{
    company.name = name.trimmed();
    company.ownerId = ownerId.trimmed();
    company.ownerPhone = ownerPhone.trimmed();
    company.ownerExtra = ownerExtraForSave();
    company.companyData = companyDataForSave();
    company.workers = workersForSave();
    company.companyAttachments = _companyAttachments;
}

Value::Map CompanyForm::formMap() const
{
    Value::Map map;
    map.insert("name", name.trimmed());
    map.insert("ownerId", ownerId.trimmed());
    map.insert("ownerPhone", ownerPhone.trimmed());
    map.insert("ownerExtra", record_fields::toValue(ownerExtraForSave()));
    map.insert("companyData", record_fields::toValue(companyDataForSave()));
    map.insert("workers", record_fields::toValue(workersForSave()));
    map.insert("companyAttachments", record_fields::toValue(_companyAttachments));
    return map;
}

bool CompanyForm::hasChanges() const
{
    return formMap() != _openedForm;
}

std::shared_ptr<Company> CompanyForm::commit(DatabaseService &db)
{
    _clashes.clear();
    if (!_editing) {
        auto company = std::make_shared<Company>();
        applyTo(*company);
        company->isArchived = false;
        db.addCompany(company);
        return company;
    }
    // The newest version the store holds: a pull writes into the stored record, but the store may also
    // hold it as another object by now.
    std::shared_ptr<Company> current = _editing;
    _deletedElsewhere = false;
    _archivedElsewhere = false;
    if (!_editing->recordId.isEmpty()) {
        if (auto found = db.findCompanyByRecordId(_editing->recordId)) {
            current = std::move(found);
        } else if (!_editing->isInBox()) {
            // A pull took it away: another device removed it for good. Nothing is written; what the
            // person typed is handed back whole, to be kept where it can be put back.
            Company typed(*_editing);
            applyTo(typed);
            _clashes.push_back(FieldClash{QString(), Value(), Value(jsonForm(typed.toMap())), false, {}, QString()});
            _deletedElsewhere = true;
            return nullptr;
        }
    }
    _archivedElsewhere = current->isArchived && !_openedStored.value("isArchived").boolOr(false);
    const Value::Map theirs = current->toMap();
    if (theirs == _openedStored) {
        // No other save since the form opened: the form's values go in as they stand, with nothing to
        // put together (a merge would only give them back, after turning every worker into its JSON form).
        db.updateCompany(current, [this](Company &company) { applyTo(company); });
        _editing = current;
        _openedForm = formMap();
        _openedStored = current->toMap();
        return current;
    }
    // Only what the person changed goes over it. Where another save changed the same field (or the same
    // entry's field) meanwhile, that save reached the store first and stands; the person's value is
    // handed back in lastClashes(). Lists meet entry by entry.
    const Value::Map mine = formMap();
    const FieldMerge merge = mergeFields(_openedForm, mine, _openedStored, theirs, false);
    std::shared_ptr<Company> merged;
    try {
        merged = Company::fromMap(merge.merged);
    } catch (const std::exception &) {
        merged.reset();
    }
    // A field no other save touched takes the form's value as it stands (trimmed texts, logins in
    // their current form), as every save did; a field another save changed keeps it unless the person
    // changed it too.
    QStringList changed = merge.fromMine;
    for (const Value &key : mine.keys())
        if (theirs.value(key) == _openedStored.value(key) && !changed.contains(key.toString()))
            changed << key.toString();
    // The stored record is shared with every screen that shows it: it takes the form's values only
    // together with the store.
    const QStringList mergedLists{QStringLiteral("ownerExtra"), QStringLiteral("companyData"),
                                  QStringLiteral("workers"), QStringLiteral("companyAttachments")};
    db.updateCompany(current, [this, &changed, &merge, &merged, &mergedLists](Company &company) {
        Company typed;
        applyTo(typed);
        // A list both saves changed takes the entries put together, not the form's list whole.
        if (merged) {
            for (const QString &field : mergedLists) {
                if (!merge.fromMine.contains(field) || merge.merged.value(field) == jsonForm(formMap().value(field)))
                    continue;
                if (field == QLatin1String("ownerExtra"))
                    typed.ownerExtra = merged->ownerExtra;
                else if (field == QLatin1String("companyData"))
                    typed.companyData = merged->companyData;
                else if (field == QLatin1String("workers"))
                    typed.workers = merged->workers;
                else
                    typed.companyAttachments = merged->companyAttachments;
            }
        }
        if (changed.contains(QLatin1String("name")))
            company.name = typed.name;
        if (changed.contains(QLatin1String("ownerId")))
            company.ownerId = typed.ownerId;
        if (changed.contains(QLatin1String("ownerPhone")))
            company.ownerPhone = typed.ownerPhone;
        if (changed.contains(QLatin1String("ownerExtra")))
            company.ownerExtra = typed.ownerExtra;
        if (changed.contains(QLatin1String("companyData")))
            company.companyData = typed.companyData;
        if (changed.contains(QLatin1String("workers")))
            company.workers = typed.workers;
        if (changed.contains(QLatin1String("companyAttachments")))
            company.companyAttachments = typed.companyAttachments;
    });
    _clashes = merge.clashes;
    _editing = current;
    _openedForm = mine;
    _openedStored = current->toMap();
    return current;
}

} // namespace orlumo
