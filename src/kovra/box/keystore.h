#pragma once

#include "kovra/binary/frame.h"
#include "kovra/util/key.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <vector>

namespace kovra {

class BoxBaseImpl;

// One change of a box's index; a removal carries no value.
struct BoxEvent {
    Key key;
    Value value;
    bool deleted = false;
    friend bool operator==(const BoxEvent &a, const BoxEvent &b) { return a.key == b.key && a.value == b.value; }
};

// The box's change channel. The application does not listen to it; the engine's own checks do.
class ChangeNotifier {
public:
    using Listener = std::function<void(const BoxEvent &)>;
    void subscribe(Listener listener) { _listeners.push_back(std::move(listener)); }
    void notify(const BoxEvent &event)
    {
        if (!_closed)
            for (const auto &l : _listeners)
                l(event);
    }
    void close()
    {
        _closed = true;
        _listeners.clear();
    }
    bool isClosed() const { return _closed; }
    bool hasListeners() const { return !_closed && !_listeners.empty(); }

private:
    std::vector<Listener> _listeners;
    bool _closed = false;
};

// One write batch whose file append has not finished yet.
struct KeyTransaction {
    std::vector<Key> added;                   // keys written as values, in batch order
    std::map<Key, FramePtr, KeyLess> deleted; // key -> the frame the batch displaced
};

// The in-memory index of a box's live frames, ordered by key. A standard ordered map with the
// engine's key order stands in for a skip list: same order, counters and batch undo.
class Keystore {
public:
    using Index = std::map<Key, FramePtr, KeyLess>;

    Keystore() = default;
    // The box whose records get bound when stored; without one, records are stored unbound.
    void setBox(const std::weak_ptr<BoxBaseImpl> &box) { _box = box; }
    ChangeNotifier &changeNotifier() { return _notifier; }

    qsizetype length() const { return qsizetype(_index.size()); }
    // Live frames in key order.
    const Index &frames() const { return _index; }
    std::vector<Key> getKeys() const;
    std::vector<Value> getValues() const;
    FramePtr get(const Key &key) const;
    bool containsKey(const Key &key) const { return _index.count(key) != 0; }

    qint64 autoIncrement() { return ++_autoIncrement; }
    qint64 autoIncrementCounter() const { return _autoIncrement; }
    qint64 deletedEntries() const { return _deletedEntries; }
    qsizetype pendingTransactions() const { return qsizetype(_transactions.size()); }

    // Applies a frame; returns the frame it displaced, if any.
    FramePtr insert(const FramePtr &frame, bool notify = true);
    // Applies a write batch; false when it changed nothing (then nothing is queued).
    bool beginTransaction(std::span<const FramePtr> frames);
    void commitTransaction();
    void cancelTransaction();
    qsizetype clear();
    void resetDeletedEntries() { _deletedEntries = 0; }
    // After a compaction that dropped n obsolete frames; those made obsolete meanwhile still count.
    void dropDeletedEntries(qint64 n) { _deletedEntries = std::max<qint64>(0, _deletedEntries - n); }
    void close() { _notifier.close(); }

private:
    Index _index;
    std::deque<KeyTransaction> _transactions;
    qint64 _deletedEntries = 0;
    qint64 _autoIncrement = -1;
    std::weak_ptr<BoxBaseImpl> _box;
    ChangeNotifier _notifier;
};

} // namespace kovra
