#include "kovra/binary/frame_reader.h"

#include "kovra/binary/binary_reader.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <vector>

namespace kovra {

using namespace frame_layout;

const char *toText(FrameEnd end)
{
    switch (end) {
    case FrameEnd::Clean:
        return "clean end";
    case FrameEnd::ShortTail:
        return "short tail";
    case FrameEnd::ChecksumMismatch:
        return "checksum mismatch";
    case FrameEnd::BadLength:
        return "bad length";
    }
    return "unknown end";
}

FrameCheck checkFrame(const std::uint8_t *bytes, std::size_t size)
{
    if (size < kLengthSize)
        return {FrameEnd::ShortTail, 0};
    const std::uint32_t n = qFromLittleEndian<std::uint32_t>(bytes);
    if (n < kMinFrameSize)
        return {FrameEnd::BadLength, n};
    if (n > size)
        return {FrameEnd::ShortTail, n};
    if (Crc32::compute(bytes, n - kChecksumSize) != qFromLittleEndian<std::uint32_t>(bytes + n - kChecksumSize))
        return {FrameEnd::ChecksumMismatch, n};
    return {FrameEnd::Clean, n};
}

FrameStretch walkFrames(const std::uint8_t *bytes, std::size_t size, std::uint64_t base, std::uint64_t following,
                        const std::shared_ptr<const std::uint8_t[]> *owner, FrameReporter &reporter)
{
    std::size_t at = 0;
    while (at < size) {
        const std::size_t left = size - at;
        const FrameCheck check = checkFrame(bytes + at, left);
        if (!check.intact()) {
            // Cut by the end of these bytes, not by the end of the file: the rest comes with the next ones.
            if (check.damage == FrameEnd::ShortTail && following != 0) {
                if (left < kLengthSize)
                    return {at, std::nullopt, 0};
                if (check.length - left <= following)
                    return {at, std::nullopt, check.length};
            }
            return {at, check.damage, 0};
        }
        reporter.frame(FrameBytes{qint64(base + at), check.length, bytes + at + kLengthSize,
                                  check.length - kLengthSize - kChecksumSize, owner});
        at += check.length;
    }
    if (following != 0)
        return {at, std::nullopt, 0};
    return {at, FrameEnd::Clean, 0};
}

namespace {

class MemorySource final : public WalkSource {
public:
    MemorySource(const std::uint8_t *bytes, std::size_t size) : _bytes(bytes), _size(size) {}
    std::uint64_t size() const override { return _size; }
    std::size_t readAt(std::uint64_t offset, std::uint8_t *out, std::size_t n) const override
    {
        if (offset >= _size)
            return 0;
        n = std::size_t(std::min<std::uint64_t>(n, _size - offset));
        std::memcpy(out, _bytes + offset, n);
        return n;
    }

private:
    const std::uint8_t *_bytes;
    std::size_t _size;
};

bool isKnownTag(std::uint8_t tag)
{
    return tag <= 12 || (tag >= 16 && tag <= 18) || tag >= 32;
}

// Whether a frame of length n could start with head (headSize bytes of its start): a length that
// fits, a key kind, a key that fits, a known value tag.
bool couldStartFrame(const std::uint8_t *head, std::size_t headSize, std::uint64_t n)
{
    if (n < kMinFrameSize || headSize <= kLengthSize)
        return false;
    const std::uint8_t kind = head[kLengthSize];
    std::size_t valueAt = 0;
    if (kind == kIntKey) {
        valueAt = kLengthSize + 1 + 4;
    } else if (kind == kTextKey) {
        if (headSize <= kLengthSize + 1)
            return true;
        valueAt = kLengthSize + 2 + head[kLengthSize + 1];
    } else {
        return false;
    }
    if (n < valueAt + kChecksumSize)
        return false;
    if (n == valueAt + kChecksumSize || valueAt >= headSize)
        return true; // a deletion frame, or a tag past what was read
    return isKnownTag(head[valueAt]);
}

// A file's bytes for a scan, through a window that moves along with it.
class Window {
public:
    static constexpr std::size_t kSize = 1 << 20;
    // span: how many bytes the scan may need at most; the window takes no more room than that.
    Window(const WalkSource &source, std::uint64_t span)
        : _source(source), _room(std::size_t(std::min<std::uint64_t>(span, kSize)))
    {
    }

