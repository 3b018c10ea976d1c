#pragma once
// The request and reply every endpoint of the stand-in sees, and the listener that logs each request
// by method, path, action and the names of the headers present (never their values).

#include "connection_guard.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace stand_in {

using Json = nlohmann::ordered_json;
using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method; // upper case: GET, POST, ...
    QString path;      // decoded, without the query
    QUrlQuery query;
    HeaderList headers;
    QByteArray body;
    QUrl url;

    // Header names are matched without regard to case.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    QString queryValue(const QString &name) const;
    // The body as a JSON value; throws on text that is not JSON.
    Json json() const;
};

struct HttpResponse {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    HeaderList headers;
    int delayMs = 0; // written this long after the request, the server going on meanwhile

    static HttpResponse json(const Json &value, int status = 200);
    static HttpResponse html(const QString &page, int status = 200);
    static HttpResponse bytes(QByteArray data, QByteArray contentType, int status = 200);
    static HttpResponse redirect(const QUrl &to);
    static HttpResponse empty(int status);
};

using Handler = std::function<HttpResponse(const HttpRequest &)>;

class RequestListener : public QAbstractHttpServer {
    Q_OBJECT
public:
    // name tells the two listeners apart in the log.
    RequestListener(QString name, Handler handler, QObject *parent = nullptr);
    // Listens through a guarded socket (TLS when tls is given); the port, or 0 when it cannot listen.
    quint16 listenGuarded(const QHostAddress &address, quint16 port, std::optional<QSslConfiguration> tls,
                          ConnectionLimits limits);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    QString _name;
    Handler _handler;
    QPointer<GuardedServer> _guard;
};

// Compares two secrets in time that does not depend on where they differ.
bool sameSecret(const QByteArray &a, const QByteArray &b);

// What the endpoint files share of reading a body and answering a refusal.
// The body as a JSON object; nothing for a body that is not JSON or not an object.
std::optional<Json> bodyObject(const HttpRequest &request);
// A whole-number member, or one sent as its digits; nothing otherwise.
std::optional<qint64> integer(const Json &object, const char *key);
// A text member, trimmed, or an id given as a whole number; nothing when absent, null or of another kind.
std::optional<QString> memberText(const Json &object, const char *key);
// {"success": false, "message": message} with the status.
HttpResponse fail(int status, const QString &message);
// {"success": true, "message": message when there is one, "data": data}.
HttpResponse ok(Json data, const QString &message = {});
// The server's local time in its own form, "yyyy-MM-dd HH:mm:ss".
QString serverTime();

} // namespace stand_in
