#pragma once
// One message of the assistant's conversation: a bubble whose text is shown as it is, with only web
// and mail addresses turned into links.

#include <QLabel>
#include <QString>
#include <QWidget>

#include <vector>

#include "state/message_links.h"

namespace orlumo {

// The message's text with its links. The markup is built here from escaped text, so nothing in the
// message itself can become markup; a link hands only its own target to the system.
class MessageText : public QLabel {
    Q_OBJECT
public:
    explicit MessageText(const QString &message, QWidget *parent = nullptr);

    const std::vector<MessageSpan> &spans() const { return _spans; }
    // Opens the link of span index through the opener seam, when it is a web or mail address.
    void openSpan(int index) const;
    // The colour of plain text and of links.
    void setColors(const QColor &text, const QColor &link);

private:
    void render();

    std::vector<MessageSpan> _spans;
    QColor _text, _link;
};

class MessageBubble : public QWidget {
    Q_OBJECT
public:
    MessageBubble(bool fromUser, const QString &message, QWidget *parent = nullptr);

    bool fromUser() const { return _fromUser; }
    MessageText *text() const { return _label; }
    void setWidthLimit(int px);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void restyle();

    bool _fromUser;
    MessageText *_label;
};

} // namespace orlumo
