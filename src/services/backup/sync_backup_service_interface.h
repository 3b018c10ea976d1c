#pragma once

#include <QCoro/QCoroTask>

namespace orlumo {

// The backup made after a sync without error.
class SyncBackupServiceInterface {
public:
    virtual ~SyncBackupServiceInterface() = default;
    virtual QCoro::Task<> maybeBackupAfterSync() = 0;
};

} // namespace orlumo
