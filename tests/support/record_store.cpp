#include "support/record_store.h"

namespace orlumo::test {

kovra::Value::Map entry(std::initializer_list<std::pair<const char *, kovra::Value>> pairs)
{
    kovra::Value::Map m;
    for (const auto &[key, value] : pairs)
        m.insert(key, value);
    return m;
}

} // namespace orlumo::test
