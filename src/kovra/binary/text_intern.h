#pragma once

#include <QString>

#include <atomic>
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

struct Entry;

// The kept entry for bytes on this thread, if any, with the hash that note() takes.
struct Lookup {
    const Entry *kept;
    std::uint64_t hash;
};
Lookup find(const std::uint8_t *bytes, std::size_t size);
// find() for a text met while a block of texts is measured ahead of decoding it; lookUp() then gives the
// look-up made for the same bytes, in the same order, without repeating it (a look-up for other bytes,
// or none left, is made afresh). A kept entry is never freed or changed, so an earlier answer stays right.
void beginLookAhead();
Lookup lookAhead(const std::uint8_t *bytes, std::size_t size);
Lookup lookUp(const std::uint8_t *bytes, std::size_t size);
// Records that bytes (not kept, well-formed) were decoded to text: their second sighting keeps them.
void note(const std::uint8_t *bytes, std::size_t size, std::uint64_t hash, const QString &text);

// What is kept, process-wide.
std::size_t keptBytes();
inline constexpr std::size_t kMaxKeptBytes = std::size_t(4) << 20;

// A kept text: its UTF-8 bytes and the UTF-16 form that texts point at, right after it. Never freed.
struct Entry {
    std::uint8_t size;
    std::uint8_t bytes[kMaxBytes];
    qsizetype units;
    const char16_t *utf16;
};

// A text that points at the kept entry's copy. Inline: decoding makes one for most short texts.
inline QString keptText(const Entry &e)
{
    return QString(QStringPrivate::fromRawData(e.utf16, e.units));
}

// Every entry lives in one reserved address range, so telling whether a text is a kept one takes a
// subtraction and a comparison.
extern std::atomic<std::uintptr_t> gRegionBegin;
inline constexpr std::size_t kRegionBytes = kMaxKeptBytes + 4096;

// The kept entry a text points at, or null: encoding then copies its UTF-8 bytes instead of converting.
inline const Entry *keptOf(const QString &text)
{
    const auto at = reinterpret_cast<std::uintptr_t>(text.constData());
    const std::uintptr_t offset = at - gRegionBegin.load(std::memory_order_relaxed);
    if (offset >= kRegionBytes || offset < sizeof(Entry) || at % alignof(Entry) != 0)
        return nullptr;
    // A text made over part of a kept one also points into the range: only the whole one is its entry.
    const Entry *e = reinterpret_cast<const Entry *>(at - sizeof(Entry));
    return e->utf16 == reinterpret_cast<const char16_t *>(text.constData()) && e->units == text.size() ? e : nullptr;
}

} // namespace text_intern

} // namespace kovra
