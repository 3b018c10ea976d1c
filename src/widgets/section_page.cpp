/*
 * Fills a page with its theme's background and adds the grid when dark; it paints on the widget
 * directly, so call it from that page's paintEvent().
 */
#include "widgets/section_page.h"

#include "utils/app_theme.h"
#include "utils/tech_background_painter.h"

#include <QPainter>
#include <QWidget>

namespace orlumo {

void paintSectionBackground(QWidget *page)
{
    QPainter p(page);
    const AppTheme &theme = AppTheme::forPalette(page->palette());
    p.fillRect(page->rect(), theme.background);
    if (theme.dark)
        TechBackgroundPainter(theme.primary, 0.1).paint(p, page->size());
}

} // namespace orlumo
