/*
 * Swaps the process-wide TZ; tzset makes the C library take up each new value.
 */
#include "support/time_zone.h"

#include <QtGlobal>

#include <ctime>

namespace orlumo::test {

ScopedTimeZone::ScopedTimeZone(const char *zone) : _old(qgetenv("TZ"))
{
    qputenv("TZ", zone);
    tzset();
}

ScopedTimeZone::~ScopedTimeZone()
{
    qputenv("TZ", _old);
    tzset();
}

} // namespace orlumo::test
