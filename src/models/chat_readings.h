#pragma once
// How the chat records read the server's loosely typed replies: numbers and flags may come as text,
// absent values take defaults, and only a value of the wrong kind where text is expected fails.

#include "kovra/value.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

namespace orlumo::chat {

using Json = nlohmann::ordered_json;

// A reply member of the wrong kind; the endpoint that was reading treats it as its failure.
class ChatRecordError : public std::runtime_error {
public:
    explicit ChatRecordError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

// The member under key, or null when absent (a missing key reads as null throughout).
const Json &member(const Json &map, const char *key);
// The value as text: a string as it is, numbers and flags in their JSON form, null as "null".
QString textOf(const Json &value);

// Null gives 0; an integer as it is; anything else through its text, an optional sign and digits, else 0.
qint64 _asInt(const Json &value);
// Null gives none, else asInt.
std::optional<qint64> asOptionalInt(const Json &value);
// Null gives fallback; a boolean as it is; the text "1"/"true" and "0"/"false" in any case; else fallback.
bool _asBool(const Json &value, bool fallback = false);
// True only for the text "1" (a JSON 1 or the string "1").
bool asOneFlag(const Json &value);
// The value's text; "null" when null.
QString asPlainText(const Json &value);
// A string as it is, fallback when null; another kind throws ChatRecordError naming key.
QString asTextOr(const Json &value, const char *key, const QString &fallback);
// A string as it is, none when null; another kind throws ChatRecordError naming key.
std::optional<QString> asOptionalText(const Json &value, const char *key);

// ChatTimeParser::parse(value, allowNull): an optional time is none when null, absent or unreadable.
std::optional<kovra::DateTime> _asDateTime(const Json &value, bool allowNull = true);

// Writing back: none as null, times as local ISO text.
Json jsonOf(const std::optional<QString> &text);
Json jsonOf(const std::optional<qint64> &number);
Json jsonOf(const std::optional<kovra::DateTime> &time);
Json jsonOf(const kovra::DateTime &time);
inline Json jsonOf(const QString &text)
{
    return text.toStdString();
}

} // namespace orlumo::chat
