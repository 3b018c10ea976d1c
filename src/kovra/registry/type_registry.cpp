/*
 * Keeps adapters in registration order and finds them by value or by stored id. _position maps
 * each stored id to an index in _adapters, so entries may be replaced or appended but must not be
 * reordered. Program ids are shifted by 32 on the way in, while internal adapters keep theirs.
 * Lookups return pointers into _adapters, which hold only until the next registration.
 */
#include "kovra/registry/type_registry.h"

#include "kovra/adapters/engine_adapters.h"
#include "kovra/util/errors.h"
#include "kovra/util/log.h"

namespace kovra {

TypeRegistryImpl::TypeRegistryImpl()
{
    // Has to precede the registrations, which read this table and take any value from 0 up as an
    // index.
    _position.fill(-1);
    registerAdapter(std::make_shared<DateTimeWithTimezoneAdapter>(), true);
    registerAdapter(std::make_shared<DateTimeAdapter>(), true);
    registerAdapter(std::make_shared<BigIntAdapter>(), true);
}

TypeRegistryImpl::~TypeRegistryImpl() = default;

namespace {
void checkDeclaredId(int id)
{
    // The limit follows from the shift: 223 + 32 = 255, the last id that fits in one byte.
    if (id < 0 || id > 223)
        throw KovraError(QStringLiteral("TypeId %1 not allowed.").arg(id));
}
} // namespace

void TypeRegistryImpl::registerResolved(std::shared_ptr<TypeAdapter> adapter, ValueMatcher type, bool internal)
{
    if (type.dynamic)
        qCWarning(lcKovra).noquote()
            << "Registering type adapters for dynamic type is must be avoided, otherwise all the write requests to "
               "Kovra will be handled by given adapter. Please explicitly provide adapter type on registerAdapter "
               "method to avoid this kind of issues. For example if you want to register MyTypeAdapter for MyType "
               "class you can call like this: registerAdapter<MyType>(MyTypeAdapter())";
    int id = adapter->typeId();
    if (!internal) {
        checkDeclaredId(id);
        // Checked before anything is stored, so a refused adapter leaves the registry unchanged.
        if (_position[std::size_t(id + 32)] >= 0)
            throw KovraError(QStringLiteral("There is already a TypeAdapter for typeId %1.").arg(id));
        id += 32;
    } else if (id < 0 || id > 255) {
        throw KovraError(QStringLiteral("TypeId %1 not allowed.").arg(id));
    }
    ResolvedAdapter resolved{std::move(adapter), id, std::move(type)};
    const int at = _position[std::size_t(id)];
    if (at >= 0) {
        _adapters[std::size_t(at)] = std::move(resolved); // an internal adapter replaces its predecessor in place
    } else {
        _position[std::size_t(id)] = int(_adapters.size());
        _adapters.push_back(std::move(resolved));
    }
}

bool TypeRegistryImpl::isAdapterRegistered(int typeId) const
{
    checkDeclaredId(typeId);
    return _position[std::size_t(typeId + 32)] >= 0;
}

const ResolvedAdapter *TypeRegistryImpl::findAdapterForValue(const Value &value) const
{
    // Exact types are tried across the whole list first, so a derived type's own adapter wins even
    // when its base was registered earlier. Only then does the first adapter that accepts the
    // value by inheritance, or accepts any value, get it.
    for (const ResolvedAdapter &r : _adapters)
        if (r.type.isExactly(value))
            return &r;
    for (const ResolvedAdapter &r : _adapters)
        if (r.type.belongsTo(value))
            return &r;
    return nullptr;
}

const ResolvedAdapter *TypeRegistryImpl::findAdapterForTypeId(int storedId) const
{
    // Takes the shifted id, unlike isAdapterRegistered(): declared id 5 is found under 37.
    if (storedId < 0 || storedId > 255)
        return nullptr;
    const int at = _position[std::size_t(storedId)];
    return at < 0 ? nullptr : &_adapters[std::size_t(at)];
}

} // namespace kovra
