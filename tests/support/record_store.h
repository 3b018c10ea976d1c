#pragma once
// Small pieces of tests over the record store.

#include "kovra/value.h"
#include "services/records/database_neighbours.h"

#include <initializer_list>
#include <utility>

namespace orlumo::test {

// A write right the test can take away, to act as a viewer.
class SwitchableWriteRight : public WriteRight {
public:
    bool allowed = true;
    bool canEdit() const override { return allowed; }
};

// Builds a map from key and value pairs: entry({{"name", "Ali"}, {"iqama", "123"}}).
kovra::Value::Map entry(std::initializer_list<std::pair<const char *, kovra::Value>> pairs);
// The value without the entry ids saves give list entries (at any depth): what a person typed.
kovra::Value withoutIds(const kovra::Value &value);
kovra::Value::Map withoutIds(const kovra::Value::Map &map);

} // namespace orlumo::test
