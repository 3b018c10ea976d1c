#include "utils/fonts.h"

#include "utils/logging.h"

#include <QFontDatabase>

static void initFontResources() { Q_INIT_RESOURCE(fonts); }

namespace orlumo {

QString amiriRegularResource() { return QStringLiteral(":/fonts/Amiri-Regular.ttf"); }

QString loadBundledFonts()
{
    static QString family;
    if (!family.isEmpty())
        return family;
    initFontResources();
    const int id = QFontDatabase::addApplicationFont(amiriRegularResource());
    if (id < 0) {
        qCWarning(lcApp) << "bundled Arabic font could not be loaded";
        return {};
    }
    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/Amiri-Bold.ttf"));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    family = families.isEmpty() ? QString() : families.first();
    return family;
}

} // namespace orlumo
