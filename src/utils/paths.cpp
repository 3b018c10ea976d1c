#include "utils/paths.h"

#include "utils/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
    // The system's temporary folder is shared by every local user: ours is a private one below it.
    p._temporaryBase = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    return p;
}

QString Paths::ensure(const QString &dir)
{
    // Every folder made here is owner-only: the boxes and attachment copies hold clients' data. A
    // folder that already exists (the user's own Documents) keeps its rights.
    const QString clean = QDir::cleanPath(QDir(dir).absolutePath());
    if (QFileInfo::exists(clean))
        return dir;
    QStringList missing;
    for (QString at = clean; !QFileInfo::exists(at); at = QFileInfo(at).path()) {
        missing.prepend(at);
        if (QFileInfo(at).path() == at)
            break;
    }
    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    for (const QString &folder : missing)
        QDir().mkdir(folder, ownerOnly);
    return dir;
}

QString Paths::applicationSupport() const { return ensure(_support); }
QString Paths::documents() const { return ensure(_documents); }
QString Paths::temporary() const
{
    // Checked at every use: a cleaner may remove the folder and another user make one of that name.
    return _temporaryBase.isEmpty() ? ensure(_temporary) : privateTemporaryFolder(_temporaryBase);
}

} // namespace orlumo
