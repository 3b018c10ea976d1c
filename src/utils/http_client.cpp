#include "utils/http_client.h"

#include "utils/byte_stream.h"
#include "utils/clock.h"
#include "utils/logging.h"
#include "utils/text.h"

#include <QCoro/QCoroFuture>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPromise>
#include <QSslConfiguration>
#include <QSslError>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <coroutine>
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

QString serverNoAnswerWaitedText(qint64 waitedMs)
{
    const qint64 seconds = std::max<qint64>(1, (waitedMs + 500) / 1000);
    return _tr("لم يرد الخادم خلال %1 ثانية", "The server did not answer within %1 seconds").arg(seconds);
}

QString sayWaitOf(const HttpReply &reply, const QString &error, const Clock &clock, const QDateTime &since)
{
    if (reply.failure != HttpReply::Failure::TimedOut || !since.isValid())
        return error;
    return serverNoAnswerWaitedText(since.msecsTo(reply.gaveUpAt.isValid() ? reply.gaveUpAt : clock.now()));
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
    : _clock(&clock), _trusted(std::move(trusted)), _connectLimitMs(connectLimitMs),
      _network(new QNetworkAccessManager(this))
{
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

// One plain request: its reply, why it was aborted, and the coroutine that waits for it. The reply is
// aborted at most once, and never once its failure or its end has arrived (Qt then takes it for a second
// failure). The outcome is read from the reply as it ends, and the coroutine resumes exactly once and
// never inside Qt's handling of the reply, so its caller may drop the client, and with it the reply.
class HttpClient::Request final {
public:
    QPointer<QNetworkReply> reply;
    QPointer<Clock> clock; // a set clock in a test can go before the request; its limits go with it
    int connectLimit = 0;
    int replyLimit = 0;
    std::optional<qint64> replyLimitMs;
    qint64 connectLimitMs = 0;
    qint64 maxBodyBytes = 0;
    bool connectLimitPassed = false;
    bool replyLimitPassed = false;
    bool tooLarge = false;
    bool stopped = false;
    bool certificateRefused = false;
    QDateTime limitPassedAt;
    bool ending = false; // its failure or its end has arrived, or it was aborted
    QByteArray received;
    std::optional<HttpReply> outcome;

    // The reason is set first: the abort ends the reply at once.
    bool abort(bool Request::*reason)
    {
        if (ending || outcome || !reply || reply->isFinished())
            return false;
        ending = true;
        this->*reason = true;
        reply->abort();
        end(); // Qt ends an aborted reply within abort(); this is for one that would not
        return true;
    }

    // Once: what the reply came to, and the waiting coroutine is resumed on the next turn.
    void end()
    {
        if (outcome)
            return;
        if (clock) {
            clock->cancel(connectLimit);
            clock->cancel(replyLimit);
        }
        HttpReply out;
        const QVariant status = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute) : QVariant();
        if (replyLimitPassed) {
            out.error = noReplyWithin(*replyLimitMs);
            out.failure = HttpReply::Failure::TimedOut;
            out.gaveUpAt = limitPassedAt;
        } else if (tooLarge) {
            out.error = replyLargerThan(maxBodyBytes);
            out.failure = HttpReply::Failure::Other;
            out.tooLarge = true;
        } else if (connectLimitPassed) {
            out.error = noConnectionWithin(connectLimitMs);
            out.failure = HttpReply::Failure::TimedOut;
            out.gaveUpAt = limitPassedAt;
        } else if (stopped || !reply) {
            out.error = stoppedText();
            out.failure = HttpReply::Failure::Other;
        } else if (!status.isValid()) {
            sayWhyNothingCame(out, reply->error(), reply->errorString(), certificateRefused);
        } else {
            out.status = status.toInt();
            received.append(reply->readAll());
            out.body = std::move(received);
            out.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
            out.headers = reply->rawHeaderPairs();
        }
        if (reply)
            reply->deleteLater(); // this may run inside the reply's own signal
        outcome = std::move(out);
        if (_waiting)
            resumeLater();
    }

    // Ends the request now, with its own failure when that has arrived already.
    void stop()
    {
        if (!abort(&Request::stopped))
            end();
    }

    // Resumes the waiting coroutine unless it was already. Nothing of this request is touched after.
    void resume()
    {
        if (const auto waiting = std::exchange(_waiting, {}))
            waiting.resume();
    }

    // co_await Request::Ended{request}: the outcome is there when it resumes.
    struct Ended {
        std::shared_ptr<Request> request;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting)
        {
            request->_waiting = waiting;
            request->_self = request;
            if (request->outcome)
                request->resumeLater();
        }
        void await_resume() const noexcept {}
    };

    static QString stoppedText()
    {
        return _tr("أُوقف الطلب قبل أن يكتمل", "The request was stopped before it finished");
    }

    // A request made once the clock that limits it is gone: nothing could end it, so it is not sent.
    static QCoro::Task<HttpReply> stoppedAtOnce()
    {
        auto request = std::make_shared<Request>();
        request->stopped = true;
        request->end();
        co_await Ended{request};
        co_return std::move(*request->outcome);
    }

private:
    void resumeLater()
    {
        QTimer::singleShot(0, [self = _self] {
            if (const auto request = self.lock())
                request->resume();
        });
    }

    std::coroutine_handle<> _waiting;
    std::weak_ptr<Request> _self;
};

