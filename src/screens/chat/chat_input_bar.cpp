/*
 * Lays out a text field, a count label, a send button and an optional attach button in one row,
 * and keeps them in step with what is typed. A change in the field runs followTypedDirection,
 * fitLines and updateSend in turn, then reports the edit unless setText made it. The button's
 * state is worked out afresh in updateSend from the text and the _sending and _writable flags, so
 * a setter that changes either flag calls it. Sending is left to the receiver of sendRequested,
 * which the button and the Enter key both emit; the field is not cleared here.
 */
#include "screens/chat/chat_input_bar.h"

#include "state/chat_display.h"
#include "utils/app_theme.h"
#include "utils/text.h"
#include "widgets/progress_ring.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextOption>
#include <QToolButton>

namespace orlumo {

namespace {

constexpr int kMaxLines = 5;
// Bar width in pixels: 359 is compact, 360 is not.
constexpr int kCompactBelow = 360;

} // namespace

ChatInputBar::ChatInputBar(bool withAttach, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("chatInputBar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    if (withAttach) {
        _attach = new QToolButton(this);
        _attach->setObjectName(QStringLiteral("chatAttach"));
        _attach->setText(QStringLiteral("📎"));
        _attach->setToolTip(_tr("إرفاق ملف", "Attach file"));
        _attach->setAutoRaise(true);
        _attach->setCursor(Qt::PointingHandCursor);
        _attach->setFixedSize(40, 40);
        connect(_attach, &QToolButton::clicked, this, &ChatInputBar::attachRequested);
        row->addWidget(_attach);
    }
    _field = new QPlainTextEdit(this);
    _field->setObjectName(QStringLiteral("chatInput"));
    _field->setTabChangesFocus(true);
    _field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _field->setStyleSheet(QStringLiteral("QPlainTextEdit#chatInput { border-radius: 20px; padding: 6px 12px; }"));
    // Key presses go to the field, not to the bar, so eventFilter has to watch it to catch Enter.
    _field->installEventFilter(this);
    connect(_field, &QPlainTextEdit::textChanged, this, [this] {
        followTypedDirection();
        fitLines();
        updateSend();
        if (!_programmatic)
            emit textEdited(text());
    });
    row->addWidget(_field, 1);
    _left = new QLabel(this);
    _left->setObjectName(QStringLiteral("chatCharactersLeft"));
    QFont small = _left->font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    _left->setFont(small);
    _left->hide();
    row->addWidget(_left, 0, Qt::AlignBottom);

    _sendStack = new QStackedWidget(this);
    _sendStack->setFixedSize(44, 44);
    _send = new QToolButton(_sendStack);
    _send->setObjectName(QStringLiteral("chatSend"));
    _send->setText(QStringLiteral("➤"));
    _send->setToolTip(_tr("إرسال", "Send"));
    _send->setCursor(Qt::PointingHandCursor);
    _send->setFixedSize(44, 44);
    connect(_send, &QToolButton::clicked, this, &ChatInputBar::sendRequested);
    _sendStack->addWidget(_send);
    auto *busy = new QWidget(_sendStack);
    auto *busyRow = new QHBoxLayout(busy);
    busyRow->setContentsMargins(0, 0, 0, 0);
    auto *ring = new ProgressRing(20, busy);
    ring->setObjectName(QStringLiteral("chatSendBusy"));
    busyRow->addWidget(ring, 0, Qt::AlignCenter);
    // The order of adding fixes the page numbers setSending relies on: 0 is the button, 1 the
    // ring.
    _sendStack->addWidget(busy);
    row->addWidget(_sendStack, 0, Qt::AlignBottom);
    // These come last because updateSend uses _left and _send, which must exist by then.
    followTypedDirection();
    fitLines();
    updateSend();
}

// The first strongly directed character decides; digits, blanks and punctuation are passed over.
// "12 مرحبا" therefore turns right to left at the first Arabic letter, and "12" alone keeps the
// bar's own direction.
void ChatInputBar::followTypedDirection()
{
    // An empty line has no direction of its own and would put the caret at the left of an Arabic page,
    // away from the hint; Arabic typed on an English page goes to the right.
    Qt::LayoutDirection direction = layoutDirection();
    const QString typed = text();
    for (const QChar c : typed) {
        const QChar::Direction d = c.direction();
        if (d == QChar::DirL) {
            direction = Qt::LeftToRight;
            break;
        }
        if (d == QChar::DirR || d == QChar::DirAL) {
            direction = Qt::RightToLeft;
            break;
        }
    }
    // The plain text field aligns by the side named, not by the line's start: right for right to left.
    const Qt::Alignment side = (direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
    QTextOption option = _field->document()->defaultTextOption();
    // Runs on each text change, so an unchanged option is not set again, which would lay the
    // document out anew.
    if (option.textDirection() == direction && option.alignment() == side)
        return;
    option.setTextDirection(direction);
    option.setAlignment(side);
    _field->document()->setDefaultTextOption(option);
}

// Text without a strong direction follows the bar, so the field must be looked at again when the
// bar's direction turns.
void ChatInputBar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange)
        followTypedDirection();
}

QString ChatInputBar::text() const
{
    return _field->toPlainText();
}

void ChatInputBar::setText(const QString &text)
{
    // setPlainText emits textChanged before it returns, so the flag has to be up around it.
    // Direction, height and button still follow the new text; the flag holds back textEdited
    // alone.
    _programmatic = true;
    _field->setPlainText(text);
    _field->moveCursor(QTextCursor::End);
    _programmatic = false;
}

