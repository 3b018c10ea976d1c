#pragma once

#include "models/sync_record.h"

#include <atomic>
#include <initializer_list>
#include <memory>
#include <utility>

namespace orlumo {

// A record's list of maps, shared until changed (copy on write). A copy costs a pointer, and whoever
// holds one (a walk on a pool thread) keeps reading the list as it was while the record changes:
// every change goes through edit(), which first copies a list that anything else still holds.
class SharedMapList {
public:
    using value_type = kovra::Value::Map;
    using const_iterator = MapList::const_iterator;
    using iterator = const_iterator;
    using size_type = MapList::size_type;

    SharedMapList() = default;
    SharedMapList(MapList list) : _d(list.empty() ? nullptr : std::make_shared<MapList>(std::move(list))) {}
    SharedMapList(std::initializer_list<value_type> init) : SharedMapList(MapList(init)) {}

    const MapList &list() const { return _d ? *_d : none(); }
    operator const MapList &() const { return list(); }

    size_type size() const { return _d ? _d->size() : 0; }
    bool empty() const { return !_d || _d->empty(); }
    const_iterator begin() const { return list().begin(); }
    const_iterator end() const { return list().end(); }
    const value_type &operator[](size_type i) const { return (*_d)[i]; }
    const value_type &at(size_type i) const { return list().at(i); }
    const value_type &front() const { return _d->front(); }
    const value_type &back() const { return _d->back(); }

    // The list to change in place, no longer shared with anyone. Do not keep the reference past a
    // wait: a copy made meanwhile would share what it changes.
    MapList &edit()
    {
        if (!_d)
            _d = std::make_shared<MapList>();
        else if (_d.use_count() > 1)
            _d = std::make_shared<MapList>(*_d);
        // Pairs with the release of the last other holder letting go, on whichever thread it read.
        std::atomic_thread_fence(std::memory_order_acquire);
        return *_d;
    }
    void push_back(value_type map) { edit().push_back(std::move(map)); }
    void clear() { _d.reset(); }

    friend bool operator==(const SharedMapList &a, const SharedMapList &b)
    {
        return a._d == b._d || a.list() == b.list();
    }

private:
    static const MapList &none()
    {
        static const MapList nothing;
        return nothing;
    }

    std::shared_ptr<MapList> _d; // null while empty
};

} // namespace orlumo
