#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace orlumo {

// The line icons of the dashboard's sections, drawn in code on the same 24-unit grid as the
// shared icons.
enum class NavIcon {
    Dashboard,
    Business,   // an office building
    Assignment, // a clipboard with lines
    Wallet,
    Bell,     // outlined
    Settings, // a gear
    Person,
    BusinessCase, // a briefcase
};

// The icons do not turn with the reading direction; dir is there for the shared view.
void paintIcon(QPainter &painter, NavIcon icon, const QRectF &rect, const QColor &color,
               Qt::LayoutDirection dir = Qt::LeftToRight);

} // namespace orlumo
