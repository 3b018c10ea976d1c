#pragma once
// Logs once per start which device and which version are running. Sends and stores nothing.

#include "services/assistant/analytics_service_interface.h"

#include <optional>

namespace orlumo {

class PlatformInfo;

class AnalyticsService final : public AnalyticsServiceInterface {
public:
    // The one instance, over the installed platform seam.
    static AnalyticsService &instance();
    explicit AnalyticsService(PlatformInfo *platform = nullptr);

    // Reads the device identifier and the version again and writes the four log lines; a failure is
    // logged and never raised, and what was read before it stays.
    QCoro::Task<> initialize() override;

    std::optional<QString> deviceId() const { return _deviceId; }
    std::optional<QString> appVersion() const { return _appVersion; }
    std::optional<QString> platform() const { return _platform; }

private:
    PlatformInfo *_platformInfo;
    std::optional<QString> _deviceId;
    std::optional<QString> _appVersion;
    std::optional<QString> _platform;
};

} // namespace orlumo
