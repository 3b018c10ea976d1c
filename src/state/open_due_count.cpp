/*
 * Keeps one set of walked due dates and answers counts from it by a search for the moment asked.
 * Reads go through currentDates, which switches to the given store and settings when they differ
 * and drops dates that cannot answer for the present. count fills a gap at once on the calling
 * thread, while prepare shares one detached walk among its callers. The walk notes _changes when
 * it starts, and its result is current only if that number is the same when it ends.
 */
#include "state/open_due_count.h"

#include "services/records/database_service.h"
#include "utils/app_context.h"
#include "utils/async_steps.h"
#include "utils/logging.h"
#include "utils/settings_store.h"
#include "utils/slices.h"
#include "utils/work_pool.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace orlumo {

using kovra::DateTime;

namespace {

// Companies copied between two looks at the clock.
constexpr std::size_t kCopyStep = 16;

DateTime nowOf(AppContext &ctx)
{
    return DateTime::fromQDateTime(ctx.clock().now().toLocalTime());
}

} // namespace

OpenDueCount &OpenDueCount::shared()
{
    static OpenDueCount count;
    return count;
}

OpenDueCount::~OpenDueCount()
{
    // The connected lambdas capture this and have no context object, so Qt would not drop them
    // when the count goes.
    for (const auto &c : _connections)
        QObject::disconnect(c);
}

void OpenDueCount::follow(DatabaseService &db, SettingsStore &settings)
{
    // Connections to the earlier pair go first, or a change in a store no longer followed would
    // still drop the kept walk.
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
    // A QPointer turns null when its object is destroyed, so a new store created at the old
    // address is still seen as a different one.
    if (_db == &db && _settings == &settings)
        return true;
    follow(db, settings);
    invalidate();
    return false;
}

int OpenDueCount::count(DatabaseService &db, AppContext &ctx)
{
    const DateTime now = nowOf(ctx);
    if (!currentDates(db, ctx)) {
        // _changes is not touched here, so a detached walk already under way goes on and later
        // replaces these dates with its own.
        DismissedMarks marks(ctx.settings());
        marks.load();
        _dates = DueDates::collect(db, marks, now);
        _valid = true;
    }
    return _dates->countAt(now);
}

std::optional<int> OpenDueCount::countIfReady(DatabaseService &db, AppContext &ctx)
{
    if (const auto dates = currentDates(db, ctx))
        return dates->countAt(nowOf(ctx));
    return std::nullopt;
}

std::shared_ptr<const DueDates> OpenDueCount::currentDates(DatabaseService &db, AppContext &ctx)
{
    // The result can be ignored: after a switch of store or settings _valid is already false.
    follows(db, ctx);
    // A walk keeps only the dates of the days it answers for: a clock set back, or gone past them,
    // needs the others.
    if (_valid && _dates && !_dates->answersAt(nowOf(ctx)))
        invalidate();
    return _valid ? _dates : nullptr;
}

QCoro::Task<> OpenDueCount::prepare(DatabaseService &db, AppContext &ctx)
{
    QPointer<DatabaseService> alive(&db);
    // A walk of another store may be under way: it is awaited, then one for this store runs.
    for (int walks = 0; walks < 2; ++walks) {
        if (currentDates(db, ctx) || !alive)
            co_return;
        if (!_running) {
            auto running = std::make_shared<Latch>();
            // Set before the walk is started, because the coroutine runs at once up to its first
            // suspension and compares _running with its own latch when it ends.
            _running = running;
            _runningFor = &db;
            auto walking = [](OpenDueCount *self, DatabaseService &db, AppContext &ctx,
                              std::shared_ptr<Latch> done) -> QCoro::Task<> {
                try {
                    co_await self->walkUntilCurrent(db, ctx);
                } catch (...) {
                    qCWarning(lcAccounts).noquote()
                        << "walking the due dates failed: " + exceptionText(std::current_exception());
                }
                if (self->_running == done)
                    self->_running.reset();
                // Set after _running is cleared, so a waiter that resumes finds the place free for
                // a walk of its own store.
                done->set();
            }(this, db, ctx, running);
            startDetached(std::move(walking), QStringLiteral("due dates walk"));
        }
        // Both are read before waiting, as the walk clears _running when it ends. The latch is
        // null here if the walk finished without suspending.
        const std::shared_ptr<Latch> running = _running;
        const bool forThisStore = _runningFor == &db;
        if (running)
            co_await *running;
        if (forThisStore)
            co_return;
    }
}

QCoro::Task<> OpenDueCount::walkUntilCurrent(DatabaseService &db, AppContext &ctx)
{
    QPointer<DatabaseService> alive(&db);
    const auto following = [&] { return alive && _db == &db; };
    while (following() && !_valid) {
        // Noted before the marks and records are read, so a change during either step shows as a
        // different number.
        const quint64 changesAtStart = _changes;
        DismissedMarks marks(ctx.settings());
        marks.load();
        DueRecordCopier copier(db);
        auto copying = runInSlices(
            ctx.clock(), kSliceMs, [&copier] { return copier.advance(kCopyStep); },
            [&] { return following() && _changes == changesAtStart; });
        // A change while copying: copied again, from the start.
        if (!co_await std::move(copying))
            continue;
        // The pool thread gets its own copies, marks and time, all taken on this thread, and never
        // reads the store or the context.
        QFuture<std::shared_ptr<DueDates>> walking =
            QtConcurrent::run(_pool ? _pool : &workPool(),
                              [copies = copier.takeCopies(), documents = marks.documents(), accounts = marks.accounts(),
                               now = nowOf(ctx)] { return DueDates::walk(copies, documents, accounts, now); });
        std::shared_ptr<DueDates> dates = co_await walking;
        if (!following())
            co_return;
        dates->companies = copier.takeCompanies();
        dates->accounts = copier.takeAccounts();
        _dates = std::move(dates);
        // A change while walking: kept, but walked again.
        _valid = _changes == changesAtStart;
    }
}

} // namespace orlumo
