/*
 * Collapses repeated requests into one queued call; the flag clears before _fn runs, so _fn may
 * request again.
 */
#include "widgets/deferred_once.h"

namespace orlumo {

void DeferredOnce::request()
{
    if (_pending)
        return;
    _pending = true;
    QMetaObject::invokeMethod(
        _owner,
        [this] {
            _pending = false;
            _fn();
        },
        Qt::QueuedConnection);
}

} // namespace orlumo
