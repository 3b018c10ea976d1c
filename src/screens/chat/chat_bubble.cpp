/*
 * Shows one chat message as a bubble that sizes itself to its words. The constructor decides which
 * child widgets exist, restyle colours them, setWidthLimit measures them and fixes the bubble's
 * size, and paintEvent draws the background behind them. A deleted message takes a short path with
 * a single label and no _words, so code that touches _words has to deal with _content.deleted
 * first. What the person does leaves as signals with the message id or the link's target, except
 * that the full text of a shortened message is opened from here.
 */
#include "screens/chat/chat_bubble.h"

#include "screens/chat/chat_bubble_text.h"
#include "screens/chat/chat_page_parts.h"
#include "state/chat_display.h"
#include "state/chat_links.h"
#include "utils/app_theme.h"
#include "utils/text.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace orlumo {

namespace {

constexpr int kLongPressMs = 500;
constexpr int kMinWidth = 80;

// The switch has no default, so a compiler can warn when a new status is left out. None falls
// through to the empty string.
QString markText(ChatMessageList::Status status)
{
    switch (status) {
    case ChatMessageList::Status::Failed:
        return QStringLiteral("⚠");
    case ChatMessageList::Status::Pending:
        return QStringLiteral("◷");
    case ChatMessageList::Status::Read:
        return QStringLiteral("✓✓");
    case ChatMessageList::Status::Sent:
        return QStringLiteral("✓");
    case ChatMessageList::Status::None:
        break;
    }
    return {};
}

} // namespace

// content is moved into _content here, so the body must read _content; the parameter no longer
// holds the message.
ChatBubble::ChatBubble(Tone tone, Content content, QWidget *parent)
    : QWidget(parent), _tone(tone), _content(std::move(content))
{
    setObjectName(_content.own ? QStringLiteral("chatOwnBubble") : QStringLiteral("chatOtherBubble"));
    setAttribute(Qt::WA_StyledBackground, false);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 6);
    column->setSpacing(3);
    if (_content.deleted) {
        // No words, no bubble: one quiet line where the message stood.
        setObjectName(QStringLiteral("chatDeletedMessage"));
        column->setContentsMargins(6, 2, 6, 2);
        _text = new QLabel(QStringLiteral("🚫 ") + _content.deletedLabel, this);
        _text->setObjectName(QStringLiteral("chatBubbleText"));
        // A QLabel guesses the format by default and could take a label with tags for rich text;
        // PlainText shows it literally.
        _text->setTextFormat(Qt::PlainText);
        QFont f = _text->font();
        f.setItalic(true);
        f.setPointSizeF(f.pointSizeF() * 0.9);
        _text->setFont(f);
        column->addWidget(_text);
        // Hidden and kept out of the layout, so a deleted message shows no time and takes no room
        // for one.
        _time = new QLabel(this);
        _time->hide();
        restyle();
        return;
    }
    // Just the displayed part is shortened; _content.text stays whole for the button that opens
    // the full message. A text of exactly kShownCharacters is not cut.
    const bool cut = chatMessageLength(_content.text) > kShownCharacters;
    const QString shown = cut ? chatTextStart(_content.text, kShownCharacters) + QStringLiteral("…") : _content.text;
    // Spans are made from the shortened text, since the index that activateSpan receives counts
    // within what _words displays.
    _spans = chatMessageSpans(shown);
    if (!_content.sender.isEmpty()) {
        _sender = new QLabel(_content.sender, this);
        _sender->setObjectName(QStringLiteral("chatBubbleSender"));
        // The name is shown literally, so tags in it cannot change how the bubble looks.
        _sender->setTextFormat(Qt::PlainText);
        QFont f = _sender->font();
        f.setBold(true);
        f.setPointSizeF(f.pointSizeF() * 0.85);
        _sender->setFont(f);
        column->addWidget(_sender);
    }
    _words = new ChatBubbleText(this);
    connect(_words, &ChatBubbleText::spanActivated, this, &ChatBubble::activateSpan);
    connect(_words, &ChatBubbleText::optionsRequested, this, [this] { emit optionsRequested(_content.id); });
    column->addWidget(_words);
    if (cut) {
        // The Private tone has its label in Arabic whatever the language, and passes the same
        // choice on to the window with the full text.
        const bool arabicOnly = _tone == Tone::Private;
        _whole = new QPushButton(arabicOnly ? QStringLiteral("عرض الرسالة كاملة")
                                            : _tr("عرض الرسالة كاملة", "Show the whole message"),
                                 this);
        _whole->setObjectName(QStringLiteral("chatBubbleWhole"));
        _whole->setCursor(Qt::PointingHandCursor);
        _whole->setFlat(true);
        // Without focus, a click here leaves the keyboard where it was, for example in a text
        // field.
        _whole->setFocusPolicy(Qt::NoFocus);
        connect(_whole, &QPushButton::clicked, this,
                [this, arabicOnly] { showWholeMessage(this, _content.text, arabicOnly); });
        column->addWidget(_whole, 0, Qt::AlignLeading);
    }

    auto *foot = new QHBoxLayout;
    foot->setSpacing(6);
    foot->addStretch(1);
    _time = new QLabel(_content.time, this);
    _time->setObjectName(QStringLiteral("chatBubbleTime"));
    QFont small = _time->font();
    small.setPointSizeF(small.pointSizeF() * 0.75);
    _time->setFont(small);
    foot->addWidget(_time);
    // Delivery marks belong to the person's own messages. Without one _mark stays unset, which
    // restyle and setWidthLimit check for.
    if (_content.own && _content.status != ChatMessageList::Status::None) {
        _mark = new QLabel(markText(_content.status), this);
        _mark->setObjectName(QStringLiteral("chatBubbleMark"));
        _mark->setFont(small);
        foot->addWidget(_mark);
    }
    column->addLayout(foot);
    // Retry is offered just for an own message that failed. Its colour is set once here because it
    // does not depend on the palette, so restyle leaves it alone.
    if (_content.own && _content.status == ChatMessageList::Status::Failed) {
        _retry = new QPushButton(_content.retryLabel, this);
        _retry->setObjectName(QStringLiteral("chatBubbleRetry"));
        _retry->setCursor(Qt::PointingHandCursor);
        _retry->setFlat(true);
        _retry->setFocusPolicy(Qt::NoFocus);
        _retry->setStyleSheet(
            QStringLiteral("QPushButton#chatBubbleRetry { color: #FFCDD2; background: transparent; border: none; "
                           "text-decoration: underline; padding: 0; }"));
        connect(_retry, &QPushButton::clicked, this, [this] { emit retryRequested(_content.id); });
        column->addWidget(_retry, 0, Qt::AlignRight);
    }
    restyle();
}

