#pragma once

namespace orlumo {

// Lets the screens that show only to some roles follow the community roles service: the settings
// screen's admin group shows while the signed-in user's record says admin and is redrawn whenever
// the record changes or someone signs out; its "Manage Categories" row opens the administration page.
// A signed-in user whose account the administrator stopped is told so over the window.
void installRoles();
// Undoes installRoles() (tests).
void uninstallRoles();

} // namespace orlumo
