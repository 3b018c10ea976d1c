#include "update_feed.h"

#include <QDir>
#include <QFile>

namespace stand_in {

bool isUpdatePath(const QString &path)
{
    return path == QLatin1String(kUpdateFeedPath) || path.startsWith(QLatin1String(kUpdatePackagesPath));
}

HttpResponse updateFeed(const HttpRequest &request, const QString &dataDir)
{
    if (request.method != "GET")
        return HttpResponse::empty(405);
    const QDir updates(QDir(dataDir).filePath(QStringLiteral("updates")));
    QString name;
    QByteArray type;
    if (request.path == QLatin1String(kUpdateFeedPath)) {
        name = QStringLiteral("update_info.json");
        type = "application/json";
    } else {
        name = request.path.mid(int(qstrlen(kUpdatePackagesPath)));
        // One plain file name of the folder, never a way out of it.
        if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name.startsWith(u'.') ||
            name == QLatin1String("update_info.json"))
            return HttpResponse::empty(404);
        type = "application/octet-stream";
    }
    QFile file(updates.filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return HttpResponse::empty(404);
    return HttpResponse::bytes(file.readAll(), type);
}

} // namespace stand_in
