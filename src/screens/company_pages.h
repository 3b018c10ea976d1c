#pragma once

class QWidget;

namespace orlumo {

// Shows page on top of the window of anchor, as a page pushed over the dashboard: it covers the whole
// window, follows its size, takes the focus and is deleted when it closes.
void pushPage(QWidget *anchor, QWidget *page);

} // namespace orlumo
