/*
 * Turns each request Qt hands over into a plain HttpRequest, runs the listener's handler on it,
 * logs one line and writes back the HttpResponse the handler returned. listenGuarded opens the
 * socket and sets the guard, which is then told when a request has arrived and when its answer is
 * written. A handler runs to its end inside handleRequest, so a slow answer is made with delayMs
 * and a timer, not by waiting. The remaining functions help handlers read JSON bodies and build
 * replies.
 */
#include "http_core.h"

#include <QDateTime>

#include "utils/json_nesting.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QTextStream>
#include <QTimer>

#include <stdexcept>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>

namespace stand_in {

// The first match wins when a header is repeated. An absent header and one with an empty value
// both give an empty array; hasHeader tells them apart.
QByteArray HttpRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool HttpRequest::hasHeader(const QByteArray &name) const
{
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto &h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
}

// Percent escapes are decoded, so "%2F" comes back as "/", but a "+" stays a plus. An absent name
// gives an empty string.
QString HttpRequest::queryValue(const QString &name) const
{
    return query.queryItemValue(name, QUrl::FullyDecoded);
}

Json HttpRequest::json() const
{
    // Nothing the application sends nests this deep; deeper input would make the stored JSON's readers
    // and copies recurse until the stack runs out.
    constexpr int kDeepest = 256;
    // Must run before the parse: it looks at the raw bytes, so a body 257 levels deep is refused
    // before any tree is built from it.
    if (orlumo::jsonNesting(body.constData(), std::size_t(body.size()), kDeepest) > kDeepest)
        throw std::runtime_error("the body is nested too deeply");
    return Json::parse(body.constData(), body.constData() + body.size());
}

// dump() throws on a string that is not valid UTF-8; inside a handler that ends as the 500 in
// handleRequest.
HttpResponse HttpResponse::json(const Json &value, int status)
{
    return {status, QByteArrayLiteral("application/json; charset=utf-8"), QByteArray::fromStdString(value.dump()), {}};
}

HttpResponse HttpResponse::html(const QString &page, int status)
{
    return {status, QByteArrayLiteral("text/html; charset=utf-8"), page.toUtf8(), {}};
}

HttpResponse HttpResponse::bytes(QByteArray data, QByteArray contentType, int status)
{
    return {status, std::move(contentType), std::move(data), {}};
}

HttpResponse HttpResponse::redirect(const QUrl &to)
{
    HttpResponse r{302, QByteArrayLiteral("text/plain"), {}, {}};
    // The encoded form is percent-escaped, so the address fits in a header whatever characters it
    // holds.
    r.headers.append({QByteArrayLiteral("Location"), to.toEncoded()});
    return r;
}

HttpResponse HttpResponse::empty(int status)
{
    return {status, {}, {}, {}};
}

RequestListener::RequestListener(QString name, Handler handler, QObject *parent)
    : QAbstractHttpServer(parent), _name(std::move(name)), _handler(std::move(handler))
{
}

namespace {

QByteArray methodName(QHttpServerRequest::Method method)
{
    // Qt's key for the method, such as "Get", becomes "GET". A value without a key gives an empty
    // array.
    return QByteArray(QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(method))).toUpper();
}

void logLine(const QString &line)
{
    // One line a request on standard error; flushed so a reader sees it at once.
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

} // namespace

quint16 RequestListener::listenGuarded(const QHostAddress &address, quint16 port, std::optional<QSslConfiguration> tls,
                                       ConnectionLimits limits)
{
    // The listener is the parent and so owns the server, which is deleted by hand only when it
    // cannot listen. bind comes after a successful listen, as Qt expects a listening server there.
    auto *server = new GuardedServer(std::move(tls), limits, this);
    if (!server->listen(address, port)) {
        delete server;
        return 0;
    }
    bind(server);
    _guard = server;
    return server->serverPort();
}

bool RequestListener::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    if (_guard)
        _guard->requestArrived(socket);
    HttpRequest in;
    in.method = methodName(request.method());
    in.url = request.url();
    in.path = request.url().path(QUrl::FullyDecoded);
    in.query = request.query();
    in.headers = request.headers();
    in.body = request.body();

    HttpResponse out;
    try {
        // Larger than anything the application sends (an attachment, a batch of large companies): refused
        // before a handler parses or stores it.
        constexpr qsizetype kLargestBody = 64 * 1024 * 1024;
        // 64 * 1024 * 1024 is 67108864 bytes: a body of exactly that size still reaches the
        // handler, one byte more gets 413.
        out = in.body.size() > kLargestBody
                  ? HttpResponse::json(Json{{"success", false}, {"message", "Request body too large"}}, 413)
                  : _handler(in);
    } catch (const std::exception &e) {
        // The exception's text goes to the log only; the client sees a fixed message with status
        // 500.
        logLine(QStringLiteral("%1: handler failed: %2").arg(_name, QString::fromUtf8(e.what())));
        out = HttpResponse::json(Json{{"success", false}, {"message", "Internal server error"}}, 500);
    }

