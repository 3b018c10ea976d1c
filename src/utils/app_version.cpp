#include "utils/app_version.h"

// Set by the build on this file alone, so a new version recompiles one file; a build without them
// reports what it is.
#ifndef ORLUMO_VERSION
#define ORLUMO_VERSION "0.0.0"
#endif
#ifndef ORLUMO_BUILD_NUMBER
#define ORLUMO_BUILD_NUMBER "0"
#endif

namespace orlumo {

QString appVersion()
{
    return QStringLiteral(ORLUMO_VERSION);
}

QString appBuildNumber()
{
    return QStringLiteral(ORLUMO_BUILD_NUMBER);
}

} // namespace orlumo
