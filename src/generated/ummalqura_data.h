#pragma once

#include <cstdint>

namespace orlumo::ummalqura {

// One Umm al-Qura year: the Gregorian date of its 1 Muharram and the length of
// each month (29 or 30 days; the historical table has one month of 28).
struct YearEntry {
    std::int16_t hijriYear;
    std::int16_t gregorianYear;
    std::uint8_t gregorianMonth;
    std::uint8_t gregorianDay;
    std::uint8_t monthLengths[12];
};

inline constexpr int kFirstYear = 1356;
inline constexpr int kLastYear = 1500;
inline constexpr int kYearCount = kLastYear - kFirstYear + 1;

extern const YearEntry kYears[kYearCount];

} // namespace orlumo::ummalqura
