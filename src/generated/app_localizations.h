#pragma once

#include "utils/app_locale.h"

#include <QString>

namespace orlumo {

// The text object of one interface language. Screens write their texts in both
// languages where they use them and pick with tr(); the one named entry is join().
class AppLocalizations {
public:
    virtual ~AppLocalizations() = default;

    // "ar" or "en".
    virtual QString localeName() const = 0;
    virtual QString join() const = 0;

    bool isEnglish() const { return localeName() == QLatin1String("en"); }
    // The English text for the English object, the Arabic one otherwise.
    QString tr(const QString &arabic, const QString &english) const { return isEnglish() ? english : arabic; }

    static bool isSupported(const AppLocale &locale);
    // The text object of a supported locale; throws std::invalid_argument naming any other.
    static const AppLocalizations &of(const AppLocale &locale);
    // The text object of the current interface language.
    static const AppLocalizations &current();
};

class AppLocalizationsAr final : public AppLocalizations {
public:
    QString localeName() const override { return QStringLiteral("ar"); }
    QString join() const override;
};

class AppLocalizationsEn final : public AppLocalizations {
public:
    QString localeName() const override { return QStringLiteral("en"); }
    QString join() const override { return QStringLiteral("Join"); }
};

} // namespace orlumo
