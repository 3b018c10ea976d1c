#include "state/open_due_count.h"

#include "models/account_model.h"
#include "models/company.h"
#include "services/database_service.h"
#include "state/due_items.h"
#include "utils/app_context.h"
#include "utils/logging.h"
#include "utils/settings_store.h"
#include "utils/sliced_sort.h"
#include "utils/slices.h"
#include "utils/whole_days.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace orlumo {

using kovra::DateTime;
using kovra::Value;

namespace {

constexpr qint64 kMicrosPerDay = 86'400'000'000LL;
constexpr qint64 kSliceMs = 8;

} // namespace

struct OpenDueWalk::State {
    std::vector<std::shared_ptr<Company>> companies;
    std::vector<std::shared_ptr<AccountModel>> accounts;
    DismissedMarks marks;
    bool anyDocumentMark = false;
    std::size_t nextCompany = 0;
    std::size_t nextAccount = 0;
    OpenDueDates out;
    std::optional<SlicedSort> sort;

    // The id is built only when some mark could match it.
    template <typename Id> void add(const std::optional<DateTime> &date, const Id &id)
    {
        if (date && (!anyDocumentMark || !marks.isDocumentDismissed(id())))
            out.dates.push_back(date->microsecondsSinceEpoch());
    }

    void walk(const Company &company)
    {
        static const QString null = QStringLiteral("null");
        const QString key = company.key() ? company.key()->toText() : QString();
        for (const Value::Map &entry : company.companyData)
            add(readStoredDate(entry.value(QStringLiteral("expiry"))),
                [&] { return key + u'_' + mapText(entry, "name").value_or(QStringLiteral("doc")); });
        for (const Value::Map &worker : company.workers) {
            add(readStoredDate(worker.value(QStringLiteral("expiry"))),
                [&] { return key + u'_' + mapText(worker, "name").value_or(QStringLiteral("worker")); });
            const Value &documents = worker.value(QStringLiteral("documents"));
            if (!documents.isList())
                continue;
            for (const Value &element : documents.toList()) {
                if (!element.isMap())
                    continue;
                const Value::Map &doc = element.toMap();
                add(readStoredDate(workerDocumentDate(doc)), [&] {
                    return key + u'_' + mapText(worker, "name").value_or(null) + u'_' +
                           mapText(doc, "name").value_or(null);
                });
            }
        }
    }

    void walk(const AccountModel &account)
    {
        if (remainingAmount(account) > 0 && !marks.isAccountDismissed(dueAccountId(account)))
            ++out.accountsWithBalance;
        for (const Document &doc : account.documents)
            add(doc.expiryDate, [&] { return QStringLiteral("account_") + account.name + u'_' + doc.name; });
    }
};

OpenDueWalk::OpenDueWalk(DatabaseService &db, const DismissedMarks &marks)
    : _s(std::make_unique<State>(State{db.getAllCompanies(), db.getAllAccounts(), marks,
                                       !marks.documents().ids().isEmpty(), 0, 0, OpenDueDates{}, std::nullopt}))
{
}

OpenDueWalk::~OpenDueWalk() = default;

bool OpenDueWalk::advance(std::size_t records)
{
    for (std::size_t walked = 0; walked < records && !done(); ++walked) {
        if (_s->nextCompany < _s->companies.size())
            _s->walk(*_s->companies[_s->nextCompany++]);
        else
            _s->walk(*_s->accounts[_s->nextAccount++]);
    }
    return done();
}

bool OpenDueWalk::done() const
{
    return _s->nextCompany >= _s->companies.size() && _s->nextAccount >= _s->accounts.size();
}

bool OpenDueWalk::sortStep()
{
    if (!_s->sort)
        _s->sort.emplace(_s->out.dates);
    return _s->sort->step();
}

