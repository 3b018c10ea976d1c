#pragma once

#include <QList>

#include <functional>

class QObject;
class QWidget;

namespace orlumo {

// Pages opened on top of a window's content: each covers the whole window, follows its size, and
// closes by pop() (or by being deleted). The opener hears of the close through onClosed, which is
// dropped when context is gone by then.
class PageLayer {
public:
    static void push(QWidget *anyWidgetInWindow, QWidget *page, QObject *context = nullptr,
                     std::function<void()> onClosed = {});
    // Hides page and deletes it later; onClosed follows its deletion.
    static void pop(QWidget *page);
    // The open pages of the window, the topmost last.
    static QList<QWidget *> pages(QWidget *anyWidgetInWindow);
};

} // namespace orlumo
