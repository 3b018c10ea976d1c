/*
 * Keeps a record's binding to one box and one key, along with a count of the slots it fills in
 * each list. init() binds and dispose() detaches; in between, save() and remove() reach the box
 * through a weak link that is checked on each call. _box, _key and _bound are set and cleared
 * together, which is why _key may be dereferenced once _bound has been tested.
 */
#include "kovra/object/kovra_object.h"

#include "kovra/box/box_impl.h"
#include "kovra/object/kovra_list.h"
#include "kovra/util/errors.h"

namespace kovra {

namespace {

bool sameOwner(const std::weak_ptr<BoxBaseImpl> &a, const BoxBaseImpl *b)
{
    auto locked = a.lock();
    return locked && locked.get() == b;
}

} // namespace

KovraObject::~KovraObject() = default;

std::shared_ptr<BoxBaseImpl> KovraObject::box() const
{
    return _bound ? _box.lock() : nullptr;
}

void KovraObject::requireInitialized() const
{
    if (!_bound)
        throw KovraError(QStringLiteral("This object is currently not in a box."));
}

std::shared_ptr<BoxBaseImpl> KovraObject::requireOpenBox() const
{
    requireInitialized();
    auto box = _box.lock();
    if (!box || !box->isOpen())
        throw KovraError(QStringLiteral("Box has already been closed."));
    return box;
}

void KovraObject::save()
{
    auto box = requireOpenBox();
    // shared_from_this() needs a shared_ptr that already owns the record, so one living on the
    // stack cannot be saved.
    box->put(*_key, Value(std::static_pointer_cast<Object>(shared_from_this())));
}

void KovraObject::remove()
{
    auto box = requireOpenBox();
    box->deleteKey(*_key);
}

void KovraObject::checkCanInit(const Key &key, const BoxBaseImpl *box) const
{
    // A detached record can go anywhere. A bound one passes only with the same box and an equal
    // key, which makes repeated binding harmless.
    if (!_bound)
        return;
    if (!sameOwner(_box, box))
        throw KovraError(
            QStringLiteral("The same instance of an KovraObject cannot be stored in two different boxes."));
    if (!(*_key == key))
        throw KovraError(
            QStringLiteral(
                "The same instance of an KovraObject cannot be stored with two different keys (\"%1\" and \"%2\").")
                .arg(_key->toText(), key.toText()));
}

void KovraObject::init(const Key &key, const std::shared_ptr<BoxBaseImpl> &box)
{
    checkCanInit(key, box.get());
    _box = box;
    _key = key;
    _bound = true;
}

void KovraObject::dispose()
{
    // The lists are only marked here. At their next use they ask isInKovraList(), which is false
    // for this record once _lists is cleared.
    for (auto &[list, count] : _lists)
        list->invalidate();
    _lists.clear();
    _box.reset();
    _key.reset();
    _bound = false;
}

void KovraObject::linkKovraList(KovraListImpl *list)
{
    requireInitialized();
    // A new entry starts at 0, so a record added twice counts 2 and stays linked until both slots
    // are given up.
    ++_lists[list];
}

void KovraObject::unlinkKovraList(KovraListImpl *list)
{
    auto it = _lists.find(list);
    if (it == _lists.end())
        return;
    if (--it->second <= 0)
        _lists.erase(it);
}

void KovraObject::forgetKovraList(KovraListImpl *list)
{
    _lists.erase(list);
}

bool KovraObject::isInKovraList(const KovraListImpl *list) const
{
    return _lists.count(const_cast<KovraListImpl *>(list)) != 0;
}

} // namespace kovra
