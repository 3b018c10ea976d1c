#pragma once
// The pace of a list that makes widgets only for the rows near its view: nothing while it is hidden
// (it has no size of its own yet), and after a change of its rows those in view first, the screenful
// either side a turn of the loop later, once the view has been drawn.

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace orlumo {

class ViewFirstPacing {
public:
    void rowsChanged() { _fresh = true; }
    // Whether the list lays out now: false while it is hidden, and it is asked again when shown
    // (showPending). Starts the later turn, which runs layOut, after a change.
    bool begin(QWidget *list, const std::function<void()> &layOut)
    {
        if (!list->isVisible()) {
            _pending = true;
            return false;
        }
        _pending = false;
        if (_fresh) {
            _fresh = false;
            _nearOnly = true;
            QTimer::singleShot(0, list, [this, layOut] {
                _nearOnly = false;
                layOut();
            });
        }
        return true;
    }
    bool showPending() const { return _pending; }
    // Only the rows in view, until the list has been drawn.
    bool nearOnly() const { return _nearOnly; }

private:
    bool _pending = false;
    bool _fresh = false;
    bool _nearOnly = false;
};

} // namespace orlumo
