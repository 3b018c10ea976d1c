/*
 * Builds the exception messages, converting each QString to the UTF-8 text that what() returns.
 */
#include "kovra/util/errors.h"

#include <cstring>

namespace kovra {

KovraError::KovraError(const QString &message) : std::runtime_error(message.toStdString()) {}
RangeError::RangeError(const QString &message) : std::runtime_error(message.toStdString()) {}
FormatError::FormatError(const QString &message) : std::runtime_error(message.toStdString()) {}
ArgumentError::ArgumentError(const QString &message) : std::invalid_argument(message.toStdString()) {}
TypeError::TypeError(const QString &message) : std::runtime_error(message.toStdString()) {}

// All parts go into one arg() call, so a "%3" inside a path is not taken for a placeholder. With
// errno 2 the text ends in "(OS Error: No such file or directory, errno = 2)".
FileSystemError::FileSystemError(const QString &operation, const QString &path, int errorNumber)
    : std::runtime_error(
          QStringLiteral("%1, path = '%2' (OS Error: %3, errno = %4)")
              .arg(operation, path, QString::fromLocal8Bit(std::strerror(errorNumber)), QString::number(errorNumber))
              .toStdString()),
      _errno(errorNumber)
{
}

} // namespace kovra
