#pragma once

#include "kovra/registry/type_adapter.h"
#include "kovra/util/value.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>

namespace kovra {

class KovraImpl;

// Which values an adapter was registered for: exactly that type, or that type or a type derived from it.
struct ValueMatcher {
    QString typeName;
    bool dynamic = false; // registered for any value: every write would go to this adapter
    std::function<bool(const Value &)> isExactly;
    std::function<bool(const Value &)> belongsTo;

    template <typename T> static ValueMatcher of();
};

struct ResolvedAdapter {
    std::shared_ptr<TypeAdapter> adapter;
    int typeId = 0; // stored id, 0..255
    ValueMatcher type;
};

// Maps value types to the one-byte ids they are stored under.
class TypeRegistryImpl {
public:
    TypeRegistryImpl(); // registers the engine's date-time, date-time without zone and big integer adapters
    virtual ~TypeRegistryImpl();
    TypeRegistryImpl(const TypeRegistryImpl &) = delete;
    TypeRegistryImpl &operator=(const TypeRegistryImpl &) = delete;

    // Registers adapter for values of type T.
    template <typename T> void registerAdapter(std::shared_ptr<TypeAdapter> adapter, bool internal = false)
    {
        registerResolved(std::move(adapter), ValueMatcher::of<T>(), internal);
    }
    // Registers an adapter for the type it declares (ObjectAdapter<T> and the engine's adapters).
    template <typename A>
    requires requires { typename A::ValueType; }
    void registerAdapter(std::shared_ptr<A> adapter, bool internal = false)
    {
        registerResolved(std::move(adapter), ValueMatcher::of<typename A::ValueType>(), internal);
    }

    bool isAdapterRegistered(int typeId) const;
    const ResolvedAdapter *findAdapterForValue(const Value &value) const;
    const ResolvedAdapter *findAdapterForTypeId(int storedId) const;

    // The engine behind this registry, when there is one (record lists need it to find their box).
    virtual KovraImpl *engine() const { return nullptr; }

private:
    void registerResolved(std::shared_ptr<TypeAdapter> adapter, ValueMatcher type, bool internal);

    std::vector<ResolvedAdapter> _adapters; // registration order
    std::array<int, 256> _position;         // stored id -> index in _adapters, or -1
};

template <typename T> ValueMatcher ValueMatcher::of()
{
    ValueMatcher m;
    if constexpr (std::is_same_v<T, Value>) {
        m.typeName = QStringLiteral("dynamic");
        m.dynamic = true;
        m.isExactly = [](const Value &) { return false; };
        m.belongsTo = [](const Value &) { return true; };
    } else if constexpr (std::is_same_v<T, DateTime>) {
        m.typeName = QStringLiteral("DateTime");
        m.isExactly = m.belongsTo = [](const Value &v) { return v.type() == Value::Type::DateTime; };
    } else if constexpr (std::is_same_v<T, DateTimeWithoutTZ>) {
        m.typeName = QStringLiteral("DateTimeWithoutTZ");
        m.isExactly = m.belongsTo = [](const Value &v) { return v.type() == Value::Type::DateTimeWithoutTZ; };
    } else if constexpr (std::is_same_v<T, BigInt>) {
        m.typeName = QStringLiteral("BigInt");
        m.isExactly = m.belongsTo = [](const Value &v) { return v.type() == Value::Type::BigInt; };
    } else {
        static_assert(std::is_base_of_v<Object, T>, "adapters are registered for records (kovra::Object types)");
        m.dynamic = std::is_same_v<T, Object>;
        m.typeName = typeNameOf(typeid(T));
        m.isExactly = [](const Value &v) {
            if (!v.isObject())
                return false;
            const Object &object = *v.toObject();
            return typeid(object) == typeid(T);
        };
        m.belongsTo = [](const Value &v) { return v.isObject() && dynamic_cast<const T *>(v.toObject().get()); };
    }
    return m;
}

} // namespace kovra
