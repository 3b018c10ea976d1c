/*
 * Talks to the Google Drive v3 REST interface over HTTP with a bearer token. Each operation builds
 * its URL with address and passes it to send, which sets the time limit, awaits the reply and
 * throws DriveError for a transport failure or a status outside 200 to 299. Replies holding
 * metadata then go through jsonOf, while downloaded content is returned as raw bytes. Calls that
 * carry file content wrap it with its metadata in one multipart body, under a boundary made afresh
 * for each request.
 */
#include "services/backup/drive_client.h"

#include "utils/http_client.h"
#include "utils/text.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkRequest>
#include <QRandomGenerator>

namespace orlumo {

namespace {

QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// A page of a proxy or a cut answer is no empty listing: it is said as what it is.
QJsonObject jsonOf(const QByteArray &body)
{
    // An empty body gives an empty object, not an error. Other text must parse as a JSON object:
    // an array such as [] throws although it is valid JSON.
    if (body.trimmed().isEmpty())
        return QJsonObject();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw DriveError(_tr("تعذرت قراءة رد Google Drive", "Google Drive's answer could not be read"));
    return document.object();
}

// Random enough that an archive never holds it.
QByteArray newBoundary()
{
    // Two 64-bit numbers in base 36 take at most 13 characters each, so the boundary is at most 7
    // + 26 = 33 characters, within the 70 that MIME allows.
    return "orlumo_" + QByteArray::number(QRandomGenerator::system()->generate64(), 36) +
           QByteArray::number(QRandomGenerator::system()->generate64(), 36);
}

} // namespace

DriveClient::DriveClient(Clock &clock, QUrl driveBase, QString accessToken)
    : _base(std::move(driveBase)), _token(std::move(accessToken)),
      _http(std::make_shared<HttpClient>(clock, std::nullopt))
{
}

DriveClient::~DriveClient() = default;

QString DriveClient::quoted(const QString &value)
{
    QString out = value;
    // Backslashes go first. In the other order, the backslash put before a quote would itself be
    // doubled and the quote would end the string early. The surrounding quotes are left to the
    // caller: it's becomes it\'s.
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    out.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return out;
}

QByteArray DriveClient::multipartBody(const QByteArray &boundary, const QJsonObject &metadata, const QByteArray &bytes)
{
    QByteArray body;
    body += "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n";
    body += QJsonDocument(metadata).toJson(QJsonDocument::Compact);
    body += "\r\n--" + boundary + "\r\nContent-Type: application/octet-stream\r\n\r\n";
    body += bytes;
    // The line break before the boundary belongs to the delimiter, not to the content, so the
    // bytes arrive unchanged. The two closing dashes mark the end of the last part.
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}

QUrl DriveClient::address(bool upload, const QString &id, const QList<std::pair<QString, QString>> &query) const
{
    QString text = _base.toString(QUrl::FullyEncoded);
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    text += upload ? QStringLiteral("/upload/drive/v3/files") : QStringLiteral("/drive/v3/files");
    if (!id.isEmpty())
        text += QLatin1Char('/') + encoded(id);
    QStringList pairs;
    // Only values are encoded, so an & or = inside a search cannot split the query. Keys go in as
    // they are and must be plain names.
    for (const auto &[key, value] : query)
        pairs << key + QLatin1Char('=') + encoded(value);
    if (!pairs.isEmpty())
        text += QLatin1Char('?') + pairs.join(QLatin1Char('&'));
    return QUrl(text, QUrl::StrictMode);
}

QCoro::Task<QByteArray> DriveClient::send(const char *verb, QUrl url, QByteArray body, QByteArray contentType,
                                          bool download)
{
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + _token.toUtf8());
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    // This copy of the shared pointer keeps the HTTP client alive while the coroutine is
    // suspended, even if the DriveClient is destroyed meanwhile. Nothing after the await touches a
    // member.
    std::shared_ptr<HttpClient> http = _http;
    // An upload gets longer the bigger its body is. Multiplying before dividing keeps parts of a
    // second: a body of half kSlowUploadBytesPerSecond adds 500 ms, where dividing first would add
    // 0. A download sends no body to measure, so it has a fixed limit.
    const qint64 limitMs = download ? kDownloadLimitMs : kReplyLimitMs + body.size() * 1000 / kSlowUploadBytesPerSecond;
    auto sending = http->sendWithin(limitMs, QByteArray(verb), request, body);
    const HttpReply reply = co_await std::move(sending);
    if (reply.failed())
        throw DriveError(reply.error);
    if (reply.status < 200 || reply.status > 299) {
        // A body that is not JSON yields empty objects here and so an empty message; the error
        // then shows the status alone. The status also travels in the DriveError, for callers that
        // tell one failure from another.
        const QJsonObject error =
            QJsonDocument::fromJson(reply.body).object().value(QStringLiteral("error")).toObject();
        const QString message = error.value(QStringLiteral("message")).toString();
        throw DriveError(_tr(QStringLiteral("ردّ Google Drive بخطأ (HTTP %1)"),
                             QStringLiteral("Google Drive answered with an error (HTTP %1)"))
                                 .arg(reply.status) +
                             (message.isEmpty() ? QString() : QStringLiteral(": ") + message.left(200)),
                         reply.status);
    }
    co_return reply.body;
}

