/*
 * Lays a page over a window by making it a child of that window and matching its geometry, then
 * adds a helper, owned by the page, that copies later size changes.
 */
#include "screens/company_pages.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace orlumo {

namespace {
class FollowWindow final : public QObject {
public:
    FollowWindow(QWidget *window, QWidget *page) : QObject(page), _window(window), _page(page)
    {
        window->installEventFilter(this);
    }
    ~FollowWindow() override
    {
        if (_window)
            _window->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == _window && event->type() == QEvent::Resize)
            _page->setGeometry(_window->rect());
        // False lets the window handle its own resize as usual.
        return false;
    }

private:
    QPointer<QWidget> _window;
    QWidget *_page;
};
} // namespace

void pushPage(QWidget *anchor, QWidget *page)
{
    QWidget *window = anchor->window();
    page->setParent(window);
    page->setAttribute(Qt::WA_DeleteOnClose);
    page->setAutoFillBackground(true);
    page->setGeometry(window->rect());
    new FollowWindow(window, page);
    // setParent hides a widget, so the page must be shown again.
    page->show();
    page->raise();
    page->setFocus();
}

} // namespace orlumo
