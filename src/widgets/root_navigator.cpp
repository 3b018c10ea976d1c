/*
 * Keeps pages in a QStackedLayout whose last index is the top and whose index 0 is the first page.
 * push() adds at the end, and pop() takes from the end; remove() and popUntilFirst() are repeated
 * pops. Removed pages are hidden and deleted later, and pagesChanged follows each push, pop and
 * full replacement.
 */
#include "widgets/root_navigator.h"

#include "widgets/card_keys.h"

#include <QStackedLayout>

namespace orlumo {

NavigatorKey &navigatorKey()
{
    static NavigatorKey key;
    return key;
}

RootNavigator::RootNavigator(QWidget *firstPage, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("rootNavigator"));
    _stack = new QStackedLayout(this);
    _stack->setContentsMargins(0, 0, 0, 0);
    if (firstPage)
        _stack->addWidget(firstPage);
}

RootNavigator::~RootNavigator() = default;

RootNavigator *RootNavigator::of(QWidget *w)
{
    // Starts at w itself, so a navigator passed in finds itself.
    for (QWidget *p = w; p; p = p->parentWidget()) {
        if (auto *nav = qobject_cast<RootNavigator *>(p))
            return nav;
    }
    return nullptr;
}

void RootNavigator::push(QWidget *page)
{
    _stack->addWidget(page);
    _stack->setCurrentWidget(page);
    focusFirstStop(page);
    emit pagesChanged();
}

void RootNavigator::pop()
{
    if (_stack->count() <= 1)
        return;
    QWidget *page = _stack->widget(_stack->count() - 1);
    _stack->removeWidget(page);
    page->hide();
    // Deferred, as the pop may come from a signal or event handler of the page being removed.
    page->deleteLater();
    _stack->setCurrentIndex(_stack->count() - 1);
    emit pagesChanged();
}

void RootNavigator::remove(QWidget *page)
{
    const int index = _stack->indexOf(page);
    // -1 is a page not in the stack and 0 the first page; neither is removed.
    if (index <= 0)
        return;
    // Pops down to and including the page: with 4 pages and index 2, two pops leave 2. Each one
    // emits pagesChanged.
    while (_stack->count() > index)
        pop();
}

void RootNavigator::popUntilFirst()
{
    while (_stack->count() > 1)
        pop();
}

void RootNavigator::replaceAll(QWidget *page)
{
    // Unlike pop(), this empties the stack down to nothing; the signal goes out once, after the
    // new page is in place.
    while (_stack->count() > 0) {
        QWidget *old = _stack->widget(_stack->count() - 1);
        _stack->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    _stack->addWidget(page);
    _stack->setCurrentWidget(page);
    emit pagesChanged();
}

int RootNavigator::depth() const
{
    return _stack->count();
}

QWidget *RootNavigator::top() const
{
    return _stack->currentWidget();
}

QWidget *RootNavigator::firstPage() const
{
    return _stack->count() > 0 ? _stack->widget(0) : nullptr;
}

} // namespace orlumo
