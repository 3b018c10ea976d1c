// The start-up analytics log: what it reads and writes, and that a failure never stops the start.
#include "assistant_fakes.h"
#include "services/assistant/analytics_service.h"
#include "support/log_capture.h"
#include "support/run_task.h"

#include <QSysInfo>

#include <gtest/gtest.h>

namespace orlumo::test {
namespace {

// The system this test runs on, as the record must name it.
QString thisPlatform()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("linux");
#else
    // On other systems the record is expected to carry the kernel's name as Qt reports it.
    return QSysInfo::kernelType();
#endif
}

TEST(AnalyticsService, LogsDeviceVersionAndPlatformOnEveryStart)
{
    FakePlatformInfo platform;
    AnalyticsService analytics(&platform);
    // Each getter is tested for holding a value, so one that is set before initialize() is enough
    // to fail this.
    EXPECT_FALSE(analytics.deviceId() || analytics.appVersion() || analytics.platform());

    // A second call reads everything again.
    int start = 0;
    for (const char *version : {"1.2.3", "1.2.4"}) {
        ++start;
        platform.version.version = QString::fromLatin1(version);
        LogCapture log;
        // The wrapper gives runTask() a value to return: ASSERT_TRUE then holds only if
        // initialize() came back without an exception and the coroutine reached its end.
        ASSERT_TRUE(runTask([](AnalyticsService &a) -> QCoro::Task<bool> {
            co_await a.initialize();
            co_return true;
        }(analytics)));
        // The whole list is compared, so the order of the lines counts and an additional line
        // fails.
        EXPECT_EQ(log.lines(), (QStringList{QStringLiteral("✅ Analytics Service Initialized"),
                                            QStringLiteral("📱 Device ID: device-7f3a"),
                                            QStringLiteral("🔢 App Version: ") + QString::fromLatin1(version),
                                            QStringLiteral("💻 Platform: ") + thisPlatform()}));
        // One read of each kind per start, so the second pass expects 2 and a cached value would
        // fail.
        EXPECT_EQ(platform.deviceReads, start);
        EXPECT_EQ(platform.versionReads, start);
    }
    EXPECT_EQ(analytics.appVersion(), QStringLiteral("1.2.4"));
    EXPECT_EQ(analytics.platform(), thisPlatform());
}

TEST(AnalyticsService, AnUnreadableDeviceSetsNothingAndIsOnlyLogged)
{
    FakePlatformInfo platform;
    platform.deviceUnreadable = true;
    AnalyticsService analytics(&platform);
    LogCapture log;
    // The fake throws from deviceId(). If initialize() let that exception out, co_return true
    // would not be reached; the single line expected below also rules out the success lines.
    ASSERT_TRUE(runTask([](AnalyticsService &a) -> QCoro::Task<bool> {
        co_await a.initialize();
        co_return true;
    }(analytics)));
    EXPECT_EQ(log.lines(),
              QStringList{QStringLiteral("❌ Error initializing Analytics: device information unavailable")});
    EXPECT_FALSE(analytics.deviceId() || analytics.appVersion() || analytics.platform());
}

} // namespace
} // namespace orlumo::test
