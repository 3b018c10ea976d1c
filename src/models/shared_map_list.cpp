#include "models/shared_map_list.h"

#include "kovra/adapters.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace orlumo {

SharedMapList SharedMapList::stored(const std::uint8_t *bytes, std::size_t size, std::uint32_t count)
{
    SharedMapList out;
    if (count == 0)
        return out;
    auto s = std::make_shared<Stored>();
    // Lists take their room from blocks in large pages where the system has them, a block at a time
    // rather than a list at a time: a cold open of a large box is bound by first touches of fresh memory.
    // The threads that read a box share the block being filled, so only one is ever part empty.
    constexpr std::size_t kBlock = kovra::kLargePage;
    if (size > kBlock / 8) {
        std::shared_ptr<std::uint8_t[]> own = std::make_shared_for_overwrite<std::uint8_t[]>(size);
        std::memcpy(own.get(), bytes, size);
        s->bytes = std::move(own);
    } else {
        struct Room {
            std::mutex mutex;
            std::shared_ptr<std::uint8_t[]> block;
            std::size_t used = kBlock;
        };
        static Room &room = *new Room; // never taken down: a reading thread may still be here at exit
        std::uint8_t *at = nullptr;
        {
            std::lock_guard lock(room.mutex);
            if (kBlock - room.used < size) {
                room.block = kovra::largePageBlock(kBlock);
                room.used = 0;
            }
            at = room.block.get() + room.used;
            s->bytes = std::shared_ptr<const std::uint8_t[]>(room.block, at);
            room.used += (size + 7) & ~std::size_t(7);
        }
        std::memcpy(at, bytes, size);
    }
    s->size = std::uint32_t(size);
    s->count = count;
    out._stored = std::move(s);
    return out;
}

SharedMapList SharedMapList::readFrom(kovra::BinaryReader &reader)
{
    if (const auto span = reader.passTextKeyedMaps())
        return stored(span->bytes, span->size, span->count);
    return record_fields::readMaps(reader);
}

void SharedMapList::writeTo(kovra::BinaryWriter &writer) const
{
    if (_stored && !_d)
        writer.writeEncoded(_stored->bytes.get(), _stored->size);
    else
        record_fields::writeMaps(writer, list());
}

MapList SharedMapList::Stored::decode() const
{
    // The bytes were checked when they were read from the box, so this cannot fail.
    kovra::BinaryReader reader(bytes.get(), size);
    return reader.readMaps();
}

MapList SharedMapList::Stored::decode(Keys keys) const
{
    kovra::BinaryReader reader(bytes.get(), size);
    return reader.readMapsKeeping(keys);
}

const MapList &SharedMapList::Stored::decoded() const
{
    std::call_once(once, [this] {
        kept = std::make_shared<const MapList>(decode());
        ready.store(true, std::memory_order_release);
    });
    return *kept;
}

SharedMapList::Reading SharedMapList::read() const
{
    if (_stored)
        return Reading(_stored->isDecoded() ? _stored->kept : std::make_shared<const MapList>(_stored->decode()));
    static const auto nothing = std::make_shared<const MapList>();
    return Reading(_d ? std::shared_ptr<const MapList>(_d) : nothing);
}

SharedMapList::Reading SharedMapList::read(Keys keys) const
{
    if (_stored && !_stored->isDecoded())
        return Reading(std::make_shared<const MapList>(_stored->decode(keys)));
    return read();
}

std::optional<SharedMapList::value_type> SharedMapList::readAt(size_type index) const
{
    if (_stored && !_stored->isDecoded()) {
        kovra::BinaryReader reader(_stored->bytes.get(), _stored->size);
        return reader.readMapAt(index);
    }
    const MapList &all = list();
    if (index >= all.size())
        return std::nullopt;
    return all[index];
}

bool operator==(const SharedMapList &a, const SharedMapList &b)
{
    if (a._d == b._d && a._stored == b._stored)
        return true;
    if (a.size() != b.size())
        return false;
    if (a._stored && b._stored && std::ranges::equal(a.storedBytes(), b.storedBytes()))
        return true;
    return a.read().list() == b.read().list();
}

} // namespace orlumo
