/*
 * Lets callers prepare attachment uploading and queue whatever is pending without knowing the
 * implementation.
 */
#pragma once

#include <QCoro/QCoroTask>

namespace orlumo {

// Attachment uploads.
class AttachmentQueueServiceInterface {
public:
    virtual ~AttachmentQueueServiceInterface() = default;
    virtual QCoro::Task<> initialize() = 0;
    virtual QCoro::Task<> enqueueAllPending() = 0;
};

} // namespace orlumo
