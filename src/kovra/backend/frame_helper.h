#pragma once

#include "kovra/frames.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QThreadPool;

namespace kovra {

class Keystore;
class TypeRegistryImpl;

// Where loading met damage: the stretches that intact frames follow, and a damaged end.
struct LoadDamage {
    struct Place {
        FrameEnd why;
        qint64 offset;
        qint64 length; // the end's: -1, it runs to the end of the file
    };
    std::vector<Place> middle;    // in file order
    std::optional<Place> end;     // after which no intact frame follows
    qint64 framesAfterDamage = 0; // intact frames after the first damage
    bool any() const { return !middle.empty() || end.has_value(); }
    qint64 firstOffset() const { return !middle.empty() ? middle.front().offset : end ? end->offset : -1; }
};

// Decodes a whole box file into a key store.
class FrameHelper {
public:
    // Inserts every intact frame (notification off), those after damage too, and returns where the
    // damage lies. A frame with a right checksum that cannot be decoded throws.
    static LoadDamage framesFromBytes(const std::uint8_t *bytes, std::size_t size, Keystore &keystore,
                                      const TypeRegistryImpl &registry);
};

class FileHandle;

// The same over a box file, read front to back in blocks (larger only for a frame larger than one).
// Values of the built-in kinds are checked and kept in their blocks undecoded until first used.
class FrameIoHelper {
public:
    static constexpr std::size_t kBufferSize = 1 << 20;
    // Files of fromBytes and more are decoded by up to threads threads (the calling one included).
    struct Spread {
        int threads;
        qint64 fromBytes;
    };
    static Spread setSpread(Spread spread); // returns the one before; not while a box opens
    // The helpers' own pool: Qt's painting waits on the global one, which a long opening must not hold.
    static QThreadPool &helperPool();

    // With valuesFile (a handle on the same file), values of inFileFrom bytes and more are left in the
    // file instead, read from valuesFile when first used.
    static LoadDamage framesFromFile(const FileHandle &file, Keystore &keystore, const TypeRegistryImpl &registry,
                                     std::shared_ptr<const FileHandle> valuesFile = {},
                                     std::uint32_t inFileFrom = kValuesInFileFrom);
    // The walk of readFrames over the file, block by block; the frames carry their block as owner.
    static FrameEnd readFrames(const FileHandle &file, FrameReporter &reporter);
};

} // namespace kovra
