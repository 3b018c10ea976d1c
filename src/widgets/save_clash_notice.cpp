/*
 * Reports a save clash in three places: the clash list if there is one, the status log and a
 * message on screen. tellSyncClash() only finds a window and passes it on to tellSaveClashes().
 */
#include "widgets/save_clash_notice.h"

#include "services/app/neighbours.h"
#include "services/status/system_status_service_interface.h"
#include "services/sync/sync_clash_list.h"
#include "state/save_clashes.h"
#include "utils/async_steps.h"
#include "widgets/snack_message.h"

#include <QApplication>
#include <QWidget>

namespace orlumo {

void tellSaveClashes(QWidget *anyWidgetInWindow, const SaveClashes &clashes)
{
    if (SyncClashList *list = SyncClashList::instance())
        list->record(clashes);
    // Runs detached, so the message below does not wait for the log entry to be written.
    startDetached(Neighbours::systemStatus().addEvent(
                      QStringLiteral("sync"), saveClashesLogLine(clashes),
                      clashes.mineLost ? QStringLiteral("auto") : QStringLiteral("manual"), QStringLiteral("warning")),
                  QStringLiteral("log a save that met another device's save"));
    // Shown for ten seconds with a close button.
    SnackOptions options;
    options.durationMs = 10000;
    options.closeButton = true;
    showSnackMessage(anyWidgetInWindow, saveClashesMessage(clashes), true, options);
}

void tellSyncClash(const SaveClashes &clashes)
{
    QWidget *window = QApplication::activeWindow();
    // No window is active while the person works in another application; the first visible
    // top-level window then serves. With none visible, window stays null.
    if (!window) {
        const auto tops = QApplication::topLevelWidgets();
        for (QWidget *top : tops)
            if (top->isVisible() && top->isWindow()) {
                window = top;
                break;
            }
    }
    tellSaveClashes(window, clashes);
}

} // namespace orlumo
