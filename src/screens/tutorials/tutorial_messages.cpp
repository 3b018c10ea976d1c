/*
 * Turns each kind of tutorial message into a set of SnackOptions and hands it to showSnackMessage,
 * so colours and durations are decided in one place. Only the error variant passes true as the
 * third argument; the others differ by background, duration and the busy flag.
 */
#include "screens/tutorials/tutorial_messages.h"

#include "utils/text.h"
#include "widgets/snack_message.h"

namespace orlumo {

void showTutorialBusy(QWidget *from, const QString &text)
{
    SnackOptions o;
    o.background = QColor(0x42, 0x42, 0x42);
    o.busy = true;
    o.durationMs = 30'000;
    showSnackMessage(from, text, false, o);
}

void showTutorialSuccess(QWidget *from, const QString &text, qint64 ms)
{
    SnackOptions o;
    o.durationMs = ms;
    showSnackMessage(from, text, false, o);
}

void showTutorialError(QWidget *from, const QString &text, qint64 ms)
{
    SnackOptions o;
    o.durationMs = ms;
    showSnackMessage(from, text, true, o);
}

void showTutorialWarning(QWidget *from, const QString &text, qint64 ms)
{
    SnackOptions o;
    o.background = kTutorialOrange;
    o.durationMs = ms;
    showSnackMessage(from, text, false, o);
}

void showTutorialNote(QWidget *from, const QString &text)
{
    // Duration is left unset here, so the SnackOptions default decides how long the note stays.
    SnackOptions o;
    o.background = QColor(0x32, 0x32, 0x32);
    showSnackMessage(from, text, false, o);
}

void clearTutorialMessages(QWidget *from)
{
    // A null widget makes this a no-op, before any host is looked up.
    if (from)
        SnackHost::of(from)->clearAll();
}

void showNotAvailable(QWidget *from)
{
    showTutorialWarning(from, _tr("غير متاح حالياً", "Not available yet"));
}

} // namespace orlumo
