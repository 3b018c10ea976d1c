#include "kovra/box/keystore.h"

#include "kovra/object/kovra_object.h"

#include <algorithm>

namespace kovra {

namespace {

KovraObject *recordIn(const Value &value)
{
    return value.isObject() ? dynamic_cast<KovraObject *>(value.toObject().get()) : nullptr;
}

// Values still in encoded form are never records, so they are not decoded to find out.
KovraObject *recordIn(const Frame &frame)
{
    return frame.holdsObject() ? recordIn(frame.value()) : nullptr;
}

} // namespace

std::vector<Key> Keystore::getKeys() const
{
    std::vector<Key> keys;
    keys.reserve(_index.size());
    for (const auto &[k, f] : _index)
        keys.push_back(k);
    return keys;
}

std::vector<Value> Keystore::getValues() const
{
    std::vector<Value> values;
    values.reserve(_index.size());
    for (const auto &[k, f] : _index)
        values.push_back(f->value());
    return values;
}

FramePtr Keystore::get(const Key &key) const
{
    auto it = _index.find(key);
    return it == _index.end() ? nullptr : it->second;
}

FramePtr Keystore::insert(const FramePtr &frame, bool notify)
{
    FramePtr displaced;
    if (frame->deleted) {
        auto it = _index.find(frame->key);
        if (it != _index.end()) {
            displaced = it->second;
            _index.erase(it);
        }
    } else {
        if (frame->key.isInt() && frame->key.toInt() > _autoIncrement)
            _autoIncrement = frame->key.toInt();
        if (KovraObject *record = recordIn(*frame)) {
            if (auto box = _box.lock())
                record->init(frame->key, box);
        }
        // Box files mostly hold rising keys: a key past the last one goes straight to the end.
        if (!_index.empty() && defaultKeyComparator(std::prev(_index.end())->first, frame->key) < 0) {
            _index.emplace_hint(_index.end(), frame->key, frame);
        } else {
            auto [it, inserted] = _index.try_emplace(frame->key, frame);
            if (!inserted) {
                displaced = it->second;
                it->second = frame;
            }
        }
    }
    if (displaced) {
        ++_deletedEntries;
        KovraObject *old = recordIn(*displaced);
        if (old && old != recordIn(*frame))
            old->dispose();
    }
    if (notify && (!frame->deleted || displaced) && _notifier.hasListeners())
        _notifier.notify(BoxEvent{frame->key, frame->value(), frame->deleted});
    return displaced;
}

bool Keystore::beginTransaction(std::span<const FramePtr> frames)
{
    KeyTransaction t;
    for (const FramePtr &frame : frames) {
        if (!frame->deleted)
            t.added.push_back(frame->key);
        if (FramePtr displaced = insert(frame))
            t.deleted[frame->key] = displaced;
    }
    if (t.added.empty() && t.deleted.empty())
        return false;
    _transactions.push_back(std::move(t));
    return true;
}

void Keystore::commitTransaction()
{
    if (!_transactions.empty())
        _transactions.pop_front();
}

void Keystore::cancelTransaction()
{
    if (_transactions.empty())
        return;
    KeyTransaction canceled = std::move(_transactions.front());
    _transactions.pop_front();

    auto touches = [](const KeyTransaction &t, const Key &k) {
        return t.deleted.count(k) || std::find(t.added.begin(), t.added.end(), k) != t.added.end();
    };

    for (const auto &[key, frame] : canceled.deleted) {
        bool handedOn = false;
        for (KeyTransaction &t : _transactions) {
            if (touches(t, key)) {
                t.deleted[key] = frame; // that batch restores it on its own failure
                handedOn = true;
                break;
            }
        }
        if (!handedOn) {
            auto it = _index.find(key);
            const FramePtr current = it != _index.end() ? it->second : nullptr;
            _index[key] = frame;
            // The record of the failed batch leaves the box; the restored one is bound again,
            // since displacing it had detached it.
            KovraObject *failed = current ? recordIn(*current) : nullptr;
            if (failed && failed != recordIn(*frame))
                failed->dispose();
            if (KovraObject *record = recordIn(*frame)) {
                if (auto box = _box.lock(); box && !record->isInBox())
                    record->init(key, box);
            }
            // Only for a listener: a value left in the box file is read from it here, and a read that
            // fails must not break off the undoing with keys still showing what was never written.
            if (_notifier.hasListeners())
                _notifier.notify(BoxEvent{key, frame->value(), frame->deleted});
        }
    }

    for (const Key &key : canceled.added) {
        const bool isOverride = canceled.deleted.count(key) != 0;
        bool touched = false;
        for (KeyTransaction &t : _transactions) {
            auto it = t.deleted.find(key);
            if (it != t.deleted.end()) {
                if (!isOverride)
                    t.deleted.erase(it);
                touched = true;
                break;
            }
            if (std::find(t.added.begin(), t.added.end(), key) != t.added.end()) {
                touched = true;
                break;
            }
        }
        if (!touched && !isOverride) {
            auto it = _index.find(key);
            if (it != _index.end()) {
                // A record that only this failed batch had stored leaves the box again.
                const FramePtr gone = it->second;
                _index.erase(it);
                if (KovraObject *record = recordIn(*gone))
                    record->dispose();
            }
            _notifier.notify(BoxEvent{key, Value(), true});
        }
    }
}

qsizetype Keystore::clear()
{
    std::vector<FramePtr> frames;
    frames.reserve(_index.size());
    for (const auto &[k, f] : _index)
        frames.push_back(f);
    _index.clear();
    for (const FramePtr &f : frames) {
        if (KovraObject *record = recordIn(*f))
            record->dispose();
        _notifier.notify(BoxEvent{f->key, Value(), true});
    }
    _deletedEntries = 0;
    _autoIncrement = -1;
    return qsizetype(frames.size());
}

} // namespace kovra
