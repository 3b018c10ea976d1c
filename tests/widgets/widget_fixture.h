#pragma once

#include "support/fixture.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <memory>

namespace orlumo::test {

// A shown 800 x 600 window per test, on a fresh context.
class WidgetTest : public OrlumoTest {
protected:
    void SetUp() override
    {
        OrlumoTest::SetUp();
        _window = std::make_unique<QWidget>();
        _window->resize(800, 600);
        _window->show();
        // Key presses and focus need an active window, also on the offscreen platform.
        QApplication::setActiveWindow(_window.get());
    }
    void TearDown() override
    {
        _window.reset();
        flushDeletes();
        OrlumoTest::TearDown();
    }

    QWidget *window() const { return _window.get(); }
    template <typename T> T *find(const QString &name) const { return _window->findChild<T *>(name); }
    // A click where a user would click: on whatever widget lies at pos of the window.
    void clickAt(QPoint pos) const
    {
        QWidget *target = _window->childAt(pos);
        if (!target)
            target = _window.get();
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(_window.get(), pos));
    }
    // Runs pending deleteLater() calls, so closed overlays are really gone.
    static void flushDeletes()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

private:
    std::unique_ptr<QWidget> _window;
};

} // namespace orlumo::test
