#include "utils/http_client.h"

#include "utils/byte_stream.h"
#include "utils/clock.h"
#include "utils/logging.h"
#include "utils/text.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPromise>
#include <QSslConfiguration>
#include <QSslError>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>

namespace orlumo {

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

namespace {

QString hostAndPort(const QUrl &url)
{
    return url.host() + ':' + QString::number(url.port(url.scheme() == QLatin1String("http") ? 80 : 443));
}

void logRefusedCertificate(const QString &where, const QList<QSslError> &errors)
{
    // Never ignored: the handshake fails and the caller gets the failure.
    qCWarning(lcSync).noquote() << "🔒 شهادة مرفوضة من" << where << ':'
                                << (errors.isEmpty() ? QString() : errors.first().errorString());
}

QString noReplyWithin(qint64 limitMs)
{
    return serverNoAnswerWithinText(limitMs);
}

QString replyLargerThan(qint64 maxBodyBytes)
{
    return _tr("رد الخادم أكبر من %1 بايت", "The server's reply is larger than %1 bytes").arg(maxBodyBytes);
}

HttpReply::Failure failureOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return HttpReply::Failure::TimedOut;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
        return HttpReply::Failure::Unreachable;
    default:
        return HttpReply::Failure::Other;
    }
}

// A server that takes the connection and then says nothing (stopped, behind a dead proxy) did not answer.
QString noConnectionWithin(qint64 limitMs)
{
    return serverNoAnswerWithinText(limitMs);
}

bool unreadableAnswer(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::ProtocolFailure || error == QNetworkReply::ProtocolUnknownError ||
           error == QNetworkReply::ProtocolInvalidOperationError;
}

// What a request that got no reply is said as: never the library's English text.
void sayWhyNothingCame(HttpReply &out, QNetworkReply::NetworkError error, const QString &libraryText,
                       bool certificateRefused)
{
    out.detail = libraryText;
    out.failure = failureOf(error);
    out.certificateRefused = certificateRefused;
    if (certificateRefused)
        out.error = serverCertificateRefusedText();
    else if (out.failure == HttpReply::Failure::TimedOut)
        out.error = serverNoAnswerText();
    else if (unreadableAnswer(error))
        out.error = serverAnswerUnreadableText();
    else
        out.error = serverUnreachableText();
}

} // namespace

QString serverNoAnswerText()
{
    return _tr("لم يرد الخادم", "The server did not answer");
}

QString serverNoAnswerWithinText(qint64 limitMs)
{
    return _tr("لم يرد الخادم خلال %1 ثانية", "The server did not answer within %1 seconds").arg(limitMs / 1000);
}

QString serverUnreachableText()
{
    return _tr("تعذر الوصول إلى الخادم", "The server could not be reached");
}

QString serverAnswerUnreadableText()
{
    return _tr("تعذرت قراءة رد الخادم", "The server's answer could not be read");
}

QString serverCertificateRefusedText()
{
    return _tr("شهادة الخادم مرفوضة", "The server's certificate was refused");
}

bool isSecureOrLoopback(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http") && isLoopbackHost(url.host());
}

HttpClient::HttpClient(Clock &clock, std::optional<QList<QSslCertificate>> trusted, qint64 connectLimitMs)
    : _clock(clock), _trusted(std::move(trusted)), _connectLimitMs(connectLimitMs),
      _network(new QNetworkAccessManager(this))
{
}

HttpClient::~HttpClient()
{
    stopStreams();
}

QCoro::Task<HttpReply> HttpClient::send(QByteArray verb, QNetworkRequest request, QByteArray body)
{
    return sendLimited(std::move(verb), std::move(request), std::move(body), kDefaultReplyLimitMs);
}

QCoro::Task<HttpReply> HttpClient::sendWithin(qint64 replyLimitMs, QByteArray verb, QNetworkRequest request,
                                              QByteArray body)
{
    return sendLimited(std::move(verb), std::move(request), std::move(body), replyLimitMs);
}

QCoro::Task<HttpReply> HttpClient::sendCapped(std::optional<qint64> replyLimitMs, qint64 maxBodyBytes, QByteArray verb,
                                              QNetworkRequest request, QByteArray body)
{
    return sendLimited(std::move(verb), std::move(request), std::move(body), replyLimitMs, maxBodyBytes);
}
void HttpClient::secure(QNetworkRequest &request) const
{
    QSslConfiguration tls = request.sslConfiguration();
    if (_trusted)
        tls.setCaCertificates(*_trusted); // replaces the system's set, on-demand loading included
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
}

