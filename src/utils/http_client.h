#pragma once
// One HTTP client: Qt's network access with its own TLS settings and a limit on how long reaching
// the server may take. Every request also has a limit on the whole reply: the caller's (sendWithin,
// sendCapped, sendStreamed) or kDefaultReplyLimitMs (send). A streamed request runs on a network
// thread of its own (sendStreamed).

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace orlumo {

class ByteStream;
class Clock;

// What came back: the status and the body bytes, or why nothing came back.
struct HttpReply {
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    QList<QPair<QByteArray, QByteArray>> headers; // as received
    // Empty when a reply arrived, whatever its status; otherwise what happened, said for a person in the
    // current language (no answer, not reached, an answer that could not be read, a refused certificate).
    QString error;
    QString detail; // the network library's own description, for the debug log only
    // Why nothing came back, for callers that try again after some failures only: the time ran out, or
    // the server could not be reached (refused, reset, unreachable, name not resolved); Other is every
    // other failure, a refused certificate among them.
    enum class Failure { None, TimedOut, Unreachable, Other };
    Failure failure = Failure::None;
    // TimedOut: when the limit passed, on the request's clock (a caller that resumes later still knows).
    QDateTime gaveUpAt;
    // The server's certificate was refused (a failure of kind Other), told apart so that a caller can
    // say so rather than "no connection".
    bool certificateRefused = false;
    // The body passed the request's limit as it arrived (a failure of kind Other), whatever the headers said.
    bool tooLarge = false;
    bool failed() const { return !error.isEmpty(); }
};

class HttpClient : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kConnectLimitMs = 30'000;
    // The whole reply of send(): a server that accepts and never answers must not hold a caller for ever.
    static constexpr qint64 kDefaultReplyLimitMs = 60'000;
    // At most this much of a streamed reply is asked to wait inside Qt.
    static constexpr qint64 kStreamedBufferBytes = 1024 * 1024;

    // trusted: the only certificate authorities a server may chain to (the system's set is not
    // added); nothing: the system's set, verified as usual. The limit counts on clock from sending
    // until the request is on the wire (connected and, for https, the handshake done). A request made
    // once clock is gone comes back failed without being sent.
    HttpClient(Clock &clock, std::optional<QList<QSslCertificate>> trusted, qint64 connectLimitMs = kConnectLimitMs);
    // Ends the requests under way: each comes back failed, a turn later.
    ~HttpClient() override;

    bool isPinned() const { return _trusted.has_value(); }

    // Sends verb with body, within kDefaultReplyLimitMs; redirects are not followed (the reply is the 3xx
    // itself), so headers meant for one server never travel to another. Never throws.
    QCoro::Task<HttpReply> send(QByteArray verb, QNetworkRequest request, QByteArray body = {});
    // As send(), and the whole reply must also have arrived within replyLimitMs (on the clock);
    // otherwise the request is aborted and comes back failed.
    QCoro::Task<HttpReply> sendWithin(qint64 replyLimitMs, QByteArray verb, QNetworkRequest request,
                                      QByteArray body = {});
    // As sendWithin() (as send() when the limit is none), and a reply body larger than maxBodyBytes
    // (announced or received) aborts the request, which then comes back failed.
    QCoro::Task<HttpReply> sendCapped(std::optional<qint64> replyLimitMs, qint64 maxBodyBytes, QByteArray verb,
                                      QNetworkRequest request, QByteArray body = {});

    // As sendCapped(), and the body of a 200 reply goes into `into` as it arrives (closed at the end,
    // whatever the outcome) instead of into the reply; the reply slows down while `into` is full and is
    // aborted once its reader abandons it. The request runs on a thread of its own with its own network
    // access, so the calling thread never handles the bytes; the limits count on the clock here, the
    // reply's only while the reply is not held back by its reader. The client may be dropped while
    // this waits: that stops the request.
    QCoro::Task<HttpReply> sendStreamed(qint64 replyLimitMs, qint64 maxBodyBytes, QByteArray verb,
                                        QNetworkRequest request, QByteArray body, std::shared_ptr<ByteStream> into);
    // Aborts the streamed requests under way; each comes back failed, and its thread has ended when this
    // returns. The destructor does the same.
    void stopStreams();
    // Aborts every request under way, streamed or not. Each plain request comes back failed before this
    // returns, a streamed one a turn later; a caller may drop this client on its result.
    void stopAll();

private:
    class Stream;
    class Request;
    void secure(QNetworkRequest &request) const;

    QCoro::Task<HttpReply> sendLimited(QByteArray verb, QNetworkRequest request, QByteArray body,
                                       std::optional<qint64> replyLimitMs, qint64 maxBodyBytes = 0);

    QPointer<Clock> _clock; // a set clock in a test can go before this client
    std::optional<QList<QSslCertificate>> _trusted;
    qint64 _connectLimitMs;
    QNetworkAccessManager *_network;
    std::vector<std::weak_ptr<Stream>> _streams;
    std::vector<std::weak_ptr<Request>> _requests;
};

// What a failed request is said as, in the current language. A caller that reads a body it cannot
// parse says serverAnswerUnreadableText(), never the parser's own words.
QString serverNoAnswerText();
QString serverNoAnswerWithinText(qint64 limitMs);
// The same text with the wait a person had (several requests, a retry), to the nearest second.
QString serverNoAnswerWaitedText(qint64 waitedMs);
// That wait counted on clock from since, when the last failure was a time-out; otherwise error as it is.
QString sayWaitOf(const HttpReply &reply, const QString &error, const Clock &clock, const QDateTime &since);
QString serverUnreachableText();
QString serverAnswerUnreadableText();
QString serverCertificateRefusedText();

// True for an https address, or any address on this machine (localhost, 127.0.0.0/8, ::1).
bool isSecureOrLoopback(const QUrl &url);
bool isLoopbackHost(const QString &host);

} // namespace orlumo
