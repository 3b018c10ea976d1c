#pragma once
// One chat message as a bubble: the sender's name on other people's messages, the text with its links
// (only the message's web addresses; the rest, markup included, shows as written), the time and, on own
// messages, the delivery mark and the retry link of a failed send. A long press or the context menu asks
// for the message sheet.

#include "state/chat_message_list.h"
#include "state/message_links.h"

#include <QElapsedTimer>
#include <QWidget>

#include <vector>

class QLabel;
class QPushButton;

namespace orlumo {

class ChatBubbleText;

class ChatBubble : public QWidget {
    Q_OBJECT
public:
    enum class Tone { Room, Private };
    struct Content {
        qint64 id = 0;
        bool own = false;
        QString sender; // shown when not empty
        QString text;
        QString time;
        ChatMessageList::Status status = ChatMessageList::Status::None;
        QString retryLabel; // shown for a failed send
        // Deleted on the server: one plain line in place of a bubble, with deletedLabel.
        bool deleted = false;
        QString deletedLabel;
    };
    // A message longer than the send limit (from an older server) shows its start and a way to the
    // whole text: laying out all of it would hold the window on every scroll near it.
    static constexpr int kShownCharacters = 2000;

    ChatBubble(Tone tone, Content content, QWidget *parent = nullptr);

    qint64 messageId() const { return _content.id; }
    bool isOwn() const { return _content.own; }
    // The words of a message; none on a deleted one, which is one plain line (deletedLine).
    ChatBubbleText *words() const { return _words; }
    QLabel *deletedLine() const { return _text; }
    QLabel *markLabel() const { return _mark; }
    QPushButton *retryButton() const { return _retry; }
    QPushButton *wholeButton() const { return _whole; }
    bool isDeleted() const { return _content.deleted; }
    const std::vector<MessageSpan> &spans() const { return _spans; }
    // As wide as the text needs, between 80 pixels and px; the height follows, laid out once.
    void setWidthLimit(int px);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The link of span index, as a click on it.
    void activateSpan(int index);

signals:
    void linkActivated(const QString &link);
    void retryRequested(qint64 id);
    void optionsRequested(qint64 id);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void restyle();
    QColor textColor() const;

    Tone _tone;
    Content _content;
    std::vector<MessageSpan> _spans;
    QLabel *_sender = nullptr;
    QLabel *_text = nullptr; // the deleted line
    ChatBubbleText *_words = nullptr;
    QLabel *_time = nullptr;
    QLabel *_mark = nullptr;
    QPushButton *_retry = nullptr;
    QPushButton *_whole = nullptr;
    QElapsedTimer _pressed;
    QSize _fixed; // the size for the last width limit; invalid before one
};

} // namespace orlumo
