/*
 * A merge sort cut into resumable steps: between calls, _at marks where the next piece starts and
 * _width how long the sorted runs are.
 */
#include "utils/sliced_sort.h"

#include <algorithm>

namespace orlumo {

SlicedSort::SlicedSort(std::vector<qint64> &values) : _values(values) {}

bool SlicedSort::step()
{
    const std::size_t n = _values.size();
    if (!_sortedRuns) {
        const std::size_t end = std::min(_at + runLength, n);
        std::sort(_values.begin() + std::ptrdiff_t(_at), _values.begin() + std::ptrdiff_t(end));
        _at = end;
        if (_at >= n) {
            _sortedRuns = true;
            _at = 0;
        }
        return done();
    }
    if (_width >= n)
        return true;
    const std::size_t mid = std::min(_at + _width, n);
    const std::size_t end = std::min(_at + 2 * _width, n);
    // A last run without a partner is already in order: with 40000 values, the run at 32768 waits
    // for the next pass, at width 32768.
    if (mid < end)
        std::inplace_merge(_values.begin() + std::ptrdiff_t(_at), _values.begin() + std::ptrdiff_t(mid),
                           _values.begin() + std::ptrdiff_t(end));
    _at = end;
    if (_at >= n) {
        _at = 0;
        _width *= 2;
    }
    return done();
}

} // namespace orlumo
