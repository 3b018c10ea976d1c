#include "kovra/util/large_pages.h"

#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace kovra {

std::shared_ptr<std::uint8_t[]> largePageBlock(std::size_t size)
{
#if defined(MADV_HUGEPAGE)
    // Large pages need aligned room: map a page more and give back the ends.
    void *raw = ::mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    auto *const start = static_cast<std::uint8_t *>(raw);
    auto *const end = start + size + kLargePage;
    auto *const aligned = reinterpret_cast<std::uint8_t *>(
        (reinterpret_cast<std::uintptr_t>(start) + kLargePage - 1) & ~std::uintptr_t(kLargePage - 1));
    if (aligned > start)
        ::munmap(start, std::size_t(aligned - start));
    if (aligned + size < end)
        ::munmap(aligned + size, std::size_t(end - (aligned + size)));
    ::madvise(aligned, size, MADV_HUGEPAGE); // only advice: refused, the block is plain pages
    return std::shared_ptr<std::uint8_t[]>(aligned, [size](std::uint8_t *b) { ::munmap(b, size); });
#else
    return std::make_shared_for_overwrite<std::uint8_t[]>(size);
#endif
}

} // namespace kovra
