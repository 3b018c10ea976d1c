#include "kovra/binary/text_intern.h"

#include "kovra/util/utf8.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace kovra::text_intern {

namespace {

// A kept text: its UTF-8 bytes for comparison and its UTF-16 form that texts point at. Never freed.
struct Entry {
    std::uint8_t size;
    std::uint8_t bytes[kMaxBytes];
    qsizetype units;
    char16_t *utf16;
};

constexpr std::size_t kSlots = 1024; // per thread, a power of two

// Entries and their UTF-16 data live in chunks that are never released: texts handed out point into them.
class Store {
public:
    const Entry *keep(const std::uint8_t *bytes, std::size_t size, const QString &text)
    {
        const std::size_t need = sizeof(Entry) + std::size_t(text.size()) * sizeof(char16_t) + alignof(Entry);
        std::lock_guard lock(_mutex);
        if (_kept.load(std::memory_order_relaxed) + need > kMaxKeptBytes)
            return nullptr;
        if (_chunks.empty() || _used + need > kChunkBytes) {
            _chunks.push_back(std::make_unique<unsigned char[]>(kChunkBytes));
            _used = 0;
        }
        unsigned char *at = _chunks.back().get() + _used;
        at += (alignof(Entry) - reinterpret_cast<std::uintptr_t>(at) % alignof(Entry)) % alignof(Entry);
        auto *entry = new (at) Entry;
        entry->size = std::uint8_t(size);
        std::memcpy(entry->bytes, bytes, size);
        entry->units = text.size();
        entry->utf16 = reinterpret_cast<char16_t *>(at + sizeof(Entry));
        std::memcpy(entry->utf16, text.constData(), std::size_t(text.size()) * sizeof(char16_t));
        _used = std::size_t(reinterpret_cast<unsigned char *>(entry->utf16 + text.size()) - _chunks.back().get());
        _kept.fetch_add(need, std::memory_order_relaxed);
        return entry;
    }
    std::size_t kept() const { return _kept.load(std::memory_order_relaxed); }

private:
    static constexpr std::size_t kChunkBytes = 64 * 1024;
    std::mutex _mutex;
    std::vector<std::unique_ptr<unsigned char[]>> _chunks;
    std::size_t _used = 0;
    std::atomic<std::size_t> _kept{0};
};

Store &store()
{
    static Store *s = new Store; // never destroyed: kept texts may be read until the process ends
    return *s;
}

struct Table {
    const Entry *kept[kSlots] = {};
    std::uint32_t seenOnce[kSlots] = {}; // hash of the last text decoded into each slot and not kept
};

thread_local std::unique_ptr<Table> tTable;

template <typename T> std::uint64_t load(const std::uint8_t *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Every byte counts for texts up to 24 bytes (dates differ in their middle); whole-register reads only.
std::uint64_t hashOf(const std::uint8_t *p, std::size_t n)
{
    std::uint64_t a, b = 0, c = 0;
    if (n >= 8) {
        a = load<std::uint64_t>(p);
        b = load<std::uint64_t>(p + n - 8);
        if (n > 16)
            c = load<std::uint64_t>(p + 8);
    } else if (n >= 4) {
        a = load<std::uint32_t>(p);
        b = load<std::uint32_t>(p + n - 4);
    } else {
        a = p[0] | std::uint64_t(p[n / 2]) << 8 | std::uint64_t(p[n - 1]) << 16;
    }
    std::uint64_t h = (a ^ 0x9E3779B97F4A7C15ULL) * 0xff51afd7ed558ccdULL;
    h ^= (b + n) * 0xc4ceb9fe1a85ec53ULL;
    h ^= c * 0x94d049bb133111ebULL;
    return h ^ (h >> 31);
}

bool sameBytes(const Entry *e, const std::uint8_t *p, std::size_t n)
{
    return e->size == n && std::memcmp(e->bytes, p, n) == 0;
}

} // namespace

bool decode(const std::uint8_t *bytes, std::size_t size, QString &out)
{
    if (!tTable)
        tTable = std::make_unique<Table>();
    Table &t = *tTable;
    const std::uint64_t h = hashOf(bytes, size);
    const std::size_t slot = h & (kSlots - 1);
    if (const Entry *e = t.kept[slot]; e && sameBytes(e, bytes, size)) {
        out = QString::fromRawData(reinterpret_cast<const QChar *>(e->utf16), e->units);
        return true;
    }
    // Only well-formed text is noted: a kept copy stands for its bytes wherever they are decoded later.
    if (!utf8::decode(bytes, size, out))
        return false;
    const std::uint32_t tag = std::uint32_t(h >> 32) | 1;
    if (t.seenOnce[slot] != tag) {
        t.seenOnce[slot] = tag; // first sighting: most texts that appear once never come back
        return true;
    }
    // Another thread may already keep the same text: the copy is small and bounded.
    if (const Entry *e = store().keep(bytes, size, out))
        t.kept[slot] = e;
    t.seenOnce[slot] = 0;
    return true;
}

std::size_t keptBytes()
{
    return store().kept();
}

} // namespace kovra::text_intern
