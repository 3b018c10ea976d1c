#pragma once

#include <QtGlobal>

#include <cstddef>
#include <vector>

namespace orlumo {

// Sorts a long list of whole numbers a small piece at a time, so that work cut into slices on the
// window thread can sort hundreds of thousands of them without one long slice: runs of a fixed length
// are sorted first, then merged pairwise, each call of step() doing one run or one merge.
class SlicedSort {
public:
    static constexpr std::size_t runLength = 16384;

    // values must stay alive and unchanged by others until done.
    explicit SlicedSort(std::vector<qint64> &values);
    // One piece of the sort; true once values are sorted (and on every call after).
    bool step();
    bool done() const { return _width >= _values.size() && _sortedRuns; }

private:
    std::vector<qint64> &_values;
    std::size_t _at = 0;
    std::size_t _width = runLength;
    bool _sortedRuns = false;
};

} // namespace orlumo
