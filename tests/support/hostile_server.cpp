/*
 * Serves scripted HTTP answers from a worker object on its own thread. A connection's request is
 * collected by read, matched by path to an answer, and the body is then fed out by pump in bounded
 * portions each time the socket has drained a little. The answers and counters are shared with the
 * calling thread, so both sides take the worker's mutex for them; sockets and connection state
 * stay on the worker's thread. The constructor returns after the attempt to listen, and the
 * destructor deletes the worker before stopping the thread.
 */
#include "support/hostile_server.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace orlumo::test {

namespace {
constexpr qint64 kWriteAhead = 256 * 1024; // bytes queued on a socket before waiting for it to drain
}

qint64 HostileAnswer::bodySize() const
{
    qint64 total = 0;
    for (const Piece &p : pieces) {
        // One endless piece makes the whole length unknown, whatever the other pieces hold.
        if (p.times < 0)
            return -1;
        total += p.bytes.size() * p.times;
    }
    return total;
}

HostileAnswer HostileAnswer::json(QByteArray body, int status)
{
    HostileAnswer a;
    a.status = status;
    a.pieces.push_back({std::move(body), 1});
    return a;
}

HostileAnswer HostileAnswer::nested(QByteArray before, int depth, QByteArray after)
{
    HostileAnswer a;
    a.pieces = {{std::move(before), 1}, {"[", depth}, {"]", depth}, {std::move(after), 1}};
    return a;
}

// The repeat count is rounded up so that at least the asked bytes go out: 10 bytes of a 4-byte
// filler give (10 + 3) / 4 = 3 repeats, 12 bytes. An empty filler gets 0 repeats, which also
// avoids dividing by zero.
HostileAnswer HostileAnswer::oversized(QByteArray head, qint64 bytes, QByteArray filler, QByteArray tail,
                                       bool announceLength)
{
    HostileAnswer a;
    const qint64 times = filler.isEmpty() ? 0 : (bytes + filler.size() - 1) / filler.size();
    a.pieces = {{std::move(head), 1}, {std::move(filler), times}, {std::move(tail), 1}};
    a.announceLength = announceLength;
    return a;
}

HostileAnswer HostileAnswer::endless(QByteArray head, QByteArray filler)
{
    HostileAnswer a;
    a.pieces = {{std::move(head), 1}, {std::move(filler), -1}};
    a.announceLength = false;
    return a;
}

// Lives on the server's thread; the maps are shared with the test's thread under the mutex.
class HostileServer::Worker : public QObject {
public:
    quint16 listen()
    {
        // Created here and not in a constructor, because this runs on the worker's thread and the
        // server must belong to the thread whose event loop serves it.
        _server = new QTcpServer(this);
        // Port 0 lets the system pick a free port; a return of 0 means that listening failed.
        if (!_server->listen(QHostAddress::LocalHost, 0))
            return 0;
        connect(_server, &QTcpServer::newConnection, this, &Worker::take);
        return _server->serverPort();
    }

    mutable QMutex mutex;
    QHash<QString, HostileAnswer> answers;
    QHash<QString, int> requests;
    QHash<QString, qint64> sent;
    int abandoned = 0;

private:
    struct Connection {
        QPointer<QTcpSocket> socket;
        QByteArray buffer;
        bool answering = false;
        QString path;
        HostileAnswer answer;
        std::size_t piece = 0;
        qint64 timesLeft = 0;
        bool done = false;
    };

    void take()
    {
        // One newConnection signal may stand for several waiting connections, so the queue is
        // emptied.
        while (QTcpSocket *socket = _server->nextPendingConnection()) {
            socket->setParent(this);
            // The three handlers share this state and keep it alive as long as they are connected.
            auto c = std::make_shared<Connection>();
            c->socket = socket;
            connect(socket, &QTcpSocket::readyRead, this, [this, c] { read(*c); });
            connect(socket, &QTcpSocket::bytesWritten, this, [this, c] { pump(*c); });
            connect(socket, &QTcpSocket::disconnected, this, [this, c] {
                // done is set once the last piece has been handed to the socket, so only a client
                // that leaves before then counts as abandoned.
                if (c->answering && !c->done) {
                    const QMutexLocker lock(&mutex);
                    ++abandoned;
                }
                c->done = true;
                if (c->socket)
                    c->socket->deleteLater();
            });
        }
    }

