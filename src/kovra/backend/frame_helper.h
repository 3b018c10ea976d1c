#pragma once

#include "kovra/frames.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class QThreadPool;

namespace kovra {

class Keystore;
class TypeRegistryImpl;

// Decodes a whole box file into a key store.
class FrameHelper {
public:
    // Inserts every intact frame (notification off) and returns the offset of the first damaged or cut
    // frame, or -1 when every byte formed intact frames. A frame with a right checksum that cannot be
    // decoded throws.
    static qint64 framesFromBytes(const std::uint8_t *bytes, std::size_t size, Keystore &keystore,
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
    static qint64 framesFromFile(const FileHandle &file, Keystore &keystore, const TypeRegistryImpl &registry,
                                 std::shared_ptr<const FileHandle> valuesFile = {},
                                 std::uint32_t inFileFrom = kValuesInFileFrom);
    // The walk of readFrames over the file, block by block; the frames carry their block as owner.
    static FrameEnd readFrames(const FileHandle &file, FrameReporter &reporter);
};

} // namespace kovra
