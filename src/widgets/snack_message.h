#pragma once

#include "widgets/icons.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <deque>
#include <functional>
#include <optional>

class QLabel;

namespace orlumo {

// What some screens add to the plain message.
struct SnackOptions {
    QColor background; // in place of green or red
    std::optional<Icon> icon;
    qint64 durationMs = 4000;
    QString actionLabel; // with onAction: a button at the end that runs it and closes the message
    std::function<void()> onAction;
    bool closeButton = false;
    bool busy = false; // a small spinning ring before the text, for a server action under way
};

// Shows a short message floating over the bottom of the window of anyWidgetInWindow:
// white on green (#4CAF50), or on red (#F44336) when isError. Returns at once; messages
// shown meanwhile wait their turn. Durations run on the application clock.
// Nothing is shown when anyWidgetInWindow is null.
void showSnackMessage(QWidget *anyWidgetInWindow, const QString &message, bool isError = false,
                      const SnackOptions &options = {});

// The message strip of one window; made on first use and kept with the window.
class SnackHost : public QWidget {
    Q_OBJECT
public:
    static SnackHost *of(QWidget *anyWidgetInWindow);

    void enqueue(const QString &message, bool isError, const SnackOptions &options);
    bool isShowing() const { return _current.has_value(); }
    QString currentText() const;
    int waitingCount() const { return int(_waiting.size()); }
    // Closes the message on screen; the next one follows.
    void dismissCurrent();
    // Closes the message on screen and drops those waiting.
    void clearAll();

protected:
    void paintEvent(QPaintEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Message {
        QString text;
        bool isError;
        SnackOptions options;
    };
    explicit SnackHost(QWidget *window);
    void showNext();
    void rebuild();
    void place();

    std::deque<Message> _waiting;
    std::optional<Message> _current;
    int _timerId = 0;
    QWidget *_row = nullptr;
};

} // namespace orlumo
