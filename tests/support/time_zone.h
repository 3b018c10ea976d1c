#pragma once

#include <QByteArray>

namespace orlumo::test {

// Sets TZ for its lifetime: stored dates are local text, so round trips are checked in more than one zone.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char *zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone &) = delete;
    ScopedTimeZone &operator=(const ScopedTimeZone &) = delete;

private:
    QByteArray _old;
};

// The office's zone and one with daylight-saving changes.
inline const char *const kZones[] = {"Asia/Riyadh", "America/New_York"};

} // namespace orlumo::test
