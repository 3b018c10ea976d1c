/*
 * Builds server addresses from the settings, sends requests with the common headers through a
 * pinned client, and turns replies into a success flag, an object and a message. An address
 * normally comes from endpoint and goes into _get, _post or _putJson, which meet in send. A
 * refused address travels as an empty one, and send then asks apiBase again for the reason.
 * Failures come back as values in the reply, so callers look at its error before its body.
 */
#include "services/server/api_service.h"

#include "services/server/certificate_pinning_service.h"
#include "utils/app_context.h"
#include "utils/installed.h"
#include "utils/json_nesting.h"
#include "utils/logging.h"
#include "utils/text.h"

#include <QNetworkRequest>

namespace orlumo {

namespace {

// User info, query and fragment are cut from the shown address, since this text reaches both the
// log and the screen.
QString refusedAddress(const QUrl &url)
{
    return _tr("عنوان الخادم مرفوض: يجب أن يبدأ بـ https:// إلا لخادم على هذا الجهاز (%1)",
               "Server address refused: it must start with https:// unless the server is on this machine (%1)")
        .arg(url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment));
}

} // namespace

ApiService::ApiService(AppContext &ctx, CertificatePinningService &pinning, QObject *parent)
    : QObject(parent), _ctx(ctx), _pinning(pinning)
{
}

ApiService::~ApiService() = default;

ApiService &ApiService::instance()
{
    // The fallback is built on the first call, even when another service is installed, and keeps
    // the context that was current then. It is never deleted.
    static auto *fallback = new ApiService(AppContext::current(), CertificatePinningService::instance());
    return Installed<ApiService>::get(*fallback);
}

void ApiService::setInstance(ApiService *service)
{
    Installed<ApiService>::set(service);
}

QUrl ApiService::apiBase(QString *problem) const
{
    QString base = _ctx.settings().getString(QString::fromLatin1(serverBaseUrlKey)).value_or(QString()).trimmed();
    // apiBasePath begins with a slash, so trailing ones are dropped to avoid a double. A setting
    // of slashes alone becomes empty and counts as not set.
    while (base.endsWith('/'))
        base.chop(1);
    if (base.isEmpty()) {
        if (problem)
            *problem = _tr("لم يُضبط عنوان الخادم", "No server address is set");
        return {};
    }
    const QUrl url(base + QLatin1String(apiBasePath), QUrl::StrictMode);
    // A key must not travel in the clear, nor inside an address that logs might show.
    if (!isSecureOrLoopback(url) || !url.userInfo().isEmpty()) {
        if (problem)
            *problem = refusedAddress(url);
        return {};
    }
    return url;
}

QUrl ApiService::endpoint(const QString &file, const QUrlQuery &query) const
{
    // The problem text is not asked for here; a caller sees only an empty address.
    const QUrl base = apiBase();
    if (!base.isValid())
        return {};
    QUrl url(base.toString(QUrl::FullyEncoded) + file);
    if (!query.isEmpty())
        url.setQuery(query);
    return url;
}

std::shared_ptr<HttpClient> ApiService::_getClient()
{
    if (!_client)
        _client = _pinning.getPinnedClient();
    return _client;
}

std::shared_ptr<HttpClient> ApiService::newPinnedClient()
{
    return _pinning.newPinnedClient();
}

ApiService::Headers ApiService::_headers() const
{
    // The key is read for each request, so a changed setting counts from the next one. Without a
    // key the header is still sent, with an empty value.
    const QString key = _ctx.settings().getString(QString::fromLatin1(applicationKeyKey)).value_or(QString());
    return {
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json; charset=UTF-8")},
        {QByteArrayLiteral("X-API-Key"), key.toUtf8()},
        {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")},
    };
}

QCoro::Task<HttpReply> ApiService::send(QByteArray verb, QUrl uri, QByteArray body)
{
    HttpReply refused;
    if (!uri.isValid() || uri.isEmpty())
        apiBase(&refused.error);
    // The address is checked again because callers may pass one that did not come from endpoint.
    // This must stay ahead of the headers, which carry the key.
    if (refused.error.isEmpty() && !isSecureOrLoopback(uri))
        refused.error = refusedAddress(uri);
    if (!refused.error.isEmpty()) {
        qCWarning(lcSync).noquote() << "❌" << refused.error;
        co_return refused;
    }
    QNetworkRequest request(uri);
    for (const auto &[name, value] : _headers())
        request.setRawHeader(name, value);
    // This copy of the pointer keeps the client alive while the coroutine is suspended.
    std::shared_ptr<HttpClient> client = _getClient();
    co_return co_await client->sendCapped(kRequestLimitMs, kMaxReplyBytes, verb, request, body);
}

QCoro::Task<HttpReply> ApiService::_get(QUrl uri)
{
    return send(QByteArrayLiteral("GET"), std::move(uri), {});
}

QCoro::Task<HttpReply> ApiService::_post(QUrl uri, QString body)
{
    return send(QByteArrayLiteral("POST"), std::move(uri), body.toUtf8());
}

QCoro::Task<HttpReply> ApiService::_putJson(QUrl uri, nlohmann::ordered_json map)
{
    HttpReply unencodable;
    QByteArray body;
    try {
        // dump throws on a string that is not valid UTF-8. That becomes a reply with its error
        // set, and nothing is sent.
        body = QByteArray::fromStdString(map.dump());
    } catch (const std::exception &e) {
        unencodable.error = QString::fromUtf8(e.what());
    }
    if (unencodable.failed())
        co_return unencodable;
    co_return co_await send(QByteArrayLiteral("PUT"), std::move(uri), std::move(body));
}

ApiReply ApiService::readReply(const HttpReply &reply)
{
    ApiReply out;
    if (reply.failed()) {
        // The failure object and the message carry the same text, so callers may read either.
        out.object = connectionFailure(reply.error);
        out.message = QString::fromStdString(out.object["message"].get<std::string>());
        return out;
    }
    nlohmann::ordered_json parsed;
    try {
        // The bytes are read as UTF-8 whatever the reply declares, and within the one depth every reply
        // is read in: the callers copy and walk what this gives.
        parsed = parseReplyJson(std::string_view(reply.body.constData(), std::size_t(reply.body.size())));
    } catch (const std::exception &e) {
        qCDebug(lcSync).noquote() << "an unreadable reply: " + QString::fromUtf8(e.what());
        out.message = serverAnswerUnreadableText();
        return out;
    }
    if (!parsed.is_object()) {
        out.message = serverAnswerUnreadableText();
        return out;
    }
    // The object is kept whatever the outcome, so a refusal can still be read in detail.
    out.object = std::move(parsed);
    const auto success = out.object.find("success");
    // Status and flag must both agree: status 500 with a true flag is no success, nor is status
    // 200 with the text "true" or the number 1. The message is taken over in either case.
    out.success = reply.status == 200 && success != out.object.end() && success->is_boolean() && success->get<bool>();
    const auto message = out.object.find("message");
    if (message != out.object.end() && message->is_string())
        out.message = QString::fromStdString(message->get<std::string>());
    return out;
}

nlohmann::ordered_json ApiService::connectionFailure(const QString &description)
{
    nlohmann::ordered_json failure = nlohmann::ordered_json::object();
    failure["success"] = false;
    failure["message"] = (QStringLiteral("خطأ في الاتصال: ") + description).toStdString();
    return failure;
}

} // namespace orlumo