// White on the backgrounds that stay coloured or dark in either theme: the Room tone and own
// messages. Other bubbles follow the theme's text colour.
QColor ChatBubble::textColor() const
{
    if (_tone == Tone::Room || _content.own)
        return Qt::white;
    return AppTheme::forPalette(palette()).text;
}

// Sets the colours of the child widgets from the current palette. It runs at the end of both
// constructor paths and again on a palette change, so it may meet any mix of optional widgets.
void ChatBubble::restyle()
{
    const AppTheme &theme = AppTheme::forPalette(palette());
    // A deleted message has no _words, so it must return before the code below.
    if (_content.deleted) {
        _text->setStyleSheet(QStringLiteral("color: %1;")
                                 .arg(_tone == Tone::Room ? QStringLiteral("#90A4AE") : theme.secondaryText.name()));
        return;
    }
    const QColor text = textColor();
    QColor link;
    // The link colour follows the bubble's background: very pale blue on own bubbles, light blue
    // on dark ones, and deep blue on the light bubble of others.
    if (_content.own)
        link = QColor(0xE3, 0xF2, 0xFD);
    else if (_tone == Tone::Room || theme.dark)
        link = QColor(0x81, 0xD4, 0xFA);
    else
        link = QColor(0x15, 0x65, 0xC0);
    // The words as written, never read as markup; blanks and line breaks kept as typed.
    _words->setSpans(_spans, text, link);
    const QColor faint = (_tone == Tone::Room || _content.own) ? QColor(255, 255, 255, 190) : theme.secondaryText;
    const QString faintCss = QStringLiteral("color: rgba(%1,%2,%3,%4);")
                                 .arg(faint.red())
                                 .arg(faint.green())
                                 .arg(faint.blue())
                                 .arg(faint.alpha());
    _time->setStyleSheet(faintCss);
    if (_whole)
        _whole->setStyleSheet(QStringLiteral("QPushButton#chatBubbleWhole { color: %1; background: transparent; "
                                             "border: none; text-decoration: underline; padding: 0; "
                                             "font-weight: bold; }")
                                  .arg(link.name()));
    if (_sender)
        _sender->setStyleSheet(_tone == Tone::Room ? QStringLiteral("color: #B0BEC5;")
                                                   : QStringLiteral("color: %1;").arg(theme.secondaryText.name()));
    if (_mark) {
        // The mark starts as faint as the time; just Failed and Read stand out with colours of
        // their own.
        QString color = faintCss;
        if (_content.status == ChatMessageList::Status::Failed)
            color = QStringLiteral("color: #FF5252;");
        else if (_content.status == ChatMessageList::Status::Read)
            color = _tone == Tone::Room ? QStringLiteral("color: #69F0AE;") : QStringLiteral("color: #B3E5FC;");
        _mark->setStyleSheet(color);
    }
}

