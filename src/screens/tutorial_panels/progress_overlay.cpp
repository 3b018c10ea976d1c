/*
 * Centres a 36 pixel progress ring on a rounded panel of fixed size, in whatever area it is given.
 */
#include "screens/tutorial_panels/progress_overlay.h"

#include "widgets/progress_ring.h"

#include <QHBoxLayout>

namespace orlumo {

ProgressOverlay::ProgressOverlay(QWidget *anyWidgetInWindow) : ModalOverlay(anyWidgetInWindow)
{
    setObjectName(QStringLiteral("progressOverlay"));
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("progressOverlayPanel"));
    panel->setStyleSheet(QStringLiteral("QWidget#progressOverlayPanel{background:palette(base);border-radius:16px;}"));
    auto *row = new QHBoxLayout(panel);
    row->addWidget(new ProgressRing(36, panel), 0, Qt::AlignCenter);
    setPanel(panel);
}

void ProgressOverlay::layoutPanel(const QRect &area)
{
    // In an 800 by 600 area at the origin the centre is (399, 299), so the panel starts at (351,
    // 251).
    const QSize size(96, 96);
    panel()->setGeometry(QRect(area.center() - QPoint(size.width() / 2, size.height() / 2), size));
}

} // namespace orlumo
