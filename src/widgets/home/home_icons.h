#pragma once

#include "widgets/icons.h"

namespace orlumo {

// The home page's line icons on the 24-unit grid of the other icon sets; the section icons come
// from the dashboard's own set.
enum class HomeIcon {
    Rocket,
    Business,     // an office building
    BusinessCase, // a briefcase
    TaskCheck,    // a box with a tick
    Wallet,
    Alert, // a triangle with a mark
    ChatBubbles,
    Sparkles,
    OpenBook,
    Settings, // a gear
    Newspaper,
    Campaign, // a megaphone
    Calendar,
    Update, // two turning arrows
    Add,
    Close,
    Chevron, // points to the trailing side
};

void paintIcon(QPainter &painter, HomeIcon icon, const QRectF &rect, const QColor &color,
               Qt::LayoutDirection dir = Qt::LeftToRight);

using HomeIconView = IconSetView<HomeIcon>;

} // namespace orlumo
