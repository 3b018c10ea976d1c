/*
 * Holds a list of records that starts as bare keys and turns into record pointers on first use.
 * Element access goes through delegate(), which looks the keys up in the box's key store once and
 * later drops records that were detached. Records count the slots they fill here, so a slot gained
 * is paired with linkKovraList() and a slot given up with unlinkKovraList(). A record leaving its
 * box clears its counts and marks the list through invalidate().
 */
#include "kovra/object/kovra_list.h"

#include "kovra/box/box_impl.h"
#include "kovra/box/kovra_impl.h"
#include "kovra/object/kovra_object.h"
#include "kovra/util/errors.h"

namespace kovra {

KovraListImpl::KovraListImpl(KovraImpl *engine, QString boxName, std::vector<Key> keys)
    : _engine(engine), _boxName(std::move(boxName)), _keys(std::move(keys))
{
}

KovraListImpl::~KovraListImpl()
{
    // Records can outlive the list and hold raw pointers to it, so they must drop them now. A
    // record held twice is told twice; the second call finds nothing to erase.
    for (const Record &record : _delegate)
        record->forgetKovraList(this);
}

std::shared_ptr<BoxBaseImpl> KovraListImpl::box()
{
    // The weak link does not keep the box alive. Once it has expired, the box is looked up by name
    // again.
    if (_hasBox)
        if (auto b = _box.lock())
            return b;
    std::shared_ptr<BoxBaseImpl> b = _engine ? _engine->getBoxWithoutCheckInternal(_boxName.toLower()) : nullptr;
    if (!b)
        throw KovraError(QStringLiteral("To use this list, you have to open the box \"%1\" first.").arg(_boxName));
    if (b->isLazy())
        throw KovraError(QStringLiteral("The box \"%1\" is a lazy box. You can only use KovraLists with normal boxes.")
                             .arg(_boxName));
    _box = b;
    _hasBox = true;
    return b;
}

std::vector<Key> KovraListImpl::keys() const
{
    // Answering from the stored keys avoids resolving the list, so no open box is needed. Later,
    // detached records are skipped but not removed, as this method is const.
    if (!_resolved)
        return _keys;
    std::vector<Key> out;
    out.reserve(_delegate.size());
    for (const Record &record : _delegate)
        if (!_invalidated || record->isInKovraList(this))
            if (auto k = record->key())
                out.push_back(*k);
    return out;
}

std::vector<KovraListImpl::Record> &KovraListImpl::delegate()
{
    if (_invalidated) {
        std::vector<Record> kept;
        for (const Record &record : _delegate)
            if (record->isInKovraList(this))
                kept.push_back(record);
        _delegate.swap(kept);
        _invalidated = false;
    } else if (!_resolved) {
        std::vector<Record> found;
        // An empty list resolves without its box being open.
        if (!_keys.empty()) {
            auto b = box();
            for (const Key &key : _keys) {
                const FramePtr frame = b->keystore().get(key);
                // A key no longer in the box is skipped silently: stored keys 1, 2, 3 with 2
                // deleted give a list of length 2.
                if (!frame)
                    continue;
                auto record =
                    std::dynamic_pointer_cast<KovraObject>(frame->value().isObject() ? frame->value().toObject() : nullptr);
                if (!record)
                    throw TypeError(QStringLiteral("A KovraList holds records, but the box \"%1\" has a value of type "
                                                   "%2 under key %3.")
                                        .arg(_boxName, frame->value().typeName(), key.toText()));
                record->linkKovraList(this);
                found.push_back(record);
            }
        }
        _delegate = std::move(found);
        _resolved = true;
    }
    return _delegate;
}

const KovraListImpl::Record &KovraListImpl::at(qsizetype index)
{
    auto &d = delegate();
    // first() on an empty list arrives here with index 0 and last() with -1, so both throw.
    if (index < 0 || std::size_t(index) >= d.size())
        throw RangeError(QStringLiteral("Index %1 out of range 0..%2.").arg(index).arg(qsizetype(d.size()) - 1));
    return d[std::size_t(index)];
}

bool KovraListImpl::contains(const Record &record)
{
    for (const Record &r : delegate())
        if (r == record)
            return true;
    return false;
}

void KovraListImpl::checkInBox(const Record &record)
{
    // A detached record has no box and fails this comparison too, because box() either returns a
    // box or throws.
    if (!record || record->box() != box())
        throw KovraError(QStringLiteral("KovraObjects needs to be in the box \"%1\".").arg(_boxName));
}

void KovraListImpl::add(const Record &record)
{
    // Must run before the record is linked: it drops stale slots by their link count, and a fresh
    // link would make an old slot of the same record look valid again.
    auto &d = delegate();
    checkInBox(record);
    record->linkKovraList(this);
    d.push_back(record);
}

void KovraListImpl::addAll(const std::vector<Record> &records)
{
    auto &d = delegate();
    for (const Record &record : records) {
        checkInBox(record);
        record->linkKovraList(this);
    }
    d.insert(d.end(), records.begin(), records.end());
}

void KovraListImpl::set(qsizetype index, const Record &record)
{
    // A copy of the pointer, since the slot is overwritten before the old record is unlinked.
    const Record old = at(index);
    checkInBox(record);
    record->linkKovraList(this);
    delegate()[std::size_t(index)] = record;
    old->unlinkKovraList(this);
}

void KovraListImpl::setLength(qsizetype length)
{
    auto &d = delegate();
    if (length < 0 || std::size_t(length) > d.size())
        throw ArgumentError(QStringLiteral("A KovraList can only be shortened (length %1 asked, %2 held).")
                                .arg(length)
                                .arg(qsizetype(d.size())));
    // Unlinking lowers the count by one slot, so cutting A, B, A to length 2 leaves A linked once.
    for (std::size_t i = std::size_t(length); i < d.size(); ++i)
        d[i]->unlinkKovraList(this);
    d.resize(std::size_t(length));
}

} // namespace kovra