QCoro::Task<HttpReply> HttpClient::sendLimited(QByteArray verb, QNetworkRequest request, QByteArray body,
                                               std::optional<qint64> replyLimitMs, qint64 maxBodyBytes)
{
    secure(request);
    QNetworkReply *reply = verb == "GET" ? _network->get(request) : _network->sendCustomRequest(request, verb, body);
    const QString where = hostAndPort(request.url());
    auto timedOut = std::make_shared<bool>(false);
    // A set clock in a test can go before a reply that is still held; its limits go with it.
    QPointer<Clock> clock(&_clock);
    const int limit = clock->schedule(_connectLimitMs, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    connect(reply, &QNetworkReply::requestSent, reply, [clock, limit] {
        if (clock)
            clock->cancel(limit);
    });
    auto replyTimedOut = std::make_shared<bool>(false);
    const int replyLimit = replyLimitMs ? clock->schedule(*replyLimitMs, reply,
                                                          [reply, replyTimedOut] {
                                                              *replyTimedOut = true;
                                                              reply->abort();
                                                          })
                                        : 0;
    auto tooLarge = std::make_shared<bool>(false);
    if (maxBodyBytes > 0) {
        connect(reply, &QNetworkReply::downloadProgress, reply,
                [reply, tooLarge, maxBodyBytes](qint64 received, qint64 total) {
                    if (received > maxBodyBytes || total > maxBodyBytes) {
                        *tooLarge = true;
                        reply->abort();
                    }
                });
    }
    auto refusedCertificate = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::sslErrors, reply, [where, refusedCertificate](const QList<QSslError> &errors) {
        *refusedCertificate = true;
        logRefusedCertificate(where, errors);
    });

    // The body is taken as it arrives: reading tens of megabytes out of the reply at the end holds the
    // window for half a second.
    auto received = std::make_shared<QByteArray>();
    connect(reply, &QNetworkReply::readyRead, reply, [reply, received, tooLarge] {
        if (!*tooLarge)
            received->append(reply->readAll());
    });

    co_await reply;
    if (clock) {
        clock->cancel(limit);
        if (replyLimitMs)
            clock->cancel(replyLimit);
    }
    // Our own abort() resumes this inside the reply's abort(): the caller may then drop this client and
    // its network access manager, which owns the reply that abort() is still running in. A turn of the
    // event loop first lets abort() return.
    if (*timedOut || *replyTimedOut || *tooLarge)
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));

    HttpReply out;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (*replyTimedOut) {
        out.error = noReplyWithin(*replyLimitMs);
        out.failure = HttpReply::Failure::TimedOut;
    } else if (*tooLarge) {
        out.error = replyLargerThan(maxBodyBytes);
        out.failure = HttpReply::Failure::Other;
    } else if (*timedOut) {
        out.error = noConnectionWithin(_connectLimitMs);
        out.failure = HttpReply::Failure::TimedOut;
    } else if (!status.isValid()) {
        sayWhyNothingCame(out, reply->error(), reply->errorString(), *refusedCertificate);
    } else {
        out.status = status.toInt();
        received->append(reply->readAll());
        out.body = std::move(*received);
        out.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        out.headers = reply->rawHeaderPairs();
    }
    reply->deleteLater();
    co_return out;
}

// ---------------------------------------------------------------- a streamed request on its own thread

// The request, its network access manager and every push into the stream live on this thread, so a
// reply of tens of megabytes never passes through the caller's (the window's). The clock's limits are
// decided on the caller's thread and reach the reply as a queued abort. Everything the request made is
// gone before its outcome is handed over; the caller joins the thread after that.
class HttpClient::Stream final : public QThread, public std::enable_shared_from_this<Stream> {
public:
    struct Outcome {
        QVariant status; // invalid when no reply came
        QString errorString;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        bool certificateRefused = false;
        QByteArray body; // a reply that did not go into the stream (not 200)
        QByteArray contentType;
        QList<QPair<QByteArray, QByteArray>> headers;
        bool tooLarge = false;
    };

    Stream(QByteArray verb, QNetworkRequest request, QByteArray body, qint64 maxBodyBytes,
           std::shared_ptr<ByteStream> into)
        : _verb(std::move(verb)), _request(std::move(request)), _body(std::move(body)), _maxBodyBytes(maxBodyBytes),
          _into(std::move(into))
    {
        _promise.start();
    }
    ~Stream() override
    {
        abort();
        wait();
    }

    QFuture<Outcome> outcome() { return _promise.future(); }
    bool isSent() const { return _sent; }
    // From any thread: the reply is aborted as soon as it exists. False once it has finished.
    bool abort()
    {
        const std::lock_guard lock(_mutex);
        if (_finished)
            return false;
        _abortAsked = true;
        if (_reply)
            QMetaObject::invokeMethod(
                _reply, [reply = _reply] { reply->abort(); }, Qt::QueuedConnection);
        return true;
    }

