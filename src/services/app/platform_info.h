#pragma once
// What the platform says about this installation: the installed version with its build number, and
// the device identifier. A seam, so tests can make either slow or unreadable.

#include <QCoro/QCoroTask>
#include <QString>

namespace orlumo {

struct InstalledVersion {
    QString version;     // "1.2.3"
    QString buildNumber; // "45"

    // "1.2.3+45", or the version alone when there is no build number.
    QString text() const;
};

class PlatformInfo {
public:
    virtual ~PlatformInfo() = default;
    // Both throw std::runtime_error when the platform cannot tell.
    virtual QCoro::Task<InstalledVersion> installedVersion() = 0;
    virtual QCoro::Task<QString> deviceId() = 0;

    // The installed seam; the system one when none is installed.
    static PlatformInfo &instance();
    // nullptr returns to the system one.
    static void setInstance(PlatformInfo *info);
};

// The version and build number this program was built with, and the machine's unique id.
class SystemPlatformInfo final : public PlatformInfo {
public:
    QCoro::Task<InstalledVersion> installedVersion() override;
    QCoro::Task<QString> deviceId() override;
};

} // namespace orlumo
