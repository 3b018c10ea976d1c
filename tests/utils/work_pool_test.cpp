// The application's background work must not queue behind Qt's global pool, nor run at the window's
// priority: every thread of the work pool, however many run at once, runs below the caller's.
#include "utils/work_pool.h"

#include <gtest/gtest.h>

#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <mutex>
#include <set>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

using orlumo::workPool;

#ifdef Q_OS_LINUX
TEST(WorkPoolTest, EveryThreadRunsBelowTheCallersPriority)
{
    QThreadPool &pool = workPool();
    ASSERT_NE(&pool, QThreadPool::globalInstance());
    const int mine = getpriority(PRIO_PROCESS, id_t(gettid()));
    // All threads at once, so that each task lands on a thread of its own.
    const int threads = pool.maxThreadCount();
    QSemaphore arrived;
    QSemaphore release;
    std::mutex m;
    std::set<pid_t> seen;
    std::set<int> priorities;
    for (int i = 0; i < threads; ++i)
        (void)QtConcurrent::run(&pool, [&] {
            {
                const std::lock_guard lock(m);
                seen.insert(gettid());
                priorities.insert(getpriority(PRIO_PROCESS, id_t(gettid())));
            }
            arrived.release();
            release.acquire();
        });
    arrived.acquire(threads);
    release.release(threads);
    pool.waitForDone();
    EXPECT_EQ(int(seen.size()), threads);
    ASSERT_FALSE(priorities.empty());
    EXPECT_GT(*priorities.begin(), mine);
}
#endif