    // The caller's side, on its thread: the limits on its clock. The reply's limit counts only the time
    // the request waits for the server, not the time its own reader holds it back: a large pull read on a
    // slow or busy machine takes longer than the limit without the server being late.
    void armLimits(Clock &clock, qint64 connectLimitMs, qint64 replyLimitMs)
    {
        _clock = &clock;
        _caller = std::make_unique<QObject>();
        _replyLeftMs = replyLimitMs;
        const std::weak_ptr<Stream> self = weak_from_this();
        _connectLimit = clock.schedule(connectLimitMs, nullptr, [self] {
            if (const auto stream = self.lock(); stream && !stream->isSent() && stream->abort())
                stream->connectLimitPassed = true;
        });
        runReplyLimit();
    }
    // Once only: a request stopped with its client is not waited for on a clock that may be gone later.
    void cancelLimits()
    {
        if (_clock) {
            _clock->cancel(_connectLimit);
            _clock->cancel(_replyLimit);
        }
        _clock = nullptr;
        _replyLimit = 0;
    }
    bool connectLimitPassed = false;
    bool replyLimitPassed = false;
    bool stopped = false;

protected:
    void run() override
    {
        Outcome out;
        {
            QNetworkAccessManager network;
            QNetworkReply *reply =
                _verb == "GET" ? network.get(_request) : network.sendCustomRequest(_request, _verb, _body);
            const QString where = hostAndPort(_request.url());
            connect(reply, &QNetworkReply::requestSent, reply, [this] { _sent = true; });
            bool certificateRefused = false;
            connect(reply, &QNetworkReply::sslErrors, reply,
                    [where, &certificateRefused](const QList<QSslError> &errors) {
                        certificateRefused = true;
                        logRefusedCertificate(where, errors);
                    });
            bool tooLarge = false;
            if (_maxBodyBytes > 0) {
                connect(reply, &QNetworkReply::downloadProgress, reply,
                        [reply, &tooLarge, max = _maxBodyBytes](qint64 received, qint64 total) {
                            if (received > max || total > max) {
                                tooLarge = true;
                                reply->abort();
                            }
                        });
            }

            // A 200 body goes on in pieces as fast as its reader takes them, and Qt reads no further ahead
            // than its own buffer meanwhile. Any other reply is kept whole. Qt's own network thread learns
            // the buffer's size only once the request has started (a turn after it was made); told
            // earlier, it never throttles, and a server on this machine sends the whole reply at once.
            reply->setReadBufferSize(kStreamedBufferBytes);
            QMetaObject::invokeMethod(
                reply, [reply] { reply->setReadBufferSize(kStreamedBufferBytes); }, Qt::QueuedConnection);
            ByteStream &into = *_into;
            QByteArray kept;
            std::optional<bool> streaming;
            bool heldBack = false;
            const auto take = [&, reply](bool all) {
                if (tooLarge)
                    return;
                if (!streaming)
                    streaming = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
                if (!*streaming) {
                    kept.append(reply->readAll());
                    return;
                }
                if (into.abandoned()) {
                    reply->abort(); // its reader has what it wanted, or gave up
                    return;
                }
                // Whatever Qt holds, at once: reading a part of a large piece it holds moves all the rest.
                if (all || into.hasRoom()) {
                    if (std::exchange(heldBack, false))
                        tellCaller(false);
                    into.push(reply->readAll());
                }
                // Nothing more is read until the reader makes room.
                if (!all && !into.hasRoom() && !std::exchange(heldBack, true))
                    tellCaller(true);
            };
            connect(reply, &QNetworkReply::readyRead, reply, [&take] { take(false); });
            into.onRoom(reply, [&take] { take(false); });

            QEventLoop loop;
            connect(reply, &QNetworkReply::finished, reply, [this, &loop] {
                {
                    const std::lock_guard lock(_mutex);
                    _finished = true;
                }
                loop.quit(); // also when this runs inside abort(): the loop ends once abort() has returned
            });
            {
                const std::lock_guard lock(_mutex);
                _reply = reply;
                if (_abortAsked)
                    QMetaObject::invokeMethod(
                        reply, [reply] { reply->abort(); }, Qt::QueuedConnection);
            }
            if (!reply->isFinished())
                loop.exec();
            {
                const std::lock_guard lock(_mutex);
                _reply = nullptr;
                _finished = true;
            }

            if (reply->error() == QNetworkReply::NoError && streaming.value_or(false))
                take(true);
            into.onRoom(nullptr, {});
            into.close();
            out.tooLarge = tooLarge;
            out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            out.errorString = reply->errorString();
            out.error = reply->error();
            out.certificateRefused = certificateRefused;
            if (out.status.isValid() && !streaming.value_or(false)) {
                kept.append(reply->readAll());
                out.body = std::move(kept);
            }
            out.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
            out.headers = reply->rawHeaderPairs();
            delete reply;
        }
        _promise.addResult(std::move(out));
        _promise.finish();
    }

private:
    const QByteArray _verb;
    const QNetworkRequest _request;
    const QByteArray _body;
    const qint64 _maxBodyBytes;
    const std::shared_ptr<ByteStream> _into;
    std::atomic<bool> _sent{false};
    std::mutex _mutex;
    QNetworkReply *_reply = nullptr; // while the request runs
    bool _abortAsked = false;
    bool _finished = false;
    QPromise<Outcome> _promise;

