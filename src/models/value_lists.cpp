/*
 * Tells whether a value is a list by its type tag alone, so an empty list counts and the items are
 * not examined.
 */
#include "models/value_lists.h"

namespace orlumo::record_fields {

bool isAnyList(const kovra::Value &value)
{
    switch (value.type()) {
    case kovra::Value::Type::List:
    case kovra::Value::Type::IntList:
    case kovra::Value::Type::DoubleList:
    case kovra::Value::Type::BoolList:
    case kovra::Value::Type::StringList:
        return true;
    default:
        return false;
    }
}

} // namespace orlumo::record_fields
