/*
 * Registers the bundled Amiri faces with Qt's font database and remembers the family name that
 * loadBundledFonts() gives out.
 */
#include "utils/fonts.h"

#include "utils/logging.h"

#include <QFontDatabase>

#include <mutex>

// Q_INIT_RESOURCE must be used outside a namespace, hence this function ahead of orlumo.
static void initFontResources()
{
    Q_INIT_RESOURCE(fonts);
}

namespace orlumo {

QString amiriRegularResource()
{
    return QStringLiteral(":/fonts/Amiri-Regular.ttf");
}
QString amiriBoldResource()
{
    return QStringLiteral(":/fonts/Amiri-Bold.ttf");
}

void initBundledFontResources()
{
    static std::once_flag once;
    std::call_once(once, [] { initFontResources(); });
}

QString loadBundledFonts()
{
    static QString family;
    // Only a successful load is remembered; after a failure the next call tries again.
    if (!family.isEmpty())
        return family;
    initBundledFontResources();
    const int id = QFontDatabase::addApplicationFont(amiriRegularResource());
    if (id < 0) {
        qCWarning(lcApp) << "bundled Arabic font could not be loaded";
        return {};
    }
    // The result is not needed: the family name is taken from the regular face.
    QFontDatabase::addApplicationFont(amiriBoldResource());
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    family = families.isEmpty() ? QString() : families.first();
    return family;
}

} // namespace orlumo
