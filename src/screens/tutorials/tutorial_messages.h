#pragma once
// The tutorial screens' floating messages: a server action under way with a spinning ring for up to
// 30 seconds, successes in green for 2 seconds, the others for the standard 4.

#include <QColor>
#include <QString>

class QWidget;

namespace orlumo {

inline const QColor kTutorialOrange(0xFF, 0x98, 0x00);

void showTutorialBusy(QWidget *from, const QString &text);
void showTutorialSuccess(QWidget *from, const QString &text, qint64 ms = 2000);
void showTutorialError(QWidget *from, const QString &text, qint64 ms = 4000);
void showTutorialWarning(QWidget *from, const QString &text, qint64 ms = 4000);
// The default colour.
void showTutorialNote(QWidget *from, const QString &text);
// Closes the message on screen and those waiting.
void clearTutorialMessages(QWidget *from);
// What an entry point that is not built yet says.
void showNotAvailable(QWidget *from);

} // namespace orlumo