    void read(Connection &c)
    {
        // Once an answer has begun, further input on the connection is ignored: each connection
        // gets one answer.
        if (!c.socket || c.answering)
            return;
        c.buffer += c.socket->readAll();
        // The request may arrive in parts. Until the blank line is there the buffer is kept, and
        // the next readyRead starts again from its beginning.
        const qsizetype end = c.buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = c.buffer.left(end).split('\n');
        const QByteArray target = lines.value(0).trimmed().split(' ').value(1);
        const qsizetype q = target.indexOf('?');
        qint64 length = 0;
        for (const QByteArray &line : lines) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare("content-length", Qt::CaseInsensitive) == 0)
                length = line.mid(colon + 1).trimmed().toLongLong();
        }
        // The 4 is the blank line's own length: with end at 100 and a body of 20 bytes, the
        // request is whole at 124 bytes.
        if (c.buffer.size() < end + 4 + length)
            return;
        c.path = QString::fromUtf8(q < 0 ? target : target.left(q));
        bool known = false;
        {
            // The lock ends with this block because pump takes the same mutex below, and a QMutex
            // locked twice by one thread deadlocks.
            const QMutexLocker lock(&mutex);
            ++requests[c.path];
            known = answers.contains(c.path);
            // The connection works on its own copy, so a later answer() for this path does not
            // change a reply under way.
            c.answer = known ? answers.value(c.path) : HostileAnswer::json(R"({"success":false})", 404);
        }
        c.answering = true;
        c.buffer.clear();
        QByteArray head = "HTTP/1.1 " + QByteArray::number(c.answer.status) +
                          " Answer\r\nContent-Type: " + c.answer.contentType + "\r\n";
        const qint64 size = c.answer.bodySize();
        // A lying length wins over the true one. With neither, as for an endless body, the client
        // learns of the end only from the closing connection.
        if (c.answer.lyingLength)
            head += "Content-Length: " + QByteArray::number(*c.answer.lyingLength) + "\r\n";
        else if (c.answer.announceLength && size >= 0)
            head += "Content-Length: " + QByteArray::number(size) + "\r\n";
        head += "Connection: close\r\n\r\n";
        c.socket->write(head);
        c.piece = 0;
        c.timesLeft = c.answer.pieces.empty() ? 0 : c.answer.pieces[0].times;
        pump(c);
    }

    // Writes on while the socket has room; ends the answer after its last piece.
    void pump(Connection &c)
    {
        if (!c.socket || !c.answering || c.done)
            return;
        qint64 wrote = 0;
        while (c.socket->bytesToWrite() < kWriteAhead && c.piece < c.answer.pieces.size()) {
            const HostileAnswer::Piece &p = c.answer.pieces[c.piece];
            // A piece that is used up or empty is stepped over. Without the check for empty bytes,
            // an endless empty piece would keep this loop running, since nothing would ever queue
            // up.
            if (c.timesLeft == 0 || p.bytes.isEmpty()) {
                if (++c.piece < c.answer.pieces.size())
                    c.timesLeft = c.answer.pieces[c.piece].times;
                continue;
            }
            // Several repeats of a small piece go in one write.
            const qint64 batch = std::max<qint64>(1, 64 * 1024 / p.bytes.size());
            // A 5-byte filler goes out 13107 repeats at a time (65536 / 5), a piece above 64 KiB
            // once per write. An endless piece keeps its timesLeft of -1 and so never runs out.
            const qint64 n = c.timesLeft < 0 ? batch : std::min(batch, c.timesLeft);
            const QByteArray chunk = p.bytes.repeated(n);
            c.socket->write(chunk);
            wrote += chunk.size();
            if (c.timesLeft > 0)
                c.timesLeft -= n;
        }
        // Counts body bytes handed to the socket, without the head; the client may not have
        // received them yet.
        if (wrote) {
            const QMutexLocker lock(&mutex);
            sent[c.path] += wrote;
        }
        if (c.piece >= c.answer.pieces.size() && !c.done) {
            // Set before disconnecting, so that the disconnected handler does not take a finished
            // answer for an abandoned one. disconnectFromHost still sends what is queued.
            c.done = true;
            c.socket->disconnectFromHost();
        }
    }

    QTcpServer *_server = nullptr;
};

// The worker has no parent, since an object with a parent cannot be moved to another thread.
HostileServer::HostileServer() : _thread(std::make_unique<QThread>()), _worker(new Worker)
{
    _worker->moveToThread(_thread.get());
    _thread->start();
    quint16 port = 0;
    // Blocks until the worker has tried to listen, so the port is known before the address is
    // built.
    QMetaObject::invokeMethod(
        _worker, [this] { return _worker->listen(); }, Qt::BlockingQueuedConnection, &port);
    _url = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

HostileServer::~HostileServer()
{
    // The worker and its sockets are deleted on their own thread. This has to precede quit(), as
    // the blocking call needs that thread's event loop to run it.
    QMetaObject::invokeMethod(
        _worker, [worker = _worker] { delete worker; }, Qt::BlockingQueuedConnection);
    _thread->quit();
    _thread->wait();
}

// Replaces an earlier answer for the same path.
void HostileServer::answer(const QString &path, HostileAnswer answer)
{
    const QMutexLocker lock(&_worker->mutex);
    _worker->answers.insert(path, std::move(answer));
}

int HostileServer::requests(const QString &path) const
{
    const QMutexLocker lock(&_worker->mutex);
    return _worker->requests.value(path);
}

qint64 HostileServer::bytesSent(const QString &path) const
{
    const QMutexLocker lock(&_worker->mutex);
    return _worker->sent.value(path);
}

int HostileServer::abandoned() const
{
    const QMutexLocker lock(&_worker->mutex);
    return _worker->abandoned;
}

} // namespace orlumo::test
