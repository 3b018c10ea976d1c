/*
 * Finds company, worker and account records whose date falls on an alert day, builds a key, title
 * and label for each and hands the batch to the notification service. The synchronous check sends
 * ExpiryWalk over the live records in one go. checkInSlices() instead takes the dated list kept by
 * OpenDueCount, picks the items due on an alert day and reads them back from their records in
 * short slices, starting over when the list changes underneath. Both routes use the same candidate
 * builders, so an item gets the same key and texts either way. The count of open items at the end
 * uses the same dated list but sends nothing.
 */
#include "state/notification_helper.h"

#include "models/account_model.h"
#include "models/company.h"
#include "services/notifications/expiry_alert_marks.h"
#include "services/notifications/notification_service.h"
#include "services/records/database_service.h"
#include "state/due_items.h"
#include "state/open_due_count.h"
#include "utils/app_context.h"
#include "utils/logging.h"
#include "utils/settings_store.h"
#include "utils/whole_days.h"

#include <QCoro/QCoroFuture>
#include <QElapsedTimer>

#include <limits>

namespace orlumo {

using kovra::DateTime;
using kovra::Value;

namespace {

// Stands in for a missing name in item keys, and in the title of a worker's document without one.
const QString kNull = QStringLiteral("null");

DateTime nowOf(AppContext &ctx)
{
    // The time comes from the context's clock, not from the system directly, and is made local
    // before whole days are counted from it.
    return DateTime::fromQDateTime(ctx.clock().now().toLocalTime());
}

QString part(const QString &text)
{
    // Pieces are encoded one by one; the underscores and fixed words that join them are added
    // afterwards and stay as they are.
    return SettingsStore::encodeKeyPart(text);
}

} // namespace

bool NotificationHelper::shouldNotify(qint64 days)
{
    // The day list lives with the alert marks, so the check and the marks agree on it. This
    // function also serves as the filter given to DueDates::itemsOn().
    return ExpiryAlertMarks::isAlertDay(days);
}

QString NotificationHelper::licenceItemKey(const QString &companyKey, const std::optional<QString> &entryName)
{
    // With pieces that encoding leaves unchanged, company key 5 and entry A give "5_A_company";
    // without an entry name the key is "5_null_company".
    return part(companyKey) + u'_' + (entryName ? part(*entryName) : kNull) + QStringLiteral("_company");
}

QString NotificationHelper::iqamaItemKey(const QString &companyKey, const QString &workerName)
{
    return part(companyKey) + u'_' + part(workerName) + QStringLiteral("_iqama");
}

QString NotificationHelper::workerDocumentItemKey(const QString &companyKey, const QString &workerName,
                                                  const std::optional<QString> &documentName)
{
    return part(companyKey) + u'_' + part(workerName) + u'_' + (documentName ? part(*documentName) : kNull);
}

QString NotificationHelper::accountDueItemKey(const QString &accountName)
{
    // Built from the account's name, not from a record key, so the item key follows a change of
    // name.
    return QStringLiteral("account_due_") + part(accountName);
}

QString NotificationHelper::accountDocumentItemKey(const QString &accountName, const QString &documentName)
{
    return QStringLiteral("account_") + part(accountName) + u'_' + part(documentName);
}

ExpiryWalk::ExpiryWalk(std::vector<std::shared_ptr<Company>> companies,
                       std::vector<std::shared_ptr<AccountModel>> accounts, const DateTime &now)
    : _companies(std::move(companies)), _accounts(std::move(accounts)), _now(now)
{
    // The flags run parallel to the records, index for index. A record that was not in a box at
    // the start gets false and is still walked; without the flag, advance() would take it for a
    // deleted one. A null pointer also gets false, and advance() skips it.
    _companyStored.reserve(_companies.size());
    for (const auto &company : _companies)
        _companyStored.push_back(company && company->isInBox());
    _accountStored.reserve(_accounts.size());
    for (const auto &account : _accounts)
        _accountStored.push_back(account && account->isInBox());
}

void ExpiryWalk::consider(const std::optional<DateTime> &date, const std::function<ExpiryCandidate()> &candidate)
{
    // An item without a date raises no alert. With a date 7 whole days away the builder runs and
    // the item is kept; at 8 days the function returns before calling it.
    if (!date)
        return;
    const qint64 days = daysUntil(*date, _now);
    if (!NotificationHelper::shouldNotify(days))
        return;
    // The builders leave days at 0 and the expiry day empty, so both are filled in here, as
    // readBack() does on the sliced route.
    ExpiryCandidate c = candidate();
    c.days = days;
    c.expiryDay = calendarDayOf(*date);
    _candidates.push_back(std::move(c));
}

// One bad entry never stops the walk.
template <typename Fn> void ExpiryWalk::guarded(const char *what, const Fn &fn)
{
    // consider() adds its candidate as its last step, so an entry that throws while being read or
    // built leaves nothing half made in the list. Exceptions not derived from std::exception still
    // pass through.
    try {
        fn();
    } catch (const std::exception &e) {
        qCWarning(lcAccounts) << "expiry check skipped a" << what << ":" << e.what();
    }
}

namespace {

QString companyKeyOf(const Company &company)
{
    return company.key() ? company.key()->toText() : QString();
}

QString workerNameOf(const Value::Map &worker)
{
    // The fallback word goes into the item key as well as the visible text, so changing it also
    // changes the keys of unnamed workers' items.
    return mapText(worker, "name").value_or(QStringLiteral("عامل"));
}

ExpiryCandidate licenceCandidate(const Company &company, const Value::Map &entry)
{
    // The name stays optional here because an unnamed entry shows a fallback word in its title
    // while its key carries "null". The shown word can change without touching the key.
    const std::optional<QString> name = mapText(entry, "name");
    return ExpiryCandidate{0, NotificationHelper::licenceItemKey(companyKeyOf(company), name),
                           name.value_or(QStringLiteral("وثيقة")), QStringLiteral("وثيقة الشركة - ") + company.name,
                           std::nullopt};
}

ExpiryCandidate permitCandidate(const Company &company, const Value::Map &worker)
{
    const QString name = workerNameOf(worker);
    return ExpiryCandidate{0, NotificationHelper::iqamaItemKey(companyKeyOf(company), name),
                           name + QStringLiteral(" - ") + company.name, QStringLiteral("إقامة عامل"), std::nullopt};
}

ExpiryCandidate workerDocumentCandidate(const Company &company, const Value::Map &worker, const Value::Map &doc)
{
    const QString holder = workerNameOf(worker);
    const std::optional<QString> name = mapText(doc, "name");
    return ExpiryCandidate{0, NotificationHelper::workerDocumentItemKey(companyKeyOf(company), holder, name),
                           name.value_or(kNull) + QStringLiteral(" - ") + holder,
                           QStringLiteral("وثيقة عامل في ") + company.name, std::nullopt};
}

ExpiryCandidate accountDueCandidate(const AccountModel &account)
{
    return ExpiryCandidate{0, NotificationHelper::accountDueItemKey(account.name), account.name,
                           QStringLiteral("موعد استحقاق حساب"), std::nullopt};
}

ExpiryCandidate accountDocumentCandidate(const AccountModel &account, const Document &doc)
{
    return ExpiryCandidate{0, NotificationHelper::accountDocumentItemKey(account.name, doc.name),
                           doc.name + QStringLiteral(" - ") + account.name, QStringLiteral("وثيقة حساب"), std::nullopt};
}

// A worker's document by its place, when it is still a map there.
const Value::Map *workerDocumentAt(const Value::Map &worker, std::size_t index)
{
    // The index was noted when the dates were collected, and the list may have shrunk or changed
    // its type since, so type, range and element are checked before use. The caller must keep the
    // worker map alive while it uses the returned pointer.
    const Value &documents = worker.value(QStringLiteral("documents"));
    if (!documents.isList() || index >= documents.toList().size() || !documents.toList()[index].isMap())
        return nullptr;
    return &documents.toList()[index].toMap();
}

// The alert of an item a walk found, read back from its record; nothing when the record has gone.
std::optional<ExpiryCandidate> candidateFor(const DueDates &dates, const DueDatedItem &item)
{
    using Kind = DueDatedItem::Kind;
    if (item.kind == Kind::AccountDue || item.kind == Kind::AccountDocument) {
        // The dated list holds its records weakly. lock() gives null once the record object is
        // gone, and otherwise keeps it alive while the candidate is built.
        const auto account = item.record < dates.accounts.size() ? dates.accounts[item.record].lock() : nullptr;
        if (!account)
            return std::nullopt;
        if (item.kind == Kind::AccountDue)
            return accountDueCandidate(*account);
        // Documents may have been removed since the list was made, so the stored place is checked
        // against the present size.
        if (item.entry >= account->documents.size())
            return std::nullopt;
        return accountDocumentCandidate(*account, account->documents[item.entry]);
    }
    const auto company = item.record < dates.companies.size() ? dates.companies[item.record].lock() : nullptr;
    if (!company)
        return std::nullopt;
    if (item.kind == Kind::Licence) {
        const auto list = company->companyData.read();
        if (item.entry >= list.size())
            return std::nullopt;
        return licenceCandidate(*company, list[item.entry]);
    }
    // The worker alone: the others stay as they are stored.
    const std::optional<Value::Map> worker = company->workers.readAt(item.entry);
    if (!worker)
        return std::nullopt;
    // entry, and the document pointer found below, refer into the local copy in worker, so the
    // candidate has to be built before this function returns.
    const Value::Map &entry = *worker;
    if (item.kind == Kind::Permit)
        return permitCandidate(*company, entry);
    const Value::Map *doc = workerDocumentAt(entry, item.document);
    if (!doc)
        return std::nullopt;
    return workerDocumentCandidate(*company, entry, *doc);
}

} // namespace

void ExpiryWalk::walkCompany(const Company &company)
{
    // Keys, names and labels are built only for the few items on a checked day.
    for (const Value::Map &entry : company.companyData) {
        guarded("licence entry", [&] {
            consider(readStoredDate(entry.value(QStringLiteral("expiry"))),
                     [&] { return licenceCandidate(company, entry); });
        });
    }
    // The worker fields that this walk and its two builders use. Code that reads a further field
    // from these maps has to name it here too.
    static constexpr std::string_view kRead[] = {"name", "expiry", "documents"};
    for (const Value::Map &worker : company.workers.read(kRead)) {
        guarded("residence permit", [&] {
            consider(readStoredDate(worker.value(QStringLiteral("expiry"))),
                     [&] { return permitCandidate(company, worker); });
        });
        const Value &documents = worker.value(QStringLiteral("documents"));
        // The permit was already considered above, so a worker without a document list loses only
        // this inner loop.
        if (!documents.isList())
            continue;
        for (const Value &element : documents.toList()) {
            guarded("worker document", [&] {
                // This leaves the lambda, not walkCompany(); the loop goes on with the next
                // document.
                if (!element.isMap())
                    return;
                const Value::Map &doc = element.toMap();
                consider(readStoredDate(workerDocumentDate(doc)),
                         [&] { return workerDocumentCandidate(company, worker, doc); });
            });
        }
    }
}

void ExpiryWalk::walkAccount(const AccountModel &account)
{
    // The due date counts only while money is due, but the account's documents below are checked
    // whatever the balance.
    if (hasMoneyDue(account))
        consider(account.dueDate, [&] { return accountDueCandidate(account); });
    for (const Document &doc : account.documents)
        consider(doc.expiryDate, [&] { return accountDocumentCandidate(account, doc); });
}

bool ExpiryWalk::advance(std::size_t records)
{
    // Skipped records use up the allowance too. With 3 companies and 2 accounts, advance(4) covers
    // the companies and the first account and returns false; a second advance(4) covers the last
    // account and returns true.
    for (std::size_t walked = 0; walked < records && !done(); ++walked) {
        // A record deleted while the walk waited alerts no more.
        if (_nextCompany < _companies.size()) {
            // The index moves on before the record is walked, so a record whose walk throws is not
            // visited again by a later call.
            const std::size_t i = _nextCompany++;
            if (const auto &company = _companies[i]; company && (company->isInBox() || !_companyStored[i]))
                walkCompany(*company);
        } else {
            const std::size_t i = _nextAccount++;
            if (const auto &account = _accounts[i]; account && (account->isInBox() || !_accountStored[i]))
                walkAccount(*account);
        }
    }
    return done();
}

bool ExpiryWalk::done() const
{
    return _nextCompany >= _companies.size() && _nextAccount >= _accounts.size();
}

void NotificationHelper::checkAllDocumentsAndNotify(AlertSurface *surface)
{
    if (NotificationService *service = NotificationService::instance())
        checkAllDocumentsAndNotify(surface, *service, DatabaseService::instance());
}

void NotificationHelper::checkAllDocumentsAndNotify(AlertSurface *surface, NotificationService &service,
                                                    DatabaseService &db)
{
    if (!service.notificationsEnabled())
        return;
    ExpiryWalk walk(db.getAllCompanies(), db.getAllAccounts(), nowOf(service.context()));
    // The largest possible allowance finishes the walk in this one call, so the calling thread is
    // held until all records are done.
    walk.advance(std::numeric_limits<std::size_t>::max());
    // The empty argument stands where checkInSlices() passes its callback, so this run does not
    // mark the day's automatic check as done.
    service.sendExpiryNotifications(surface, walk.candidates(), {}, true);
}

namespace {

using DueOnDay = std::vector<std::pair<const DueDatedItem *, qint64>>;

// Thousands of items due on a checked day are read back a few milliseconds at a time.
constexpr qint64 kSliceMs = 8;

// Reads the items from `from` on back from their records into out, until ms have passed; returns
// where it stopped.
std::size_t readBack(const DueDates &dates, const DueOnDay &items, std::size_t from, qint64 ms,
                     std::vector<ExpiryCandidate> &out)
{
    QElapsedTimer slice;
    slice.start();
    for (; from < items.size(); ++from) {
        // Time is checked between items, so one that has begun is finished even if it overruns the
        // slice. The returned index is where the next call starts, and equals items.size() at the
        // end.
        if (slice.elapsed() >= ms)
            break;
        const auto &[item, days] = items[from];
        try {
            // An item whose record or entry has gone adds nothing, yet the index still moves past
            // it, so out can end up shorter than items.
            if (std::optional<ExpiryCandidate> c = candidateFor(dates, *item)) {
                c->days = days;
                c->expiryDay = item->day;
                out.push_back(std::move(*c));
            }
        } catch (const std::exception &e) {
            qCWarning(lcAccounts) << "expiry check skipped an item:" << e.what();
        }
    }
    return from;
}

} // namespace

std::vector<ExpiryCandidate> NotificationHelper::candidatesAt(const DueDates &dates, const DateTime &now)
{
    std::vector<ExpiryCandidate> out;
    // The huge time limit means the slice does not end early, so the returned index need not be
    // looked at.
    readBack(dates, dates.itemsOn(now, &shouldNotify), 0, std::numeric_limits<qint64>::max(), out);
    return out;
}

QCoro::Task<> NotificationHelper::checkInSlices(QPointer<QObject> owner, AlertSurface *surface, bool automatic,
                                                NotificationService *service, DatabaseService *db, OpenDueCount *walks)
{
    if (!service)
        service = NotificationService::instance();
    // No co_await lies between this test and setCheckRunning(true) below, so two calls on the same
    // thread cannot both get past it.
    if (!service || !service->notificationsEnabled() || service->isCheckRunning())
        co_return;
    if (!db)
        db = &DatabaseService::instance();
    if (!walks)
        walks = &OpenDueCount::shared();
    AppContext &ctx = service->context();
    // Taken once for the whole check. If it runs past midnight, the day counts and the day marked
    // as done still belong to its start.
    const DateTime now = nowOf(ctx);
    const QDate today = dateOfDay(officeDayOf(now));
    if (automatic && !service->isAutomaticCheckDue(today))
        co_return;
    // The service and the store can be destroyed while the coroutine is suspended. These pointers
    // turn null then, and are tested after a co_await before the raw pointers are used again.
    QPointer<NotificationService> alive(service);
    QPointer<DatabaseService> store(db);
    service->setCheckRunning(true);
    // The alert marks are read on the pool meanwhile: a year of them takes a while.
    service->openMarksAside();
    // Clears the running flag on each way out, early co_return included; left set, it would block
    // later checks. It goes through a QPointer because the service may be gone by then.
    struct Running {
        QPointer<NotificationService> service;
        ~Running()
        {
            if (service)
                service->setCheckRunning(false);
        }
    } running{alive};
    // The dated items come from the walk the count keeps, made off the window thread when a change
    // has made it old. They are read back from the records in slices; a change meanwhile walks again.
    // A walk that failed leaves the check to the next one.
    std::vector<ExpiryCandidate> candidates;
    bool read = false;
    // A missing list or a change during reading uses up one try. After two such tries read is
    // still false and the check ends without sending alerts or marking the day.
    for (int tries = 0; tries < 2 && !read; ++tries) {
        auto preparing = walks->prepare(*db, ctx);
        co_await std::move(preparing);
        // A page gone before the end leaves the check to the next one.
        if (!owner || !alive || !store)
            co_return;
        // This shared pointer must outlive items, whose entries point into the list; it keeps them
        // valid even when the count replaces its list between slices.
        const std::shared_ptr<const DueDates> dates = walks->currentDates(*db, ctx);
        if (!dates)
            continue;
        const DueOnDay items = dates->itemsOn(now, &shouldNotify);
        // A second try starts empty; otherwise items read before the change would be sent twice.
        candidates.clear();
        candidates.reserve(items.size());
        std::size_t next = readBack(*dates, items, 0, kSliceMs, candidates);
        read = true;
        while (next < items.size()) {
            auto slice = ctx.clock().wait(0);
            co_await std::move(slice);
            if (!owner || !alive || !store)
                co_return;
            // Compares pointers, not contents: another list, or none, means the places noted in
            // items may no longer match the records. Leaving with read false makes the outer loop
            // start again.
            if (walks->currentDates(*db, ctx) != dates) {
                read = false;
                break;
            }
            next = readBack(*dates, items, next, kSliceMs, candidates);
        }
    }
    if (!read)
        co_return;
    // The marks were requested before the walk and are often needed only now, so the wait is
    // skipped when they are ready. The store is not tested afterwards because nothing below uses
    // it.
    if (QFuture<void> marks = service->marksReading(); !marks.isFinished()) {
        co_await std::move(marks);
        if (!owner || !alive)
            co_return;
    }
    // Reading the items back and alerting take a turn each.
    auto turn = ctx.clock().wait(0);
    co_await std::move(turn);
    if (!owner || !alive)
        co_return;
    // The day's check counts as done once its alerts reach a shown page; a page made behind the loading
    // screen hands them over when it comes up.
    service->sendExpiryNotifications(
        surface, candidates,
        [alive, automatic, today] {
            // The callback may run after this coroutine has ended, so it holds its own copies. A
            // check that was not automatic leaves the day open for the automatic one.
            if (automatic && alive)
                alive->markAutomaticCheckDone(today);
        },
        true);
}

int NotificationHelper::getActiveNotificationsCount()
{
    // Asks the shared count, which keeps its walk between calls, while the overload below collects
    // the dates afresh each time.
    return OpenDueCount::shared().count(DatabaseService::instance(), AppContext::current());
}

int NotificationHelper::getActiveNotificationsCount(DatabaseService &db, AppContext &ctx)
{
    DismissedMarks marks(ctx.settings());
    // The marks must be loaded before collect() receives them, since items marked not important
    // are left out of the count.
    marks.load();
    const DateTime now = nowOf(ctx);
    return DueDates::collect(db, marks, now)->countAt(now);
}

} // namespace orlumo