OpenDueDates OpenDueWalk::finish()
{
    while (!sortStep()) {
    }
    _s->sort.reset();
    OpenDueDates out = std::move(_s->out);
    qCDebug(lcAccounts).noquote() << QStringLiteral("📊 فحص التنبيهات: عدد الشركات = ") +
                                         QString::number(_s->companies.size()) + QStringLiteral(", عدد الحسابات = ") +
                                         QString::number(_s->accounts.size());
    return out;
}

OpenDueDates OpenDueDates::collect(DatabaseService &db, const DismissedMarks &marks)
{
    OpenDueWalk walk(db, marks);
    walk.advance(std::numeric_limits<std::size_t>::max());
    return walk.finish();
}

int OpenDueDates::countAt(const DateTime &now) const
{
    // Whole days are truncated toward zero: 0 to 90 days is strictly between a day before now and
    // 91 days after it.
    const qint64 at = now.microsecondsSinceEpoch();
    const auto from = std::upper_bound(dates.begin(), dates.end(), at - kMicrosPerDay);
    const auto to = std::lower_bound(from, dates.end(), at + 91 * kMicrosPerDay);
    return int(to - from) + accountsWithBalance;
}

OpenDueCount &OpenDueCount::shared()
{
    static OpenDueCount count;
    return count;
}

OpenDueCount::~OpenDueCount()
{
    for (const auto &c : _connections)
        QObject::disconnect(c);
}

void OpenDueCount::follow(DatabaseService &db, SettingsStore &settings)
{
    for (const auto &c : _connections)
        QObject::disconnect(c);
    _connections.clear();
    _db = &db;
    _settings = &settings;
    _connections.push_back(QObject::connect(&db, &DatabaseService::recordsChanged, [this] { invalidate(); }));
    _connections.push_back(QObject::connect(&db, &QObject::destroyed, [this] { invalidate(); }));
    _connections.push_back(QObject::connect(&settings, &SettingsStore::changed, [this](const QString &key) {
        if (key == DismissedMarks::documentsKey || key == DismissedMarks::accountsKey)
            invalidate();
    }));
    _connections.push_back(QObject::connect(&settings, &QObject::destroyed, [this] { invalidate(); }));
}

bool OpenDueCount::follows(DatabaseService &db, AppContext &ctx)
{
    SettingsStore &settings = ctx.settings();
    if (_db == &db && _settings == &settings)
        return true;
    follow(db, settings);
    invalidate();
    return false;
}

int OpenDueCount::count(DatabaseService &db, AppContext &ctx)
{
    follows(db, ctx);
    if (!_valid) {
        DismissedMarks marks(ctx.settings());
        marks.load();
        _dates = OpenDueDates::collect(db, marks);
        _valid = true;
    }
    return _dates.countAt(DateTime::fromQDateTime(ctx.clock().now().toLocalTime()));
}

QCoro::Task<> OpenDueCount::prepareInSlices(DatabaseService &db, AppContext &ctx)
{
    follows(db, ctx);
    if (_valid)
        co_return;
    const quint64 changesAtStart = _changes;
    QPointer<DatabaseService> alive(&db);
    DismissedMarks marks(ctx.settings());
    marks.load();
    OpenDueWalk walk(db, marks);
    // Anything changed meanwhile: the next count walks again, whole.
    // The 200,000 dates of an office are sorted in the slices too.
    auto walking = runInSlices(
        ctx.clock(), kSliceMs, [&walk] { return walk.done() ? walk.sortStep() : (walk.advance(1), false); },
        [&] { return alive && _changes == changesAtStart; });
    const bool walked = co_await std::move(walking);
    if (!walked)
        co_return;
    OpenDueDates dates = walk.finish();
    // Whoever waits for the count goes on a turn later, not at the end of the last slice.
    auto turn = ctx.clock().wait(0);
    co_await std::move(turn);
    if (alive && _changes == changesAtStart && _db == &db) {
        _dates = std::move(dates);
        _valid = true;
    }
}

} // namespace orlumo
