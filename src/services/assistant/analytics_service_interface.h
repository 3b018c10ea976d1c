#pragma once

#include <QCoro/QCoroTask>

namespace orlumo {

// The start-up analytics log.
class AnalyticsServiceInterface {
public:
    virtual ~AnalyticsServiceInterface() = default;
    virtual QCoro::Task<> initialize() = 0;
};

} // namespace orlumo
