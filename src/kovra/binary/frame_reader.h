#pragma once

// The walk over frames behind readFrames, for the engine's own readers: one frame checked, and one
// stretch of a file walked, which loading a box file in blocks goes through block by block.
#include "kovra/frames.h"

#include <optional>

namespace kovra {

// What the front of bytes holds: an intact frame (damage Clean) or the damage found there.
struct FrameCheck {
    FrameEnd damage = FrameEnd::Clean;
    std::uint32_t length = 0; // the length field, when bytes hold one
    bool intact() const { return damage == FrameEnd::Clean; }
};
FrameCheck checkFrame(const std::uint8_t *bytes, std::size_t size);

// One stretch of a walk: the frames in bytes, which start at offset base of a file that goes on for
// following bytes after them. A frame that runs on past bytes but not past the file stops the stretch
// without a report, so that the caller walks on from it with more of the file. The reporter hears the
// intact frames only: what follows damage, and the end, are the caller's to report.
struct FrameStretch {
    std::size_t used = 0;        // bytes of the intact frames walked
    std::optional<FrameEnd> end; // set when the stretch stopped at damage, or at the file's clean end
    std::uint64_t pending = 0;   // the length of the frame that runs on past bytes, when known
};
FrameStretch walkFrames(const std::uint8_t *bytes, std::size_t size, std::uint64_t base, std::uint64_t following,
                        const std::shared_ptr<const std::uint8_t[]> *owner, FrameReporter &reporter);

// The bytes a walk goes over, read at any place.
class WalkSource {
public:
    virtual ~WalkSource() = default;
    virtual std::uint64_t size() const = 0;
    // Up to n bytes at offset; fewer only at the end.
    virtual std::size_t readAt(std::uint64_t offset, std::uint8_t *out, std::size_t n) const = 0;
};

// Where the first intact frame after damage at from starts, or nothing when none follows: every later
// byte where a frame could start is tried, so no intact frame is passed over (only bytes inside a
// damaged frame that happen to form a frame with a right checksum would be taken for one; and a frame
// longer than 64 KiB is taken only where the start of another frame or the end follows it). Checking
// candidates costs at most a few times the bytes after from: past that, what is left counts as damaged.
std::optional<std::uint64_t> findNextFrame(const WalkSource &source, std::uint64_t from);

} // namespace kovra
