#pragma once

namespace orlumo {

// Puts the real screens and services behind the dashboard's section factory and the shell's
// neighbour interfaces, in place of their placeholders: companies, tasks, accounts, the due-date
// centre, the home page, the open-items count and the desktop's notification layer. Sections not built yet keep
// their placeholders. Reads the application's record store and context when a section is built.
void installSections();
// Undoes installSections() (tests).
void uninstallSections();

} // namespace orlumo
