/*
 * Gives ids from one atomic counter that follows the clock but never steps back, even when the
 * clock does.
 */
#include "utils/monotonic_id.h"

#include <QDateTime>

#include <atomic>

namespace orlumo {

QString nextMonotonicId()
{
    static std::atomic<qint64> last{0};
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    qint64 seen = last.load();
    qint64 next;
    do {
        // A failed exchange reloads seen, so the next round counts from the other thread's id.
        next = std::max(now, seen + 1);
    } while (!last.compare_exchange_weak(seen, next));
    return QString::number(next);
}

} // namespace orlumo
