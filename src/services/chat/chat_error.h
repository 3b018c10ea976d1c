#pragma once
// The failure a raising chat operation gives its caller: one message text.

#include <QString>

#include <stdexcept>

namespace orlumo {

class ChatError : public std::runtime_error {
public:
    explicit ChatError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
    // What a screen shows of it.
    QString displayText() const { return QStringLiteral("Exception: ") + message(); }
};

} // namespace orlumo
