#include "utils/box_opener.h"
#include "utils/work_pool.h"

#include <QFileInfo>
#include <QFuture>
#include <QThread>
#include <QtConcurrent>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace orlumo {

BoxOpener::BoxOpener(kovra::KovraImpl &engine, Clock &clock, QObject *context)
    : _engine(engine), _clock(clock), _context(context)
{
}

BoxOpener::~BoxOpener()
{
    for (ReadingAside &aside : _readingsAside) {
        while (!aside.read->load(std::memory_order_acquire))
            QThread::msleep(1);
        _engine.abandonOpening(*aside.opening);
    }
}

QCoro::Task<> BoxOpener::read(std::shared_ptr<Opening> opening)
{
    if (opening->alreadyOpen || QFileInfo(opening->box->path()).size() < _readAsideFromBytes) {
        _engine.readOpening(*opening);
        co_return;
    }
    std::erase_if(_readingsAside, [](const ReadingAside &r) { return r.opening->finished; });
    kovra::KovraImpl *engine = &_engine;
    auto read = std::make_shared<std::atomic<bool>>(false);
    QFuture<void> reading = QtConcurrent::run(&workPool(), [engine, opening, read] {
        engine->readOpening(*opening);
        read->store(true, std::memory_order_release);
        // Decoding on several threads leaves their allocators holding what it freed: given back (about
        // 2 ms), it is not kept for the rest of the run.
#ifdef __GLIBC__
        malloc_trim(0);
#endif
    });
    _readingsAside.push_back({read, opening});
    TiedFuture readingEnds{reading, _context}; // named: see async_steps.h on braced temporaries
    co_await readingEnds;
}

} // namespace orlumo
