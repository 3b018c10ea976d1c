/*
 * Stacks pages as direct children of a window, with no list kept: a dynamic property marks them,
 * and pages() finds them again by it. push() shows and raises the page and gives it a PageFitter,
 * which is the page's child and so goes with it.
 */
#include "widgets/page_layer.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace orlumo {

namespace {

const char *const kPageProperty = "orlumoPushedPage";

// Keeps a page the size of its window.
class PageFitter final : public QObject {
public:
    PageFitter(QWidget *page, QWidget *window) : QObject(page), _page(page) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && _page)
            _page->setGeometry(static_cast<QWidget *>(watched)->rect());
        // The window must still handle its own resize, so the event is passed on.
        return false;
    }

private:
    QPointer<QWidget> _page;
};

} // namespace

void PageLayer::push(QWidget *anyWidgetInWindow, QWidget *page, QObject *context, std::function<void()> onClosed)
{
    QWidget *window = anyWidgetInWindow->window();
    page->setParent(window);
    page->setProperty(kPageProperty, true);
    page->setAutoFillBackground(true);
    page->setBackgroundRole(QPalette::Window);
    page->setGeometry(window->rect());
    new PageFitter(page, window);
    if (onClosed)
        QObject::connect(page, &QObject::destroyed, context ? context : window, std::move(onClosed));
    page->show();
    page->raise();
    page->setFocus();
}

void PageLayer::pop(QWidget *page)
{
    if (!page)
        return;
    // Hidden at once so that pages() stops listing it, while deletion waits for the event loop; a
    // handler of the page that led here can still finish.
    page->hide();
    page->deleteLater();
}

QList<QWidget *> PageLayer::pages(QWidget *anyWidgetInWindow)
{
    QList<QWidget *> out;
    for (QObject *child : anyWidgetInWindow->window()->children())
        if (auto *w = qobject_cast<QWidget *>(child); w && w->property(kPageProperty).toBool() && !w->isHidden())
            out << w;
    return out;
}

} // namespace orlumo
