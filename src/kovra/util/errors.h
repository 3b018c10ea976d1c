#pragma once

#include <QString>

#include <stdexcept>

namespace kovra {

// The engine's own error; what() is the bare message, toString() the "KovraError: " form.
class KovraError : public std::runtime_error {
public:
    explicit KovraError(const QString &message);
    QString message() const { return QString::fromUtf8(what()); }
    QString toString() const { return QStringLiteral("KovraError: ") + message(); }
};

// Reading past the end of a buffer or a value outside its range ("Not enough bytes available.").
class RangeError : public std::runtime_error {
public:
    explicit RangeError(const QString &message);
};

// Malformed bytes: broken UTF-8, an impossible number, nesting too deep.
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const QString &message);
};

// A missing argument (for example a key given as nothing).
class ArgumentError : public std::invalid_argument {
public:
    explicit ArgumentError(const QString &message);
};

// A value of the wrong kind.
class TypeError : public std::runtime_error {
public:
    explicit TypeError(const QString &message);
};

// A failed file operation; the message names the operation, the path and the system's reason.
class FileSystemError : public std::runtime_error {
public:
    FileSystemError(const QString &operation, const QString &path, int errorNumber);
    int errorNumber() const { return _errno; }

private:
    int _errno;
};

} // namespace kovra
