#pragma once
// The chat server's times. It writes them without a zone, as wall-clock times at UTC+2; a time that
// names its zone ("Z" or "z", "+03", "+0300", "+03:00") is taken as the instant it names. Both come
// back in local time.

#include "kovra/value.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace orlumo {

class ChatTimeParser {
public:
    // The server's own offset for times that carry none.
    static constexpr int kServerOffsetSeconds = 2 * 60 * 60;

    // Null, or text that cannot be read: none when allowNull, else the current local time.
    static std::optional<kovra::DateTime> parse(const nlohmann::ordered_json &value, bool allowNull = true);
    // A time already read: UTC converted to local, local as it is.
    static kovra::DateTime parse(const kovra::DateTime &value) { return value.toLocal(); }
    // parse(value, false): never none.
    static kovra::DateTime parseRequired(const nlohmann::ordered_json &value);
};

} // namespace orlumo
