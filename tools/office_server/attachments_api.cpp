/*
 * Takes files from multipart uploads, writes each one under a new UUID folder and serves it back
 * at the address given in the reply. Requests enter through attachments(), which picks control,
 * upload or download by path; isAttachmentsFile answers beforehand whether a path belongs here.
 * All of them share one process-wide state: configureAttachments sets the folder and origin and
 * must run before the first upload or download, while control changes the mode that upload obeys.
 * No index is kept: the id and name in an address are themselves the path on disk.
 */
#include "attachments_api.h"

#include "multipart.h"
#include "office_api.h"
#include "utils/file_names.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>
#include <QUuid>

#include <cstdio>

namespace stand_in {

namespace {

struct AttachmentsState {
    QString folder;
    QUrl origin;
    QString mode = QStringLiteral("store");
};

// Built on the first call and kept until the process ends, so a mode set by one request still
// holds for the next.
AttachmentsState &state()
{
    static AttachmentsState s;
    return s;
}

HttpResponse reply(bool success, const QString &message, int status = 200)
{
    return HttpResponse::json(Json{{"success", success}, {"message", message.toStdString()}}, status);
}

// Only plain words reach the log, so no request can write lines of its own into it.
QString loggable(const QByteArray &text)
{
    static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9_./-]{1,60}$"));
    const QString s = QString::fromUtf8(text);
    return word.match(s).hasMatch() ? s : QStringLiteral("?");
}

// A body that fails to parse leaves body null, which is not an object, so the mode stays empty and
// gets the same 400 as an unknown word. The current mode is then left as it was.
HttpResponse control(const HttpRequest &request)
{
    Json body;
    try {
        body = request.json();
    } catch (const std::exception &) {
    }
    const QString mode = body.is_object() ? QString::fromStdString(body.value("mode", std::string())) : QString();
    static const QStringList modes{QStringLiteral("store"), QStringLiteral("refuse"), QStringLiteral("busy429"),
                                   QStringLiteral("busy503")};
    if (!modes.contains(mode))
        return reply(false, QStringLiteral("Unknown mode"), 400);
    state().mode = mode;
    return reply(true, QStringLiteral("ok"));
}

HttpResponse upload(const HttpRequest &request)
{
    if (request.method != "POST")
        return reply(false, QStringLiteral("POST only"), 405);
    const auto parts = parseMultipart(request.header("Content-Type"), request.body);
    if (!parts)
        return reply(false, QStringLiteral("A multipart form is required"), 400);
    QStringList names;
    QByteArray userId, type, companyId, fileName, fileType, bytes;
    bool hasFile = false;
    // Parts may come in any order. If a name is repeated, the later part replaces the earlier one,
    // yet both appear in the logged list.
    for (const BodyPart &part : *parts) {
        const QByteArray disposition = part.header("content-disposition");
        const QByteArray name = headerParameter(disposition, "name");
        names << loggable(name);
        if (name == "user_id")
            userId = part.body;
        else if (name == "type")
            type = part.body;
        else if (name == "company_id")
            companyId = part.body;
        else if (name == "file") {
            hasFile = true;
            fileName = headerParameter(disposition, "filename");
            fileType = part.header("content-type");
            bytes = part.body;
        }
    }
    // Logged before the mode and the fields are looked at, so uploads that are about to be turned
    // away leave a line too.
    std::fprintf(stderr, "attachments: upload parts=[%s] file-type=%s bytes=%lld\n",
                 names.join(',').toUtf8().constData(), loggable(fileType).toUtf8().constData(),
                 static_cast<long long>(bytes.size()));
    std::fflush(stderr);

    AttachmentsState &s = state();
    if (s.mode == QLatin1String("busy429"))
        return reply(false, QStringLiteral("Too many requests"), 429);
    if (s.mode == QLatin1String("busy503"))
        return reply(false, QStringLiteral("Service unavailable"), 503);
    // Unlike the two busy modes this answers with status 200, so only the success field tells the
    // client that the upload failed.
    if (s.mode == QLatin1String("refuse"))
        return reply(false, QStringLiteral("تعذر حفظ الملف"));
    if (userId.trimmed().isEmpty() || companyId.trimmed().isEmpty() || !hasFile ||
        (type != "company" && type != "worker"))
        return reply(false, QStringLiteral("user_id, type, company_id and file are required"), 400);

    QString name = orlumo::safePathComponent(QString::fromUtf8(fileName));
    // A name that comes out empty or as a dot entry cannot name a file inside the new folder, so
    // the plain word "file" stands in for it.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("file");
    // A folder per upload keeps two files of the same name apart, and neither overwrites the
    // other.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString folder = s.folder + u'/' + id;
    if (!QDir().mkpath(folder))
        return reply(false, QStringLiteral("Cannot store the file"), 500);
    // QSaveFile writes to a temporary file and puts it in place only on commit, so a short write
    // or a full disk never leaves half a file under the final name.
    QSaveFile out(folder + u'/' + name);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        return reply(false, QStringLiteral("Cannot store the file"), 500);

    // The name is percent-encoded because it becomes one path segment: "a b.pdf" ends the address
    // as "a%20b.pdf".
    const QString address = s.origin.toString(QUrl::RemovePath | QUrl::RemoveQuery) +
                            QLatin1String(OfficeApi::kBasePath) + QLatin1String(kAttachmentsFolder) + id + u'/' +
                            QString::fromLatin1(QUrl::toPercentEncoding(name));
    return HttpResponse::json(Json{{"success", true},
                                   {"message", "تم رفع الملف"},
                                   {"data", Json{{"url", address.toStdString()}, {"size", bytes.size()}}}});
}

HttpResponse download(const HttpRequest &request, const QString &file)
{
    if (request.method != "GET")
        return reply(false, QStringLiteral("GET only"), 405);
    // Cutting the 12 characters of "attachments/" must leave exactly an id and a name. A further
    // slash gives three segments and a 404, and a name that safePathComponent would alter is
    // refused rather than corrected.
    const QStringList segments = file.mid(int(qstrlen(kAttachmentsFolder))).split(u'/');
    if (segments.size() != 2 || QUuid::fromString(segments[0]).isNull() || segments[1].isEmpty() ||
        orlumo::safePathComponent(segments[1]) != segments[1] || segments[1] == QLatin1String("."))
        return reply(false, QStringLiteral("Not found"), 404);
    QFile stored(state().folder + u'/' + segments[0] + u'/' + segments[1]);
    if (!stored.open(QIODevice::ReadOnly))
        return reply(false, QStringLiteral("Not found"), 404);
    return HttpResponse::bytes(stored.readAll(), QByteArrayLiteral("application/octet-stream"));
}

} // namespace

void configureAttachments(const QString &dataDir, const QUrl &origin)
{
    state().folder = QDir(dataDir).filePath(QStringLiteral("attachments"));
    state().origin = origin;
}

bool isAttachmentsFile(const QString &file)
{
    return file == QLatin1String(kAttachmentsFile) || file == QLatin1String(kAttachmentsControlFile) ||
           file.startsWith(QLatin1String(kAttachmentsFolder));
}

HttpResponse attachments(const HttpRequest &request, const QString &file)
{
    if (file == QLatin1String(kAttachmentsControlFile))
        return control(request);
    if (file == QLatin1String(kAttachmentsFile)) {
        if (request.queryValue(QStringLiteral("action")) != QLatin1String("upload"))
            return reply(false, QStringLiteral("Unknown action"), 400);
        return upload(request);
    }
    // Whatever is left counts as a download, which cuts off the folder prefix by length without
    // checking it. Callers therefore have to ask isAttachmentsFile first.
    return download(request, file);
}

} // namespace stand_in
