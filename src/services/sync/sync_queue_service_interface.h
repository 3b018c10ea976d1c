#pragma once

#include <QCoro/QCoroTask>

namespace orlumo {

// The persisted change queue.
class SyncQueueServiceInterface {
public:
    virtual ~SyncQueueServiceInterface() = default;
    virtual QCoro::Task<> initialize() = 0;
};

} // namespace orlumo
