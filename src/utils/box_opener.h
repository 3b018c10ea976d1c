#pragma once
// Opening boxes without holding the window: a large box file is read and decoded on the thread pool
// while the window thread keeps drawing; a small one is read at once.

#include "kovra/kovra.h"
#include "utils/async_steps.h"
#include "utils/lock_retry.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace orlumo {

class Clock;

// Closes box when it is open; a box that cannot close cleanly is left behind, since the boxes opened
// next are what matter.
template <typename T> void closeQuietly(const kovra::Box<T> &box) noexcept
{
    if (!box || !box.isOpen())
        return;
    try {
        box.close();
    } catch (const std::exception &) {
    }
}

class BoxOpener {
public:
    using Opening = kovra::KovraImpl::Opening;

    // Box files from this size on are read on the pool.
    static constexpr qint64 kReadAsideFromBytes = qint64(4) << 20;

    // Waits and retries run on clock, tied to context: they die with it.
    BoxOpener(kovra::KovraImpl &engine, Clock &clock, QObject *context);
    // Waits for readings still on the pool (they use the engine), then gives their boxes back.
    ~BoxOpener();
    BoxOpener(const BoxOpener &) = delete;
    BoxOpener &operator=(const BoxOpener &) = delete;

    void setReadAsideFrom(qint64 bytes) { _readAsideFromBytes = bytes; }

    // The box, opened (or handed out when already open). A box another process holds is retried as
    // retryWhileLocked does; a failure to read it is thrown here.
    template <typename T> QCoro::Task<kovra::Box<T>> open(QString name, QString folder = {})
    {
        if (_engine.isBoxOpen(name))
            co_return _engine.box<T>(name);
        kovra::KovraImpl *engine = &_engine;
        auto beginning = retryWhileLocked<std::shared_ptr<Opening>>(
            _clock, _context, [engine, name, folder] { return engine->beginOpen<T>(name, folder); },
            [engine, name, folder]() -> std::optional<std::shared_ptr<Opening>> {
                if (engine->isBoxOpen(name))
                    return engine->beginOpen<T>(name, folder); // another caller opened it meanwhile
                return std::nullopt;
            });
        const std::shared_ptr<Opening> opening = co_await std::move(beginning);
        auto reading = read(opening);
        co_await std::move(reading);
        co_return _engine.finishOpen<T>(*opening);
    }

private:
    QCoro::Task<> read(std::shared_ptr<Opening> opening);

    kovra::KovraImpl &_engine;
    Clock &_clock;
    QObject *_context;
    qint64 _readAsideFromBytes = kReadAsideFromBytes;
    struct ReadingAside {
        std::shared_ptr<std::atomic<bool>> read; // set by the pool thread once it has let go of the engine
        std::shared_ptr<Opening> opening;
    };
    std::vector<ReadingAside> _readingsAside;
};

} // namespace orlumo
