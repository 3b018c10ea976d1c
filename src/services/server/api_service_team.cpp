// The team endpoint's operations of the server client.
#include "services/server/api_service.h"
#include "utils/json_nesting.h"
#include "utils/logging.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace orlumo {
namespace {

// Turns each team operation into a request to one endpoint and each reply into either a JSON
// object or a list of objects. Operations that return an object go through replyOrFailure, so a
// transport or parsing problem reaches the caller as an ordinary object with success false, not as
// an exception. List operations go through fetchedList: the get variants reduce a failure to an
// empty list, while the fetch variants keep its text beside an absent list. Writes name their
// action in the query string and carry their fields as a JSON body.
const QString kTeamFile = QStringLiteral("team.php");

// Has the success and message fields of a server refusal, so a caller that tests success and shows
// message needs no second path for local errors.
QJsonObject failure(const QString &description)
{
    return QJsonObject{{QStringLiteral("success"), false},
                       {QStringLiteral("message"), QStringLiteral("خطأ في الاتصال: ") + description}};
}

// The body as a JSON object; throws with the reason otherwise.
QJsonObject objectOf(const HttpReply &reply)
{
    // A failed request ends here with the client's own text, before its body is looked at.
    if (reply.failed())
        throw std::runtime_error(reply.error.toStdString());
    // The nesting is measured on the raw bytes, before the parser builds anything from them.
    if (jsonNesting(reply.body.constData(), std::size_t(reply.body.size()), kReplyNestingLimit) > kReplyNestingLimit)
        throw std::runtime_error(serverAnswerUnreadableText().toStdString());
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(reply.body, &error);
    // The parser's words are for the log; the team page shows what it means.
    if (error.error != QJsonParseError::NoError) {
        qCDebug(lcSync).noquote() << "team reply unreadable: " + error.errorString();
        throw std::runtime_error(serverAnswerUnreadableText().toStdString());
    }
    // A top-level array parses without error but has no named fields to read. The HTTP status is
    // not consulted in this function; callers go by the success field.
    if (!doc.isObject())
        throw std::runtime_error(serverAnswerUnreadableText().toStdString());
    return doc.object();
}

QJsonObject replyOrFailure(const HttpReply &reply)
{
    try {
        return objectOf(reply);
    } catch (const std::exception &e) {
        return failure(QString::fromStdString(e.what()));
    }
}

// Only the JSON value true counts. A missing field, the number 1 and the string "true" all give
// false.
bool succeeded(const QJsonObject &reply)
{
    const QJsonValue success = reply.value(QStringLiteral("success"));
    return success.isBool() && success.toBool();
}

// data.<field> of a successful reply; any other reply gives nothing, with why in error.
std::optional<QList<QJsonObject>> fetchedList(const HttpReply &reply, const char *field, const char *debugLine,
                                              QString &error)
{
    try {
        const QJsonObject object = objectOf(reply);
        if (!succeeded(object)) {
            const QJsonValue message = object.value(QStringLiteral("message"));
            // The server's own message is preferred, trimmed and cut to 200 characters; a blank or
            // non-string one gives way to the general text.
            error = message.isString() && !message.toString().trimmed().isEmpty()
                        ? message.toString().trimmed().left(200)
                        : serverAnswerUnreadableText();
            qCDebug(lcSync).noquote() << QString::fromUtf8(debugLine) + error;
            return std::nullopt;
        }
        const QJsonValue data = object.value(QStringLiteral("data"));
        // A missing data object is an error, but a missing list inside it is not: {"success":true}
        // fails here, while {"success":true,"data":{}} yields an empty list below.
        if (!data.isObject())
            throw std::runtime_error("the reply has no data object");
        const QJsonValue list = data.toObject().value(QLatin1String(field));
        if (list.isUndefined() || list.isNull())
            return QList<QJsonObject>{}; // a list the server gave, empty
        if (!list.isArray())
            throw std::runtime_error(std::string(field) + " is not a list");
        QList<QJsonObject> out;
        for (const QJsonValue &entry : list.toArray()) {
            // One entry of the wrong type rejects the whole list, so a caller never gets a partial
            // one.
            if (!entry.isObject())
                throw std::runtime_error(std::string("an entry of ") + field + " is not an object");
            out.append(entry.toObject());
        }
        return out;
    } catch (const std::exception &e) {
        qCDebug(lcSync).noquote() << QString::fromUtf8(debugLine) + QString::fromStdString(e.what());
        // The reason of a failed request is already the person's; a malformed list is an unreadable reply.
        error = reply.failed() ? reply.error : serverAnswerUnreadableText();
        return std::nullopt;
    }
}

// Drops the error text, so an empty result means either that there is nothing or that the fetch
// failed. Callers that must tell these apart need fetchedList.
QList<QJsonObject> listOf(const HttpReply &reply, const char *field, const char *debugLine)
{
    QString error;
    return fetchedList(reply, field, debugLine, error).value_or(QList<QJsonObject>{});
}

QString bodyText(const nlohmann::ordered_json &body)
{
    return QString::fromStdString(body.dump());
}

} // namespace

