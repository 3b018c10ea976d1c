#pragma once

#include <functional>

class QWidget;

namespace orlumo {

// How a section puts a page on top of the window it is shown in (the due-date centre from an alert,
// a company or an account from the centre). Without an installed pusher the page goes onto the root
// navigator that holds from, or, with none, covers from's window until it is closed (close() deletes it).
using PagePusher = std::function<void(QWidget *from, QWidget *page)>;

void setPagePusher(PagePusher pusher);
void pushPage(QWidget *from, QWidget *page);
// Ends a pushed page: off the root navigator that holds it, otherwise close().
void closePage(QWidget *page);

} // namespace orlumo
