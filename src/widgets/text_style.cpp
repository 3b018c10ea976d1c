/*
 * Restyles a label in place: styleText multiplies its current point size, so repeated calls
 * compound, and setTextColor replaces its whole style sheet, keeping the colour's alpha.
 */
#include "widgets/text_style.h"

#include <QLabel>

namespace orlumo {

void styleText(QLabel *label, qreal scale, bool bold)
{
    QFont f = label->font();
    f.setBold(bold);
    f.setPointSizeF(f.pointSizeF() * scale);
    label->setFont(f);
}

void setTextColor(QLabel *label, const QColor &color)
{
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
}

} // namespace orlumo
