/*
 * Guards JSON parsing against texts that nest too deeply. Both parse functions first run the flat
 * scan of jsonNesting(), which uses no recursion, and hand the text to the parser only when it
 * stays within kReplyNestingLimit. They differ in how they refuse: one throws, the other gives a
 * discarded value.
 */
#include "utils/json_nesting.h"

#include <stdexcept>
#include <string>

namespace orlumo {

int jsonNesting(const char *text, std::size_t size, int limit)
{
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (inString) {
            // The escaped character is skipped too, so \" does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // For [{"a":[1]}] depth climbs to 3; the brackets closed afterwards leave deepest at
            // 3.
            if (++depth > deepest) {
                deepest = depth;
                if (deepest > limit)
                    return deepest;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

nlohmann::ordered_json parseReplyJson(std::string_view text)
{
    if (jsonNesting(text.data(), text.size(), kReplyNestingLimit) > kReplyNestingLimit)
        throw std::runtime_error("the reply is nested deeper than " + std::to_string(kReplyNestingLimit) + " levels");
    try {
        return nlohmann::ordered_json::parse(text.begin(), text.end());
    } catch (const nlohmann::ordered_json::exception &e) {
        throw std::runtime_error(e.what());
    }
}

nlohmann::ordered_json parseReplyJsonOrDiscarded(std::string_view text)
{
    if (jsonNesting(text.data(), text.size(), kReplyNestingLimit) > kReplyNestingLimit)
        return nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
    return nlohmann::ordered_json::parse(text.begin(), text.end(), nullptr, false);
}

} // namespace orlumo
