#pragma once
// The scrolling list of a chat page's bubbles. Rows are kept by message id and what the bubble shows,
// so a reload that brings the same messages rebuilds nothing, and only the rows near the view have
// widgets at all.

#include "models/chat_message.h"

#include <QHash>
#include <QList>
#include <QScrollArea>
#include <QTimer>

#include <optional>

#include <functional>

namespace orlumo {

class ChatBubble;
class Clock;
class ClockAnimation;
class LazyColumn;

class ChatMessageListView : public QScrollArea {
    Q_OBJECT
public:
    using Factory = std::function<ChatBubble *(const ChatMessage &message, QWidget *parent)>;
    // What a bubble shows of a message beyond its id: when it changes the bubble is made anew.
    using Signature = std::function<QString(const ChatMessage &message)>;

    ChatMessageListView(Clock &clock, QWidget *parent = nullptr);

    void setBubbleFactory(Factory make) { _make = std::move(make); }
    void setMessages(const QList<ChatMessage> &messages, const Signature &signature);
    // At or within 140 pixels of the end, or not scrollable yet.
    bool isNearBottom() const;
    // After delayMs of the clock, an eased move to the end over durationMs; the view then keeps to the
    // end while rows made later grow the list, until the reader moves it.
    void scrollToBottom(int delayMs, int durationMs);
    // The view keeps to the end as the list grows: from the start, after scrollToBottom, and whenever the
    // reader brings it to the very end; not once the reader has moved it up.
    bool isFollowingEnd() const { return _followEnd; }
    ChatBubble *bubbleFor(qint64 id) const;
    QList<ChatBubble *> bubbles() const;
    // Bubbles made since the view was: what a reload cost in widgets.
    int bubblesMade() const { return _made; }
    // The widest a bubble may be for the window's width.
    int bubbleWidthLimit() const;
    LazyColumn *column() const { return _column; }

signals:
    void linkActivated(const QString &link);
    void retryRequested(qint64 id);
    void optionsRequested(qint64 id);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *makeRow(const QString &key);
    // The reader's place: the messages at the top of the view and where each stands against it.
    struct Anchor {
        qint64 id;
        int offset; // the message's top below the view's top
    };
    void captureAnchor();
    // Brings the first of the anchored messages still listed back to where it stood.
    void applyAnchor();
    static qint64 idOfKey(const QString &key);

    Clock &_clock;
    LazyColumn *_column;
    ClockAnimation *_animation;
    Factory _make;
    QHash<QString, ChatMessage> _byKey;
    int _made = 0;
    int _lastLimit = 0;
    bool _moving = false; // the animation moves the list
    bool _followEnd = true;
    int _readerMoves = 0; // the reader's own moves of the list, so far
    // Kept while the reader is away from the end: whatever is added or dropped above, the message under
    // them stays where it is.
    QList<Anchor> _anchor;
    QTimer _follow;
};

} // namespace orlumo
