#pragma once

#include "utils/work_pool.h"

#include <QFuture>
#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent>

namespace orlumo::test {

// Holds the work pool's only thread until release(), so that work handed to the pool is surely still
// waiting when the test looks (a tiny box read on an idle machine can finish before its caller awaits it).
class HeldWorkPool {
public:
    HeldWorkPool() : _threads(workPool().maxThreadCount())
    {
        workPool().setMaxThreadCount(1);
        _holder = QtConcurrent::run(&workPool(), [this] { _release.acquire(); });
    }
    ~HeldWorkPool() { release(); }
    HeldWorkPool(const HeldWorkPool &) = delete;
    HeldWorkPool &operator=(const HeldWorkPool &) = delete;

    void release()
    {
        if (_released)
            return;
        _released = true;
        _release.release();
        _holder.waitForFinished();
        workPool().setMaxThreadCount(_threads);
    }

private:
    int _threads;
    QSemaphore _release;
    QFuture<void> _holder;
    bool _released = false;
};

} // namespace orlumo::test
