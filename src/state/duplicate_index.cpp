/*
 * Maps hashes of normalised owner ids, worker names and iqamas to the companies bearing them, so
 * that a duplicate check reads just a few stored records. prepare or whenReady starts a making:
 * startMaking copies what it needs, builds a Made in the call or on the pool, and install puts it
 * in place, catches up with keys written meanwhile and runs the waiting callbacks. From then on
 * onWritten replaces single companies or starts over. find turns hash hits into keys and lets
 * findDuplicateIn decide on the stored record.
 */
#include "state/duplicate_index.h"

#include "models/company.h"
#include "services/records/company_writes.h"
#include "services/records/database_service.h"
#include "utils/logging.h"
#include "utils/work_pool.h"

#include <QFutureWatcher>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace orlumo {

namespace {

// The three kinds of value, told apart inside one table.
enum : std::size_t { kOwnerId = 0x6f776e6572ULL, kWorkerName = 0x6e616d65ULL, kIqama = 0x697161ULL };

// A value is kept as a hash of its normalised form: two values that share one only make a company a
// candidate, and every candidate is checked against its stored record.
quint64 hashOf(std::size_t kind, const QString &normalised)
{
    // The kind seeds the hash, so the same digits as an owner id and as an iqama normally land
    // under different values.
    return quint64(qHash(QStringView(normalised), kind));
}

// What the pool reads of a company: its texts and stored lists shared, not decoded here.
struct Source {
    kovra::Key key;
    QString ownerId;
    SharedMapList workers;
};

// Must normalise with the same functions as the form's values in find: a value hashed from a
// different form would not be found, and its duplicate would go unnoticed.
std::vector<quint64> hashesOf(const QString &ownerId, const SharedMapList &workers)
{
    static constexpr std::string_view kRead[] = {"name", "iqama"};
    static const kovra::Value kName(QStringLiteral("name"));
    static const kovra::Value kIqamaKey(QStringLiteral("iqama"));
    std::vector<quint64> out;
    if (const QString o = normalizeIdForCompare(ownerId); !o.isEmpty())
        out.push_back(hashOf(kOwnerId, o));
    const auto read = workers.read(kRead);
    out.reserve(out.size() + 2 * read.size());
    for (const auto &worker : read) {
        if (const QString n = normalizeTextForCompare(worker.value(kName)); !n.isEmpty())
            out.push_back(hashOf(kWorkerName, n));
        if (const QString i = normalizeIdForCompare(worker.value(kIqamaKey)); !i.isEmpty())
            out.push_back(hashOf(kIqama, i));
    }
    // unique removes only neighbouring equals, hence the sort. Distinct values give a company one
    // entry per value in companiesOf, even when two of its workers share a name.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

} // namespace

// The index itself: slots of companies and the values pointing at them.
struct DuplicateIndex::Made {
    std::vector<std::optional<kovra::Key>> keyOf; // by slot; nothing for a free slot
    std::vector<std::vector<quint64>> valuesOf;   // by slot
    std::map<kovra::Key, quint32, kovra::KeyLess> slotOf;
    std::vector<quint32> freeSlots;
    // A value borne by several companies has one entry for each of their slots.
    std::unordered_multimap<quint64, quint32> companiesOf;

    // The key must not be in the index already: its old slot would keep its entries while slotOf
    // pointed to the new one, and remove could no longer reach them.
    void add(const kovra::Key &key, std::vector<quint64> values)
    {
        quint32 slot;
        if (!freeSlots.empty()) {
            slot = freeSlots.back();
            freeSlots.pop_back();
        } else {
            // keyOf and valuesOf grow together, so one slot number is valid in both.
            slot = quint32(keyOf.size());
            keyOf.emplace_back();
            valuesOf.emplace_back();
        }
        keyOf[slot] = key;
        for (const quint64 v : values)
            companiesOf.emplace(v, slot);
        // Moved only after the loop has read the values; remove needs this list to find the
        // entries again.
        valuesOf[slot] = std::move(values);
        slotOf.insert_or_assign(key, slot);
    }

