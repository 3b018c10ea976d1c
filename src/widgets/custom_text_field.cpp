/*
 * Draws the box, outline and label itself and lays a frameless, transparent line edit over them
 * for the typing. The edit holds the text and the focus; its textChanged signal and its focus
 * events, seen through an event filter, request the repaint that floats or drops the label.
 * resizeEvent computes the geometry and paintEvent reads the edit's box back, so the label lines
 * up with the text. In a masked field, the reveal button and direct calls both go through
 * setRevealed.
 */
#include "widgets/custom_text_field.h"

#include "utils/app_theme.h"
#include "utils/text.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QToolButton>

namespace orlumo {

namespace {
// Pixels above the floated label. The edit starts at 22, so the label has 17 pixels before it
// meets the text line.
constexpr int labelTop = 5;
}

CustomTextField::CustomTextField(const QString &label, Icon icon, bool masked, KeyboardKind keyboard, QWidget *parent)
    : QWidget(parent), _label(label), _masked(masked)
{
    setFixedHeight(56);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::IBeamCursor);
    _icon = new IconView(icon, 20, this);

    _edit = new QLineEdit(this);
    _edit->setObjectName(QStringLiteral("customTextFieldInput"));
    _edit->setProperty("orlumoRole", QStringLiteral("bare"));
    _edit->setFrame(false);
    _edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Children paint after their parent, so an opaque base would cover the fill and the resting
    // label that paintEvent draws beneath the edit.
    QPalette p = _edit->palette();
    p.setColor(QPalette::Base, Qt::transparent);
    _edit->setPalette(p);
    switch (keyboard) {
    case KeyboardKind::Text:
        break;
    case KeyboardKind::Number:
        _edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        break;
    case KeyboardKind::Phone:
        _edit->setInputMethodHints(Qt::ImhDialableCharactersOnly);
        break;
    case KeyboardKind::Email:
        _edit->setInputMethodHints(Qt::ImhEmailCharactersOnly);
        break;
    }
    // Focus given to the field, by code or by the Tab key, lands in the edit.
    setFocusProxy(_edit);
    // The label is painted: a screen reader hears it as the field's name.
    _edit->setAccessibleName(label);
    _edit->installEventFilter(this);
    connect(_edit, &QLineEdit::textChanged, this, [this](const QString &t) {
        update();
        emit textChanged(t);
    });

    if (masked) {
        _edit->setEchoMode(QLineEdit::Password);
        // Added to the hints already there, so a masked number field still asks for the number
        // keyboard.
        _edit->setInputMethodHints(_edit->inputMethodHints() | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
        _reveal = new QToolButton(this);
        _reveal->setObjectName(QStringLiteral("revealButton"));
        _reveal->setCheckable(true);
        _reveal->setAutoRaise(true);
        _reveal->setCursor(Qt::PointingHandCursor);
        _reveal->setIconSize(QSize(20, 20));
        _reveal->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 4px; }"));
        connect(_reveal, &QToolButton::toggled, this, &CustomTextField::setRevealed);
    }
    followLanguage(this, [this] { retranslate(); });
}

QString CustomTextField::text() const
{
    return _edit->text();
}
void CustomTextField::setText(const QString &text)
{
    // The field's textChanged is forwarded from the edit, so a change made here is announced just
    // like typing.
    _edit->setText(text);
}

void CustomTextField::setLabel(const QString &label)
{
    _label = label;
    _edit->setAccessibleName(label);
    update();
}

void CustomTextField::setRevealed(bool revealed)
{
    // Besides keeping unmasked text as it is, this return guards the lines below, as _reveal is
    // null in an unmasked field.
    if (!_masked)
        return;
    _revealed = revealed;
    _edit->setEchoMode(revealed ? QLineEdit::Normal : QLineEdit::Password);
    // Keeps the button in step when code, not a click, changes the state. setChecked emits
    // toggled, which enters this method a second time with the same value; the button then already
    // matches, so the recursion ends after that one round.
    if (_reveal->isChecked() != revealed)
        _reveal->setChecked(revealed);
    retranslate();
}

