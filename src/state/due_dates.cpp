/*
 * Turns copies of the stored companies and accounts into a compact set of due days, and answers
 * later questions from that set alone. A copier takes the records over in steps, a walker reads
 * each copy and files its dates, and the result keeps two lists: all kept items in walk order, and
 * the sorted days that count. Large sets of companies are split among pool threads, each piece
 * filling a result of its own, and joined in order afterwards. The questions take a moment and
 * shift the 90-day window over the stored days without reading a record again.
 */
#include "state/due_dates.h"

#include "models/account_model.h"
#include "models/company.h"
#include "services/records/database_service.h"
#include "utils/logging.h"
#include "utils/whole_days.h"
#include "utils/work_pool.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>

namespace orlumo {

using kovra::DateTime;
using kovra::Value;

namespace {

// Smaller offices are walked on one thread: starting helpers would cost more than it saves.
constexpr std::size_t kPiecesFrom = 1000;
// Upper limit on the pieces, however many threads the machine reports.
constexpr int kMostPieces = 8;

// Holds references only, so the mark sets and the result must outlive it. Walkers running side by
// side share the mark sets, which they just read, and each needs its own out, since nothing here
// locks.
struct Walker {
    const MarkSet &documentMarks;
    const MarkSet &accountMarks;
    qint64 today; // the office's day of the walk: days before it are never counted again
    qint64 last;  // the last day any moment the walk answers for can count
    bool anyDocumentMark;
    DueDates &out;

    // The count's id is built only when some mark could match it.
    template <typename Id>
    void add(const std::optional<DateTime> &date, DueDatedItem item, const Id &id, bool counted = true)
    {
        if (!date)
            return;
        const qint64 day = calendarDayOf(*date);
        if (day < today || day > last)
            return;
        // The range check above keeps the day close to today, so narrowing it to 32 bits loses
        // nothing.
        item.day = qint32(day);
        out.items.push_back(item);
        // A marked item stays in items and is missing from counted alone, so a mark lowers the
        // count but does not hide the item from itemsOn.
        if (counted && (!anyDocumentMark || !documentMarks.contains(id())))
            out.counted.push_back(item.day);
    }

    // One bad entry never stops the walk.
    template <typename Fn> static void guarded(const char *what, const Fn &fn)
    {
        try {
            fn();
        } catch (const std::exception &e) {
            qCWarning(lcAccounts) << "due dates skipped a" << what << ":" << e.what();
        }
    }

    void walk(quint32 record, const DueRecordCopies::CompanyCopy &company)
    {
        // Stands in for a missing name in a worker document's id. The ids are compared as whole
        // texts with the stored marks, so changing a fallback or the order of the parts would stop
        // existing marks from matching.
        static const QString null = QStringLiteral("null");
        using Kind = DueDatedItem::Kind;
        const QString key = company.key ? company.key->toText() : QString();
        for (quint32 e = 0; e < company.companyData.size(); ++e) {
            const Value::Map &entry = company.companyData[e];
            guarded("licence entry", [&] {
                add(readStoredDate(entry.value(QStringLiteral("expiry"))), {0, record, e, 0, Kind::Licence},
                    [&] { return key + u'_' + mapText(entry, "name").value_or(QStringLiteral("doc")); });
            });
        }
        // The loop below uses just these three keys of a worker; another key it comes to need has
        // to be listed here too.
        static constexpr std::string_view kRead[] = {"name", "expiry", "documents"};
        const auto workers = company.workers.read(kRead);
        for (quint32 w = 0; w < workers.size(); ++w) {
            const Value::Map &worker = workers[w];
            guarded("residence permit", [&] {
                add(readStoredDate(worker.value(QStringLiteral("expiry"))), {0, record, w, 0, Kind::Permit},
                    [&] { return key + u'_' + mapText(worker, "name").value_or(QStringLiteral("worker")); });
            });
            const Value &documents = worker.value(QStringLiteral("documents"));
            // The worker's permit has been added by now, so only the documents are passed over.
            if (!documents.isList())
                continue;
            const Value::List &list = documents.toList();
            for (quint32 d = 0; d < list.size(); ++d) {
                guarded("worker document", [&] {
                    if (!list[d].isMap())
                        return;
                    const Value::Map &doc = list[d].toMap();
                    add(readStoredDate(workerDocumentDate(doc)), {0, record, w, d, Kind::WorkerDocument}, [&] {
                        return key + u'_' + mapText(worker, "name").value_or(null) + u'_' +
                               mapText(doc, "name").value_or(null);
                    });
                });
            }
        }
    }

