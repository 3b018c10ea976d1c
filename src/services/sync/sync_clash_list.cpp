/*
 * Keeps the values that lost a field clash as a JSON list on disk, one file per user, and can
 * write a lost value back into its record. The calls that read or change the list start with
 * load(), which reads the file again only when the user key has changed, and changes end in
 * save(), which writes the whole list. record() adds at the front and cuts at the back, so an
 * entry's position stands for its age. putBack() finds the stored record by type and id, builds
 * the wanted map, gives it to the database service and then drops the entry through dismiss().
 */
#include "services/sync/sync_clash_list.h"

#include "models/account_model.h"
#include "models/company.h"
#include "models/transaction_model.h"
#include "services/records/database_service.h"
#include "services/sync/pull_apply_service.h"
#include "services/sync/sync_queue_service.h"
#include "utils/app_context.h"
#include "utils/logging.h"

#include <QFile>
#include <QUuid>

#include <algorithm>
#include <cerrno>

namespace orlumo {

using kovra::Value;

Value::Map ClashEntry::toMap() const
{
    Value::Map m;
    m.insert("id", id);
    m.insert("type", type);
    m.insert("recordId", recordId);
    m.insert("recordName", recordName);
    m.insert("field", field);
    // fromMap() takes the path in either form, a plain list or a string list.
    m.insert("path", Value(Value::StringList(path)));
    m.insert("entryName", entryName);
    m.insert("kept", kept);
    m.insert("replaced", replaced);
    // The format has to match the one in fromMap(), which refuses an entry whose time it cannot
    // read.
    m.insert("at", at.toString(Qt::ISODateWithMs));
    m.insert("keptBy", keptBy);
    m.insert("deletedElsewhere", deletedElsewhere);
    // Written only when true; fromMap() reads a missing key as false.
    if (removedHere)
        m.insert("removedHere", true);
    return m;
}

std::optional<ClashEntry> ClashEntry::fromMap(const Value::Map &m)
{
    ClashEntry e;
    e.id = m.value("id").stringOr();
    e.type = m.value("type").stringOr();
    e.recordId = m.value("recordId").stringOr();
    e.recordName = m.value("recordName").stringOr();
    e.field = m.value("field").stringOr();
    const Value &path = m.value("path");
    if (path.isList()) {
        for (const Value &step : path.toList())
            e.path << step.stringOr();
    } else if (path.type() == Value::Type::StringList) {
        e.path = path.toStringList();
    }
    e.entryName = m.value("entryName").stringOr();
    e.kept = m.value("kept");
    e.replaced = m.value("replaced");
    e.at = QDateTime::fromString(m.value("at").stringOr(), Qt::ISODateWithMs);
    e.keptBy = m.value("keptBy").stringOr();
    e.deletedElsewhere = m.value("deletedElsewhere").boolOr(false);
    e.removedHere = m.value("removedHere").boolOr(false);
    // dismiss() and putBack() find an entry by its id, putBack() chooses the kind of record by
    // type, and load() judges age by the time, so an entry lacking one of them is of no use.
    if (e.id.isEmpty() || e.type.isEmpty() || !e.at.isValid())
        return std::nullopt;
    return e;
}

// Nothing is read here: the file is opened on first use, and userId is asked again at every load.
// ctx is kept by reference and must outlive the list.
SyncClashList::SyncClashList(AppContext &ctx, std::function<std::optional<QString>()> userId, QObject *parent)
    : QObject(parent), _ctx(ctx), _userId(std::move(userId))
{
}

SyncClashList::~SyncClashList()
{
    Installed<SyncClashList>::release(this);
}

// The path follows whoever is signed in at the moment of the call, so load() has to run before
// save() for the entries in memory to belong to the same user.
QString SyncClashList::file() const
{
    const QString folder = Paths::ensure(_ctx.paths().applicationSupport() + QStringLiteral("/sync_clashes_v1"));
    return folder + QStringLiteral("/clashes_") + SyncQueueService::userKey(_userId()).toLower() +
           QStringLiteral(".json");
}

void SyncClashList::load()
{
    const QString key = SyncQueueService::userKey(_userId());
    if (_loadedFor == key)
        return;
    // Set before the file is opened, so a missing or unreadable file counts as loaded and is not
    // tried again at every call.
    _loadedFor = key;
    _entries.clear();
    QFile in(file());
    if (!in.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = in.read(64 * 1024 * 1024);
    try {
        const Value all = Value::fromJsonText(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        if (!all.isList())
            return;
        // Age is checked on reading only. With 60 days to keep, an entry exactly 60 days old stays
        // and one of 61 days is left out; it leaves the file at the next save.
        const QDateTime oldest = _ctx.clock().now().addDays(-kKeepDays);
        for (const Value &element : all.toList()) {
            if (!element.isMap())
                continue;
            if (auto entry = ClashEntry::fromMap(element.toMap()); entry && entry->at >= oldest)
                _entries.push_back(std::move(*entry));
        }
    } catch (const std::exception &e) {
        // A file that does not parse is logged and leaves the list empty; the caller goes on.
        qCWarning(lcSync).noquote() << "the clash list could not be read:" << e.what();
    }
}

bool SyncClashList::save()
{
    Value::List all;
    all.reserve(_entries.size());
    for (const ClashEntry &entry : _entries)
        all.emplace_back(entry.toMap());
    QByteArray text;
    // A list that cannot be turned into text is reported as a WriteFailure too, so callers have
    // one kind of failure to look at.
    try {
        text = QByteArray::fromStdString(Value(std::move(all)).toJsonText());
    } catch (const std::exception &e) {
        qCWarning(lcSync).noquote() << "the clash list could not be written:" << e.what();
        _writeFailure = WriteFailure{file(), EINVAL, QString::fromUtf8(e.what())};
        return false;
    }
    _writeFailure = writeFileWhole(file(), text);
    if (_writeFailure)
        qCWarning(lcSync).noquote() << "the clash list could not be written:" << _writeFailure->detail();
    return !_writeFailure;
}

bool SyncClashList::record(const SaveClashes &clashes)
{
    // Without clashes the file is not touched and changed() is not sent.
    if (clashes.clashes.empty())
        return true;
    load();
    // One time for the whole save, so its entries carry the same moment.
    const QDateTime now = _ctx.clock().now();
    for (const FieldClash &clash : clashes.clashes) {
        ClashEntry entry;
        entry.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        entry.type = clashes.type;
        entry.recordId = clashes.recordId;
        entry.recordName = clashes.recordName;
        entry.field = clash.field;
        entry.path = clash.path;
        entry.entryName = clash.entryName;
        // putBack() later sets the replaced value into a map that went through jsonForm() as well,
        // so both sides have the same form.
        entry.kept = jsonForm(clash.kept);
        entry.replaced = jsonForm(clash.replaced);
        entry.at = now;
        entry.keptBy = clash.mineKept ? QStringLiteral("this") : QStringLiteral("other");
        entry.deletedElsewhere = clashes.deletedElsewhere;
        entry.removedHere = clashes.removedHere;
        // At the front, to keep the newest first. Clashes A, B and C of one save end up as C, B,
        // A.
        _entries.insert(_entries.begin(), std::move(entry));
    }
    // The oldest entries are at the back, so cutting the tail drops those: 1999 entries and 3 new
    // ones make 2002, and the last two go.
    if (_entries.size() > std::size_t(kMostEntries))
        _entries.resize(std::size_t(kMostEntries));
    const bool saved = save();
    // Sent even when the write failed, because the entries in memory did change.
    emit changed();
    return saved;
}

std::vector<ClashEntry> SyncClashList::entries()
{
    load();
    return _entries;
}

int SyncClashList::count()
{
    load();
    return int(_entries.size());
}

bool SyncClashList::dismiss(const QString &id)
{
    load();
    const auto gone = std::find_if(_entries.begin(), _entries.end(), [&](const ClashEntry &e) { return e.id == id; });
    // An entry that is already gone counts as dismissed.
    if (gone == _entries.end())
        return true;
    // Copied before erase() destroys it. erase() returns the place that followed, and save()
    // leaves the list alone, so a failed write can insert the copy exactly where it was.
    const ClashEntry kept = *gone;
    const auto at = _entries.erase(gone);
    if (!save()) {
        // What is shown stays what the file holds.
        _entries.insert(at, kept);
        return false;
    }
    emit changed();
    return true;
}

namespace {

template <typename T> std::shared_ptr<T> byRecordId(const std::vector<std::shared_ptr<T>> &all, const QString &id)
{
    for (const auto &record : all)
        if (record->recordId == id)
            return record;
    return nullptr;
}

// Writes map into the stored record as a save of the person, or adds it back when it is gone.
template <typename T, typename Update, typename Add>
bool writeBack(const std::shared_ptr<T> &stored, const Value::Map &map, Update update, Add add)
{
    const std::shared_ptr<T> wanted = T::fromMap(map);
    if (stored) {
        // assignFrom() takes over the whole wanted record, which may be weeks old. Id, version and
        // dates are therefore saved first and set again, so the stored record keeps its present
        // row version and not the one in the map.
        update(stored, [&](T &record) {
            const T current(record);
            record.assignFrom(*wanted);
            record.recordId = current.recordId;
            record.rowVersion = current.rowVersion;
            record.updatedAt = current.updatedAt;
            record.deletedAt = current.deletedAt;
        });
    } else {
        // The map may come from a record marked as deleted; added back with that mark it would
        // still count as deleted.
        wanted->deletedAt.reset();
        add(wanted);
    }
    return true;
}

} // namespace

bool SyncClashList::putBack(const QString &id, DatabaseService &db)
{
    load();
    const auto it = std::find_if(_entries.begin(), _entries.end(), [&](const ClashEntry &e) { return e.id == id; });
    if (it == _entries.end())
        return false;
    // A copy, because an iterator into the list does not survive a change to it.
    const ClashEntry entry = *it;
    try {
        std::shared_ptr<SyncRecord> stored;
        if (entry.type == QLatin1String("company")) {
            stored = db.findCompanyByRecordId(entry.recordId);
            if (!stored)
                stored = byRecordId(db.getAllCompanies(true), entry.recordId);
        } else if (entry.type == QLatin1String("account")) {
            stored = byRecordId(db.getAllAccounts(), entry.recordId);
        } else {
            // Any type other than company and account is looked up as a transaction, here and in
            // the branches below.
            stored = byRecordId(db.getAllTransactions(), entry.recordId);
        }
        if (entry.removedHere) {
            // The removal goes again, as a save of the person's; a record gone meanwhile needs nothing.
            if (entry.type == QLatin1String("company")) {
                if (stored)
                    db.deleteCompany(std::static_pointer_cast<Company>(stored));
            } else if (entry.type == QLatin1String("account")) {
                if (stored)
                    db.deleteAccount(std::static_pointer_cast<AccountModel>(stored));
            } else if (stored) {
                db.deleteTransaction(std::static_pointer_cast<TransactionModel>(stored));
            }
            dismiss(id);
            return true;
        }
        Value::Map map;
        if (entry.field.isEmpty()) {
            // The whole record, removed elsewhere: it comes back as this device last held it.
            if (!entry.replaced.isMap())
                return false;
            map = entry.replaced.toMap();
        } else {
            // One field is not enough to build a record from, so a field clash needs the record to
            // be there still.
            if (!stored)
                return false;
            // Starting from the record as it is now means that only the clashed field changes and
            // later edits to other fields stay.
            if (entry.type == QLatin1String("company"))
                map = jsonForm(std::static_pointer_cast<Company>(stored)->toMap());
            else if (entry.type == QLatin1String("account"))
                map = jsonForm(std::static_pointer_cast<AccountModel>(stored)->toMap());
            else
                map = jsonForm(std::static_pointer_cast<TransactionModel>(stored)->toMap());
            if (!putValueAt(map, entry.field, entry.path, entry.replaced))
                return false;
        }
        // Has to come after the value was set, so that it works on the map with that value in it.
        if (entry.type == QLatin1String("account"))
            map = withDerivedFields<AccountModel>(std::move(map));
        if (entry.type == QLatin1String("company")) {
            // stored may be null when a whole record comes back; the cast keeps it null and
            // writeBack() then adds the record.
            writeBack<Company>(
                std::static_pointer_cast<Company>(stored), map,
                [&](const std::shared_ptr<Company> &c, const auto &change) { db.updateCompany(c, change); },
                [&](const std::shared_ptr<Company> &c) { db.addCompany(c); });
        } else if (entry.type == QLatin1String("account")) {
            writeBack<AccountModel>(
                std::static_pointer_cast<AccountModel>(stored), map,
                [&](const std::shared_ptr<AccountModel> &a, const auto &change) { db.updateAccount(a, change); },
                [&](const std::shared_ptr<AccountModel> &a) { db.addAccount(a); });
        } else {
            writeBack<TransactionModel>(
                std::static_pointer_cast<TransactionModel>(stored), map,
                [&](const std::shared_ptr<TransactionModel> &t, const auto &change) {
                    db.updateTransaction(t, change);
                },
                [&](const std::shared_ptr<TransactionModel> &t) { db.addTransaction(t); });
        }
    } catch (const std::exception &e) {
        // Whatever the database service throws ends here, before dismiss(), so the entry stays and
        // can be tried again.
        qCWarning(lcSync).noquote() << "a value that went could not be put back:" << e.what();
        return false;
    }
    dismiss(id);
    return true;
}

} // namespace orlumo
