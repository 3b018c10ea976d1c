#pragma once
// An office server that answers what a broken or compromised one answers, for tests (and benchmarks) of
// what the application does with a reply it cannot trust:
//
//   HostileServer server;
//   server.answer("/orlumo-api/update_info.json", HostileAnswer::nested(R"({"windows":{"file_size":)", 100'000, "}}"));
//   server.answer("/orlumo-api/api/sync/pull.php", HostileAnswer::oversized(R"({"success":true,"data":{"companies":[)",
//                                                  700LL << 20, R"({"id":1},)", "]}}", false));
//
// Each answer is made of pieces sent one after the other, each repeated a number of times (or without end),
// written only as fast as the client takes them, so a reply of gigabytes costs the server almost no memory.
// The server runs on a thread of its own: it keeps answering while the test's thread is busy, as another
// machine would. Paths not given an answer get a 404.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QThread;

namespace orlumo::test {

struct HostileAnswer {
    struct Piece {
        QByteArray bytes;
        qint64 times = 1; // -1: without end
    };
    int status = 200;
    QByteArray contentType = "application/json";
    std::vector<Piece> pieces;
    // A Content-Length for the whole body; without it the body ends with the connection. lyingLength
    // announces another length instead (a server that lies about its size).
    bool announceLength = true;
    std::optional<qint64> lyingLength;

    qint64 bodySize() const; // -1 without end
    static HostileAnswer json(QByteArray body, int status = 200);
    // before, depth '[' then depth ']', after: a value nested depth levels deep.
    static HostileAnswer nested(QByteArray before, int depth, QByteArray after);
    // head, then filler repeated until at least bytes have gone, then tail.
    static HostileAnswer oversized(QByteArray head, qint64 bytes, QByteArray filler, QByteArray tail,
                                   bool announceLength);
    // head, then filler without end.
    static HostileAnswer endless(QByteArray head, QByteArray filler);
};

class HostileServer {
public:
    HostileServer();
    ~HostileServer();
    HostileServer(const HostileServer &) = delete;
    HostileServer &operator=(const HostileServer &) = delete;

    QUrl url() const { return _url; } // http, loopback, its port
    // What requests to path (without its query) get from now on.
    void answer(const QString &path, HostileAnswer answer);
    // Requests to path seen so far, and body bytes sent on its answers.
    int requests(const QString &path) const;
    qint64 bytesSent(const QString &path) const;
    // Answers whose client went away before the whole body was sent.
    int abandoned() const;

    class Worker;

private:
    std::unique_ptr<QThread> _thread;
    Worker *_worker = nullptr;
    QUrl _url;
};

} // namespace orlumo::test
