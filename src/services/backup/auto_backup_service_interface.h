#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace orlumo {

// Automatic local backup copies of one data owner ("guest" without a user id).
class AutoBackupServiceInterface {
public:
    virtual ~AutoBackupServiceInterface() = default;
    virtual QCoro::Task<> initialize(std::optional<QString> userId) = 0;
    // The daily copy made before a logout; never fails.
    virtual QCoro::Task<> backupOnExit() { co_return; }
};

} // namespace orlumo
