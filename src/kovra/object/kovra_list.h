#pragma once

#include "kovra/util/key.h"

#include <QString>

#include <memory>
#include <vector>

namespace kovra {

class BoxBaseImpl;
class KovraImpl;
class KovraObject;

// A list of records of one box, stored as the box name and the records' keys (value tag 12).
// It finds its records on first use and forgets records that have since left the box.
class KovraListImpl {
public:
    using Record = std::shared_ptr<KovraObject>;

    KovraListImpl(KovraImpl *engine, QString boxName, std::vector<Key> keys);
    ~KovraListImpl();
    KovraListImpl(const KovraListImpl &) = delete;
    KovraListImpl &operator=(const KovraListImpl &) = delete;

    const QString &boxName() const { return _boxName; }
    // The box, found among the engine's open boxes on first use.
    std::shared_ptr<BoxBaseImpl> box();
    // The stored keys until resolved, then the keys of the records held.
    std::vector<Key> keys() const;
    bool isResolved() const { return _resolved; }

    qsizetype length() { return qsizetype(delegate().size()); }
    bool isEmpty() { return delegate().empty(); }
    bool isNotEmpty() { return !isEmpty(); }
    const Record &at(qsizetype index);
    const Record &first() { return at(0); }
    const Record &last() { return at(length() - 1); }
    bool contains(const Record &record);
    const std::vector<Record> &records() { return delegate(); }
    std::vector<Record>::const_iterator begin() { return delegate().cbegin(); }
    std::vector<Record>::const_iterator end() { return delegate().cend(); }

    void add(const Record &record);
    void addAll(const std::vector<Record> &records);
    void set(qsizetype index, const Record &record);
    void setLength(qsizetype length); // only shrinks

    // A record the list holds has left its box: drop such records at the next use.
    void invalidate() { _invalidated = true; }

private:
    std::vector<Record> &delegate();
    void checkInBox(const Record &record);

    KovraImpl *_engine;
    QString _boxName;
    std::vector<Key> _keys;
    std::weak_ptr<BoxBaseImpl> _box;
    bool _hasBox = false;
    std::vector<Record> _delegate;
    bool _resolved = false;
    bool _invalidated = false;
};

} // namespace kovra
