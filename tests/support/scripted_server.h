#pragma once
// A server in the test process that answers every request as the test scripts it and remembers
// what it was sent: for reply shapes the office server never gives.

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

#include <functional>

namespace orlumo::test {

struct SeenRequest {
    QByteArray method;
    QString path;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QString query; // as sent, encoded
    QByteArray header(const QByteArray &name) const;
};

struct ScriptedAnswer {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool dropConnection = false; // no answer at all: the connection is cut
};

class ScriptedServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    // With tls, the test authority's server certificate.
    explicit ScriptedServer(bool tls);

    QUrl url() const { return _url; } // scheme, host and port
    std::function<ScriptedAnswer(const SeenRequest &)> answer = [](const SeenRequest &) {
        return ScriptedAnswer{200, "application/json", R"({"success":true})", {}};
    };
    QList<SeenRequest> seen;

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override {}

private:
    QUrl _url;
};

} // namespace orlumo::test
