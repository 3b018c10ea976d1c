#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kovra {

// Fresh memory for bytes written once and then kept: a block that the system may back with large pages.
// On some machines every first touch of a 4 KB page is a costly fault, and opening a large box touches
// a hundred megabytes; with large pages that is one fault per 2 MB. Where large pages are not to be had
// the block is plain memory.
inline constexpr std::size_t kLargePage = std::size_t(2) << 20;
std::shared_ptr<std::uint8_t[]> largePageBlock(std::size_t size); // size: a whole number of kLargePage

} // namespace kovra
