#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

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

} // namespace kovra
