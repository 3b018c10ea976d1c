/*
 * Plays an office server that is silent, slow, talks garbage or refuses connections, on the event
 * loop of the thread that owns it. take registers each connection, read gathers one whole request
 * and records it with its time, and the mode decides what follows: Garbage writes at once, Slow
 * keeps the request until release, and Silent leaves it unanswered. The answered flag tells a
 * client that gave up from a connection the server closed after its reply.
 */
#include "support/misbehaving_server.h"

#include <QTcpSocket>

#include <chrono>

namespace orlumo::test {

namespace {
double steadyNowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

const QByteArray MisbehavingServer::kGarbage = "<html><body>502 Bad Gateway</body></html>\n{\"success\":tru";

const char *MisbehavingServer::nameOf(Mode mode)
{
    switch (mode) {
    case Mode::Silent:
        return "Silent";
    case Mode::Slow:
        return "Slow";
    case Mode::Garbage:
        return "Garbage";
    case Mode::Refusing:
        return "Refusing";
    }
    return "";
}

MisbehavingServer::MisbehavingServer(Mode mode) : _mode(mode)
{
    _server.listen(QHostAddress::LocalHost, 0);
    _url = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort()));
    // The address was built above while the server still listened, since the port can no longer be
    // read after closing.
    if (mode == Mode::Refusing) {
        // The port was free a moment ago and nothing listens on it now: a connection is refused.
        _server.close();
        return;
    }
    connect(&_server, &QTcpServer::newConnection, this, &MisbehavingServer::take);
}

MisbehavingServer::~MisbehavingServer()
{
    // abort can set off the disconnected handlers, which use the connections and the time list, so
    // it is done here while those members still exist.
    for (const auto &c : _open)
        if (c->socket)
            c->socket->abort();
}

void MisbehavingServer::take()
{
    while (QTcpSocket *socket = _server.nextPendingConnection()) {
        ++_connections;
        socket->setParent(this);
        // Held by pointer so that the address the handlers capture stays valid when the vector
        // grows.
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        Connection *c = connection.get();
        _open.push_back(std::move(connection));
        connect(socket, &QTcpSocket::readyRead, this, [this, c] { read(*c); });
        connect(socket, &QTcpSocket::disconnected, this, [this, c] {
            // This also counts a client that leaves before its request has arrived whole.
            if (!c->answered)
                _abandonedAtMs.append(steadyNowMs());
        });
    }
}

void MisbehavingServer::read(Connection &c)
{
    if (!c.socket)
        return;
    c.buffer += c.socket->readAll();
    // A request is already waiting on this connection, so later bytes are buffered but not parsed.
    if (c.request)
        return;
    const qsizetype headersEnd = c.buffer.indexOf("\r\n\r\n");
    if (headersEnd < 0)
        return;
    SeenRequest r;
    const QList<QByteArray> lines = c.buffer.left(headersEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    r.method = first.value(0);
    const QByteArray target = first.value(1);
    const qsizetype q = target.indexOf('?');
    r.path = QString::fromUtf8(q < 0 ? target : target.left(q));
    r.query = q < 0 ? QString() : QString::fromUtf8(target.mid(q + 1));
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        r.headers.append({name, value});
        if (name.compare("content-length", Qt::CaseInsensitive) == 0)
            length = value.toLongLong();
    }
    // With the headers ending at 200 and a Content-Length of 50, the buffer must hold 200 + 4 + 50
    // = 254 bytes.
    if (c.buffer.size() < headersEnd + 4 + length)
        return; // the body is still on its way
    r.body = c.buffer.mid(headersEnd + 4, length);
    _seen.append(r);
    _seenAtMs.append(steadyNowMs());
    // The stored request marks the connection as waiting; held and release look for it.
    c.request = r;
    if (_mode == Mode::Garbage)
        write(c, ScriptedAnswer{200, "application/json", kGarbage, {}});
    // Silent never answers; Slow waits for release().
}

void MisbehavingServer::write(Connection &c, const ScriptedAnswer &a)
{
    if (!c.socket)
        return;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(a.status) + " Answer\r\n";
    out += "Content-Type: " + a.contentType + "\r\n";
    for (const auto &[name, value] : a.headers)
        out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\nConnection: close\r\n\r\n" + a.body;
    // Set before the connection is closed, so that the disconnected handler does not record it as
    // given up.
    c.answered = true;
    c.socket->write(out);
    c.socket->disconnectFromHost();
    // Clearing the request keeps a second release() from answering it again and takes it out of
    // held().
    c.request.reset();
    c.buffer.clear();
}

int MisbehavingServer::held() const
{
    int n = 0;
    for (const auto &c : _open)
        if (c->socket && c->request)
            ++n;
    // Silent keeps its requests too, but they wait for no release, so the count is given for Slow
    // alone.
    return _mode == Mode::Slow ? n : 0;
}

void MisbehavingServer::release()
{
    if (_mode != Mode::Slow)
        return;
    for (const auto &c : _open)
        if (c->socket && c->request)
            write(*c, answer(*c->request));
}

} // namespace orlumo::test