    // The bytes at offset; got: how many of the wanted ones there are (fewer only at the end).
    const std::uint8_t *at(std::uint64_t offset, std::size_t wanted, std::size_t &got)
    {
        if (offset < _start || offset + wanted > _start + _valid) {
            if (_bytes.size() < std::max(_room, wanted))
                _bytes.resize(std::max(_room, wanted));
            _start = offset;
            _valid = _source.readAt(offset, _bytes.data(), _bytes.size());
        }
        got = std::size_t(std::min<std::uint64_t>(wanted, _start + _valid - offset));
        return _bytes.data() + (offset - _start);
    }

private:
    const WalkSource &_source;
    const std::size_t _room;
    std::vector<std::uint8_t> _bytes;
    std::uint64_t _start = 0;
    std::size_t _valid = 0;
};

constexpr std::size_t kHead = 16;
// Candidates longer than this are checked only where a frame start or the end follows them.
constexpr std::uint64_t kLongFrame = 64 * 1024;

// Whether the n bytes at offset are an intact frame, read piece by piece; budget pays for the bytes
// checked, and a spent budget answers false.
bool intactAt(const WalkSource &source, std::uint64_t offset, std::uint64_t n, std::uint64_t &budget)
{
    if (n > budget)
        return false;
    budget -= n;
    std::vector<std::uint8_t> chunk(std::size_t(std::min<std::uint64_t>(n, Window::kSize)));
    std::uint32_t crc = 0;
    const std::uint64_t covered = n - kChecksumSize;
    for (std::uint64_t done = 0; done < covered;) {
        const std::size_t want = std::size_t(std::min<std::uint64_t>(covered - done, chunk.size()));
        if (source.readAt(offset + done, chunk.data(), want) != want)
            return false;
        crc = Crc32::extend(crc, chunk.data(), want);
        done += want;
    }
    std::uint8_t stored[kChecksumSize];
    if (source.readAt(offset + covered, stored, kChecksumSize) != kChecksumSize)
        return false;
    return crc == qFromLittleEndian<std::uint32_t>(stored);
}

} // namespace

std::optional<std::uint64_t> findNextFrame(const WalkSource &source, std::uint64_t from)
{
    const std::uint64_t end = source.size();
    if (from >= end)
        return std::nullopt;
    // Random bytes pass the cheap tests below now and then, and crafted ones could make every byte a
    // candidate worth a long checksum: a few passes over what is left bound the work; a candidate
    // longer than what is left of it is passed over.
    std::uint64_t budget = 4 * (end - from) + (std::uint64_t(64) << 20);

    Window window(source, end - from);
    for (std::uint64_t p = from + 1; p + kMinFrameSize <= end; ++p) {
        std::size_t got = 0;
        const std::uint8_t *head = window.at(p, kHead, got);
        const std::uint32_t n = qFromLittleEndian<std::uint32_t>(head);
        if (n < kMinFrameSize || n > end - p || !couldStartFrame(head, got, n) || n > budget)
            continue;
        // A long checksum is worked out only where the start of another frame (perhaps cut short) or
        // the end follows: bytes inside records often look like the start of a long frame.
        if (n > kLongFrame && p + n < end) {
            std::uint8_t nextHead[kHead];
            const std::size_t nextGot = source.readAt(p + n, nextHead, kHead);
            if (nextGot > kLengthSize &&
                !couldStartFrame(nextHead, nextGot,
                                 std::max<std::uint64_t>(qFromLittleEndian<std::uint32_t>(nextHead), kMinFrameSize)))
                continue;
        }
        if (n <= Window::kSize) {
            budget -= n;
            const std::uint8_t *bytes = window.at(p, n, got);
            if (got == n &&
                Crc32::compute(bytes, n - kChecksumSize) == qFromLittleEndian<std::uint32_t>(bytes + n - kChecksumSize))
                return p;
        } else if (intactAt(source, p, n, budget)) {
            return p;
        }
    }
    return std::nullopt;
}

FrameEnd readFrames(const std::uint8_t *bytes, std::size_t size, FrameReporter &reporter,
                    const std::shared_ptr<const std::uint8_t[]> &owner)
{
    const MemorySource source(bytes, size);
    std::size_t at = 0;
    for (;;) {
        const FrameStretch stretch = walkFrames(bytes + at, size - at, at, 0, owner ? &owner : nullptr, reporter);
        const std::size_t stop = at + stretch.used;
        if (*stretch.end == FrameEnd::Clean) {
            reporter.ended(FrameEnd::Clean, qint64(stop));
            return FrameEnd::Clean;
        }
        const std::optional<std::uint64_t> next = findNextFrame(source, stop);
        if (!next) {
            reporter.ended(*stretch.end, qint64(stop));
            return *stretch.end;
        }
        reporter.damaged(*stretch.end, qint64(stop), qint64(*next - stop));
        at = std::size_t(*next);
    }
}

FramePtr decodeFrame(const FrameBytes &frame, const TypeRegistryImpl &registry, Value::Map::Shapes *shapes)
{
    BinaryReaderImpl reader(frame.body, frame.bodySize, registry);
    if (shapes)
        reader.shareMapShapes(*shapes);
    if (frame.owner) {
        reader.keepEncodedValues(*frame.owner);
        if (frame.file)
            reader.keepLargeValuesInFile(*frame.file, std::uint32_t(frame_layout::kLengthSize), frame.inFileFrom);
    }
    FramePtr decoded = reader.readFrameBody();
    decoded->length = frame.length;
    decoded->offset = frame.offset;
    return decoded;
}

} // namespace kovra
