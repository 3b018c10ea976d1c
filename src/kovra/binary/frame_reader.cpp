#include "kovra/binary/frame_reader.h"

#include "kovra/binary/binary_reader.h"

#include <QtEndian>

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
            reporter.ended(check.damage, qint64(base + at));
            return {at, check.damage, 0};
        }
        reporter.frame(FrameBytes{qint64(base + at), check.length, bytes + at + kLengthSize,
                                  check.length - kLengthSize - kChecksumSize, owner});
        at += check.length;
    }
    if (following != 0)
        return {at, std::nullopt, 0};
    reporter.ended(FrameEnd::Clean, qint64(base + at));
    return {at, FrameEnd::Clean, 0};
}

FrameEnd readFrames(const std::uint8_t *bytes, std::size_t size, FrameReporter &reporter,
                    const std::shared_ptr<const std::uint8_t[]> &owner)
{
    return *walkFrames(bytes, size, 0, 0, owner ? &owner : nullptr, reporter).end;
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
