#include "services/app/platform_info.h"

#include "utils/installed.h"

#include <QSysInfo>

#include <stdexcept>

// Set by the build from the project's version; a build without them reports what it is.
#ifndef ORLUMO_VERSION
#define ORLUMO_VERSION "0.0.0"
#endif
#ifndef ORLUMO_BUILD_NUMBER
#define ORLUMO_BUILD_NUMBER "0"
#endif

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
    co_return InstalledVersion{QStringLiteral(ORLUMO_VERSION), QStringLiteral(ORLUMO_BUILD_NUMBER)};
}

QCoro::Task<QString> SystemPlatformInfo::deviceId()
{
    const QByteArray id = QSysInfo::machineUniqueId();
    if (id.isEmpty())
        throw std::runtime_error("the device identifier is not available");
    co_return QString::fromLatin1(id);
}

} // namespace orlumo