QCoro::Task<HttpReply> HttpClient::sendLimited(QByteArray verb, QNetworkRequest request, QByteArray body,
                                               std::optional<qint64> replyLimitMs, qint64 maxBodyBytes)
{
    if (!_clock)
        co_return co_await Request::stoppedAtOnce();
    secure(request);
    QNetworkReply *reply = verb == "GET" ? _network->get(request) : _network->sendCustomRequest(request, verb, body);
    const QString where = hostAndPort(request.url());
    auto r = std::make_shared<Request>();
    r->reply = reply;
    r->clock = _clock;
    r->replyLimitMs = replyLimitMs;
    r->connectLimitMs = _connectLimitMs;
    r->maxBodyBytes = maxBodyBytes;
    std::erase_if(_requests, [](const std::weak_ptr<Request> &w) { return w.expired(); });
    _requests.push_back(r);
    const std::weak_ptr<Request> weak = r;

    r->connectLimit = _clock->schedule(_connectLimitMs, reply, [weak] {
        if (const auto r = weak.lock()) {
            r->limitPassedAt = r->clock ? r->clock->now() : QDateTime();
            r->abort(&Request::connectLimitPassed);
        }
    });
    connect(reply, &QNetworkReply::requestSent, reply, [weak] {
        if (const auto r = weak.lock(); r && r->clock)
            r->clock->cancel(r->connectLimit);
    });
    if (replyLimitMs) {
        r->replyLimit = _clock->schedule(*replyLimitMs, reply, [weak] {
            if (const auto r = weak.lock()) {
                r->limitPassedAt = r->clock ? r->clock->now() : QDateTime();
                r->abort(&Request::replyLimitPassed);
            }
        });
    }
    if (maxBodyBytes > 0) {
        // Qt's network thread reads no further ahead of this thread than the buffer, so a body without
        // end is counted here and refused at its limit instead of piling up in the queue meanwhile. Qt's
        // thread learns the size only once the request has started (see the streamed request).
        reply->setReadBufferSize(kStreamedBufferBytes);
        QMetaObject::invokeMethod(
            reply, [reply] { reply->setReadBufferSize(kStreamedBufferBytes); }, Qt::QueuedConnection);
        connect(reply, &QNetworkReply::downloadProgress, reply, [weak, maxBodyBytes](qint64 received, qint64 total) {
            if (received > maxBodyBytes || total > maxBodyBytes) {
                // Qt tells the last progress when the reply has finished already: the body is refused all the same.
                if (const auto r = weak.lock(); r && !r->outcome) {
                    r->tooLarge = true;
                    r->abort(&Request::tooLarge);
                }
            }
        });
    }
    connect(reply, &QNetworkReply::sslErrors, reply, [where, weak](const QList<QSslError> &errors) {
        if (const auto r = weak.lock())
            r->certificateRefused = true;
        logRefusedCertificate(where, errors);
    });
    // Qt ends the reply a moment after its failure arrives; an abort in between is a second failure to it.
    connect(reply, &QNetworkReply::errorOccurred, reply, [weak] {
        if (const auto r = weak.lock())
            r->ending = true;
    });
    // The body is taken as it arrives: reading tens of megabytes out of the reply at the end holds the
    // window for half a second.
    connect(reply, &QNetworkReply::readyRead, reply, [weak, reply] {
        const auto r = weak.lock();
        if (!r || r->tooLarge)
            return;
        r->received.append(reply->readAll());
        // Counted as the bytes arrive, whatever the headers said.
        if (r->maxBodyBytes > 0 && r->received.size() > r->maxBodyBytes && !r->outcome) {
            r->tooLarge = true;
            r->received.clear();
            r->abort(&Request::tooLarge);
        }
    });
    connect(reply, &QNetworkReply::finished, reply, [weak] {
        if (const auto r = weak.lock())
            r->end();
    });

    // Nothing of this client is touched from here on: it may be gone when this resumes.
    co_await Request::Ended{r};
    co_return std::move(*r->outcome);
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
        if (!std::exchange(_abortAsked, true) && _reply)
            QMetaObject::invokeMethod(
                _reply, [this, reply = _reply] { abortOnce(reply); }, Qt::QueuedConnection);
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
            if (const auto stream = self.lock(); stream && !stream->isSent() && stream->abort()) {
                stream->connectLimitPassed = true;
                stream->limitPassedAt = stream->_clock ? stream->_clock->now() : QDateTime();
            }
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
    QDateTime limitPassedAt; // on the caller's clock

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
                        [this, reply, &tooLarge, max = _maxBodyBytes](qint64 received, qint64 total) {
                            if (received > max || total > max) {
                                tooLarge = true;
                                abortOnce(reply);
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
                    abortOnce(reply); // its reader has what it wanted, or gave up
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

            // Qt ends the reply a moment after its failure arrives; an abort in between is a second failure to it.
            connect(reply, &QNetworkReply::errorOccurred, reply, [this] { _replyEnding = true; });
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
                        reply, [this, reply] { abortOnce(reply); }, Qt::QueuedConnection);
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
    bool _replyEnding = false; // the network thread's: the reply's failure or end has arrived, or it was aborted

    // On the network thread: at most once, and never once the reply is ending.
    void abortOnce(QNetworkReply *reply)
    {
        if (_replyEnding || reply->isFinished())
            return;
        _replyEnding = true;
        reply->abort();
    }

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
                if (stream->abort()) {
                    stream->replyLimitPassed = true;
                    stream->limitPassedAt = stream->_clock ? stream->_clock->now() : QDateTime();
                }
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

    QPointer<Clock> _clock;           // a set clock in a test can go before the request; its limits go with it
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
    if (!_clock) {
        into->close();
        co_return co_await Request::stoppedAtOnce();
    }
    secure(request);
    auto stream =
        std::make_shared<Stream>(std::move(verb), std::move(request), std::move(body), maxBodyBytes, std::move(into));
    std::erase_if(_streams, [](const std::weak_ptr<Stream> &s) { return s.expired(); });
    _streams.push_back(stream);
    // Nothing of this client is touched once the request is under way: it may be dropped meanwhile.
    const qint64 connectLimitMs = _connectLimitMs;
    stream->armLimits(*_clock, connectLimitMs, replyLimitMs);
    stream->start();
    Stream::Outcome got = co_await stream->outcome();
    stream->cancelLimits();
    stream->wait(); // it ends right after handing over the outcome

    HttpReply out;
    if (stream->replyLimitPassed) {
        out.error = noReplyWithin(replyLimitMs);
        out.failure = HttpReply::Failure::TimedOut;
        out.gaveUpAt = stream->limitPassedAt;
    } else if (got.tooLarge) {
        out.error = replyLargerThan(maxBodyBytes);
        out.failure = HttpReply::Failure::Other;
        out.tooLarge = true;
    } else if (stream->connectLimitPassed) {
        out.error = noConnectionWithin(connectLimitMs);
        out.failure = HttpReply::Failure::TimedOut;
        out.gaveUpAt = stream->limitPassedAt;
    } else if (stream->stopped) {
        out.error = Request::stoppedText();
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

HttpClient::~HttpClient()
{
    stopStreams();
    // Before the network access manager takes the replies with it: a reply deleted unfinished never
    // resumes its request. Each resumes a turn later, once this client is gone.
    for (const std::weak_ptr<Request> &weak : std::exchange(_requests, {})) {
        if (const auto request = weak.lock())
            request->stop();
    }
}

void HttpClient::stopAll()
{
    stopStreams();
    std::vector<std::shared_ptr<Request>> stopped;
    for (const std::weak_ptr<Request> &weak : std::exchange(_requests, {})) {
        if (const auto request = weak.lock()) {
            request->stop();
            stopped.push_back(request);
        }
    }
    // Only once every reply is done with, and nothing of this client is touched after: a caller may drop
    // it on its result.
    for (const auto &request : stopped)
        request->resume();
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
