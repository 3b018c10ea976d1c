#include "utils/paths.h"

#include <QDir>
#include <QStandardPaths>

namespace orlumo {

Paths::Paths(const QString &home)
    : _home(QDir::cleanPath(QDir(home).absolutePath())), _support(_home + "/support"),
      _documents(_home + "/documents"), _temporary(_home + "/tmp")
{
}

Paths Paths::fromEnvironment()
{
    const QString home = qEnvironmentVariable("ORLUMO_HOME");
    if (!home.isEmpty())
        return Paths(home);
    Paths p;
    QString support = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    p._support = support.isEmpty() ? QStringLiteral("./data") : support + "/orlumo";
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    p._documents = docs.isEmpty() ? QDir::homePath() + "/Documents" : docs;
    p._temporary = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + "/orlumo";
    return p;
}

QString Paths::ensure(const QString &dir)
{
    QDir().mkpath(dir);
    return dir;
}

QString Paths::applicationSupport() const { return ensure(_support); }
QString Paths::documents() const { return ensure(_documents); }
QString Paths::temporary() const { return ensure(_temporary); }

} // namespace orlumo