    // Undoes add and leaves the slot for reuse; an unknown key changes nothing.
    void remove(const kovra::Key &key)
    {
        const auto found = slotOf.find(key);
        if (found == slotOf.end())
            return;
        const quint32 slot = found->second;
        slotOf.erase(found);
        for (const quint64 v : valuesOf[slot]) {
            // The range also holds the entries of other companies with this value, so only those
            // of this slot go. erase returns the next iterator, since the erased one may not be
            // advanced.
            auto [it, end] = companiesOf.equal_range(v);
            while (it != end) {
                if (it->second == slot)
                    it = companiesOf.erase(it);
                else
                    ++it;
            }
        }
        valuesOf[slot].clear();
        valuesOf[slot].shrink_to_fit();
        keyOf[slot].reset();
        freeSlots.push_back(slot);
    }

    // Works on nothing but the copied sources, which lets it run on a pool thread while the index
    // object stays in use.
    static std::unique_ptr<Made> from(const std::vector<Source> &sources)
    {
        auto made = std::make_unique<Made>();
        std::size_t values = 0;
        // All hashes are computed first, so that their total is known and the table is sized once
        // instead of growing during the adds.
        std::vector<std::vector<quint64>> hashes;
        hashes.reserve(sources.size());
        for (const Source &s : sources) {
            hashes.push_back(hashesOf(s.ownerId, s.workers));
            values += hashes.back().size();
        }
        made->companiesOf.reserve(values);
        made->keyOf.reserve(sources.size());
        made->valuesOf.reserve(sources.size());
        for (std::size_t i = 0; i < sources.size(); ++i)
            made->add(sources[i].key, std::move(hashes[i]));
        return made;
    }
};

DuplicateIndex &DuplicateIndex::of(DatabaseService &db)
{
    static const QString name = QStringLiteral("duplicateIndex");
    // The object name makes the index findable among the service's children, giving one shared
    // index per service. The service is its parent and deletes it.
    if (auto *found = db.findChild<DuplicateIndex *>(name, Qt::FindDirectChildrenOnly))
        return *found;
    auto *index = new DuplicateIndex(db, &db);
    index->setObjectName(name);
    return *index;
}

DuplicateIndex::DuplicateIndex(DatabaseService &db, QObject *parent) : QObject(parent), _db(db)
{
    connect(&CompanyWrites::of(db), &CompanyWrites::written, this, &DuplicateIndex::onWritten);
}

DuplicateIndex::~DuplicateIndex() = default;

void DuplicateIndex::prepare()
{
    // Until this is set onWritten ignores the store's reports, so an index nobody asked for costs
    // nothing on a write.
    _following = true;
    if (!_ready && !_making)
        startMaking();
}

void DuplicateIndex::whenReady(QObject *context, std::function<void()> fn)
{
    if (_ready) {
        fn();
        return;
    }
    // Queued before prepare, because a small store is indexed inside that call and the waiting
    // callbacks run there; queued afterwards, fn would miss them.
    _waiting.emplace_back(context, std::move(fn));
    prepare();
}

void DuplicateIndex::tellWaiting()
{
    // Emptied before the loop, so a callback that calls whenReady cannot change the vector being
    // walked. A QPointer turns null when its object is deleted, which drops that callback.
    auto waiting = std::exchange(_waiting, {});
    for (auto &[context, fn] : waiting)
        if (context)
            fn();
}

void DuplicateIndex::onWritten(const std::vector<kovra::Key> &keys, bool everything)
{
    if (!_following)
        return;
    // With the limit of 256, 256 keys are handled singly and 257 start a new making. The collected
    // keys can be cleared, since the new making reads the store afresh.
    if (everything || keys.size() > kWrittenOneByOne) {
        _ready = false;
        _made.reset();
        _writtenMeanwhile.clear();
        startMaking();
        return;
    }
    // A making is under way and its copies may predate this write; install reads these keys again.
    if (!_ready) {
        _writtenMeanwhile.insert(_writtenMeanwhile.end(), keys.begin(), keys.end());
        return;
    }
    for (const kovra::Key &key : keys)
        reindex(key);
}

void DuplicateIndex::reindex(const kovra::Key &key)
{
    // The old values go first, whatever the store now holds. A company that is gone is not added
    // back and so leaves the index.
    _made->remove(key);
    if (const auto company = CompanyWrites::of(_db).companyAt(key))
        _made->add(key, hashesOf(company->ownerId, company->workers));
}

void DuplicateIndex::startMaking()
{
    // The finished handler compares its captured number with the current one, so a result
    // overtaken by a newer making is thrown away.
    const quint64 generation = ++_generation;
    _ready = false;
    std::vector<std::shared_ptr<Company>> companies;
    try {
        companies = _db.getAllCompanies(true);
    } catch (const std::exception &e) {
        qCWarning(lcCompanies).noquote() << "the duplicate index could not read the store:" << e.what();
    }
    // Archived companies are kept too: a restore from the archive is one more write, and the checks
    // leave them out by their stored flag.
    std::vector<Source> sources;
    sources.reserve(companies.size());
    // A company without a key could not be looked up again from a hit.
    for (const auto &c : companies)
        if (c && c->key())
            sources.push_back({*c->key(), c->ownerId, c->workers});
    // Up to _atOnce companies the index is ready when this returns; nothing waits for the pool.
    if (sources.size() <= _atOnce) {
        install(Made::from(sources));
        return;
    }
    _making = true;
    auto *watcher = new QFutureWatcher<std::shared_ptr<Made>>(this);
    // With this as context the handler runs on the index's own thread, so _made and the flags are
    // not touched from the pool.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation != _generation)
            return; // the whole store changed meanwhile: a newer making runs
        // result() hands out a copy, which a unique_ptr cannot give; the pool therefore returns a
        // shared_ptr, and the contents are moved out of it here.
        std::shared_ptr<Made> made = watcher->result();
        install(std::make_unique<Made>(std::move(*made)));
    });
    watcher->setFuture(QtConcurrent::run(_pool ? _pool : &workPool(), [sources = std::move(sources)] {
        return std::shared_ptr<Made>(Made::from(sources));
    }));
}

