#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

namespace kovra {

// Short texts repeat a great deal in stored records: every map key, kinds, dates, nationalities.
// A short text seen twice on a thread is kept for the rest of the process, and every later decoding
// of the same bytes gives a text that points at that copy: no allocation, and copies that need no
// reference counting. What is kept is bounded, so unusual data cannot grow it without limit; past
// the bound texts are decoded as usual.
namespace text_intern {

inline constexpr std::size_t kMaxBytes = 24;

// Strict UTF-8 decoding of 1..kMaxBytes bytes into `out`: the kept text when there is one, otherwise
// decoded and noted (kept once seen before). False, with nothing noted, when the bytes are malformed.
bool decode(const std::uint8_t *bytes, std::size_t size, QString &out);

// What is kept, process-wide.
std::size_t keptBytes();
inline constexpr std::size_t kMaxKeptBytes = std::size_t(4) << 20;

} // namespace text_intern

} // namespace kovra
