#pragma once
// The count of open due items behind the bell and the home page's figure, and the dated items the
// expiry check reads. Walking every worker of every company is the costly part: it runs on a pool
// thread over copies of the records, is kept until the records or the centre's marks change, and
// counting for a moment is then a search over the sorted dates.

#include "state/due_dates.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <memory>
#include <optional>
#include <vector>

namespace orlumo {

class AppContext;
class DatabaseService;
class Latch;
class SettingsStore;

// One walk per change of the store's records or of the marks, for the application's instances.
class OpenDueCount {
public:
    static OpenDueCount &shared();
    OpenDueCount() = default;
    ~OpenDueCount();
    OpenDueCount(const OpenDueCount &) = delete;
    OpenDueCount &operator=(const OpenDueCount &) = delete;

    // The count now; walks the records at once on this thread when nothing current is kept.
    int count(DatabaseService &db, AppContext &ctx);
    // The count now when a current walk is kept; nothing while one is due.
    std::optional<int> countIfReady(DatabaseService &db, AppContext &ctx);
    // Makes the kept walk current without holding the window: the records are copied in slices of a
    // few milliseconds and walked on a pool thread; a change meanwhile starts the walk again. Callers
    // that come while one runs wait for that one. Nothing when the kept walk is current. A prepare
    // must end before the count goes.
    QCoro::Task<> prepare(DatabaseService &db, AppContext &ctx);
    // The kept walk when it is current for db and ctx, else nothing.
    std::shared_ptr<const DueDates> currentDates(DatabaseService &db, AppContext &ctx);
    // The next count walks the records again.
    void invalidate()
    {
        _valid = false;
        ++_changes;
    }
    bool isValid() const { return _valid; }
    // Where the walks run; the application's work pool unless set.
    void setPool(QThreadPool *pool) { _pool = pool; }

    static constexpr qint64 kSliceMs = 8;

private:
    void follow(DatabaseService &db, SettingsStore &settings);
    bool follows(DatabaseService &db, AppContext &ctx);
    QCoro::Task<> walkUntilCurrent(DatabaseService &db, AppContext &ctx);

    QPointer<DatabaseService> _db;
    QPointer<SettingsStore> _settings;
    std::vector<QMetaObject::Connection> _connections;
    std::shared_ptr<const DueDates> _dates;
    bool _valid = false;
    // Bumped by every change: a walk that saw one is not current.
    quint64 _changes = 0;
    // The walk under way, for callers that come meanwhile, and the store it walks.
    std::shared_ptr<Latch> _running;
    QPointer<DatabaseService> _runningFor;
    QThreadPool *_pool = nullptr;
};

} // namespace orlumo
