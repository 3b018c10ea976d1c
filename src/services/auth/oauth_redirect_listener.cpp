#include "services/auth/oauth_redirect_listener.h"

#include "utils/clock.h"
#include "utils/logging.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

namespace orlumo {

namespace {

// Whether a request target ("/?code=...&state=...") is the redirect of the flow that sent state.
bool isRedirectOf(const QUrl &target, const QString &state)
{
    // The redirect address has no path ("http://localhost:8080"), so the browser asks for "/".
    if (state.isEmpty() || target.path() != QLatin1String("/"))
        return false;
    const QUrlQuery query(target);
    if (query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != state)
        return false;
    return query.hasQueryItem(QStringLiteral("error")) ||
           !query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded).isEmpty();
}

} // namespace

OAuthRedirectListener::OAuthRedirectListener(Clock &clock, QString state, QObject *parent)
    : QObject(parent), _clock(clock), _state(std::move(state)), _server(new QTcpServer(this))
{
    connect(_server, &QTcpServer::newConnection, this, &OAuthRedirectListener::onConnection);
}

OAuthRedirectListener::~OAuthRedirectListener()
{
    // A flow still waiting is not woken from here: its service is going away with the listener.
    shutDown();
}

bool OAuthRedirectListener::listen(quint16 port, QString *error)
{
    // The loopback address only: nobody else on the network may hand the sign-in a code.
    if (_server->listen(QHostAddress::LocalHost, port))
        return true;
    if (error)
        *error = _server->errorString();
    return false;
}

quint16 OAuthRedirectListener::port() const
{
    return _server->serverPort();
}

bool OAuthRedirectListener::isListening() const
{
    return _server->isListening();
}

QCoro::Task<std::optional<QUrlQuery>> OAuthRedirectListener::waitForRedirect()
{
    if (!_done.isSet() && !_limitTimer)
        _limitTimer = _clock.schedule(waitLimitMs, this, [this] {
            _limitTimer = 0;
            qCInfo(lcSync) << "the browser sign-in was not finished in time; the listener is closed";
            close();
        });
    QPointer<OAuthRedirectListener> self(this);
    const Latch done = _done;
    co_await done;
    if (!self)
        co_return std::nullopt;
    std::optional<QUrlQuery> query = _query; // returning the member itself would move it away
    co_return query;
}

void OAuthRedirectListener::close()
{
    shutDown();
    finish(std::nullopt);
}

void OAuthRedirectListener::cancel()
{
    if (!_done.isSet())
        _cancelled = true;
    close();
}

void OAuthRedirectListener::shutDown()
{
    if (_limitTimer) {
        _clock.cancel(_limitTimer);
        _limitTimer = 0;
    }
    _server->close();
    for (QTcpSocket *socket : findChildren<QTcpSocket *>()) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

void OAuthRedirectListener::finish(std::optional<QUrlQuery> query)
{
    if (_done.isSet())
        return;
    _query = std::move(query);
    _done.set();
}

void OAuthRedirectListener::onConnection()
{
    while (QTcpSocket *socket = _server->nextPendingConnection()) {
        if (_done.isSet()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void OAuthRedirectListener::onReadable(QTcpSocket *socket)
{
    if (_done.isSet())
        return;
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    if (head.size() > headLimitBytes) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->setProperty("head", head);
    if (!head.contains("\r\n\r\n"))
        return;
    // One request a connection: the answer closes it, so nothing after the head is read.
    socket->disconnect(this);
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    const QUrl target = requestLine.size() >= 2 ? QUrl::fromEncoded(requestLine[1]) : QUrl();
    if (!isRedirectOf(target, _state)) {
        // After a refusal the browser still asks for the previous page's icon, or the person reloads
        // an earlier flow's redirect; taking either would end this flow before its own redirect.
        qCInfo(lcSync).noquote() << "the sign-in listener ignored a request for" << target.path();
        answer(socket, "404 Not Found", QByteArray());
        return;
    }
    answer(socket, "200 OK", callbackPage(QUrlQuery(target)));
    finish(QUrlQuery(target));
    close();
}

void OAuthRedirectListener::answer(QTcpSocket *socket, const QByteArray &status, const QByteArray &page)
{
    socket->write("HTTP/1.1 " + status + "\r\ncontent-type: text/html; charset=utf-8\r\ncontent-length: " +
                  QByteArray::number(page.size()) + "\r\nconnection: close\r\n\r\n" + page);
    socket->flush();
    socket->disconnectFromHost();
    // Outlives close() until the answer has gone out; its disconnection deletes it.
    socket->setParent(nullptr);
}

QByteArray OAuthRedirectListener::callbackPage(const QUrlQuery &redirect)
{
    // The page says what the browser did: a refusal is no sign-in, and the application goes on
    // (without Drive it asks for the plain sign-in in a new page).
    QString mark = QStringLiteral("✓");
    QString title = QStringLiteral("تم تسجيل الدخول");
    QString heading = QStringLiteral("تم تسجيل الدخول بنجاح");
    QString line = QStringLiteral("يمكنك إغلاق هذه النافذة الآن");
    QString english = QStringLiteral("Signed in. You can close this window now.");
    if (redirect.queryItemValue(QStringLiteral("error")) == QLatin1String("access_denied")) {
        mark = QStringLiteral("✕");
        title = heading = QStringLiteral("لم تُمنح الموافقة");
        line = QStringLiteral("عُد إلى أورلومو لمتابعة ما يعرضه — يمكنك إغلاق هذه النافذة الآن");
        english = QStringLiteral("Access was not granted. Return to Orlumo to go on; you can close this window now.");
    } else if (redirect.hasQueryItem(QStringLiteral("error")) || !redirect.hasQueryItem(QStringLiteral("code"))) {
        mark = QStringLiteral("✕");
        title = heading = QStringLiteral("لم يكتمل تسجيل الدخول");
        line = QStringLiteral("عُد إلى أورلومو وحاول مرة أخرى — يمكنك إغلاق هذه النافذة الآن");
        english = QStringLiteral("Sign-in did not complete. Return to Orlumo and try again.");
    }
    return (QStringLiteral("<!DOCTYPE html>\n<html lang=\"ar\" dir=\"rtl\">\n<head>\n<meta charset=\"utf-8\">\n"
                           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>") +
            title +
            QStringLiteral("</title>\n<style>\n"
                           "html, body { height: 100%; margin: 0; }\n"
                           "body { display: flex; align-items: center; justify-content: center; text-align: center;"
                           " font-family: Arial, sans-serif; color: #fff;"
                           " background: linear-gradient(135deg, #667eea 0%, #764ba2 100%); }\n"
                           ".mark { font-size: 72px; }\nh1 { font-size: 24px; }\np { font-size: 16px; }\n"
                           "</style>\n</head>\n<body>\n<div>\n<div class=\"mark\">") +
            mark + QStringLiteral("</div>\n<h1>") + heading + QStringLiteral("</h1>\n<p>") + line +
            QStringLiteral("</p>\n<p dir=\"ltr\" lang=\"en\">") + english +
            QStringLiteral("</p>\n</div>\n"
                           "<script>window.addEventListener('load', function () {"
                           " setTimeout(function () { window.close(); }, 500); });</script>\n</body>\n</html>\n"))
        .toUtf8();
}

} // namespace orlumo
