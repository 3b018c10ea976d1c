#pragma once

#include "models/sync_record.h"

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace orlumo {

// A record's list of maps, shared until changed (copy on write). A copy costs a pointer, and whoever
// holds one (a walk on a pool thread) keeps reading the list as it was while the record changes:
// every change goes through edit(), which first copies a list that anything else still holds.
//
// A list read from a box can stay in its stored form, a fraction of its decoded size: a company's
// workers are then decoded on first use and kept (the company a page shows), while a walk over every
// record reads them through read(), which decodes them for that walk only. Written back unchanged, the
// stored bytes are copied as they are.
class SharedMapList {
public:
    using value_type = kovra::Value::Map;
    using const_iterator = MapList::const_iterator;
    using iterator = const_iterator;
    using size_type = MapList::size_type;

    SharedMapList() = default;
    SharedMapList(MapList list) : _d(list.empty() ? nullptr : std::make_shared<MapList>(std::move(list))) {}
    SharedMapList(std::initializer_list<value_type> init) : SharedMapList(MapList(init)) {}
    // The stored form of count maps: bytes that a built-in reader's readMaps() reads without error, with
    // text keys only (what BinaryReader::passTextKeyedMaps() passes over). They are copied.
    static SharedMapList stored(const std::uint8_t *bytes, std::size_t size, std::uint32_t count);
    // What record_fields::readMaps() reads, left in its stored form when the bytes allow it.
    static SharedMapList readFrom(kovra::BinaryReader &reader);
    // record_fields::writeMaps(); a list still in its stored form is copied as it is.
    void writeTo(kovra::BinaryWriter &writer) const;

    // Decodes a list still in its stored form and keeps it decoded.
    const MapList &list() const
    {
        if (_stored)
            return _stored->decoded();
        return _d ? *_d : none();
    }
    operator const MapList &() const { return list(); }

    // The list for one reading: a stored list not yet decoded is decoded for this reading alone, so a
    // walk over every record leaves them as small as it found them. Held, it stays as it was read.
    class Reading {
    public:
        const MapList &list() const { return *_list; }
        operator const MapList &() const { return *_list; }
        const_iterator begin() const { return _list->begin(); }
        const_iterator end() const { return _list->end(); }
        size_type size() const { return _list->size(); }
        bool empty() const { return _list->empty(); }
        const value_type &operator[](size_type i) const { return (*_list)[i]; }

    private:
        friend class SharedMapList;
        explicit Reading(std::shared_ptr<const MapList> list) : _list(std::move(list)) {}
        std::shared_ptr<const MapList> _list;
    };
    Reading read() const;
    // read() for a walk that reads only these keys of each map (texts, as UTF-8): a list not yet decoded
    // gives maps holding those keys alone, the rest passed over, which costs a fraction of the whole
    // reading. A list already decoded is given whole.
    using Keys = std::span<const std::string_view>;
    Reading read(Keys keys) const;
    // The map at index alone: a list not yet decoded decodes that map only, passing over the ones before
    // it. Nothing when the list is shorter.
    std::optional<value_type> readAt(size_type index) const;

    size_type size() const { return _stored ? _stored->count : _d ? _d->size() : 0; }
    bool empty() const { return size() == 0; }
    const_iterator begin() const { return list().begin(); }
    const_iterator end() const { return list().end(); }
    const value_type &operator[](size_type i) const { return list()[i]; }
    const value_type &at(size_type i) const { return list().at(i); }
    const value_type &front() const { return list().front(); }
    const value_type &back() const { return list().back(); }

    // The list to change in place, no longer shared with anyone. Do not keep the reference past a
    // wait: a copy made meanwhile would share what it changes.
    MapList &edit()
    {
        if (_stored) {
            _d = std::make_shared<MapList>(_stored->isDecoded() ? *_stored->kept : _stored->decode());
            _stored.reset();
        } else if (!_d) {
            _d = std::make_shared<MapList>();
        } else if (_d.use_count() > 1) {
            _d = std::make_shared<MapList>(*_d);
        }
        // Pairs with the release of the last other holder letting go, on whichever thread it read.
        std::atomic_thread_fence(std::memory_order_acquire);
        return *_d;
    }
    void push_back(value_type map) { edit().push_back(std::move(map)); }
    void clear()
    {
        _d.reset();
        _stored.reset();
    }

    // The stored bytes of a list unchanged since it was read from a box; empty otherwise.
    std::span<const std::uint8_t> storedBytes() const
    {
        return _stored ? std::span<const std::uint8_t>(_stored->bytes.get(), _stored->size)
                       : std::span<const std::uint8_t>();
    }
    // Whether the two are one list (copies of each other not changed since).
    bool sharesWith(const SharedMapList &other) const
    {
        return (_stored && _stored == other._stored) || (_d && _d == other._d) || (empty() && other.empty());
    }
    // Whether the list is in its stored form and not decoded yet (for tests and measuring).
    bool isStoredOnly() const { return _stored && !_stored->isDecoded(); }

    friend bool operator==(const SharedMapList &a, const SharedMapList &b);

private:
    struct Stored {
        // A part of a block shared by the lists read one after another, on any thread.
        std::shared_ptr<const std::uint8_t[]> bytes;
        std::uint32_t size = 0;
        std::uint32_t count = 0;
        mutable std::once_flag once;
        mutable std::shared_ptr<const MapList> kept; // set once, under once
        mutable std::atomic<bool> ready{false};

        const MapList &decoded() const;
        bool isDecoded() const { return ready.load(std::memory_order_acquire); }
        MapList decode() const;
        MapList decode(Keys keys) const;
    };

    static const MapList &none()
    {
        static const MapList nothing;
        return nothing;
    }

    std::shared_ptr<MapList> _d;           // null while empty or stored
    std::shared_ptr<const Stored> _stored; // set while the list is as a box stored it
};

} // namespace orlumo
