/*
 * Gathers the device identifier, the platform name and the installed version and writes them to
 * the reports log. The optionals are filled one after another by initialize(), so they stay empty
 * until it has run, and a std::exception on the way ends in a single warning.
 */
#include "services/assistant/analytics_service.h"

#include "services/app/platform_info.h"
#include "utils/logging.h"

#include <QSysInfo>

#include <exception>

namespace orlumo {

namespace {

// The system the application runs on, as the record names it: "windows", "linux", "macos".
QString runningPlatform()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#else
    return QSysInfo::kernelType(); // "linux", "freebsd", ...
#endif
}

} // namespace

AnalyticsService &AnalyticsService::instance()
{
    static AnalyticsService service;
    return service;
}

AnalyticsService::AnalyticsService(PlatformInfo *platform) : _platformInfo(platform) {}

QCoro::Task<> AnalyticsService::initialize()
{
    // Resolved at each run, not in the constructor, so the shared instance, built with null, uses
    // the seam in place when the run starts.
    PlatformInfo &info = _platformInfo ? *_platformInfo : PlatformInfo::instance();
    QString error;
    try {
        _deviceId = co_await info.deviceId();
        _platform = runningPlatform();
        const InstalledVersion installed = co_await info.installedVersion();
        _appVersion = installed.version;
        qCInfo(lcReports).noquote() << "✅ Analytics Service Initialized";
        qCInfo(lcReports).noquote() << "📱 Device ID: " + *_deviceId;
        qCInfo(lcReports).noquote() << "🔢 App Version: " + *_appVersion;
        qCInfo(lcReports).noquote() << "💻 Platform: " + *_platform;
        // Leaves past the warning below, which is reached only through the catch.
        co_return;
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    qCWarning(lcReports).noquote() << "❌ Error initializing Analytics: " + error;
}

} // namespace orlumo
