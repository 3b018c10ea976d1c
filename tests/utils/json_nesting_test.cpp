#include "utils/json_nesting.h"

#include <gtest/gtest.h>

#include <string>

namespace orlumo::test {
namespace {

TEST(JsonNesting, CountsListsAndObjectsOutsideStrings)
{
    const struct {
        const char *text;
        int limit;
        int nesting;
    } cases[] = {
        {"", 10, 0},
        {"12", 10, 0},
        {"[]", 10, 1},
        {"{\"a\":[1,{\"b\":[]}]}", 10, 4},
        {"[[],[[]],[]]", 10, 3},
        {"\"[[[[\"", 10, 0},          // brackets inside a string
        {"[\"\\\"[[[\", []]", 10, 2}, // an escaped quote does not end the string
        {"[\"\\\\\", [[]]]", 10, 3},  // an escaped backslash does
        {"[[[[[[]]]]]]", 3, 4},       // stops as soon as the limit is passed
        {"]]]][", 10, 1},             // stray closers never go below zero
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(jsonNesting(c.text, std::char_traits<char>::length(c.text), c.limit), c.nesting);
    }
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    EXPECT_EQ(jsonNesting(deep.data(), deep.size(), 204), 205);
}

} // namespace
} // namespace orlumo::test