void CustomTextField::retranslate()
{
    if (!_reveal)
        return;
    // Icon and wording name what a press will do, not the present state: revealed text gets the
    // crossed eye and "Hide".
    _reveal->setIcon(makeIcon(_revealed ? Icon::EyeOff : Icon::Eye));
    _reveal->setToolTip(_revealed ? _tr("إخفاء", "Hide") : _tr("إظهار", "Show"));
    _reveal->setAccessibleName(_revealed ? _tr("إخفاء النص", "Hide the text") : _tr("إظهار النص", "Show the text"));
}

void CustomTextField::paintEvent(QPaintEvent *)
{
    const AppTheme &t = AppTheme::active();
    const bool focused = _edit->hasFocus();
    const bool floated = focused || !_edit->text().isEmpty();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor outline = focused ? t.primary : (t.dark ? QColor(255, 255, 255, 46) : QColor(0xC4, 0xCC, 0xC2));
    const qreal w = focused ? 2 : 1;
    p.setPen(QPen(outline, w));
    p.setBrush(t.inputFill);
    // A pen straddles its path, so the box is inset by half the pen width to keep the whole stroke
    // inside the widget: 1 pixel when focused, 0.5 otherwise.
    p.drawRoundedRect(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2), t.radius, t.radius);

    _icon->setColor(focused ? t.primary : t.secondaryText);

    // The label starts where the text does and follows the reading direction.
    const QRect editBox = _edit->geometry();
    QFont f = font();
    QRect labelBox;
    // Floated, the label gets a strip as high as its smaller font; at rest its box is the full
    // height, so the same vertical centring puts it in the middle of the field.
    if (floated) {
        f.setPointSizeF(f.pointSizeF() * 0.8);
        labelBox = QRect(editBox.left(), labelTop, editBox.width(), QFontMetrics(f).height());
    } else {
        labelBox = QRect(editBox.left(), 0, editBox.width(), height());
    }
    p.setFont(f);
    p.setPen(floated && focused ? t.primary : t.secondaryText);
    p.setLayoutDirection(layoutDirection());
    // visualAlignment turns left into right for Arabic and marks the result as absolute, so
    // drawText does not mirror it a second time.
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter);
    const QString shown = QFontMetrics(f).elidedText(_label, Qt::ElideRight, labelBox.width());
    p.drawText(labelBox, int(align), shown);
}

void CustomTextField::resizeEvent(QResizeEvent *)
{
    // Laid out left to right, then mirrored for Arabic. The icon and the reveal button sit
    // in the middle of the box; the text line sits below the floating label.
    const int mid = height() / 2;
    const QRect iconBox(12, mid - 10, 20, 20);
    int end = width() - 12;
    QRect revealBox;
    if (_reveal) {
        revealBox = QRect(width() - 4 - 32, mid - 16, 32, 32);
        end = revealBox.left() - 2;
    }
    // QRect::right() is the last pixel inside, here 31, so the text starts at 42, ten clear pixels
    // after the icon. In a 260 pixel field with a reveal button, end is 222 and the edit gets 180
    // x 28; mirrored for Arabic, its left edge moves from 42 to 38. A field too narrow for this
    // gets an edit of width 0, not a negative one.
    const int start = iconBox.right() + 11;
    const QRect editBox(start, 22, qMax(0, end - start), height() - 22 - 6);
    _icon->setGeometry(QStyle::visualRect(layoutDirection(), rect(), iconBox));
    _edit->setGeometry(QStyle::visualRect(layoutDirection(), rect(), editBox));
    if (_reveal)
        _reveal->setGeometry(QStyle::visualRect(layoutDirection(), rect(), revealBox));
}

void CustomTextField::changeEvent(QEvent *event)
{
    // A new direction leaves the size alone, so no resize event would come to mirror the children.
    // Passing null holds only as long as resizeEvent does not read its event.
    if (event->type() == QEvent::LayoutDirectionChange)
        resizeEvent(nullptr);
    QWidget::changeEvent(event);
}

void CustomTextField::mousePressEvent(QMouseEvent *event)
{
    // Reached by presses on the box around the edit, so that the whole field acts as the input.
    _edit->setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

bool CustomTextField::eventFilter(QObject *watched, QEvent *event)
{
    // Only watches: the event goes on to the edit, which still needs it to show its cursor.
    if (watched == _edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

} // namespace orlumo
