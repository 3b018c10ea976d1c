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
};

} // namespace orlumo
