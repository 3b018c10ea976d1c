#pragma once

#include "kovra/util/key.h"
#include "kovra/util/value.h"

#include <map>
#include <memory>
#include <optional>

namespace kovra {

class BoxBaseImpl;
class KovraListImpl;

// Base of box records: once stored, a record knows its box and key and can save or delete itself.
// The link to the box does not own it; a record whose box is closed fails to save instead of crashing.
class KovraObject : public Object {
public:
    KovraObject() = default;
    // A copy is a new, detached record.
    KovraObject(const KovraObject &) : Object() {}
    KovraObject &operator=(const KovraObject &) { return *this; }
    ~KovraObject() override;

    // The box holding this record, or nothing while detached (or once that box object is gone).
    std::shared_ptr<BoxBaseImpl> box() const;
    std::optional<Key> key() const { return _key; }
    bool isInBox() const { return _bound; }

    // Writes the record again under its key. "This object is currently not in a box." when detached,
    // "Box has already been closed." when its box is closed.
    void save();
    // Deletes the record's key from its box ("delete" is taken by the language).
    void remove();

    // Engine side: called by the key store and by record lists.
    void init(const Key &key, const std::shared_ptr<BoxBaseImpl> &box);
    // Throws the binding errors init would throw, without binding.
    void checkCanInit(const Key &key, const BoxBaseImpl *box) const;
    void dispose();
    void linkKovraList(KovraListImpl *list);
    void unlinkKovraList(KovraListImpl *list);
    void forgetKovraList(KovraListImpl *list); // the list is gone
    bool isInKovraList(const KovraListImpl *list) const;

private:
    void requireInitialized() const;
    std::shared_ptr<BoxBaseImpl> requireOpenBox() const;

    std::weak_ptr<BoxBaseImpl> _box;
    const BoxBaseImpl *_boxIdentity = nullptr; // which box, even once the object is gone
    bool _bound = false;
    std::optional<Key> _key;
    std::map<KovraListImpl *, int> _lists;
};

} // namespace kovra