QCoro::Task<QJsonObject> DriveClient::list(QString q, QString fields, QString orderBy)
{
    QList<std::pair<QString, QString>> query{{QStringLiteral("q"), q},
                                             {QStringLiteral("fields"), fields},
                                             {QStringLiteral("spaces"), QStringLiteral("drive")}};
    if (!orderBy.isEmpty())
        query.append({QStringLiteral("orderBy"), orderBy});
    auto sending = send("GET", address(false, {}, query), {}, {});
    co_return jsonOf(co_await std::move(sending));
}

QCoro::Task<QJsonObject> DriveClient::metadata(QString id, QString fields)
{
    QList<std::pair<QString, QString>> query;
    if (!fields.isEmpty())
        query.append({QStringLiteral("fields"), fields});
    auto sending = send("GET", address(false, id, query), {}, {});
    co_return jsonOf(co_await std::move(sending));
}

QCoro::Task<QByteArray> DriveClient::download(QString id)
{
    // With alt=media Drive answers with the file's content; without it the same address returns
    // metadata.
    auto sending = send("GET", address(false, id, {{QStringLiteral("alt"), QStringLiteral("media")}}), {}, {}, true);
    co_return co_await std::move(sending);
}

QCoro::Task<QJsonObject> DriveClient::create(QJsonObject metadata, std::optional<QByteArray> bytes)
{
    // No value means an entry of metadata alone, sent to the plain address. A present but empty
    // array still takes the multipart path and creates a file of zero bytes.
    if (!bytes) {
        auto sending = send("POST", address(false, {}, {}), QJsonDocument(metadata).toJson(QJsonDocument::Compact),
                            "application/json; charset=UTF-8");
        co_return jsonOf(co_await std::move(sending));
    }
    const QByteArray boundary = newBoundary();
    auto sending = send("POST", address(true, {}, {{QStringLiteral("uploadType"), QStringLiteral("multipart")}}),
                        multipartBody(boundary, metadata, *bytes), "multipart/related; boundary=" + boundary);
    co_return jsonOf(co_await std::move(sending));
}

QCoro::Task<QJsonObject> DriveClient::update(QString id, QJsonObject metadata, QByteArray bytes)
{
    const QByteArray boundary = newBoundary();
    // PATCH on the existing id replaces the content while the file keeps its id; metadata fields
    // not sent stay as they were.
    auto sending = send("PATCH", address(true, id, {{QStringLiteral("uploadType"), QStringLiteral("multipart")}}),
                        multipartBody(boundary, metadata, bytes), "multipart/related; boundary=" + boundary);
    co_return jsonOf(co_await std::move(sending));
}

QCoro::Task<> DriveClient::remove(QString id)
{
    auto sending = send("DELETE", address(false, id, {}), {}, {});
    // The reply body is dropped, as success is the absence of a DriveError. Drive deletes at once
    // here, without passing through the trash.
    co_await std::move(sending);
}

} // namespace orlumo
