#pragma once

#include <QString>

namespace orlumo {

// The application's version ("1.2.3") and build number ("45"), set by the build from the project's
// version: every screen that shows a version shows this one.
QString appVersion();
QString appBuildNumber();

} // namespace orlumo
