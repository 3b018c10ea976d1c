/*
 * Builds and strips record values so that tests can compare them without ids. The two withoutIds
 * overloads call each other, going down through maps and lists.
 */
#include "support/record_store.h"

namespace orlumo::test {

kovra::Value withoutIds(const kovra::Value &value)
{
    if (value.isMap())
        return kovra::Value(withoutIds(value.toMap()));
    if (value.isList()) {
        kovra::Value::List out;
        for (const kovra::Value &element : value.toList())
            out.push_back(withoutIds(element));
        return kovra::Value(std::move(out));
    }
    return value;
}

kovra::Value::Map withoutIds(const kovra::Value::Map &map)
{
    kovra::Value::Map out;
    // Only the text key "id" is dropped, at each level: {id: 7, name: "Ali"} becomes {name:
    // "Ali"}. Keys of other types stay.
    for (const auto &[key, v] : map)
        if (!(key.isString() && key.toString() == QLatin1String("id")))
            out.insert(key, withoutIds(v));
    return out;
}

kovra::Value::Map entry(std::initializer_list<std::pair<const char *, kovra::Value>> pairs)
{
    kovra::Value::Map m;
    for (const auto &[key, value] : pairs)
        m.insert(key, value);
    return m;
}

} // namespace orlumo::test
