#include "widgets/page_push.h"

#include "screens/root_navigator.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace orlumo {

namespace {

PagePusher &installed()
{
    static PagePusher pusher;
    return pusher;
}

// Keeps a covering page the size of its window.
class CoverFollower final : public QObject {
public:
    CoverFollower(QWidget *window, QWidget *page) : QObject(page), _window(window), _page(page)
    {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == _window && event->type() == QEvent::Resize && _page)
            _page->setGeometry(_window->rect());
        return false;
    }

private:
    QPointer<QWidget> _window;
    QPointer<QWidget> _page;
};

void coverWindow(QWidget *from, QWidget *page)
{
    QWidget *window = from ? from->window() : nullptr;
    if (!window) {
        page->setAttribute(Qt::WA_DeleteOnClose);
        page->show();
        return;
    }
    page->setParent(window);
    page->setAttribute(Qt::WA_DeleteOnClose);
    page->setAutoFillBackground(true);
    page->setGeometry(window->rect());
    new CoverFollower(window, page);
    page->show();
    page->raise();
    page->setFocus();
}

} // namespace

void setPagePusher(PagePusher pusher)
{
    installed() = std::move(pusher);
}

void pushPage(QWidget *from, QWidget *page)
{
    if (!page)
        return;
    if (installed())
        installed()(from, page);
    else if (RootNavigator *navigator = from ? RootNavigator::of(from) : nullptr)
        navigator->push(page);
    else
        coverWindow(from, page);
}

void closePage(QWidget *page)
{
    if (!page)
        return;
    if (RootNavigator *navigator = RootNavigator::of(page); navigator && navigator->top() == page)
        navigator->remove(page);
    else
        page->close();
}

} // namespace orlumo
