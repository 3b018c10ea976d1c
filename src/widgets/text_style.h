#pragma once

#include <QColor>

class QLabel;

namespace orlumo {

// Scales a label's font from the application's size, bold where asked.
void styleText(QLabel *label, qreal scale, bool bold = false);
// Colours a label's text. A style sheet, not a palette: the application's style sheet
// puts saved palettes back whenever it repolishes.
void setTextColor(QLabel *label, const QColor &color);

} // namespace orlumo
