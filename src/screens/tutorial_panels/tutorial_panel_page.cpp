/*
 * Paints the section background and turns a palette change into a deferred redraw request.
 */
#include "screens/tutorial_panels/tutorial_panel_page.h"

#include "widgets/section_page.h"

#include <QEvent>

namespace orlumo {

TutorialPanelPage::TutorialPanelPage(QWidget *parent) : QWidget(parent) {}

void TutorialPanelPage::paintEvent(QPaintEvent *)
{
    paintSectionBackground(this);
}

void TutorialPanelPage::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        requestRedraw();
    // The base class still gets the event afterwards.
    QWidget::changeEvent(event);
}

} // namespace orlumo