    void walk(quint32 record, const AccountModel &account)
    {
        using Kind = DueDatedItem::Kind;
        if (hasMoneyDue(account)) {
            // A mark takes the account out of the count only; its due date is still added below.
            if (!accountMarks.contains(dueAccountId(account)))
                ++out.accountsWithBalance;
            // The check alerts on its due date; the count counts it whatever its date.
            add(
                account.dueDate, {0, record, 0, 0, Kind::AccountDue}, [] { return QString(); }, false);
        }
        // An account's documents are walked whether or not it has a balance.
        for (quint32 d = 0; d < account.documents.size(); ++d) {
            const Document &doc = account.documents[d];
            add(doc.expiryDate, {0, record, d, 0, Kind::AccountDocument},
                [&] { return QStringLiteral("account_") + account.name + u'_' + doc.name; });
        }
    }
};

} // namespace

DueRecordCopies::CompanyCopy DueRecordCopies::copyOf(const Company &company)
{
    return DueSource::of(company);
}

// The list of records is fixed here, while the content of each is copied only when advance reaches
// it.
DueRecordCopier::DueRecordCopier(DatabaseService &db) : _companies(db.getAllCompanies()), _accounts(db.getAllAccounts())
{
    _copies.companies.reserve(_companies.size());
    _copies.accounts.reserve(_accounts.size());
}

// Companies go first, and the limit covers both kinds together: with 3 companies and 2 accounts,
// advance(4) copies 3 companies and 1 account and returns false, and the next call copies the last
// account and returns true.
bool DueRecordCopier::advance(std::size_t records)
{
    for (std::size_t copied = 0; copied < records && !done(); ++copied) {
        if (_nextCompany < _companies.size())
            _copies.companies.push_back(DueRecordCopies::copyOf(*_companies[_nextCompany++]));
        else
            _copies.accounts.push_back(std::make_shared<const AccountModel>(*_accounts[_nextAccount++]));
    }
    return done();
}

// An emptied list also passes as copied to the end, so the records may be taken only once this is
// true; taken earlier, the rest would be skipped silently.
bool DueRecordCopier::done() const
{
    return _nextCompany >= _companies.size() && _nextAccount >= _accounts.size();
}

// Keeps the order of copying, so an item's record number is also the index here. Weak pointers let
// a result be held without keeping removed records alive.
std::vector<std::weak_ptr<Company>> DueRecordCopier::takeCompanies()
{
    std::vector<std::weak_ptr<Company>> out(_companies.begin(), _companies.end());
    _companies.clear();
    return out;
}

std::vector<std::weak_ptr<AccountModel>> DueRecordCopier::takeAccounts()
{
    std::vector<std::weak_ptr<AccountModel>> out(_accounts.begin(), _accounts.end());
    _accounts.clear();
    return out;
}

namespace {

// Runs piece(0) .. piece(count - 1), on the work pool's threads and the calling one. The caller takes
// whatever no helper has begun, so it never waits on a helper that has not started: a busy pool only
// makes it slower.
void runPieces(std::size_t count, const std::function<void(std::size_t)> &piece)
{
    // Shared ownership is needed because a helper may start after runPieces has returned. It then
    // draws an index past the end and leaves without touching piece, which points at the caller's
    // function and may be gone.
    struct Shared {
        std::atomic<std::size_t> next{0};
        std::mutex mutex;
        std::condition_variable finished;
        std::size_t done = 0;
        const std::function<void(std::size_t)> *piece = nullptr;
    };
    auto shared = std::make_shared<Shared>();
    shared->piece = &piece;
    const auto take = [](Shared &sh, std::size_t count) {
        // The atomic increment hands each index to one thread only.
        for (std::size_t i = sh.next++; i < count; i = sh.next++) {
            (*sh.piece)(i);
            const std::lock_guard lock(sh.mutex);
            if (++sh.done == count)
                sh.finished.notify_all();
        }
    };
    for (std::size_t i = 1; i < count; ++i)
        workPool().start([shared, count, take] { take(*shared, count); });
    take(*shared, count);
    std::unique_lock lock(shared->mutex);
    // Pieces begun by helpers may still be running and use the caller's locals, so returning
    // earlier would leave them with dangling references.
    shared->finished.wait(lock, [&] { return shared->done == count; });
}

} // namespace

std::shared_ptr<DueDates> DueDates::walk(const DueRecordCopies &copies, const MarkSet &documentMarks,
                                         const MarkSet &accountMarks, const DateTime &now)
{
    auto out = std::make_shared<DueDates>();
    out->walkedAt = now.microsecondsSinceEpoch();
    const qint64 today = officeDayOf(now);
    out->walkedDay = today;
    // With today as day 100, last is 280: a question asked on day 190, the last one answered,
    // looks 90 days ahead to day 280.
    const qint64 last = today + keptDays + windowDays;
    const bool anyMark = !documentMarks.ids().isEmpty();
    // A large office is walked in pieces side by side; joined in order, they give the items in the
    // walk's order.
    const std::size_t companies = copies.companies.size();
    const std::size_t count =
        companies < kPiecesFrom ? 1 : std::size_t(std::clamp(QThread::idealThreadCount(), 1, kMostPieces));
    std::vector<DueDates> pieces(count);
    runPieces(count, [&](std::size_t p) {
        Walker walker{documentMarks, accountMarks, today, last, anyMark, pieces[p]};
        // Neighbouring pieces share a bound, so no company is missed or walked twice: 1003
        // companies in 4 pieces split at 250, 501 and 752.
        for (quint32 i = quint32(companies * p / count); i < quint32(companies * (p + 1) / count); ++i)
            walker.walk(i, copies.companies[i]);
    });
    std::size_t items = 0;
    std::size_t counted = 0;
    for (const DueDates &piece : pieces) {
        items += piece.items.size();
        counted += piece.counted.size();
    }
    out->items.reserve(items);
    out->counted.reserve(counted);
    for (DueDates &piece : pieces) {
        out->items.insert(out->items.end(), piece.items.begin(), piece.items.end());
        out->counted.insert(out->counted.end(), piece.counted.begin(), piece.counted.end());
        piece = {}; // freed as it is joined, not with the others at the end
    }
    // Accounts follow on the calling thread and write straight into the joined result. That is why
    // the join above need not add up accountsWithBalance, which company pieces leave at 0.
    Walker walker{documentMarks, accountMarks, today, last, anyMark, *out};
    for (quint32 i = 0; i < copies.accounts.size(); ++i)
        walker.walk(i, *copies.accounts[i]);
    // countAt searches this list by halves and needs it ascending; items must keep the walk's
    // order and is not sorted.
    std::sort(out->counted.begin(), out->counted.end());
    qCDebug(lcAccounts).noquote() << QStringLiteral("📊 فحص التنبيهات: عدد الشركات = ") +
                                         QString::number(copies.companies.size()) +
                                         QStringLiteral(", عدد الحسابات = ") + QString::number(copies.accounts.size());
    return out;
}

std::shared_ptr<DueDates> DueDates::collect(DatabaseService &db, const DismissedMarks &marks, const DateTime &now)
{
    // The records are attached after the walk, because walk itself sees only the copies.
    DueRecordCopier copier(db);
    copier.advance(std::numeric_limits<std::size_t>::max());
    std::shared_ptr<DueDates> out = walk(copier.takeCopies(), marks.documents(), marks.accounts(), now);
    out->companies = copier.takeCompanies();
    out->accounts = copier.takeAccounts();
    return out;
}

bool DueDates::answersAt(const DateTime &now) const
{
    // A clock set back before the walk also gives false, since days already past at the walk were
    // dropped.
    return now.microsecondsSinceEpoch() >= walkedAt && officeDayOf(now) <= walkedDay + keptDays;
}

int DueDates::countAt(const DateTime &now) const
{
    const qint64 today = officeDayOf(now);
    // Both ends of the window count: with days 100, 150, 190 and 191 and today 100, the range
    // holds three, and two accounts with a balance make the answer 5.
    const auto from = std::lower_bound(counted.begin(), counted.end(), today);
    const auto to = std::upper_bound(from, counted.end(), today + windowDays);
    return int(to - from) + accountsWithBalance;
}

// The pointers lead into items, so they hold only while this object lives and its list is
// unchanged. onDay is asked only about day counts from 0 to 90.
std::vector<std::pair<const DueDatedItem *, qint64>> DueDates::itemsOn(const DateTime &now,
                                                                       bool (*onDay)(qint64 days)) const
{
    const qint64 today = officeDayOf(now);
    std::vector<std::pair<const DueDatedItem *, qint64>> out;
    for (const DueDatedItem &item : items) {
        const qint64 days = item.day - today;
        if (days >= 0 && days <= windowDays && onDay(days))
            out.emplace_back(&item, days);
    }
    return out;
}

} // namespace orlumo
