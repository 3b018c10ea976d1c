#include "connection_guard.h"

#include <QDateTime>
#include <QSslSocket>
#include <QTimer>

#include <cstdio>

namespace stand_in {

GuardedServer::GuardedServer(std::optional<QSslConfiguration> tls, ConnectionLimits limits, QObject *parent)
    : QTcpServer(parent), _tls(std::move(tls)), _limits(limits)
{
    setMaxPendingConnections(_limits.maxConnections);
}

void GuardedServer::incomingConnection(qintptr handle)
{
    // At the bound the connection waiting longest makes room; when every one is being answered, the
    // newcomer is turned away rather than queued behind them.
    if (_open.size() >= _limits.maxConnections && !closeOldestWaiting()) {
        QTcpSocket refused;
        refused.setSocketDescriptor(handle);
        refused.abort();
        return;
    }
    QTcpSocket *socket = _tls ? new QSslSocket(this) : new QTcpSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    Open open;
    open.since = QDateTime::currentMSecsSinceEpoch();
    open.deadline = new QTimer(socket);
    open.deadline->setSingleShot(true);
    connect(open.deadline, &QTimer::timeout, socket, [socket] { socket->abort(); });
    _open.insert(socket, open);
    arm(socket, Phase::Reading);
    // A client gone (reset, closed, an error of its TLS) is dropped at once, whoever holds it by then.
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] { drop(socket); });
    connect(socket, &QAbstractSocket::errorOccurred, this,
            [this, socket](QAbstractSocket::SocketError) { drop(socket); });
    // The first byte of a next request starts the limit on reading it.
    connect(socket, &QIODevice::readyRead, this, [this, socket] {
        const auto it = _open.find(socket);
        if (it != _open.end() && it->phase == Phase::Waiting)
            arm(socket, Phase::Reading);
    });
    if (!_tls) {
        addPendingConnection(socket);
        return;
    }
    auto *tls = static_cast<QSslSocket *>(socket);
    tls->setSslConfiguration(*_tls);
    connect(tls, &QSslSocket::encrypted, this, [this, tls] {
        if (_open.contains(tls))
            addPendingConnection(tls);
    });
    connect(tls, &QSslSocket::sslErrors, this, [tls](const QList<QSslError> &) { tls->abort(); });
    tls->startServerEncryption();
}

void GuardedServer::arm(QTcpSocket *socket, Phase phase)
{
    const auto it = _open.find(socket);
    if (it == _open.end())
        return;
    it->phase = phase;
    if (phase == Phase::Answering) {
        it->deadline->stop();
        return;
    }
    if (phase == Phase::Waiting)
        it->since = QDateTime::currentMSecsSinceEpoch();
    it->deadline->start(phase == Phase::Waiting ? _limits.idleLimitMs : _limits.readLimitMs);
}

void GuardedServer::requestArrived(QTcpSocket *socket)
{
    arm(socket, Phase::Answering);
}

void GuardedServer::answered(QTcpSocket *socket)
{
    const auto it = _open.find(socket);
    if (it == _open.end())
        return;
    // A client that sent its next request along with this one is reading already.
    arm(socket, socket->bytesAvailable() > 0 ? Phase::Reading : Phase::Waiting);
}

void GuardedServer::drop(QTcpSocket *socket)
{
    const auto it = _open.find(socket);
    if (it == _open.end())
        return;
    const bool answering = it->phase == Phase::Answering;
    _open.erase(it);
    // An answer still to be written holds the socket until it is; any other connection goes now (the
    // HTTP server's own deletion of one it took is the same deletion).
    if (!answering)
        socket->deleteLater();
}

bool GuardedServer::closeOldestWaiting()
{
    QTcpSocket *oldest = nullptr;
    qint64 since = 0;
    for (auto it = _open.cbegin(); it != _open.cend(); ++it) {
        if (it->phase == Phase::Answering)
            continue;
        if (!oldest || it->since < since) {
            oldest = it.key();
            since = it->since;
        }
    }
    if (!oldest)
        return false;
    oldest->abort();
    drop(oldest);
    return true;
}

} // namespace stand_in
