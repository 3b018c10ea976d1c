#pragma once

#include <QCoro/QCoroTask>

#include <memory>

namespace orlumo {

// The persisted change queue.
class SyncQueueServiceInterface {
public:
    virtual ~SyncQueueServiceInterface() = default;
    virtual QCoro::Task<> initialize() = 0;
    // While the returned hold lives, the queue's own background work (opening the box after the start-up
    // pass, drains, a full retry) waits: loading shows the dashboard first.
    virtual std::shared_ptr<void> holdBackgroundWork() { return nullptr; }
};

} // namespace orlumo
