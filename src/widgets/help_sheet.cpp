/*
 * Builds a help topic as a column with a fixed header above a scrolling list of numbered tips,
 * then opens it in a sheet. The texts are fetched once for the language in use at that moment, and
 * the finished column is passed to the sheet. Drag areas and the close button are connected last,
 * because they need the sheet to exist.
 */
#include "widgets/help_sheet.h"

#include "config/help_content.h"
#include "utils/app_theme.h"
#include "utils/text.h"
#include "widgets/icons.h"
#include "widgets/sheet_overlay.h"
#include "widgets/text_style.h"
#include "widgets/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlumo {

namespace {

// The tip's number in a small circle of the primary colour.
class TipNumber final : public QWidget {
public:
    // The number is fixed for the widget's life, and so is its size, however many digits it has.
    TipNumber(int n, QWidget *parent) : QWidget(parent), _n(n) { setFixedSize(26, 26); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The theme is read at each paint, so the circle takes the colours of the look in force
        // then.
        const AppTheme &t = AppTheme::active();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(t.primary);
        // One pixel is left free on each side so that the smoothed edge of the circle is not cut
        // off.
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        p.setPen(t.onPrimary);
        QFont f = font();
        f.setBold(true);
        f.setPointSizeF(f.pointSizeF() * 0.85);
        p.setFont(f);
        p.drawText(rect(), Qt::AlignCenter, QString::number(_n));
    }

private:
    int _n;
};

} // namespace

SheetOverlay *HelpSheet::show(QWidget *anyWidgetInWindow, const QString &key)
{
    const HelpTexts texts = HelpContent::textsFor(key, isArabic());
    const AppTheme &theme = AppTheme::active();

    // Created without a parent, as it only gets its place when the sheet is opened with it below.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("helpSheet"));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(20, 0, 20, 16);
    col->setSpacing(12);

    auto *header = new QWidget(content);
    header->setObjectName(QStringLiteral("helpSheetHeader"));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(10);
    auto *icon = new IconView(Icon::Help, 26, header);
    icon->setColor(theme.primary);
    headerRow->addWidget(icon);
    auto *title = new TextLabel(texts.header, header);
    title->setObjectName(QStringLiteral("helpSheetTitle"));
    styleText(title, 1.2, true);
    title->setWordWrap(true);
    // The stretch gives the title all the spare width, which pushes the close button to the far
    // end of the row.
    headerRow->addWidget(title, 1);
    auto *close = new QToolButton(header);
    close->setObjectName(QStringLiteral("helpSheetClose"));
    close->setIcon(makeIcon(Icon::Close));
    close->setIconSize(QSize(20, 20));
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    close->setToolTip(texts.closeTooltip);
    headerRow->addWidget(close);
    col->addWidget(header);

    auto *scroll = new QScrollArea(content);
    scroll->setObjectName(QStringLiteral("helpSheetTips"));
    // The list takes the width of the view, so with the horizontal bar off long tips wrap instead
    // of running out of sight.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget;
    list->setAutoFillBackground(false);
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 4, 0, 4);
    rows->setSpacing(14);
    // A topic without tips shows one muted line instead; the loop below then adds nothing.
    if (texts.tips.isEmpty()) {
        auto *none = new TextLabel(texts.emptyLine, list);
        none->setObjectName(QStringLiteral("helpSheetEmpty"));
        none->setWordWrap(true);
        setTextColor(none, theme.secondaryText);
        rows->addWidget(none);
    }
    for (int i = 0; i < texts.tips.size(); ++i) {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        // Aligned to the top so that the number stays beside the first line of a tip that wraps.
        row->addWidget(new TipNumber(i + 1, list), 0, Qt::AlignTop);
        auto *tip = new TextLabel(texts.tips[i], list);
        tip->setObjectName(QStringLiteral("helpSheetTip"));
        tip->setWordWrap(true);
        tip->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(tip, 1);
        rows->addLayout(row);
    }
    // Takes up the spare height, so a few short tips stay together at the top instead of spreading
    // over the view.
    rows->addStretch(1);
    scroll->setWidget(list);
    scroll->viewport()->setAutoFillBackground(false);
    // Set after setWidget, which turns on background filling for the widget it is given. Having no
    // selector, the rule also reaches the labels inside the list.
    list->setStyleSheet(QStringLiteral("background: transparent;"));
    col->addWidget(scroll, 1);

    SheetOverlay *sheet = SheetOverlay::open(anyWidgetInWindow, content, {0.55, 0.35, 0.9});
    sheet->addDragArea(header);
    sheet->addDragArea(title);
    // The sheet is the receiver, so the connection ends with it.
    QObject::connect(close, &QToolButton::clicked, sheet, &QWidget::close);
    return sheet;
}

} // namespace orlumo
