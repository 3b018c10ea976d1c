#pragma once

#include "models/field_merge.h"

class QWidget;

namespace orlumo {

// Tells the person of two saves of one record that changed the same field, met by a pull: a red floating
// message over the active window names the record and what stood, and the status log keeps the value
// that did not stand.
void tellSyncClash(const SaveClashes &clashes);
// The same over the window of anyWidgetInWindow: for an editor whose save went over a value another
// device saved meanwhile.
void tellSaveClashes(QWidget *anyWidgetInWindow, const SaveClashes &clashes);

} // namespace orlumo
