/*
 * Answers version and device questions through one replaceable object: callers get whichever
 * PlatformInfo is installed, or else a single system one that lives as long as the process.
 */
#include "services/app/platform_info.h"

#include "utils/app_version.h"
#include "utils/installed.h"

#include <QSysInfo>

#include <stdexcept>

namespace orlumo {

QString InstalledVersion::text() const
{
    return buildNumber.isEmpty() ? version : version + QLatin1Char('+') + buildNumber;
}

PlatformInfo &PlatformInfo::instance()
{
    static SystemPlatformInfo system;
    return Installed<PlatformInfo>::get(system);
}

void PlatformInfo::setInstance(PlatformInfo *info)
{
    Installed<PlatformInfo>::set(info);
}

QCoro::Task<InstalledVersion> SystemPlatformInfo::installedVersion()
{
    co_return InstalledVersion{appVersion(), appBuildNumber()};
}

QCoro::Task<QString> SystemPlatformInfo::deviceId()
{
    const QByteArray id = QSysInfo::machineUniqueId();
    // Qt returns an empty array when it cannot determine the id; throwing keeps that from passing
    // as a real identifier.
    if (id.isEmpty())
        throw std::runtime_error("the device identifier is not available");
    co_return QString::fromLatin1(id);
}

} // namespace orlumo
