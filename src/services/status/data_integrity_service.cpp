/*
 * Looks for repeated and missing record ids among the locally stored companies, accounts and
 * tasks, and gives an id to records that lack one. checkIntegrity() counts both problems per kind
 * and keeps the result as the last report. fixIssues() begins with that check, gathers the ids in
 * use into one set and hands the set to giveMissingIds() for the three kinds in turn.
 * newRecordId() adds what it makes to the same set, which keeps new ids apart across kinds as well
 * as within one.
 */
#include "services/status/data_integrity_service.h"

#include "services/records/database_service.h"
#include "utils/app_context.h"
#include "utils/async_steps.h"
#include "utils/logging.h"

namespace orlumo {

namespace {

// These overloads let the giveMissingIds() template name a record of any of the three kinds in its
// log line; a task is shown by its content.
QString labelOf(const Company &c)
{
    return c.name;
}
QString labelOf(const AccountModel &a)
{
    return a.name;
}
QString labelOf(const TransactionModel &t)
{
    return t.content;
}

template <typename T> int countWithoutId(const std::vector<std::shared_ptr<T>> &records)
{
    return int(std::count_if(records.begin(), records.end(), [](const auto &r) { return r->recordId.isEmpty(); }));
}

// A count of zero adds no line. checkIntegrity() relies on this, as it takes an empty list to mean
// healthy.
void addIssue(QStringList &issues, int count, const char *before, const char *after)
{
    if (count > 0)
        issues.append(QString::fromUtf8(before) + QString::number(count) + QString::fromUtf8(after));
}

template <typename T> void collectIds(const std::vector<std::shared_ptr<T>> &records, QSet<QString> &ids)
{
    for (const auto &r : records) {
        if (!r->recordId.isEmpty())
            ids.insert(r->recordId);
    }
}

void debugLine(const QString &line)
{
    qCDebug(lcBackup).noquote() << line;
}

} // namespace

DataIntegrityService::DataIntegrityService(AppContext &ctx, DatabaseService &database) : _ctx(ctx), _database(database)
{
}

DataIntegrityService::~DataIntegrityService()
{
    Installed<DataIntegrityService>::release(this);
}

QString DataIntegrityService::newRecordId(QSet<QString> &taken) const
{
    // Two readings as the id's form has it; our clock reads whole milliseconds, so the second part
    // moves on only when an id is taken (a frozen or coarse clock gives the same reading twice).
    qint64 ms = _ctx.clock().nowMs();
    int part = int(kovra::DateTime::fromQDateTime(_ctx.clock().now()).microsecondsSinceEpoch() % 1000);
    // Starting at ms 5000 and part 998, the tries are 5000_998, 5000_999, 5000_0 and so on to
    // 5000_997. After those 1000 tries the millisecond steps to 5001 and the parts begin again at
    // 998, so the loop ends once a free id turns up.
    for (int tried = 0;; ++tried) {
        if (tried > 0 && tried % 1000 == 0)
            ++ms; // every part of this millisecond is taken
        const QString id = QString::number(ms) + u'_' + QString::number((part + tried) % 1000);
        if (!taken.contains(id)) {
            taken.insert(id);
            return id;
        }
    }
}

QCoro::Task<DataIntegrityReport> DataIntegrityService::checkIntegrity()
{
    debugLine(QStringLiteral("🔍 بدء فحص سلامة البيانات..."));
    const auto companies = _database.getAllCompanies(false);
    const auto accounts = _database.getAllAccounts();
    const auto tasks = _database.getAllTransactions();
    debugLine(QStringLiteral("📊 البيانات المحلية: %1 شركة، %2 حساب، %3 مهمة")
                  .arg(companies.size())
                  .arg(accounts.size())
                  .arg(tasks.size()));

    DataIntegrityReport report;
    // The count is of the later holders, not of the shared ids: three companies with one id count
    // as 2. Each kind is checked by itself, so a company and an account with the same id are not
    // reported.
    addIssue(report.issues, int(findDuplicateRecords(companies).size()), "يوجد ", " شركة مكررة محلياً");
    addIssue(report.issues, int(findDuplicateRecords(accounts).size()), "يوجد ", " حساب مكرر محلياً");
    addIssue(report.issues, int(findDuplicateRecords(tasks).size()), "يوجد ", " مهمة مكررة محلياً");
    addIssue(report.issues, countWithoutId(companies), "يوجد ", " شركة بدون record_id");
    addIssue(report.issues, countWithoutId(accounts), "يوجد ", " حساب بدون record_id");
    addIssue(report.issues, countWithoutId(tasks), "يوجد ", " مهمة بدون record_id");
    report.isHealthy = report.issues.isEmpty();
    _lastReport = report;

    if (report.isHealthy) {
        debugLine(QStringLiteral("✅ فحص سلامة البيانات: البيانات سليمة"));
    } else {
        debugLine(QStringLiteral("⚠️ فحص سلامة البيانات: تم العثور على %1 مشكلة")
                      .arg(report.issues.size()));
        for (const QString &issue : report.issues)
            debugLine(QStringLiteral("  - ") + issue);
    }
    co_return report;
}

// The records and texts are taken by value, so the coroutine owns them across its suspensions.
// taken is a reference, so the caller's set must live until this task has finished. An error from
// save() or from the queue ends the pass and leaves the remaining records as they were.
template <typename T>
QCoro::Task<int> DataIntegrityService::giveMissingIds(std::vector<std::shared_ptr<T>> records, QString type,
                                                      QString doneLine, bool syncOn, QSet<QString> &taken)
{
    int given = 0;
    for (const std::shared_ptr<T> &record : records) {
        if (!record->recordId.isEmpty())
            continue;
        // A stand-in for bytes that could not be read is never written over: the real record stays.
        if (record->isReadFallback() || !record->isInBox()) {
            debugLine(QStringLiteral("unreadable or removed %1 left without an id").arg(type));
            continue;
        }
        record->recordId = newRecordId(taken);
        try {
            record->save();
        } catch (...) {
            record->recordId.clear(); // what is shown keeps matching what is stored
            throw;
        }
        ++given;
        debugLine(doneLine + labelOf(*record));
        // Queued after the save, so a record whose save threw is not sent on. The map is also
        // built after the id is set and therefore carries it.
        if (syncOn) {
            auto queued = _database.changeQueue().addToQueue(QStringLiteral("create"), record->toMap(),
                                                             record->recordId, type, true);
            co_await std::move(queued);
        }
    }
    co_return given;
}

QCoro::Task<bool> DataIntegrityService::fixIssues()
{
    debugLine(QStringLiteral("🔧 بدء إصلاح مشاكل البيانات..."));
    try {
        auto checking = checkIntegrity();
        const DataIntegrityReport report = co_await std::move(checking);
        // Duplicates make a report unhealthy too. With duplicates alone the passes below still
        // run, find no empty id and end with 0 given.
        if (report.isHealthy) {
            debugLine(QStringLiteral("✅ لا توجد مشاكل لإصلاحها"));
            co_return true;
        }
        // Read once, so the three passes below follow the same setting even if the switch is
        // changed while they are suspended.
        const bool syncOn = _database.syncSwitch().isSyncEnabled();

        // A new id must differ from every id held now, archived companies included.
        QSet<QString> taken;
        collectIds(_database.getAllCompanies(true), taken);
        collectIds(_database.getAllAccounts(), taken);
        collectIds(_database.getAllTransactions(), taken);

        // Each pass is awaited before the next one starts, as they share taken and the ids made by
        // one must be known to the next.
        auto companies = giveMissingIds(_database.getAllCompanies(false), QStringLiteral("company"),
                                        QStringLiteral("✅ تم تعيين record_id للشركة: "), syncOn, taken);
        int given = co_await std::move(companies);
        auto accounts = giveMissingIds(_database.getAllAccounts(), QStringLiteral("account"),
                                       QStringLiteral("✅ تم تعيين record_id للحساب: "), syncOn, taken);
        given += co_await std::move(accounts);
        auto tasks = giveMissingIds(_database.getAllTransactions(), QStringLiteral("task"),
                                    QStringLiteral("✅ تم تعيين record_id للمهمة: "), syncOn, taken);
        given += co_await std::move(tasks);

        debugLine(QStringLiteral("✅ تم إصلاح %1 مشكلة").arg(given));
        co_return true;
    } catch (...) {
        debugLine(QStringLiteral("❌ خطأ في إصلاح المشاكل: ") + exceptionText(std::current_exception()));
        // The try block also covers the check, so a failure to read the lists ends here as false,
        // while a direct caller of checkIntegrity() gets the error itself.
        co_return false;
    }
}

} // namespace orlumo
