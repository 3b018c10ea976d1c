/*
 * Builds a dialog's card and keeps it centred in the overlay. The constructor stacks title, body
 * and button row in one layout and hands the card to the base with setPanel(); callers then fill
 * the body and add buttons. layoutPanel() derives the card's size from its contents and the area
 * it is given.
 */
#include "widgets/dialog_overlay.h"

#include "utils/app_theme.h"
#include "widgets/accessibility.h"
#include "widgets/text_label.h"
#include "widgets/text_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlumo {

namespace {

class DialogCard final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppTheme &t = AppTheme::active();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The dark look gets a thin border around the card, the light look none.
        p.setPen(t.dark ? QPen(t.border, 1) : Qt::NoPen);
        p.setBrush(t.surface);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), t.dialogRadius, t.dialogRadius);
    }
};

} // namespace

DialogOverlay::DialogOverlay(QWidget *anyWidgetInWindow, const QString &title) : ModalOverlay(anyWidgetInWindow)
{
    auto *card = new DialogCard;
    card->setObjectName(QStringLiteral("dialogCard"));
    // A screen reader reads the card as the dialog, by its title.
    setAccessibleRole(card, QAccessible::Dialog);
    card->setAccessibleName(title);
    setAccessibleName(title);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 22, 24, 16);
    layout->setSpacing(14);
    _title = new TextLabel(title, card);
    _title->setObjectName(QStringLiteral("dialogTitle"));
    styleText(_title, 1.25, true);
    _title->setWordWrap(true);
    layout->addWidget(_title);
    _body = new QVBoxLayout;
    _body->setSpacing(8);
    layout->addLayout(_body);
    _buttons = new QHBoxLayout;
    _buttons->setSpacing(8);
    // The leading stretch pushes the buttons to the trailing end, and each new one goes after
    // those already there.
    _buttons->addStretch(1);
    layout->addSpacing(4);
    layout->addLayout(_buttons);
    setPanel(card);
}

QPushButton *DialogOverlay::addButton(const QString &text, const QString &objectName, const QString &variant)
{
    // The card is the button's parent, so this works only once the constructor has called
    // setPanel().
    auto *b = new QPushButton(text, panel());
    b->setObjectName(objectName);
    if (!variant.isEmpty())
        b->setProperty("variant", variant);
    b->setCursor(Qt::PointingHandCursor);
    _buttons->addWidget(b);
    return b;
}

void DialogOverlay::layoutPanel(const QRect &area)
{
    // An area 1000 wide allows 480, and the card takes its hint between 320 and 480. An area 300
    // wide allows 252; the lower bound then drops to 252 too, because qBound needs its minimum no
    // larger than its maximum.
    const int maxWidth = qMax(200, qMin(area.width() - 48, 480));
    const int width = qBound(qMin(320, maxWidth), panel()->sizeHint().width(), maxWidth);
    // A wrapping title makes the height depend on the width. A layout without such items answers
    // -1, and the size hint is used.
    int height = panel()->layout()->heightForWidth(width);
    if (height <= 0)
        height = panel()->sizeHint().height();
    height = qMin(height, area.height() - 48);
    panel()->setGeometry(area.left() + (area.width() - width) / 2, area.top() + (area.height() - height) / 2, width,
                         height);
}

} // namespace orlumo
