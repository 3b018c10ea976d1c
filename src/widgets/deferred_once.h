#pragma once

#include <QObject>

#include <functional>

namespace orlumo {

// Runs fn once on the event loop however often it is asked for before then. A change of look reaches
// every widget in turn; a page that rebuilds its children must wait until the change has gone round.
class DeferredOnce {
public:
    DeferredOnce(QObject *owner, std::function<void()> fn) : _owner(owner), _fn(std::move(fn)) {}
    void request();

private:
    QObject *_owner;
    std::function<void()> _fn;
    bool _pending = false;
};

} // namespace orlumo
