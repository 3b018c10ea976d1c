#pragma once
// The failure a raising chat operation gives its caller: one message text, and the server's refusal
// when there was one, so that a page can read the members that say why (a member's standing, the end
// of a mute).

#include <QString>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace orlumo {

class ChatError : public std::runtime_error {
public:
    explicit ChatError(const QString &message, nlohmann::ordered_json refusal = nullptr)
        : std::runtime_error(message.toStdString()), _refusal(std::move(refusal))
    {
    }
    QString message() const { return QString::fromUtf8(what()); }
    // What a screen shows of it: the message alone, in the words it came in (no English prefix on an
    // Arabic screen).
    QString displayText() const { return message(); }
    // The reply map of a refusal (success not true); null for every other failure.
    const nlohmann::ordered_json &refusal() const { return _refusal; }

private:
    nlohmann::ordered_json _refusal;
};

} // namespace orlumo
