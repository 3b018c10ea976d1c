#include "state/workers_read_ahead.h"

#include "utils/work_pool.h"

#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>

namespace orlumo {

namespace {

constexpr std::size_t kStretch = 32; // companies a pool task reads

std::size_t stretchesAhead()
{
    return std::size_t(std::max(2, workPool().maxThreadCount()));
}

} // namespace

struct WorkersReadAhead::Shared {
    std::vector<SharedMapList> lists;
    SharedMapList::Keys keys;
    // A slot is written by its stretch's task alone, and taken by the walk once the stretch is done.
    std::vector<std::optional<SharedMapList::Reading>> read;
    std::unique_ptr<std::atomic<bool>[]> done; // per stretch
    std::atomic<std::size_t> at{0};            // the walk's place: the pool skips what lies before it
    std::atomic<bool> stop{false};

    std::size_t stretches() const { return (lists.size() + kStretch - 1) / kStretch; }
};

WorkersReadAhead::WorkersReadAhead(const std::vector<std::shared_ptr<Company>> &companies, SharedMapList::Keys keys)
    : _shared(std::make_shared<Shared>())
{
    Shared &s = *_shared;
    s.lists.reserve(companies.size());
    for (const auto &company : companies)
        s.lists.push_back(company ? company->workers : SharedMapList());
    s.keys = keys;
    s.read.resize(companies.size());
    s.done = std::make_unique<std::atomic<bool>[]>(s.stretches());
    startThrough(stretchesAhead() - 1);
}

WorkersReadAhead::~WorkersReadAhead()
{
    _shared->stop.store(true, std::memory_order_relaxed);
}

std::size_t WorkersReadAhead::size() const
{
    return _shared->lists.size();
}

void WorkersReadAhead::startThrough(std::size_t last)
{
    const std::size_t end = std::min(last + 1, _shared->stretches());
    for (; _started < end; ++_started) {
        QtConcurrent::run(&workPool(), [shared = _shared, stretch = _started] {
            const std::size_t from = stretch * kStretch;
            const std::size_t to = std::min(from + kStretch, shared->lists.size());
            for (std::size_t i = from; i < to && !shared->stop.load(std::memory_order_relaxed); ++i)
                if (shared->at.load(std::memory_order_relaxed) <= i)
                    shared->read[i] = shared->lists[i].read(shared->keys);
            shared->done[stretch].store(true, std::memory_order_release);
        });
    }
}

SharedMapList::Reading WorkersReadAhead::take(std::size_t i)
{
    Shared &s = *_shared;
    s.at.store(i, std::memory_order_relaxed);
    const std::size_t stretch = i / kStretch;
    startThrough(stretch + stretchesAhead());
    // Stretches the walk has left: what it skipped there is let go (a stretch still being read keeps it).
    for (; _passed < stretch; ++_passed)
        if (s.done[_passed].load(std::memory_order_acquire))
            for (std::size_t k = _passed * kStretch; k < std::min((_passed + 1) * kStretch, s.read.size()); ++k)
                s.read[k].reset();
    if (s.done[stretch].load(std::memory_order_acquire) && s.read[i]) {
        SharedMapList::Reading reading = std::move(*s.read[i]);
        s.read[i].reset();
        return reading;
    }
    return s.lists[i].read(s.keys);
}

} // namespace orlumo
