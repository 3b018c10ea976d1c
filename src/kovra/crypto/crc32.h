#pragma once

#include <cstddef>
#include <cstdint>

namespace kovra {

// The standard CRC-32 of zlib and PNG (reflected polynomial 0xEDB88320, initial and final XOR 0xFFFFFFFF).
class Crc32 {
public:
    static std::uint32_t compute(const std::uint8_t *bytes, std::size_t length);
    // The portable table loop alone, whatever the processor offers.
    static std::uint32_t computeWithTables(const std::uint8_t *bytes, std::size_t length);
    // The checksum of the bytes a checksum was computed over followed by these: extend(compute(a), b)
    // is compute(a followed by b); extend(0, b) is compute(b).
    static std::uint32_t extend(std::uint32_t crc, const std::uint8_t *bytes, std::size_t length);
    static std::uint32_t compute(const std::uint8_t *bytes, std::size_t offset, std::size_t length)
    {
        return compute(bytes + offset, length);
    }
};

} // namespace kovra