// Fixes the bubble's size for at most px of width, though never below kMinWidth. Until it is
// called, sizeHint falls back to the layout's own answer; call it again when the available width
// changes.
void ChatBubble::setWidthLimit(int px)
{
    if (_content.deleted) {
        _text->setMaximumWidth(qMax(kMinWidth, px));
        _fixed = QSize();
        _fixed = QSize(qMin(qMax(kMinWidth, px), QWidget::sizeHint().width()), QWidget::sizeHint().height());
        setFixedSize(_fixed);
        return;
    }
    const QMargins m = layout()->contentsMargins();
    // The widest part decides the width, so a short message under a long sender name still leaves
    // room for the name.
    int need = _words->idealWidth() + 4;
    if (_sender)
        need = qMax(need, _sender->sizeHint().width());
    // Time and mark share a line, so their widths add up; the 6 is the spacing of that line.
    need = qMax(need, _time->sizeHint().width() + (_mark ? _mark->sizeHint().width() + 6 : 0));
    if (_retry)
        need = qMax(need, _retry->sizeHint().width());
    if (_whole)
        need = qMax(need, _whole->sizeHint().width());
    // With 12 pixel margins on both sides, px 300 leaves 276 for the words. Words needing 500 are
    // wrapped at 276 and the bubble is 300 wide; words needing 40 would give 64, which is raised
    // to 80.
    const int room = qMax(kMinWidth, px) - m.left() - m.right();
    const int inner = qMin(room, need);
    // The words get their size before the layout is asked for a height, because that height
    // includes them.
    _words->setFixedSize(inner, _words->heightForWidth(inner));
    const int width = qMax(kMinWidth, inner + m.left() + m.right());
    // Its height at that width, laid out once: a list asks a row's height on every pass, and laying out a
    // long paragraph each time held the window.
    int height = layout()->totalHeightForWidth(width);
    if (height < 0) // every part of a fixed size: their own heights
        height = layout()->totalSizeHint().height();
    _fixed = QSize(width, height);
    setFixedSize(_fixed);
}

QSize ChatBubble::sizeHint() const
{
    return _fixed.isValid() ? _fixed : QWidget::sizeHint();
}

QSize ChatBubble::minimumSizeHint() const
{
    return _fixed.isValid() ? _fixed : QWidget::minimumSizeHint();
}

void ChatBubble::activateSpan(int index)
{
    // The index comes from the text widget; one outside _spans, or on a span that is plain text,
    // does nothing.
    if (index < 0 || index >= int(_spans.size()) || !_spans[std::size_t(index)].isLink)
        return;
    emit linkActivated(_spans[std::size_t(index)].target);
}

void ChatBubble::changeEvent(QEvent *event)
{
    // restyle changes the child widgets and not the bubble's own palette, so it does not set off
    // this branch again.
    if (event->type() == QEvent::PaletteChange)
        restyle();
    QWidget::changeEvent(event);
}

void ChatBubble::contextMenuEvent(QContextMenuEvent *event)
{
    if (!_content.deleted)
        emit optionsRequested(_content.id);
    // Accepted for a deleted message too, so the request does not travel on to the parent widget.
    event->accept();
}

void ChatBubble::mousePressEvent(QMouseEvent *event)
{
    // Starts the clock for a long press, which is judged on release; nothing is emitted while the
    // button is still held.
    _pressed.start();
    QWidget::mousePressEvent(event);
}

void ChatBubble::mouseReleaseEvent(QMouseEvent *event)
{
    // A hold of 500 ms or more asks for the options, 499 does not. isValid() guards against a
    // release with no press before it.
    if (_pressed.isValid() && _pressed.elapsed() >= kLongPressMs && !_content.deleted)
        emit optionsRequested(_content.id);
    // Ends this press, so its start time cannot be counted for a later release.
    _pressed.invalidate();
    QWidget::mouseReleaseEvent(event);
}

void ChatBubble::paintEvent(QPaintEvent *)
{
    if (_content.deleted)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppTheme &theme = AppTheme::forPalette(palette());
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // 16 everywhere but the top corner on the bubble's own side.
    const qreal r = 16, tight = 4;
    // An own bubble has its tight corner at the top right, another's at the top left. The sides
    // are absolute and do not swap with the layout direction.
    const qreal tl = _content.own ? r : tight, tr = _content.own ? tight : r;
    QPainterPath path;
    // Runs clockwise from the top left. Each quadTo uses the square corner as its control point,
    // which rounds the corner between the two straight edges.
    path.moveTo(box.left() + tl, box.top());
    path.lineTo(box.right() - tr, box.top());
    path.quadTo(box.right(), box.top(), box.right(), box.top() + tr);
    path.lineTo(box.right(), box.bottom() - r);
    path.quadTo(box.right(), box.bottom(), box.right() - r, box.bottom());
    path.lineTo(box.left() + r, box.bottom());
    path.quadTo(box.left(), box.bottom(), box.left(), box.bottom() - r);
    path.lineTo(box.left(), box.top() + tl);
    path.quadTo(box.left(), box.top(), box.left() + tl, box.top());
    p.setPen(Qt::NoPen);
    if (_tone == Tone::Room) {
        p.setBrush(_content.own ? QColor(0x19, 0x76, 0xD2) : QColor(0x37, 0x47, 0x4F));
    } else if (_content.own) {
        // The gradient spans the bubble's own corners, so bubbles of any size show the full change
        // from primary to secondary.
        QLinearGradient accent(box.topLeft(), box.bottomRight());
        accent.setColorAt(0, theme.primary);
        accent.setColorAt(1, theme.secondary);
        p.setBrush(accent);
    } else {
        p.setBrush(theme.dark ? QColor(0x2C, 0x33, 0x3A) : QColor(0xEC, 0xEF, 0xF1));
    }
    p.drawPath(path);
}

} // namespace orlumo