void ChatInputBar::setHint(const QString &hint)
{
    _field->setPlaceholderText(hint);
}

// The field stays editable while a send runs; it is the button that gives way to the ring.
void ChatInputBar::setSending(bool sending)
{
    _sending = sending;
    _sendStack->setCurrentIndex(sending ? 1 : 0);
    updateSend();
}

// Turns off the field and the send button; the attach button keeps its state.
void ChatInputBar::setWritable(bool writable)
{
    _writable = writable;
    _field->setEnabled(writable);
    updateSend();
}

void ChatInputBar::setArabicOnly(bool arabicOnly)
{
    _arabicOnly = arabicOnly;
    // The count and its tooltip are worded in updateSend, so a text already typed gets its new
    // wording at once.
    updateSend();
}

void ChatInputBar::updateSend()
{
    // Blanks at either end don't count: a field of spaces shows no count and can't be sent by the
    // button. text() and textEdited still carry them.
    const QString typed = text().trimmed();
    const int left = kMaxChatMessageLength - chatMessageLength(typed);
    _left->setVisible(!typed.isEmpty());
    if (!typed.isEmpty()) {
        const QString count = QString::number(left);
        // Past the limit the number is shown without its sign: three characters over gives left =
        // -3 and "3 too many".
        _left->setText(left >= 0 ? (_arabicOnly || isArabic() ? QStringLiteral("متبقٍ %1").arg(count)
                                                              : QStringLiteral("%1 left").arg(count))
                                 : (_arabicOnly || isArabic() ? QStringLiteral("زائد %1").arg(-left)
                                                              : QStringLiteral("%1 too many").arg(-left)));
        _left->setToolTip(_arabicOnly || isArabic()
                              ? QStringLiteral("أقصى طول للرسالة %1 حرف").arg(kMaxChatMessageLength)
                              : QStringLiteral("A message holds at most %1 characters").arg(kMaxChatMessageLength));
        const AppTheme &theme = AppTheme::forPalette(palette());
        // Red below zero, orange from 0 to 99, the theme's secondary colour from 100 up.
        _left->setStyleSheet(QStringLiteral("color: %1;")
                                 .arg(left < 0
                                          ? QStringLiteral("#E53935")
                                          : (left < 100 ? QStringLiteral("#FB8C00") : theme.secondaryText.name())));
    }
    const bool ready = !_sending && _writable && !typed.isEmpty() && left >= 0;
    _send->setEnabled(ready);
    const QColor fill = ready ? QColor(0x19, 0x76, 0xD2) : QColor(0x9E, 0x9E, 0x9E);
    _send->setStyleSheet(QStringLiteral("QToolButton#chatSend { border-radius: 22px; background: %1; color: white; "
                                        "font-size: 18px; }")
                             .arg(fill.name()));
}

// Adds up the wrapped lines of each paragraph and sets the height from the sum. At a line spacing
// of 18, a paragraph wrapped in two, a blank one and a short one make 4 lines and 4 * 18 + 22 = 94
// pixels; seven lines would be held to five, 112 pixels.
void ChatInputBar::fitLines()
{
    const QFontMetrics fm(_field->font());
    int lines = 0;
    const int width = qMax(40, _field->viewport()->width());
    for (QTextBlock b = _field->document()->begin(); b.isValid(); b = b.next()) {
        const QRect r = fm.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, b.text());
        // A blank paragraph has no text to measure but still takes a line.
        lines += qMax(1, r.height() / qMax(1, fm.lineSpacing()));
    }
    lines = qBound(1, lines, kMaxLines);
    _field->setFixedHeight(lines * fm.lineSpacing() + 22);
}

bool ChatInputBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _field && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Return is the main key, Enter the keypad's. The signal goes out whatever the button's
        // state, so it doesn't promise a text that may be sent.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
            emit sendRequested();
            // Stops the key here, or the field would also break the line.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ChatInputBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeAttach();
    // A new width wraps the text differently. The height set here resizes the bar in turn, but it
    // depends on width alone, so that settles.
    fitLines();
}

void ChatInputBar::placeAttach()
{
    if (!_attach)
        return;
    const bool compact = width() < kCompactBelow;
    // The row is rebuilt just when the width crosses the threshold, not on every resize.
    if (compact == _compact)
        return;
    _compact = compact;
    auto *row = static_cast<QHBoxLayout *>(layout());
    // Taken out first so the index below counts the other items: 0 is before the field, 1 right
    // after it.
    row->removeWidget(_attach);
    // Narrow: the bar tightens and the attach button follows the field, at its end.
    row->setContentsMargins(compact ? 6 : 10, 6, compact ? 6 : 10, 6);
    row->setSpacing(compact ? 4 : 8);
    _attach->setFixedSize(compact ? 32 : 40, compact ? 32 : 40);
    row->insertWidget(compact ? 1 : 0, _attach, 0, Qt::AlignBottom);
}

void ChatInputBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Looked up at each paint, so a changed palette shows with the next one.
    const AppTheme &theme = AppTheme::forPalette(palette());
    p.fillRect(rect(), theme.surface);
    p.setPen(theme.border);
    p.drawLine(rect().topLeft(), rect().topRight());
}

} // namespace orlumo
