#include "kovra/binary/text_intern.h"

#include "kovra/util/utf8.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <sys/mman.h>

namespace kovra::text_intern {

// Far from any address until the range is reserved, so no text is taken for a kept one before that.
std::atomic<std::uintptr_t> gRegionBegin{~std::uintptr_t(0) - kRegionBytes};

namespace {

constexpr std::size_t kSlots = 1024; // per thread, a power of two

// Entries and their UTF-16 data live in one reserved range that is never released: texts handed out point
// into it. Its pages are only backed once written. Each text is kept once for the whole process: a thread
// that comes to keep a text another thread kept gets that copy. Pool threads come and go, each with a
// table of its own to fill, and copies of the same texts would otherwise use up the room, after which
// nothing more is kept and a later large read (a second office's first pull) holds every text apart.
class Store {
public:
    const Entry *keep(const std::uint8_t *bytes, std::size_t size, std::uint64_t hash, const QString &text)
    {
        const std::size_t need = sizeof(Entry) + std::size_t(text.size()) * sizeof(char16_t) + alignof(Entry);
        std::lock_guard lock(_mutex);
        if (!_region) {
            void *p = ::mmap(nullptr, kRegionBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                             -1, 0);
            if (p == MAP_FAILED)
                return nullptr; // texts are then decoded as usual
            void *index = ::mmap(nullptr, kIndexSlots * sizeof(const Entry *), PROT_READ | PROT_WRITE,
                                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (index == MAP_FAILED) {
                ::munmap(p, kRegionBytes);
                return nullptr;
            }
            _region = static_cast<unsigned char *>(p);
            _index = static_cast<const Entry **>(index); // zeroed: every slot empty
            gRegionBegin.store(reinterpret_cast<std::uintptr_t>(p), std::memory_order_relaxed);
        }
        std::size_t slot = hash & (kIndexSlots - 1);
        for (; _index[slot]; slot = (slot + 1) & (kIndexSlots - 1)) {
            const Entry *e = _index[slot];
            if (e->size == size && std::memcmp(e->bytes, bytes, size) == 0)
                return e;
        }
        if (_used + need > kMaxKeptBytes)
            return nullptr;
        unsigned char *at = _region + _used;
        at += (alignof(Entry) - reinterpret_cast<std::uintptr_t>(at) % alignof(Entry)) % alignof(Entry);
        auto *entry = new (at) Entry;
        entry->size = std::uint8_t(size);
        std::memcpy(entry->bytes, bytes, size);
        entry->units = text.size();
        auto *utf16 = reinterpret_cast<char16_t *>(at + sizeof(Entry));
        std::memcpy(utf16, text.constData(), std::size_t(text.size()) * sizeof(char16_t));
        entry->utf16 = utf16;
        _used = std::size_t(reinterpret_cast<unsigned char *>(utf16 + text.size()) - _region);
        _kept.store(_used, std::memory_order_relaxed);
        _index[slot] = entry;
        return entry;
    }
    std::size_t kept() const { return _kept.load(std::memory_order_relaxed); }

private:
    // Half again the most entries the room can hold (each takes more than an Entry), so a look-up stays
    // short; a power of two.
    static constexpr std::size_t kIndexSlots = std::size_t(1) << 17;
    static_assert(kIndexSlots >= kMaxKeptBytes / sizeof(Entry) * 3 / 2);

    std::mutex _mutex;
    unsigned char *_region = nullptr;
    const Entry **_index = nullptr;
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

// Compared as hashOf reads: whole registers, overlapping at the ends, with no call for a few bytes.
bool sameBytes(const Entry *e, const std::uint8_t *p, std::size_t n)
{
    if (e->size != n)
        return false;
    const std::uint8_t *q = e->bytes;
    if (n >= 8) {
        std::uint64_t d = load<std::uint64_t>(p) ^ load<std::uint64_t>(q);
        d |= load<std::uint64_t>(p + n - 8) ^ load<std::uint64_t>(q + n - 8);
        if (n > 16)
            d |= load<std::uint64_t>(p + 8) ^ load<std::uint64_t>(q + 8);
        return d == 0;
    }
    if (n >= 4)
        return ((load<std::uint32_t>(p) ^ load<std::uint32_t>(q)) |
                (load<std::uint32_t>(p + n - 4) ^ load<std::uint32_t>(q + n - 4))) == 0;
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != q[i])
            return false;
    return true;
}

} // namespace

namespace {

Table &table()
{
    if (!tTable)
        tTable = std::make_unique<Table>();
    return *tTable;
}

} // namespace

Lookup find(const std::uint8_t *bytes, std::size_t size)
{
    const std::uint64_t h = hashOf(bytes, size);
    const Entry *e = table().kept[h & (kSlots - 1)];
    return {e && sameBytes(e, bytes, size) ? e : nullptr, h};
}

namespace {

struct Ahead {
    const std::uint8_t *at;
    Lookup lookup;
};
struct LookAhead {
    std::vector<Ahead> lookups;
    std::size_t next = 0;
};
thread_local LookAhead tAhead;

} // namespace

void beginLookAhead()
{
    tAhead.lookups.clear();
    tAhead.next = 0;
}

Lookup lookAhead(const std::uint8_t *bytes, std::size_t size)
{
    const Lookup found = find(bytes, size);
    tAhead.lookups.push_back({bytes, found});
    return found;
}

Lookup lookUp(const std::uint8_t *bytes, std::size_t size)
{
    LookAhead &a = tAhead;
    if (a.next < a.lookups.size() && a.lookups[a.next].at == bytes)
        return a.lookups[a.next++].lookup;
    return find(bytes, size);
}

void note(const std::uint8_t *bytes, std::size_t size, std::uint64_t hash, const QString &text)
{
    Table &t = table();
    const std::size_t slot = hash & (kSlots - 1);
    const std::uint32_t tag = std::uint32_t(hash >> 32) | 1;
    if (t.seenOnce[slot] != tag) {
        t.seenOnce[slot] = tag; // first sighting: most texts that appear once never come back
        return;
    }
    // Another thread may already keep the same text: the copy is small and bounded.
    if (const Entry *e = store().keep(bytes, size, hash, text))
        t.kept[slot] = e;
    t.seenOnce[slot] = 0;
}

bool decode(const std::uint8_t *bytes, std::size_t size, QString &out)
{
    const Lookup found = find(bytes, size);
    if (found.kept) {
        out = keptText(*found.kept);
        return true;
    }
    // Only well-formed text is noted: a kept copy stands for its bytes wherever they are decoded later.
    if (!utf8::decode(bytes, size, out))
        return false;
    note(bytes, size, found.hash, out);
    return true;
}

std::size_t keptBytes()
{
    return store().kept();
}

} // namespace kovra::text_intern
