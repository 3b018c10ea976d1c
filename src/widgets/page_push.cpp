/*
 * Opens and closes pages by one of two routes. pushPage() uses the navigator found from the
 * starting widget, or else coverWindow(), which makes the page a marked child of the window with a
 * CoverFollower to track resizes. closePage() looks the navigator up again from the page itself,
 * so the caller need not remember the route.
 */
#include "widgets/page_push.h"

#include "widgets/card_keys.h"
#include "widgets/root_navigator.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace orlumo {

namespace {

const char *const kCoveringPage = "orlumoCoveringPage";

// Keeps a covering page (its parent) the size of its window.
class CoverFollower final : public QObject {
public:
    CoverFollower(QWidget *window, QWidget *page) : QObject(page), _window(window) { window->installEventFilter(this); }
    ~CoverFollower() override
    {
        // A window being destroyed deletes its child pages, and with them this follower; the
        // pointer is null by then and the call is skipped.
        if (_window)
            _window->removeEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == _window && event->type() == QEvent::Resize)
            static_cast<QWidget *>(parent())->setGeometry(_window->rect());
        return false;
    }

private:
    QPointer<QWidget> _window;
};

void coverWindow(QWidget *from, QWidget *page)
{
    QWidget *window = from ? from->window() : nullptr;
    // Without a starting widget there is no window to cover, so the page is shown without being
    // reparented, and closing it deletes it.
    if (!window) {
        page->setAttribute(Qt::WA_DeleteOnClose);
        page->show();
        return;
    }
    page->setParent(window);
    page->setProperty(kCoveringPage, true);
    page->setAttribute(Qt::WA_DeleteOnClose);
    page->setAutoFillBackground(true);
    page->setBackgroundRole(QPalette::Window);
    page->setGeometry(window->rect());
    new CoverFollower(window, page);
    page->show();
    page->raise();
    focusFirstStop(page);
}

} // namespace

void pushPage(QWidget *from, QWidget *page, QObject *context, std::function<void()> onClosed)
{
    if (!page)
        return;
    if (onClosed)
        QObject::connect(page, &QObject::destroyed, context ? context : page, std::move(onClosed));
    installPageKeys(page);
    if (RootNavigator *navigator = from ? RootNavigator::of(from) : nullptr)
        navigator->push(page);
    else
        coverWindow(from, page);
}

void closePage(QWidget *page)
{
    if (!page)
        return;
    // A navigator's first page is not removed through it but falls through to the hide and delayed
    // deletion below.
    if (RootNavigator *navigator = RootNavigator::of(page); navigator && navigator->firstPage() != page) {
        navigator->remove(page);
        return;
    }
    page->hide();
    page->deleteLater();
}

QList<QWidget *> coveringPages(QWidget *anyWidgetInWindow)
{
    QList<QWidget *> out;
    for (QObject *child : anyWidgetInWindow->window()->children())
        if (auto *w = qobject_cast<QWidget *>(child); w && w->property(kCoveringPage).toBool() && !w->isHidden())
            out << w;
    return out;
}

} // namespace orlumo
