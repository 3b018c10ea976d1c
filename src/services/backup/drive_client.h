#pragma once
// The part of Google Drive's version 3 files interface the Drive backups use, with one bearer
// token. Every answer that is not a success, and a success whose body is not JSON, throws DriveError
// saying what happened (with Drive's own description where it gave one).

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <stdexcept>

namespace orlumo {

class Clock;
class HttpClient;

// Said in the person's words. status: what Drive answered with, 0 when no answer came (or none that could
// be read).
class DriveError : public std::runtime_error {
public:
    explicit DriveError(const QString &text, int status = 0) : std::runtime_error(text.toStdString()), _status(status)
    {
    }
    QString text() const { return QString::fromUtf8(what()); }
    int status() const { return _status; }

private:
    int _status;
};

class DriveClient {
public:
    // A request's reply must come within this, plus a second for every kSlowUploadBytesPerSecond it sends;
    // a backup's download within kDownloadLimitMs.
    static constexpr qint64 kReplyLimitMs = 60'000;
    static constexpr qint64 kSlowUploadBytesPerSecond = 32 * 1024;
    static constexpr qint64 kDownloadLimitMs = 10 * 60'000;

    // driveBase: the address under which "/drive/v3" and "/upload/drive/v3" lie.
    DriveClient(Clock &clock, QUrl driveBase, QString accessToken);
    ~DriveClient();

    // files.list in the "drive" space, first page only; the answer as Drive gives it.
    QCoro::Task<QJsonObject> list(QString q, QString fields, QString orderBy = {});
    QCoro::Task<QJsonObject> metadata(QString id, QString fields = {});
    QCoro::Task<QByteArray> download(QString id);
    // Multipart when bytes are given, metadata alone otherwise.
    QCoro::Task<QJsonObject> create(QJsonObject metadata, std::optional<QByteArray> bytes);
    QCoro::Task<QJsonObject> update(QString id, QJsonObject metadata, QByteArray bytes);
    QCoro::Task<> remove(QString id);

    // value inside single quotes of a query: "\" and "'" escaped.
    static QString quoted(const QString &value);
    // The metadata and the bytes as one multipart/related body; boundary must not occur in either.
    static QByteArray multipartBody(const QByteArray &boundary, const QJsonObject &metadata, const QByteArray &bytes);

private:
    QUrl address(bool upload, const QString &id, const QList<std::pair<QString, QString>> &query) const;
    // Within a limit that grows with what goes up; a download (its size unknown) has a long one.
    QCoro::Task<QByteArray> send(const char *verb, QUrl url, QByteArray body, QByteArray contentType,
                                 bool download = false);

    QUrl _base;
    QString _token;
    std::shared_ptr<HttpClient> _http;
};

} // namespace orlumo
