#pragma once

namespace orlumo {

// Puts the assistant behind the dashboard's section 7, makes the one assistant client (its
// conversation follows the signed-in user) and the start-up analytics log.
void installAssistant();
// Undoes installAssistant() (tests).
void uninstallAssistant();

} // namespace orlumo
