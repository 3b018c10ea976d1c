#include "support/looks.h"

#include "utils/app_theme.h"
#include "utils/text.h"
#include "widgets/theme_binding.h"

#include <QGuiApplication>

namespace orlumo::test {

void applyLanguage(const QString &code)
{
    setCurrentLanguageCode(code);
    QGuiApplication::setLayoutDirection(code == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
}

void applyLook(bool dark)
{
    applyAppTheme(AppTheme::of(dark));
}

void forEachLook(const std::function<void(const QString &suffix)> &look)
{
    const auto set = [](bool dark, const QString &language) {
        applyLook(dark);
        applyLanguage(language);
    };
    for (const bool dark : {false, true}) {
        for (const QString &language : {QStringLiteral("ar"), QStringLiteral("en")}) {
            set(dark, language);
            look(language + (dark ? QStringLiteral("_dark") : QStringLiteral("_light")));
        }
    }
    set(false, QStringLiteral("ar"));
}

} // namespace orlumo::test
