#pragma once

#include "services/app/file_opener.h"
#include "services/app/platform_info.h"
#include "utils/async_steps.h"

#include <stdexcept>

namespace orlumo::test {

// Answers with set values; the version can be held back until released, the device id can fail.
class FakePlatformInfo : public PlatformInfo {
public:
    InstalledVersion version{QStringLiteral("1.2.3"), QStringLiteral("45")};
    QString device = QStringLiteral("device-7f3a");
    bool deviceUnreadable = false;
    Latch versionReleased;
    int versionReads = 0;
    int deviceReads = 0;

    FakePlatformInfo() { versionReleased.set(); }
    void holdVersion() { versionReleased = Latch(); }

    QCoro::Task<InstalledVersion> installedVersion() override
    {
        ++versionReads;
        co_await versionReleased;
        co_return InstalledVersion(version); // a copy: co_return moves from a named member
    }
    QCoro::Task<QString> deviceId() override
    {
        ++deviceReads;
        if (deviceUnreadable)
            throw std::runtime_error("device information unavailable");
        co_return QString(device);
    }
};

// Records what it is asked to open; answers with succeeds.
class RecordingOpener : public FileOpener {
public:
    bool openUrl(const QUrl &url) override
    {
        opened << url;
        return succeeds;
    }
    void copyText(const QString &) override {}
    QList<QUrl> opened;
    bool succeeds = true;
};

} // namespace orlumo::test