    QStringList names;
    for (const auto &header : in.headers)
        names << QString::fromLatin1(header.first);
    names.sort(Qt::CaseInsensitive);
    // Only a plain word is shown, so no request can write lines of its own into the log.
    static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9_-]{1,40}$"));
    QString action = in.queryValue(QStringLiteral("action"));
    if (!action.isEmpty() && !word.match(action).hasMatch())
        action = QStringLiteral("?");
    // One pass: a path's "%2F" must not be taken for a place of the status.
    logLine(QStringLiteral("%1: %2 %3%4 headers=[%5] -> %6")
                .arg(_name, QString::fromLatin1(in.method), in.url.path(QUrl::FullyEncoded),
                     action.isEmpty() ? QString() : QStringLiteral(" action=") + action, names.join(','),
                     QString::number(out.status)));

    const auto status = QHttpServerResponse::StatusCode(out.status);
    // An empty content type means a reply of status alone, as HttpResponse::empty makes; a body
    // set without a type would not be sent.
    QHttpServerResponse response = out.contentType.isEmpty() ? QHttpServerResponse(status)
                                                             : QHttpServerResponse(out.contentType, out.body, status);
    for (const auto &[name, value] : out.headers)
        response.addHeader(name, value);
    if (out.delayMs <= 0) {
        // The guard hears of the answer only after the write, here and in the delayed path.
        response.write(makeResponder(request, socket));
        if (_guard)
            _guard->answered(socket);
        return true;
    }
    // Held back; dropped with the socket when the client gives up first.
    auto held = std::make_shared<QHttpServerResponse>(std::move(response));
    // A responder can be moved but not copied; holding it by shared pointer keeps the lambda
    // copyable.
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    QPointer<GuardedServer> guard = _guard;
    // The socket is the timer's context, so the lambda never runs once the socket is destroyed and
    // its raw pointer stays valid. The guard is a QPointer because the server may go first.
    QTimer::singleShot(out.delayMs, socket, [held, responder, guard, socket] {
        held->write(std::move(*responder));
        if (guard)
            guard->answered(socket);
    });
    return true;
}

void RequestListener::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    QHttpServerResponse response(QHttpServerResponse::StatusCode::NotFound);
    response.write(makeResponder(request, socket));
    if (_guard)
        _guard->answered(socket);
}

bool sameSecret(const QByteArray &a, const QByteArray &b)
{
    // Different lengths answer at once; only the contents are compared in even time. Two empty
    // arrays count as equal.
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    // Every byte pair is visited with no early exit. For "abc" and "abd" the last pair gives 0x63
    // ^ 0x64 = 0x07, and once a bit is set in diff it stays set.
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::optional<Json> bodyObject(const HttpRequest &request)
{
    // Bad JSON and too deep nesting both throw in json() and end here as no value, so the caller
    // can answer with its own refusal instead of the general 500.
    try {
        Json body = request.json();
        if (body.is_object())
            return body;
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

std::optional<QString> memberText(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    // An empty or blank string gives an empty text, not nothing, so callers that need content must
    // check for it.
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>()).trimmed();
    // An id sent as 42 reads the same as "42"; 42.0 is a floating number and gives nothing.
    if (it->is_number_integer())
        return QString::number(it->get<qint64>());
    return std::nullopt;
}

std::optional<qint64> integer(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    if (it->is_number_integer())
        return it->get<qint64>();
    if (it->is_string()) {
        bool good = false;
        // The whole trimmed text must be a decimal number in range: " 42 " gives 42, while "4x",
        // "" and a number too large for 64 bits give nothing.
        const qint64 n = QString::fromStdString(it->get<std::string>()).trimmed().toLongLong(&good);
        if (good)
            return n;
    }
    return std::nullopt;
}

HttpResponse fail(int status, const QString &message)
{
    return HttpResponse::json(Json{{"success", false}, {"message", message.toStdString()}}, status);
}

HttpResponse ok(Json data, const QString &message)
{
    Json reply{{"success", true}};
    if (!message.isEmpty())
        reply["message"] = message.toStdString();
    // Written even when data is null, so "data" is present in each successful reply. The ordered
    // JSON type keeps the members in the order they are added.
    reply["data"] = std::move(data);
    return HttpResponse::json(reply);
}

QString serverTime()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace stand_in
