#include "utils/work_pool.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <memory>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace orlumo {

void lowerCurrentThreadPriority()
{
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
#ifdef Q_OS_LINUX
    // Niceness is per thread on Linux; Qt's priorities change nothing under the normal policy.
    const pid_t self = gettid();
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, id_t(self));
    if (errno == 0)
        setpriority(PRIO_PROCESS, id_t(self), std::min(now + 5, 19));
#else
    QThread::currentThread()->setPriority(QThread::LowPriority);
#endif
}

namespace {

struct Pool {
    QThreadPool pool;
    Pool()
    {
        pool.setObjectName(QStringLiteral("work"));
        pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        // Every thread is made now, lowered, and kept: a thread made later would run at full priority.
        // Each first task waits until all have arrived, so that each has a thread of its own; the
        // caller does not wait for that, and work started meanwhile queues behind them.
        pool.setExpiryTimeout(-1);
        const int threads = pool.maxThreadCount();
        struct Arrivals {
            QSemaphore all;
            std::atomic<int> count{0};
        };
        auto arrivals = std::make_shared<Arrivals>();
        for (int i = 0; i < threads; ++i)
            pool.start([arrivals, threads] {
                lowerCurrentThreadPriority();
                if (arrivals->count.fetch_add(1) + 1 == threads)
                    arrivals->all.release(threads - 1);
                else
                    arrivals->all.acquire();
            });
    }
};

} // namespace

QThreadPool &workPool()
{
    static Pool pool;
    return pool.pool;
}

} // namespace orlumo
