#pragma once

#include <QPixmap>

class QWidget;

namespace orlumo {

// A picture of a shown widget as it is on screen now, for a fade from it. Taken from the window's
// last drawn frame where the window has one in memory (drawing a long list of cards anew for a
// picture would hold the window); otherwise the widget is drawn into it.
QPixmap shownPicture(QWidget *widget);

} // namespace orlumo