    // The caller's side (its thread only).
    void runReplyLimit()
    {
        if (!_clock || _replyLimit)
            return;
        _replyArmedAtMs = _clock->nowMs();
        const std::weak_ptr<Stream> self = weak_from_this();
        _replyLimit = _clock->schedule(_replyLeftMs, nullptr, [self] {
            if (const auto stream = self.lock()) {
                stream->_replyLimit = 0;
                if (stream->abort())
                    stream->replyLimitPassed = true;
            }
        });
    }
    void pauseReplyLimit()
    {
        if (!_clock || !_replyLimit)
            return;
        _clock->cancel(_replyLimit);
        _replyLimit = 0;
        _replyLeftMs = std::max<qint64>(0, _replyLeftMs - (_clock->nowMs() - _replyArmedAtMs));
    }
    // From the network thread: the reader holds the reply back, or lets it go on.
    void tellCaller(bool heldBack)
    {
        QMetaObject::invokeMethod(
            _caller.get(), [this, heldBack] { heldBack ? pauseReplyLimit() : runReplyLimit(); }, Qt::QueuedConnection);
    }

    Clock *_clock = nullptr;
    std::unique_ptr<QObject> _caller; // lives on the caller's thread
    int _connectLimit = 0;
    int _replyLimit = 0; // while it counts
    qint64 _replyLeftMs = 0;
    qint64 _replyArmedAtMs = 0;
};

QCoro::Task<HttpReply> HttpClient::sendStreamed(qint64 replyLimitMs, qint64 maxBodyBytes, QByteArray verb,
                                                QNetworkRequest request, QByteArray body,
                                                std::shared_ptr<ByteStream> into)
{
    secure(request);
    auto stream =
        std::make_shared<Stream>(std::move(verb), std::move(request), std::move(body), maxBodyBytes, std::move(into));
    std::erase_if(_streams, [](const std::weak_ptr<Stream> &s) { return s.expired(); });
    _streams.push_back(stream);
    // Nothing of this client is touched once the request is under way: it may be dropped meanwhile.
    const qint64 connectLimitMs = _connectLimitMs;
    stream->armLimits(_clock, connectLimitMs, replyLimitMs);
    stream->start();
    Stream::Outcome got = co_await stream->outcome();
    stream->cancelLimits();
    stream->wait(); // it ends right after handing over the outcome

    HttpReply out;
    if (stream->replyLimitPassed) {
        out.error = noReplyWithin(replyLimitMs);
        out.failure = HttpReply::Failure::TimedOut;
    } else if (got.tooLarge) {
        out.error = replyLargerThan(maxBodyBytes);
        out.failure = HttpReply::Failure::Other;
    } else if (stream->connectLimitPassed) {
        out.error = noConnectionWithin(connectLimitMs);
        out.failure = HttpReply::Failure::TimedOut;
    } else if (stream->stopped) {
        out.error = _tr("أُوقف الطلب قبل أن يكتمل", "The request was stopped before it finished");
        out.failure = HttpReply::Failure::Other;
    } else if (!got.status.isValid()) {
        sayWhyNothingCame(out, got.error, got.errorString, got.certificateRefused);
    } else {
        out.status = got.status.toInt();
        out.body = std::move(got.body);
        out.contentType = std::move(got.contentType);
        out.headers = std::move(got.headers);
    }
    co_return out;
}

void HttpClient::stopAll()
{
    stopStreams();
    // A reply's abort() resumes its sendLimited() at once, which hands the reply to deleteLater().
    for (QNetworkReply *reply : _network->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly)) {
        if (!reply->isFinished())
            reply->abort();
    }
}

void HttpClient::stopStreams()
{
    for (const std::weak_ptr<Stream> &weak : std::exchange(_streams, {})) {
        if (const auto stream = weak.lock()) {
            if (stream->abort())
                stream->stopped = true;
            stream->cancelLimits();
            stream->wait();
        }
    }
}

} // namespace orlumo
