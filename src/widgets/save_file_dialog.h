#pragma once

#include "services/backup/sync_backup_service.h"

class QWidget;

namespace orlumo {

// The system's save-file dialog over anchor's window, window-modal and without a nested event loop;
// it answers nothing when cancelled or when the window goes away first.
SaveFileAsker saveFileDialogOver(QWidget *anchor);

} // namespace orlumo
