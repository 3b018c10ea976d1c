#pragma once

#include <QtEndian>

#include <cstddef>
#include <cstdint>

namespace kovra {

// A position in encoded value bytes for the walks that look at a value without decoding it: every step
// is checked against the end and says false instead of reading past it.
class BodyWalk {
public:
    BodyWalk(const std::uint8_t *p, std::size_t n) : _p(p), _end(p + n) {}

protected:
    std::uint64_t left() const { return std::uint64_t(_end - _p); }
    bool skip(std::uint64_t n)
    {
        if (n > left())
            return false;
        _p += n;
        return true;
    }
    // A 4-byte count, left in _n.
    bool count()
    {
        if (left() < 4)
            return false;
        _n = qFromLittleEndian<std::uint32_t>(_p);
        _p += 4;
        return true;
    }

    const std::uint8_t *_p;
    const std::uint8_t *const _end;
    std::uint64_t _n = 0;
};

} // namespace kovra
