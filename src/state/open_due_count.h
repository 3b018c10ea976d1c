#pragma once
// The count of open due items behind the bell and the home page's figure. Walking every worker of
// every company for it is the costly part; the walk is kept until the records or the centre's marks
// change, and counting for a moment is then a search over the sorted dates.

#include "kovra/value.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QPointer>

#include <memory>
#include <vector>

namespace orlumo {

class AppContext;
class DatabaseService;
class DismissedMarks;
class SettingsStore;

// The dated items not marked not important, and the accounts with a balance not so marked.
struct OpenDueDates {
    std::vector<qint64> dates; // microseconds since the epoch, ascending
    int accountsWithBalance = 0;

    static OpenDueDates collect(DatabaseService &db, const DismissedMarks &marks);
    // Items 0 to 90 whole days away at now, plus the accounts.
    int countAt(const kovra::DateTime &now) const;
};

// The walk behind OpenDueDates over the records of one moment, resumable for slices.
class OpenDueWalk {
public:
    OpenDueWalk(DatabaseService &db, const DismissedMarks &marks);
    ~OpenDueWalk();
    // Walks on over up to records more companies or accounts; true at the end.
    bool advance(std::size_t records);
    bool done() const;
    // Once done: sorts a piece of the dates found; true when they are sorted. finish() sorts what is left.
    bool sortStep();
    // The dates found, sorted; once done.
    OpenDueDates finish();

private:
    struct State;
    std::unique_ptr<State> _s;
};

// One walk per change of the store's records or of the marks, for the application's instances.
class OpenDueCount {
public:
    static OpenDueCount &shared();
    OpenDueCount() = default;
    ~OpenDueCount();
    OpenDueCount(const OpenDueCount &) = delete;
    OpenDueCount &operator=(const OpenDueCount &) = delete;

    int count(DatabaseService &db, AppContext &ctx);
    // Walks the records in slices of a few milliseconds, each returning to the event loop, so that
    // the next count is ready without holding the window. Nothing when the count is kept already.
    QCoro::Task<> prepareInSlices(DatabaseService &db, AppContext &ctx);
    // The next count walks the records again.
    void invalidate()
    {
        _valid = false;
        ++_changes;
    }
    bool isValid() const { return _valid; }

private:
    void follow(DatabaseService &db, SettingsStore &settings);
    bool follows(DatabaseService &db, AppContext &ctx);

    QPointer<DatabaseService> _db;
    QPointer<SettingsStore> _settings;
    std::vector<QMetaObject::Connection> _connections;
    OpenDueDates _dates;
    bool _valid = false;
    // Bumped by every change: a walk in slices that saw one keeps nothing.
    quint64 _changes = 0;
};

} // namespace orlumo
