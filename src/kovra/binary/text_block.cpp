#include "kovra/binary/text_block.h"

#include "kovra/binary/body_walk.h"
#include "kovra/binary/text_intern.h"
#include "kovra/util/utf8.h"
#include "kovra/util/value.h"

#include <algorithm>

namespace kovra {

namespace {

// Walks one value body the way the reader will, adding up the units its texts need.
class UnitCount : BodyWalk {
public:
    using BodyWalk::BodyWalk;

    bool body(int tag, int depth)
    {
        if (depth > kMaxNesting)
            return false;
        switch (tag) {
        case 0:
            return true;
        case 1:
        case 2:
            return skip(8);
        case 3:
            return skip(1);
        case 4:
            return text();
        case 5:
        case 8:
            return count() && skip(_n);
        case 6:
        case 7:
            return count() && skip(_n * 8);
        case 9: {
            if (!count())
                return false;
            for (std::uint64_t i = _n; i > 0; --i)
                if (!text())
                    return false;
            return true;
        }
        case 10: {
            if (!count())
                return false;
            for (std::uint64_t i = _n; i > 0; --i)
                if (!tagged(depth + 1))
                    return false;
            return true;
        }
        case 11: {
            if (!count())
                return false;
            for (std::uint64_t i = _n; i > 0; --i)
                if (!key(depth + 1) || !tagged(depth + 1))
                    return false;
            return true;
        }
        default:
            return false;
        }
    }

    std::size_t units() const { return _units; }

private:
    bool tagged(int depth) { return _p != _end && body(*_p++, depth); }
    // A text key of a map is decoded apart from the block (see readMapKey): passed, not counted.
    bool key(int depth)
    {
        if (_p == _end || *_p != 4)
            return tagged(depth);
        ++_p;
        return count() && skip(_n);
    }
    bool text()
    {
        if (!count() || _n > left())
            return false;
        const std::size_t n = std::size_t(_n);
        if (n > 0 && (n > text_intern::kMaxBytes || !text_intern::lookAhead(_p, n).kept))
            _units += utf8::unitsOf(_p, n) + 1;
        _p += n;
        return true;
    }

    std::size_t _units = 0;
};

} // namespace

std::optional<std::size_t> TextBlock::unitsOfBody(int tag, const std::uint8_t *bytes, std::size_t size)
{
    text_intern::beginLookAhead();
    UnitCount walk(bytes, size);
    if (!walk.body(tag, 0))
        return std::nullopt;
    return walk.units();
}

QString textApart(const QString &text)
{
    // A buffer's texts each reach to its end; a kept short text has no buffer (no capacity).
    if (text.capacity() <= text.size() + 1)
        return text;
    return QString(text.constData(), text.size());
}

void TextBlock::open(std::size_t units)
{
    close();
    _open = true;
    _left = units;
}

bool TextBlock::startBuffer(std::size_t units)
{
    auto allocated = QTypedArrayData<char16_t>::allocate(qsizetype(units));
    if (!allocated.first)
        return false;
    _owner = QStringPrivate(allocated.first, allocated.second, 0);
    _next = allocated.second;
    _end = allocated.second + units;
    return true;
}

void TextBlock::close()
{
    _owner = QStringPrivate();
    _next = _end = nullptr;
    _open = false;
    _left = 0;
}

TextBlock::Result TextBlock::decode(const std::uint8_t *bytes, std::size_t size, QString &out)
{
    if (!_open)
        return Result::NoRoom;
    // A text never takes more units than bytes: only one that may not fit is measured first.
    if (size + 1 > std::size_t(_end - _next) || size + 1 > _left) {
        const std::size_t need = utf8::unitsOf(bytes, size) + 1;
        if (need > _left)
            return Result::NoRoom; // not counted when the block opened
        if (need > std::size_t(_end - _next)) {
            if (need > kBufferUnits) {
                _left -= need; // decoded on its own, into a text of its exact size
                return Result::NoRoom;
            }
            if (!startBuffer(std::min(_left, kBufferUnits)))
                return Result::NoRoom; // texts are then decoded one by one
        }
    }
    const std::size_t written = utf8::decodeInto(bytes, size, _next);
    if (written == utf8::kMalformed)
        return Result::Malformed;
    _next[written] = u'\0'; // texts hand out their data null-terminated
    _owner.d_ptr()->ref();
    out = QString(QStringPrivate(_owner.d_ptr(), _next, qsizetype(written)));
    _next += written + 1;
    _left -= std::min(_left, written + 1);
    return Result::Decoded;
}

} // namespace kovra
