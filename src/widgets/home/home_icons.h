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

void paintHomeIcon(QPainter &painter, HomeIcon icon, const QRectF &rect, const QColor &color,
                   Qt::LayoutDirection dir = Qt::LeftToRight);

// One home icon at a fixed size and colour.
class HomeIconView : public PaintedIconView {
    Q_OBJECT
public:
    HomeIconView(HomeIcon icon, int size, const QColor &color, QWidget *parent = nullptr);

protected:
    void paintGlyph(QPainter &p, const QRectF &rect, const QColor &color, Qt::LayoutDirection dir) override;

private:
    HomeIcon _icon;
};

} // namespace orlumo
