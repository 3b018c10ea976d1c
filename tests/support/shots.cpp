/*
 * Grabs a widget into a PNG file, giving an empty string without a folder, a widget or a
 * successful save.
 */
#include "support/shots.h"

#include <QDir>
#include <QRegularExpression>
#include <QPixmap>
#include <QWidget>

namespace orlumo::test {

QString saveShot(QWidget *widget, const QString &name)
{
    const QString dir = qEnvironmentVariable("ORLUMO_TEST_SHOTS");
    if (dir.isEmpty() || !widget)
        return {};
    QDir().mkpath(dir);
    QString safe = name;
    // A separator becomes an underscore too: "ar/dark 1" is saved as "ar_dark_1".
    safe.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
    const QString file = dir + "/" + safe + ".png";
    if (!widget->isVisible())
        widget->show();
    return widget->grab().save(file) ? file : QString();
}

} // namespace orlumo::test
