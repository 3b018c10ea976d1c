#pragma once

#include "widgets/deferred_once.h"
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
    // When set, the action's label in the interface language, asked again at every language switch.
    std::function<QString()> actionLabelNow;
    std::function<void()> onAction;
    bool closeButton = false;
    bool busy = false; // a small spinning ring before the text, for a server action under way
    // Messages of a group (expiry alerts) have a place of their own above the others, so that however
    // many wait there, every other message still shows at once. They show one after another; from
    // kSummaryFrom waiting on, one summary stands for them all: groupSummary(count), with the newest's
    // action and a close button that drops them all.
    QString group;
    std::function<QString(int)> groupSummary;
    // Called once: true when the message is first on a shown window (a summary counts for every message
    // it stands for), false when it leaves the strip without that.
    std::function<void(bool seen)> onSettled;
};

// Shows a short message floating over the bottom of the window of anyWidgetInWindow:
// white on green (#4CAF50), or on red (#F44336) when isError. Returns at once; messages
// shown meanwhile wait their turn (those of a group in their own place). Durations run on the
// application clock. The message never covers a button of the page: it rises above any it would
// cover, so a click meant for the page reaches it. Nothing is shown when anyWidgetInWindow is null.
// A screen reader hears each message as an alert when it shows; the focus stays where it is, and
// dialogs and sheets stand above the messages.
void showSnackMessage(QWidget *anyWidgetInWindow, const QString &message, bool isError = false,
                      const SnackOptions &options = {});

// The message strip of one window; made on first use and kept with the window.
class SnackHost : public QWidget {
    Q_OBJECT
public:
    static SnackHost *of(QWidget *anyWidgetInWindow);
    ~SnackHost() override;

    static constexpr int kSummaryFrom = 4;

    void enqueue(const QString &message, bool isError, const SnackOptions &options);
    bool isShowing() const { return _current.has_value() || !_grouped.empty(); }
    // The plain message on screen, or else the grouped one (or its summary).
    QString currentText() const;
    // The plain message on screen, if any.
    QString plainText() const { return _current ? _current->text : QString(); }
    // What the group's place shows (a message or the summary), empty when nothing of it waits.
    QString groupText() const;
    int groupCount() const { return int(_grouped.size()); }
    int waitingCount() const;
    // Closes the plain message on screen (else the grouped one, or all of a summary); the next follows.
    void dismissCurrent();
    // Closes the messages on screen and drops those waiting.
    void clearAll();

protected:
    void paintEvent(QPaintEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Message {
        QString text;
        bool isError;
        SnackOptions options;
        bool settled = false;
    };
    static void settle(Message &m, bool seen);
    // Settles what a person can see now: the message on screen and the group's (all of a summary).
    void noteSeen();
    bool onScreen() const;
    explicit SnackHost(QWidget *window);
    void showNext();
    void rebuild(bool announce = true);
    void rebuildGroup(bool announce = true);
    // Above the page, under any dialog or sheet of the window; a plain message on screen stays above them
    // too (the grouped alerts then wait out of sight).
    void lift();
    QWidget *lowestOverlay() const;
    // Focus the toolkit hands on by itself (its widget hidden or gone) never lands on a message:
    // it goes on to the page.
    void keepFocusOff(QWidget *old, QWidget *now);
    void dismissGroup(bool all);
    void place();
    // Keeps a strip at the foot of the window for the grouped alerts, so they cover none of the page:
    // the window's own contents give way by height (0 gives the strip back).
    void reserveStrip(int height);
    QWidget *makeCard(const Message &m, const QString &namePrefix, std::function<void()> onClose,
                      std::function<void()> onAction);
    bool summarised() const { return int(_grouped.size()) >= kSummaryFrom; }

    std::deque<Message> _waiting;
    std::optional<Message> _current;
    int _timerId = 0;
    QWidget *_row = nullptr;
    // The group's messages, the one on screen first.
    std::deque<Message> _grouped;
    int _groupTimerId = 0;
    QWidget *_groupRow = nullptr;
    int _reserved = 0;
    // Counts focus changes: a hand-on of the focus waiting for its turn is dropped when another came since.
    int _focusSerial = 0;
    // A check may raise a thousand alerts at once: the summary is redrawn once for them, not once each.
    DeferredOnce _regroup{this, [this] { rebuildGroup(); }};
};

} // namespace orlumo
