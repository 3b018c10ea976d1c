#pragma once

#include "models/company.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace orlumo {

// A walk over every company's workers on the window thread (the due centre's collection, the search
// index, a check before saving) reads them through this: the pool's threads read the stretches ahead of
// the walk, so the walk spends its time on its own work. It never waits for the pool: workers the pool
// has not read yet are read where they are asked for. Only the stretches just ahead are held.
class WorkersReadAhead {
public:
    // The workers of companies (copies are taken here; a null company reads as none), each read with
    // keys (see SharedMapList::read), which must outlive this.
    WorkersReadAhead(const std::vector<std::shared_ptr<Company>> &companies, SharedMapList::Keys keys);
    ~WorkersReadAhead();
    WorkersReadAhead(const WorkersReadAhead &) = delete;
    WorkersReadAhead &operator=(const WorkersReadAhead &) = delete;

    // The workers of the i-th company. Taken in order: what lies before i is let go.
    SharedMapList::Reading take(std::size_t i);

    std::size_t size() const;

private:
    struct Shared;
    void startThrough(std::size_t stretch);

    std::shared_ptr<Shared> _shared;
    std::size_t _started = 0; // stretches handed to the pool so far
    std::size_t _passed = 0;  // stretches before the walk's, let go
};

} // namespace orlumo
