#include "utils/work_pool.h"

#include "kovra/thread_priority.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <memory>

namespace orlumo {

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
                kovra::lowerCurrentThreadPriority();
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
