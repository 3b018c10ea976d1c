/*
 * Serves HTTP or HTTPS on loopback, notes each request in seen and replies with whatever answer()
 * returns for it. The answer may also be a dropped connection.
 */
#include "support/scripted_server.h"

#include "support/test_ca.h"

#include <QFile>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QMetaEnum>
#include <QSslConfiguration>
#include <QSslKey>

namespace orlumo::test {

QByteArray SeenRequest::header(const QByteArray &name) const
{
    // Header names ignore case, as HTTP requires. The first match wins, and a missing header looks
    // the same as an empty one.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

ScriptedServer::ScriptedServer(bool tls)
{
    if (tls) {
        const TestCa &ca = TestCa::get();
        QFile cert(ca.serverCert), key(ca.serverKey);
        cert.open(QIODevice::ReadOnly);
        key.open(QIODevice::ReadOnly);
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificateChain(QSslCertificate::fromData(cert.readAll(), QSsl::Pem));
        config.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        // TLS is set up before listening, so that the first connection is already encrypted.
        sslSetup(config);
    }
    // Port 0 lets the system pick a free port, so servers can run side by side; the URL is built
    // from the port it returns.
    const quint16 port = listen(QHostAddress::LocalHost, 0);
    _url = QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(tls ? "https" : "http").arg(port));
}

bool ScriptedServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // The enum key "Get" becomes "GET", the form used on the wire.
    SeenRequest in{
        QByteArray(QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(request.method()))).toUpper(),
        request.url().path(), request.headers(), request.body(), request.url().query()};
    seen.append(in);
    const ScriptedAnswer out = answer(in);
    if (out.dropConnection) {
        // The client sees the connection break without a response. Returning true still marks the
        // request as handled.
        socket->abort();
        return true;
    }
    QHttpServerResponse response(out.contentType, out.body, QHttpServerResponse::StatusCode(out.status));
    for (const auto &[name, value] : out.headers)
        response.addHeader(name, value);
    response.write(makeResponder(request, socket));
    return true;
}

} // namespace orlumo::test