// The parameters of these coroutines are taken by value because the coroutine may outlive the
// caller's variables while it waits for the reply.
QCoro::Task<QJsonObject> ApiService::listTeamMembers(QString ownerId)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("action"), QStringLiteral("list"));
    query.addQueryItem(QStringLiteral("owner_id"), ownerId);
    co_return replyOrFailure(co_await _get(endpoint(kTeamFile, query)));
}

QCoro::Task<QList<QJsonObject>> ApiService::getPendingTeamInvites(QString userId)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("action"), QStringLiteral("pending"));
    query.addQueryItem(QStringLiteral("user_id"), userId);
    co_return listOf(co_await _get(endpoint(kTeamFile, query)), "invites", "فشل جلب الدعوات المعلقة: ");
}

QCoro::Task<QList<QJsonObject>> ApiService::getMyWorkspaces(QString userId)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("action"), QStringLiteral("workspaces"));
    query.addQueryItem(QStringLiteral("user_id"), userId);
    co_return listOf(co_await _get(endpoint(kTeamFile, query)), "workspaces", "فشل جلب المساحات المشتركة: ");
}

// Sends the same request as getMyWorkspaces but keeps the difference between no workspaces and no
// answer: entries is absent and error filled on failure, and entries is present, possibly empty,
// on success.
QCoro::Task<ApiService::TeamList> ApiService::fetchMyWorkspaces(QString userId)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("action"), QStringLiteral("workspaces"));
    query.addQueryItem(QStringLiteral("user_id"), userId);
    const HttpReply reply = co_await _get(endpoint(kTeamFile, query));
    TeamList list;
    // The error is written through the reference while the list comes back as the return value;
    // they are separate members, so neither overwrites the other.
    list.entries = fetchedList(reply, "workspaces", "فشل جلب المساحات المشتركة: ", list.error);
    co_return list;
}

// The counterpart of getPendingTeamInvites that reports failure, with the same contract as
// fetchMyWorkspaces.
QCoro::Task<ApiService::TeamList> ApiService::fetchPendingTeamInvites(QString userId)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("action"), QStringLiteral("pending"));
    query.addQueryItem(QStringLiteral("user_id"), userId);
    const HttpReply reply = co_await _get(endpoint(kTeamFile, query));
    TeamList list;
    list.entries = fetchedList(reply, "invites", "فشل جلب الدعوات المعلقة: ", list.error);
    co_return list;
}

QCoro::Task<QJsonObject> ApiService::inviteTeamMember(QString email, QString ownerId, QString role)
{
    // ordered_json writes the keys in the order they are added.
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["owner_id"] = ownerId.toStdString();
    body["member_email"] = email.toStdString();
    body["role"] = role.toStdString();
    const HttpReply reply =
        co_await _post(endpoint(kTeamFile, QUrlQuery(QStringLiteral("action=invite"))), bodyText(body));
    // An endpoint that answers nothing at all is a missing or broken file on the server.
    if (!reply.failed() && QString::fromUtf8(reply.body).trimmed().isEmpty())
        co_return QJsonObject{{QStringLiteral("success"), false},
                              {QStringLiteral("message"), QStringLiteral("رد فارغ من السيرفر — أعد رفع team.php")}};
    // A failed request skips the empty-body test above and gets its connection message here.
    co_return replyOrFailure(reply);
}

namespace {

// The name of the id field varies because revoking is done as the owner and answering an invite as
// the user. For "owner_id", "7" and 42 the body is {"owner_id":"7","member_id":42}: the first id
// is a string, the second a number.
nlohmann::ordered_json memberBody(const char *idField, const QString &id, qint64 memberId)
{
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body[idField] = id.toStdString();
    body["member_id"] = memberId;
    return body;
}

} // namespace

QCoro::Task<QJsonObject> ApiService::revokeTeamMember(qint64 memberId, QString ownerId)
{
    co_return replyOrFailure(co_await _post(endpoint(kTeamFile, QUrlQuery(QStringLiteral("action=revoke"))),
                                            bodyText(memberBody("owner_id", ownerId, memberId))));
}

QCoro::Task<QJsonObject> ApiService::acceptTeamInvite(qint64 memberId, QString userId)
{
    co_return replyOrFailure(co_await _post(endpoint(kTeamFile, QUrlQuery(QStringLiteral("action=accept"))),
                                            bodyText(memberBody("user_id", userId, memberId))));
}

QCoro::Task<QJsonObject> ApiService::declineTeamInvite(qint64 memberId, QString userId)
{
    co_return replyOrFailure(co_await _post(endpoint(kTeamFile, QUrlQuery(QStringLiteral("action=decline"))),
                                            bodyText(memberBody("user_id", userId, memberId))));
}

} // namespace orlumo
