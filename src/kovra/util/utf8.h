#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

namespace kovra::utf8 {

// Strict decoding: overlong forms, surrogates, code points above U+10FFFF and cut sequences are refused.
// Returns false (and leaves out unspecified) on malformed input.
bool decode(const std::uint8_t *data, std::size_t size, QString &out);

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
