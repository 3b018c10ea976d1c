#pragma once

namespace orlumo {

// Opt-in measurement for the start-up benchmark; nothing happens unless ORLUMO_MEASURE names a file.
// The file gets, as "key value" lines, when the loading ring, the end of loading and the dashboard
// with its figures were first drawn (steady-clock milliseconds, as the benchmark's own clock reads),
// the longest stall of the window's event loop until then and through a settling pause, and resident
// memory; then the same for opening the sections (ORLUMO_MEASURE_SECTIONS=0 skips them), the largest
// company in its details page and editor, its save, and "Sync now". ORLUMO_MEASURE_EXIT=1 ends the application after.
// Called once, right after the QApplication is made.
void installMeasureHook();

} // namespace orlumo
