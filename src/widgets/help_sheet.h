#pragma once

#include <QString>

class QWidget;

namespace orlumo {

class SheetOverlay;

// Opens the help topic of a section in a sheet over the window, in the current
// language: it opens at 55 % of the window's height and drags between 35 % and 90 %.
// Returns at once; the sheet's closed() signal marks the end.
class HelpSheet {
public:
    static SheetOverlay *show(QWidget *anyWidgetInWindow, const QString &key);
};

} // namespace orlumo
