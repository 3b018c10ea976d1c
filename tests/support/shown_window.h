#pragma once
// A shown window for screen tests over another fixture: Arabic on the light look unless a test
// changes them, and both set back after the test.

#include "support/looks.h"

#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QString>
#include <QWidget>

#include <memory>

namespace orlumo::test {

template <typename Base> class ShownWindowTest : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        useLanguage(QStringLiteral("ar"));
        useDarkLook(false);
        _window = std::make_unique<QWidget>();
        _window->resize(1000, 760);
        _window->show();
    }
    void TearDown() override
    {
        _window.reset();
        flush();
        useLanguage(QStringLiteral("ar"));
        useDarkLook(false);
        Base::TearDown();
    }

    static void useLanguage(const QString &code) { applyLanguage(code); }
    static void useDarkLook(bool dark) { applyLook(dark); }
    QWidget *window() const { return _window.get(); }
    template <typename T> T *find(const QString &name) const { return _window->findChild<T *>(name); }
    template <typename T> QList<T *> findAll(const QString &name) const { return _window->findChildren<T *>(name); }
    static void flush()
    {
        // Twice: work posted while the first round runs (queued layout, later deletes) runs too.
        for (int i = 0; i < 2; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }

private:
    std::unique_ptr<QWidget> _window;
};

} // namespace orlumo::test
