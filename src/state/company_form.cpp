#include "state/company_form.h"

#include "models/company.h"
#include "services/records/database_service.h"

namespace orlumo {

using kovra::Value;

CompanyForm::CompanyForm(std::shared_ptr<Company> editing) : _editing(std::move(editing))
{
    if (!_editing)
        return;
    name = _editing->name;
    ownerId = _editing->ownerId;
    ownerPhone = _editing->ownerPhone;
    for (const Map &login : _editing->ownerExtra)
        _logins.push_back(entries::loginForEditor(login));
    for (Map licence : _editing->companyData) {
        entries::ensureUiId(licence);
        _licences.push_back(std::move(licence));
    }
    for (const Map &worker : _editing->workers)
        _workers.push_back(entries::workerForEditor(worker));
    _companyAttachments = _editing->companyAttachments;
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
    const auto at =
        std::find_if(items.begin(), items.end(), [&](const Value &v) { return v.isMap() && v.toMap() == entry; });
    if (at == items.end())
        return false;
    items.erase(at);
    return true;
}

bool CompanyForm::removeCompanyAttachment(const Map &entry)
{
    const auto at = std::find(_companyAttachments.begin(), _companyAttachments.end(), entry);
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

std::shared_ptr<Company> CompanyForm::commit(DatabaseService &db)
{
    if (!_editing) {
        auto company = std::make_shared<Company>();
        applyTo(*company);
        company->isArchived = false;
        db.addCompany(company);
        return company;
    }
    // The stored record is shared with every screen that shows it: it takes the form's values only
    // together with the store.
    db.updateCompany(_editing, [this](Company &company) { applyTo(company); });
    return _editing;
}

} // namespace orlumo
