#pragma once

#include <QString>

namespace orlumo {

// A language code with an optional country code ("ar_SA", "en_US", "en").
struct AppLocale {
    QString languageCode;
    QString countryCode; // empty when none

    static AppLocale arabicSaudi() { return {QStringLiteral("ar"), QStringLiteral("SA")}; }
    static AppLocale englishUs() { return {QStringLiteral("en"), QStringLiteral("US")}; }

    // "ar_SA"; a locale without a country is its bare language code.
    QString toString() const { return countryCode.isEmpty() ? languageCode : languageCode + '_' + countryCode; }
    bool operator==(const AppLocale &) const = default;
};

} // namespace orlumo
