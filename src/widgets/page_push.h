#pragma once

#include <QList>

#include <functional>

class QObject;
class QWidget;

namespace orlumo {

// How a section puts a page on top of the window it is shown in (an editor from a list, the
// due-date centre from an alert, a company or an account from the centre).
// The page goes onto the root navigator that holds from; with none (a section tested on its own),
// it covers from's window and follows its size. Either way it takes the focus and is deleted when it
// is closed with closePage(). onClosed runs after that deletion, dropped when context is gone by then.
void pushPage(QWidget *from, QWidget *page, QObject *context = nullptr, std::function<void()> onClosed = {});

// Ends a pushed page: off the root navigator that holds it, otherwise hidden and deleted later.
void closePage(QWidget *page);

// The pages covering the window of anyWidgetInWindow, the topmost last.
QList<QWidget *> coveringPages(QWidget *anyWidgetInWindow);

} // namespace orlumo
