/*
 * Recognises a held file by two case-sensitive phrases in an error's text.
 */
#include "utils/lock_retry.h"

namespace orlumo {

bool isLockError(const QString &text)
{
    return text.contains(QLatin1String("lock failed")) || text.contains(QLatin1String("being used by another process"));
}

} // namespace orlumo
