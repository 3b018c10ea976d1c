#pragma once
// The loopback listener that receives the browser's redirect at the end of a Google sign-in. It
// listens on 127.0.0.1 only, answers the redirect of its own flow with the callback page and hands
// that request's query over. Anything else the browser sends meanwhile (the previous page's icon,
// a stale redirect of an earlier flow) is answered "not found" and the listening goes on. It gives
// up after a time limit (or when closed), which frees the port.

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

    // state: the one sent with this flow's authorisation request; only a redirect carrying it counts.
    OAuthRedirectListener(Clock &clock, QString state, QObject *parent = nullptr);
    ~OAuthRedirectListener() override;

    // Binds 127.0.0.1:port (0: any free port). The error text is the system's description.
    bool listen(quint16 port, QString *error);
    quint16 port() const;
    bool isListening() const;

    // The query of the redirect (at "/", with this flow's state and a code or an error), or nothing
    // when the listener was closed or the time limit passed first. The waiting starts the time limit.
    QCoro::Task<std::optional<QUrlQuery>> waitForRedirect();

    // Stops listening and drops open connections at once; a waiter gets nothing.
    void close();
    // Closes on the person's word; the waiter can tell that from a time limit.
    void cancel();
    bool wasCancelled() const { return _cancelled; }

    // The page that tells the person the browser may be closed.
    // What the browser shows after the redirect: signed in, refused, or not completed.
    static QByteArray callbackPage(const QUrlQuery &redirect);

private:
    // Stops listening and drops connections without waking a waiter.
    void shutDown();
    void onConnection();
    void onReadable(QTcpSocket *socket);
    void finish(std::optional<QUrlQuery> query);
    static void answer(QTcpSocket *socket, const QByteArray &status, const QByteArray &page);

    Clock &_clock;
    const QString _state;
    QTcpServer *_server;
    Latch _done;
    std::optional<QUrlQuery> _query;
    int _limitTimer = 0;
    bool _cancelled = false;
};

} // namespace orlumo
