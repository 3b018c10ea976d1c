#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace orlumo {

// The periodic full sync.
class AutoSyncServiceInterface {
public:
    virtual ~AutoSyncServiceInterface() = default;
    virtual QCoro::Task<> initialize() = 0;
    // Runs one full sync; its outcome is left in lastSyncError().
    virtual QCoro::Task<> syncNow() = 0;
    // The error of the last full sync, or nothing when it succeeded.
    virtual std::optional<QString> lastSyncError() const = 0;

    // What a sync asked for came to: only Synced lets its caller say so or make the after-sync copy.
    struct Outcome {
        enum class Kind { Synced, Failed, NotRun };
        Kind kind = Kind::Synced;
        QString text; // the error, or why no sync ran
    };
    // One full sync of the caller's own, run to its end: a sync already running is waited for first
    // (syncNow would return at once, with nothing of the caller's synced and no result of its own).
    virtual QCoro::Task<Outcome> syncToEnd()
    {
        co_await syncNow();
        const std::optional<QString> error = lastSyncError();
        if (error && !error->isEmpty())
            co_return Outcome{Outcome::Kind::Failed, *error};
        co_return Outcome{};
    }
};

} // namespace orlumo
