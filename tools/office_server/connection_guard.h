#pragma once
// The listening socket under the HTTP server: a bounded number of open connections, each with time
// limits, so clients that went away (or never meant to send anything) cannot keep the server from
// taking the next one. Connections are handed to the HTTP server once their TLS handshake is done;
// one that fails or stalls before that is closed here.

#include <QHash>
#include <QPointer>
#include <QSslConfiguration>
#include <QTcpServer>

#include <optional>

class QTcpSocket;
class QTimer;

namespace stand_in {

struct ConnectionLimits {
    int maxConnections = 64;
    // From the connection (or its first byte after an answer) until the whole request has arrived.
    int readLimitMs = 20'000;
    // A kept-alive connection that sends nothing this long after its last answer is closed.
    int idleLimitMs = 60'000;
};

class GuardedServer : public QTcpServer {
    Q_OBJECT
public:
    GuardedServer(std::optional<QSslConfiguration> tls, ConnectionLimits limits, QObject *parent = nullptr);

    // The HTTP server took a whole request from socket: no limit runs while it is answered.
    void requestArrived(QTcpSocket *socket);
    // The answer is written: the connection waits for the next request, within the idle limit.
    void answered(QTcpSocket *socket);
    int openConnections() const { return int(_open.size()); }

protected:
    void incomingConnection(qintptr handle) override;

private:
    enum class Phase { Waiting, Reading, Answering };
    struct Open {
        QTimer *deadline = nullptr;
        Phase phase = Phase::Waiting;
        qint64 since = 0; // when the connection last became idle, for choosing which to close
    };
    void arm(QTcpSocket *socket, Phase phase);
    void drop(QTcpSocket *socket);
    // Closes the connection that has waited longest without a request under way; false when every one
    // is being answered.
    bool closeOldestWaiting();

    std::optional<QSslConfiguration> _tls;
    ConnectionLimits _limits;
    QHash<QTcpSocket *, Open> _open;
};

} // namespace stand_in
