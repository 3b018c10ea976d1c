#pragma once

#include <QPointer>
#include <QWidget>

class QStackedLayout;

namespace orlumo {

// The root's stack of pages: the shell first, other screens pushed on top. The one the root
// hands to the application is reached through navigatorKey().
class RootNavigator : public QWidget {
    Q_OBJECT
public:
    explicit RootNavigator(QWidget *firstPage, QWidget *parent = nullptr);
    ~RootNavigator() override;

    // The navigator holding w, or nothing.
    static RootNavigator *of(QWidget *w);

    void push(QWidget *page);
    // Removes the top page unless it is the first; the removed page is deleted.
    void pop();
    // Removes page (and what lies above it) when it is not the first page.
    void remove(QWidget *page);
    // Pops until the first page is on top.
    void popUntilFirst();
    // Every page gives way to page, which becomes the first.
    void replaceAll(QWidget *page);

    int depth() const;
    QWidget *top() const;
    QWidget *firstPage() const;

signals:
    void pagesChanged();

private:
    QStackedLayout *_stack;
};

// The application's root navigator, held without owning it.
class NavigatorKey {
public:
    // The navigator while it exists, otherwise nothing.
    RootNavigator *currentState() const { return _navigator.data(); }
    void attach(RootNavigator *navigator) { _navigator = navigator; }

private:
    QPointer<RootNavigator> _navigator;
};

NavigatorKey &navigatorKey();

} // namespace orlumo
