#pragma once

// The frames of a box file: their layout, the one walk that reads them (loading a box walks its file the
// same way) and what it found, for tools that inspect or check files without opening their box.
#include "kovra/binary/frame.h"
#include "kovra/crypto/crc32.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kovra {

class FileHandle;
class TypeRegistryImpl;

// Values of the built-in kinds this large and larger are left in the box file when a loader gives one,
// and read from it when first used.
inline constexpr std::uint32_t kValuesInFileFrom = 1024;

// A box file is nothing but frames laid end to end, each of them:
//   length    kLengthSize bytes, unsigned little-endian: the whole frame, this field and the checksum included
//   key       a kind byte; kIntKey: 4-byte unsigned little-endian integer, kTextKey: a length byte, then UTF-8
//   value     one tagged value; absent in a deletion frame
//   checksum  kChecksumSize bytes, unsigned little-endian: the CRC-32 (Crc32) of every byte before it
namespace frame_layout {
inline constexpr std::size_t kLengthSize = 4;
inline constexpr std::size_t kChecksumSize = 4;
// A length below this cannot be a frame's.
inline constexpr std::size_t kMinFrameSize = kLengthSize + kChecksumSize;
// The most the length field can count.
inline constexpr std::uint64_t kMaxFrameSize = 0xFFFFFFFFu;
inline constexpr std::uint8_t kIntKey = 0;
inline constexpr std::uint8_t kTextKey = 1;
} // namespace frame_layout

// Where a walk over frames stopped.
enum class FrameEnd : std::uint8_t {
    Clean,            // every byte formed intact frames
    ShortTail,        // the bytes end inside a frame: in its length field, or before the length it gives
    ChecksumMismatch, // a frame's bytes differ from its checksum
    BadLength,        // a length below the smallest frame
};

// "clean end", "short tail", "checksum mismatch", "bad length".
const char *toText(FrameEnd end);

// One intact frame as it lies in the file: its checksum is right, its key and value not yet decoded.
struct FrameBytes {
    qint64 offset = 0;                  // where the frame starts in the file
    std::uint32_t length = 0;           // the whole frame, length field and checksum included
    const std::uint8_t *body = nullptr; // the key, then the value (none in a deletion frame)
    std::size_t bodySize = 0;
    // When set, shares ownership of the bytes body points into (for the walk's duration only).
    const std::shared_ptr<const std::uint8_t[]> *owner = nullptr;
    // When set with owner, large values are left in this file rather than in the bytes (set by a loader,
    // for the walk's duration only).
    const std::shared_ptr<const FileHandle> *file = nullptr;
    // With file: values of this size and more are left in it (the box's own choice).
    std::uint32_t inFileFrom = kValuesInFileFrom;
};

// Hears what a walk finds: every intact frame in file order, each damaged stretch that intact frames
// follow where it lies among them, then once where and how the walk ended.
class FrameReporter {
public:
    virtual ~FrameReporter() = default;
    virtual void frame(const FrameBytes &frame) = 0;
    // Bytes from offset on, length of them, that hold no intact frame, with intact frames after them;
    // why: the damage found at offset.
    virtual void damaged(FrameEnd why, qint64 offset, qint64 length) = 0;
    // offset: where the damaged or cut end starts, after which no intact frame follows; the file's
    // length at a clean end.
    virtual void ended(FrameEnd end, qint64 offset) = 0;
};

// Walks the frames of a whole box file held in bytes, from the front to the end. Past damage it goes on
// at the next intact frame (the damaged frame's own length is tried first, then every later byte; a
// frame whose checksum holds is taken); when none follows, the damage is the end. Returns the end. An
// error thrown by the reporter ends the walk and passes on. When owner (which holds bytes) is given, the
// frames carry it, so decodeFrame keeps their values encoded as loading a box does.
FrameEnd readFrames(const std::uint8_t *bytes, std::size_t size, FrameReporter &reporter,
                    const std::shared_ptr<const std::uint8_t[]> &owner = nullptr);

// The key and value of an intact frame, decoded through registry. Values of the built-in kinds of a frame
// with an owner are only checked, and kept encoded in the owner's bytes until first used. Throws when the
// key or value cannot be decoded. Maps decoded through one shapes share the key list of their shape.
FramePtr decodeFrame(const FrameBytes &frame, const TypeRegistryImpl &registry, Value::Map::Shapes *shapes = nullptr);

} // namespace kovra
