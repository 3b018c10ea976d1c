#include "utils/http_client.h"

#include "utils/byte_stream.h"
#include "utils/clock.h"
#include "utils/logging.h"
#include "utils/text.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTimer>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QSslError>

#include <memory>

namespace orlumo {

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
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

HttpClient::~HttpClient() = default;

QCoro::Task<HttpReply> HttpClient::send(QByteArray verb, QNetworkRequest request, QByteArray body)
{
    return sendLimited(std::move(verb), std::move(request), std::move(body), std::nullopt);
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

QCoro::Task<HttpReply> HttpClient::sendStreamed(qint64 replyLimitMs, qint64 maxBodyBytes, QByteArray verb,
                                                QNetworkRequest request, QByteArray body,
                                                std::shared_ptr<ByteStream> into)
{
    return sendLimited(std::move(verb), std::move(request), std::move(body), replyLimitMs, maxBodyBytes,
                       std::move(into));
}

QCoro::Task<HttpReply> HttpClient::sendLimited(QByteArray verb, QNetworkRequest request, QByteArray body,
                                               std::optional<qint64> replyLimitMs, qint64 maxBodyBytes,
                                               std::shared_ptr<ByteStream> into)
{
    QSslConfiguration tls = request.sslConfiguration();
    if (_trusted)
        tls.setCaCertificates(*_trusted); // replaces the system's set, on-demand loading included
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    QNetworkReply *reply = verb == "GET" ? _network->get(request) : _network->sendCustomRequest(request, verb, body);
    const QUrl &url = request.url();
    const QString where =
        url.host() + ':' + QString::number(url.port(url.scheme() == QLatin1String("http") ? 80 : 443));
    auto timedOut = std::make_shared<bool>(false);
    Clock &clock = _clock;
    const int limit = clock.schedule(_connectLimitMs, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    connect(reply, &QNetworkReply::requestSent, reply, [&clock, limit] { clock.cancel(limit); });
    auto replyTimedOut = std::make_shared<bool>(false);
    const int replyLimit = replyLimitMs ? clock.schedule(*replyLimitMs, reply,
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
    connect(reply, &QNetworkReply::sslErrors, reply, [where](const QList<QSslError> &errors) {
        // Never ignored: the handshake fails and the caller gets the failure.
        qCWarning(lcSync).noquote() << "🔒 شهادة مرفوضة من" << where << ':'
                                    << (errors.isEmpty() ? QString() : errors.first().errorString());
    });

    // The body is taken as it arrives: reading tens of megabytes out of the reply at the end holds the
    // window for half a second. A streamed 200 body goes on in pieces, as fast as its reader takes them.
    auto received = std::make_shared<QByteArray>();
    auto streaming = std::make_shared<std::optional<bool>>();
    if (into)
        reply->setReadBufferSize(kStreamedBufferBytes);
    auto readerGone = std::make_shared<bool>(false);
    const auto take = [reply, received, tooLarge, into, streaming, readerGone](bool all) {
        if (*tooLarge)
            return;
        if (into && !streaming->has_value())
            *streaming = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
        if (!into || !**streaming) {
            received->append(reply->readAll());
            return;
        }
        if (into->abandoned()) {
            *readerGone = true;
            reply->abort(); // its reader has what it wanted, or gave up
            return;
        }
        // Whatever Qt holds, at once: reading a part of a large piece it holds moves all the rest.
        if (all || into->hasRoom())
            into->push(reply->readAll());
    };
    connect(reply, &QNetworkReply::readyRead, reply, [take] { take(false); });
    if (into)
        into->onRoom(reply, [take] { take(false); });

    co_await reply;
    if (into) {
        if (reply->error() == QNetworkReply::NoError && streaming->value_or(false))
            take(true);
        into->onRoom(nullptr, {});
        into->close();
    }
    clock.cancel(limit);
    if (replyLimitMs)
        clock.cancel(replyLimit);
    // Our own abort() resumes this inside the reply's abort(): the caller may then drop this client and
    // its network access manager, which owns the reply that abort() is still running in. A turn of the
    // event loop first lets abort() return.
    if (*timedOut || *replyTimedOut || *tooLarge || *readerGone)
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));

    HttpReply out;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (*replyTimedOut) {
        out.error = _tr("لم يصل رد الخادم خلال %1 ثانية", "No reply from the server within %1 seconds")
                        .arg(*replyLimitMs / 1000);
    } else if (*tooLarge) {
        out.error = _tr("رد الخادم أكبر من %1 بايت", "The server's reply is larger than %1 bytes").arg(maxBodyBytes);
    } else if (*timedOut) {
        out.error = _tr("لم يتم الاتصال بالخادم خلال %1 ثانية", "No connection to the server within %1 seconds")
                        .arg(_connectLimitMs / 1000);
    } else if (!status.isValid()) {
        out.error = reply->errorString();
    } else {
        out.status = status.toInt();
        if (!into || !streaming->value_or(false))
            received->append(reply->readAll());
        out.body = std::move(*received);
        out.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        out.headers = reply->rawHeaderPairs();
    }
    reply->deleteLater();
    co_return out;
}

} // namespace orlumo
