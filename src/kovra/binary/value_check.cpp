// The load-time check behind values kept in their encoded form: it must accept nothing that read()
// refuses, so a box whose frames cannot be decoded still fails to open, as a fully decoded load would.
#include "kovra/binary/binary_reader.h"
#include "kovra/binary/body_walk.h"

#include "kovra/util/utf8.h"

#include <QtEndian>

#include <bit>
#include <cstring>

namespace kovra {

namespace {

// Walks one value of the built-in kinds. Checking, it accepts only what read() decodes; otherwise it only
// measures the value (bytes already checked), passing over texts and numbers unread.
template <bool kCheck> class BuiltInWalk : BodyWalk {
public:
    using BodyWalk::BodyWalk;
    const std::uint8_t *end() const { return _p; }

    bool value(int depth)
    {
        if (depth > kMaxNesting || _p == _end)
            return false;
        switch (*_p++) {
        case 0:
            return true;
        case 1:
            return left() >= 8 && integer();
        case 2:
            return skip(8);
        case 3:
            return skip(1);
        case 4:
            return text();
        case 5:
            return count() && skip(_n);
        case 6: {
            if (!count() || _n * 8 > left())
                return false;
            for (std::uint64_t i = _n; i > 0; --i)
                if (!integer())
                    return false;
            return true;
        }
        case 7:
            return count() && skip(_n * 8);
        case 8:
            return count() && skip(_n);
        case 9: {
            if (!count() || _n * 4 > left())
                return false;
            for (std::uint64_t i = _n; i > 0; --i)
                if (!text())
                    return false;
            return true;
        }
        case 10: {
            if (!count() || _n > left())
                return false;
            for (std::uint64_t i = _n; i > 0; --i)
                if (!element(depth + 1))
                    return false;
            return true;
        }
        case 11: {
            if (!count() || _n * 2 > left())
                return false;
            for (std::uint64_t i = _n; i > 0; --i)
                if (!element(depth + 1) || !element(depth + 1))
                    return false;
            return true;
        }
        default:
            return false; // record lists and registered types are decoded at load
        }
    }

    // A 4-byte count, then as many maps (tag 11) whose keys are texts: readMaps() with text keys. The
    // maps sit at level depth, as readMaps() counts it. The bytes taken, or 0 when anything is refused.
    std::size_t textKeyedMaps(int depth)
    {
        const std::uint8_t *start = _p;
        if (depth > kMaxNesting || !count() || _n > left())
            return 0;
        for (std::uint64_t i = _n; i > 0; --i) {
            if (_p == _end || *_p++ != 11 || !count() || _n * 2 > left())
                return 0;
            for (std::uint64_t e = _n; e > 0; --e)
                if (_p == _end || *_p++ != 4 || !text() || !element(depth + 1))
                    return 0;
        }
        return std::size_t(_p - start);
    }

private:
    // An element of a list or map: the common leaves (texts, numbers, null) without the general dispatch.
    bool element(int depth)
    {
        if (depth > kMaxNesting || _p == _end)
            return false;
        switch (*_p) {
        case 4:
            ++_p;
            return text();
        case 2:
            ++_p;
            return skip(8);
        case 1:
            ++_p;
            return left() >= 8 && integer();
        case 0:
            ++_p;
            return true;
        default:
            return value(depth);
        }
    }

    // An 8-byte double that reads as a 64-bit integer (the caller made sure the bytes are there).
    bool integer()
    {
        if constexpr (!kCheck) {
            _p += 8;
            return true;
        }
        const double d = std::bit_cast<double>(qFromLittleEndian<quint64>(_p));
        _p += 8;
        return d >= -9223372036854775808.0 && d < 9223372036854775808.0;
    }
    bool text()
    {
        if (!count() || _n > left())
            return false;
        if constexpr (!kCheck) {
            _p += _n;
            return true;
        }
        // Map keys and short codes are mostly ASCII: one test without leaving the walk.
        if (_n <= 32 && utf8::isShortAscii(_p, std::size_t(_n))) {
            _p += _n;
            return true;
        }
        if (!utf8::isValid(_p, std::size_t(_n)))
            return false;
        _p += _n;
        return true;
    }
};

using BuiltInCheck = BuiltInWalk<true>;

} // namespace

bool BinaryReaderImpl::skipValue()
{
    BuiltInWalk<false> walk(_data + _pos, _limit - _pos);
    if (!walk.value(_depth + 1))
        return false;
    _pos = std::size_t(walk.end() - _data);
    return true;
}

std::optional<BinaryReaderImpl::Span> BinaryReaderImpl::passTextKeyedMaps()
{
    const std::uint8_t *at = _data + _pos;
    const std::size_t size = BuiltInCheck(at, _limit - _pos).textKeyedMaps(_depth + 1);
    if (size == 0)
        return std::nullopt;
    _pos += size;
    return Span{at, size, qFromLittleEndian<std::uint32_t>(at)};
}

bool BinaryReaderImpl::isDecodableBuiltIn(const std::uint8_t *bytes, std::size_t size)
{
    return BuiltInCheck(bytes, size).value(1);
}

} // namespace kovra
