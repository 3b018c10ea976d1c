#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace orlumo {

// The status log: launch and ready times, the daily report and status events.
class SystemStatusServiceInterface {
public:
    virtual ~SystemStatusServiceInterface() = default;
    virtual QCoro::Task<> markAppLaunchStarted() = 0;
    virtual QCoro::Task<> markAppReady() = 0;
    virtual QCoro::Task<> generateDailyReportIfNeeded(std::optional<QString> userId) = 0;
    // level "info", "warning" or "error".
    virtual QCoro::Task<> addEvent(QString category, QString message, QString source, QString level) = 0;
};

} // namespace orlumo
