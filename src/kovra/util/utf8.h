#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kovra::utf8 {

// Strict decoding: overlong forms, surrogates, code points above U+10FFFF and cut sequences are refused.
// Returns false (and leaves out unspecified) on malformed input.
bool decode(const std::uint8_t *data, std::size_t size, QString &out);

// The same decoding into out, which has room for unitsOf(data, size) UTF-16 units; gives the units
// written, or kMalformed. Nothing is written past the units of the well-formed sequences read.
inline constexpr std::size_t kMalformed = ~std::size_t(0);
std::size_t decodeInto(const std::uint8_t *data, std::size_t size, char16_t *out);

// The UTF-16 units that well-formed bytes decode to: exact for well-formed input, and never below
// what decodeInto writes for malformed input.
std::size_t unitsOf(const std::uint8_t *data, std::size_t size);

// Whether up to 32 bytes are all ASCII, with whole-register reads only (no byte-wise stores to reload).
inline bool isShortAscii(const std::uint8_t *p, std::size_t n)
{
    auto word = [](const std::uint8_t *q) {
        std::uint64_t v;
        std::memcpy(&v, q, 8);
        return v;
    };
    std::uint64_t a = 0;
    if (n > 16) {
        a = word(p) | word(p + 8) | word(p + n - 16) | word(p + n - 8);
    } else if (n >= 8) {
        a = word(p) | word(p + n - 8);
    } else if (n >= 4) {
        std::uint32_t x, y;
        std::memcpy(&x, p, 4);
        std::memcpy(&y, p + n - 4, 4);
        a = x | y;
    } else if (n > 0) {
        a = p[0] | p[n / 2] | p[n - 1];
    }
    return (a & 0x8080808080808080ULL) == 0;
}

// Whether decode() accepts the bytes, without decoding them.
bool isValid(const std::uint8_t *data, std::size_t size);

// Largest number of bytes encode() can produce for text.
inline std::size_t maxEncodedSize(const QString &text)
{
    return std::size_t(text.size()) * 3;
}

// Writes the UTF-8 form of text at out (room for maxEncodedSize bytes) and returns the byte count.
// A lone surrogate becomes U+FFFD, so what is written always decodes again.
std::size_t encode(const QString &text, std::uint8_t *out);

// The UTF-8 byte count of text, without encoding it.
std::size_t encodedSize(const QString &text);

} // namespace kovra::utf8
