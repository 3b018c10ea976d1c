/*
 * Draws one tutorial as a framed row that opens it by mouse or keyboard. The constructor builds
 * the content once from the shared record and nothing here updates the labels later, so a changed
 * title or status needs a new card. The frame differs: paintEvent() reads the pin state and the
 * theme at each paint. Both ways of opening end in _onOpen, while the resubmit callback is held by
 * its button alone; either may be empty and is tested before the call.
 */
#include "screens/tutorials/tutorial_card.h"

#include "state/tutorial_list_rules.h"
#include "utils/app_theme.h"
#include "utils/text.h"
#include "widgets/card_keys.h"
#include "widgets/clamped_text.h"
#include "widgets/icons.h"
#include "widgets/text_label.h"
#include "widgets/text_style.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlumo {

// The limit covers the glyph, the space and the text together, but not the padding and border the
// style sheet adds. The tooltip carries the whole text, so a cut name can still be read.
QWidget *tutorialChip(const QString &text, const QString &glyph, QWidget *parent, int maxWidth)
{
    auto *chip = new TextLabel(parent);
    chip->setObjectName(QStringLiteral("tutorialChip"));
    QFont f = chip->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    chip->setFont(f);
    const QString full = glyph + u' ' + text;
    // Measured after the smaller font is set: with the larger one the text would be cut sooner
    // than needed.
    chip->setText(chip->fontMetrics().elidedText(full, Qt::ElideRight, maxWidth));
    setPlainToolTip(chip, text);
    chip->setStyleSheet(QStringLiteral("QLabel#tutorialChip { border: 1px solid palette(mid); border-radius: 9px;"
                                       " padding: 1px 8px; }"));
    chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return chip;
}

// onResubmit is not kept as a member: it is needed only if the rejection box is built, and the
// button's handler holds its own copy.
TutorialCard::TutorialCard(std::shared_ptr<Tutorial> tutorial, bool showRejection, std::function<void()> onOpen,
                           std::function<void()> onResubmit, QWidget *parent)
    : QFrame(parent), _tutorial(std::move(tutorial)), _onOpen(std::move(onOpen))
{
    setObjectName(QStringLiteral("tutorialCard"));
    setCursor(Qt::PointingHandCursor);
    makeKeyboardCard(this, [this] {
        if (_onOpen)
            _onOpen();
    });
    setAccessibleName(_tutorial->title);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(10);
    auto *column = new QVBoxLayout;
    column->setSpacing(6);
    row->addLayout(column, 1);

    // The reading direction's mark first: a title that starts with "<" or a Latin word keeps the line's order.
    const QString mark = isArabic() ? QString(QChar(0x200F)) : QString(QChar(0x200E));
    auto *title = new ClampedText(mark + _tutorial->title, 1, this);
    title->setObjectName(QStringLiteral("tutorialCardTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.08);
    title->setFont(bold);
    column->addWidget(title);

    auto *description = new ClampedText(mark + _tutorial->description, 2, this);
    description->setObjectName(QStringLiteral("tutorialCardDescription"));
    QPalette secondary = description->palette();
    secondary.setColor(QPalette::WindowText, AppTheme::active().secondaryText);
    description->setPalette(secondary);
    column->addWidget(description);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(6);
    // The category uses the default limit of 180 pixels, the author 140 and the status 100, so the
    // three texts take at most 420 pixels before padding.
    chips->addWidget(tutorialChip(_tutorial->category, QStringLiteral("▦"), this));
    chips->addWidget(tutorialChip(_tutorial->authorName, QStringLiteral("👤"), this, 140));
    chips->addWidget(tutorialChip(tutorialStatusLabel(_tutorial->status), QStringLiteral("⚑"), this, 100));
    chips->addStretch(1);
    column->addLayout(chips);

    // The caller decides whether rejections are shown at all, and the status must agree. An
    // approved tutorial gets no box even with showRejection set.
    if (showRejection && _tutorial->status == QLatin1String("rejected")) {
        auto *box = new QFrame(this);
        box->setObjectName(QStringLiteral("rejectionBox"));
        // The selector names the box itself. A plain QFrame rule would also match the labels
        // inside, since QLabel is a QFrame, and give each its own border.
        box->setStyleSheet(QStringLiteral("QFrame#rejectionBox { background: rgba(244,67,54,28);"
                                          " border: 1px solid rgba(244,67,54,140); border-radius: 8px; }"));
        auto *v = new QVBoxLayout(box);
        v->setContentsMargins(10, 8, 10, 8);
        auto *head = new TextLabel(_tr("تم رفض هذا الشرح", "This tutorial was rejected"), box);
        head->setWordWrap(true);
        styleText(head, 1.0, true);
        setTextColor(head, AppTheme::errorRed);
        v->addWidget(head);
        const QString reason = _tutorial->rejectedReason.trimmed();
        auto *why = new TextLabel(
            _tr("السبب", "Reason") + QStringLiteral(": ") +
                (reason.isEmpty() ? _tr("لا يوجد سبب مذكور من المشرف", "No rejection reason was provided") : reason),
            box);
        why->setObjectName(QStringLiteral("rejectionReason"));
        why->setWordWrap(true);
        v->addWidget(why);
        auto *resubmit = new QPushButton(QStringLiteral("✎ ") + _tr("تعديل وإعادة الإرسال", "Edit and resubmit"), box);
        resubmit->setObjectName(QStringLiteral("resubmitButton"));
        resubmit->setCursor(Qt::PointingHandCursor);
        // The button accepts its own mouse events, so a click on it does not also reach
        // mouseReleaseEvent() and open the tutorial.
        connect(resubmit, &QPushButton::clicked, this, [onResubmit] {
            if (onResubmit)
                onResubmit();
        });
        v->addWidget(resubmit, 0, Qt::AlignLeading);
        column->addWidget(box);
    }

    auto *chevron = new IconView(Icon::ChevronForward, 20, this);
    row->addWidget(chevron, 0, Qt::AlignVCenter);
}

void TutorialCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppTheme &theme = AppTheme::forPalette(palette());
    p.setPen(QPen(_tutorial->isPinned ? theme.primary : theme.border, 1));
    p.setBrush(theme.surface);
    // A pen one pixel wide is centred on its path, so the path is drawn in by half a pixel. In a
    // card 300 wide it runs from 0.5 to 299.5, and the line stays inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme.radius, theme.radius);
}

void TutorialCard::mouseReleaseEvent(QMouseEvent *event)
{
    QFrame::mouseReleaseEvent(event);
    // Qt sends the release to the widget that was pressed, even when the pointer has left it. The
    // rect test lets the user cancel by dragging off the card before letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onOpen)
        _onOpen();
}

} // namespace orlumo