void DuplicateIndex::install(std::unique_ptr<Made> made)
{
    // Has to come before the loop below, since reindex works on _made.
    _made = std::move(made);
    _ready = true;
    _making = false;
    // What was written while the copies were walked is read as it stands now.
    for (const kovra::Key &key : std::exchange(_writtenMeanwhile, {}))
        reindex(key);
    // Comes last, so the callbacks see an index that already includes the late writes.
    tellWaiting();
}

std::optional<DuplicateFinding> DuplicateIndex::find(const DuplicateCheckInput &form) const
{
    DuplicateFormValues values;
    if (auto inForm = findDuplicateInForm(form, values))
        return inForm;
    // Without an index the answer covers the form's own workers only.
    if (!_made)
        return std::nullopt;
    std::vector<quint32> bearers;
    const auto collect = [&](std::size_t kind, const QString &normalised) {
        auto [it, end] = _made->companiesOf.equal_range(hashOf(kind, normalised));
        for (; it != end; ++it)
            bearers.push_back(it->second);
    };
    if (!values.ownerId.isEmpty())
        collect(kOwnerId, values.ownerId);
    for (const QString &n : values.workerNames)
        collect(kWorkerName, n);
    for (const QString &i : values.iqamas)
        collect(kIqama, i);
    // A company sharing the owner id and two workers was collected three times; it needs checking
    // once.
    std::sort(bearers.begin(), bearers.end());
    bearers.erase(std::unique(bearers.begin(), bearers.end()), bearers.end());
    std::vector<kovra::Key> keys;
    keys.reserve(bearers.size());
    for (const quint32 slot : bearers)
        if (const auto &key = _made->keyOf[slot])
            keys.push_back(*key);
    // The store's order is its key order: the first company the full walk would meet comes first.
    std::sort(keys.begin(), keys.end(), kovra::KeyLess());
    for (const kovra::Key &key : keys) {
        const auto company = CompanyWrites::of(_db).companyAt(key);
        if (!company)
            continue;
        // The full comparison weeds out hash collisions, archived companies and the edited one,
        // none of which the table tells apart.
        if (auto found = findDuplicateIn(values, form.editing, *company))
            return found;
    }
    return std::nullopt;
}

} // namespace orlumo
