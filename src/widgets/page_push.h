#pragma once

#include <functional>

class QWidget;

namespace orlumo {

// How a section puts a page on top of the window it is shown in (the due-date centre from an alert,
// a company or an account from the centre). The shell installs its page stack here. Until one is
// installed, the page covers the window of from until it is closed (close() deletes it).
// A pushed page ends itself with close(); the stack that shows it learns of it from the Close event.
using PagePusher = std::function<void(QWidget *from, QWidget *page)>;

void setPagePusher(PagePusher pusher);
void pushPage(QWidget *from, QWidget *page);

} // namespace orlumo
