#pragma once
// The loopback listener that receives the browser's redirect at the end of a Google sign-in. It
// listens on 127.0.0.1 only, answers the first request it receives with the callback page and
// hands that request's query over. It gives up after a time limit (or when closed), which frees
// the port.

#include "utils/async_steps.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrlQuery>

#include <optional>

class QTcpServer;
class QTcpSocket;

namespace orlumo {

class Clock;

class OAuthRedirectListener : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 waitLimitMs = 5 * 60 * 1000;
    static constexpr int headLimitBytes = 16 * 1024;

    explicit OAuthRedirectListener(Clock &clock, QObject *parent = nullptr);
    ~OAuthRedirectListener() override;

    // Binds 127.0.0.1:port (0: any free port). The error text is the system's description.
    bool listen(quint16 port, QString *error);
    quint16 port() const;
    bool isListening() const;

    // The query of the first request, or nothing when the listener was closed or the time limit
    // passed first. The waiting starts the time limit.
    QCoro::Task<std::optional<QUrlQuery>> waitForRedirect();

    // Stops listening and drops open connections at once; a waiter gets nothing.
    void close();

    // The page that tells the person the browser may be closed.
    static QByteArray callbackPage();

private:
    // Stops listening and drops connections without waking a waiter.
    void shutDown();
    void onConnection();
    void onReadable(QTcpSocket *socket);
    void finish(std::optional<QUrlQuery> query);

    Clock &_clock;
    QTcpServer *_server;
    Latch _done;
    std::optional<QUrlQuery> _query;
    int _limitTimer = 0;
};

} // namespace orlumo
