// The community administration endpoints of the server client: categories, moderators, users, moderation
// requests.
#include "services/server/api_service.h"
#include "services/server/certificate_pinning_service.h"
#include "utils/app_context.h"
#include "utils/async_steps.h"
#include "utils/json_nesting.h"
#include "utils/logging.h"
#include "utils/work_pool.h"

#include <QNetworkRequest>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <stdexcept>

namespace orlumo {

namespace {

using Json = nlohmann::ordered_json;

// These names are appended directly to the API base, which ends in a slash, so they must not begin
// with one.
const QString kCategoriesFile = QStringLiteral("tutorial_categories.php");
const QString kModeratorsFile = QStringLiteral("tutorial_moderators.php");
const QString kUsersFile = QStringLiteral("users_management.php");
const QString kRequestsFile = QStringLiteral("moderation_requests.php");

// The body read as UTF-8 and parsed; throws on a failed request or a body that is not JSON.
Json parsedBody(const HttpReply &reply)
{
    // Throwing lets a transport failure and a malformed body share one catch block in the callers,
    // with the description as the exception's text.
    if (reply.failed())
        throw std::runtime_error(reply.error.toStdString());
    return parseReplyJson(std::string_view(reply.body.constData(), std::size_t(reply.body.size())));
}

// The type is tested before the value is taken, because get<bool> throws on another type. A
// missing flag, the text "true", the number 1 and a reply that is an array all give false.
bool successTrue(const Json &object)
{
    if (!object.is_object())
        return false;
    const auto it = object.find("success");
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// The list at path (data.<field> or a top-level field) of a successful reply; any other reply is empty.
QList<Json> listAt(const HttpReply &reply, const char *container, const char *field, const char *debugLine)
{
    // A null container means the field lies at the top level. With "data" and "categories" the
    // path is data.categories, and a missing or wrongly typed step gives an empty list without a
    // log line. Only a failed request or unreadable body is logged.
    try {
        const Json object = parsedBody(reply);
        if (reply.status != 200 || !successTrue(object))
            return {};
        // holder points into object and copies nothing, so the rows have to be copied out before
        // this block ends.
        const Json *holder = &object;
        if (container) {
            const auto data = object.find(container);
            if (data == object.end() || !data->is_object())
                return {};
            holder = &*data;
        }
        const auto list = holder->find(field);
        if (list == holder->end() || !list->is_array())
            return {};
        QList<Json> out;
        // Rows that are not objects are skipped, so callers can look up fields without testing
        // each row: an array of an object, a number and another object gives two rows.
        for (const Json &row : *list)
            if (row.is_object())
                out.append(row);
        return out;
    } catch (const std::exception &e) {
        qCDebug(lcRoles).noquote() << QString::fromUtf8(debugLine) + QString::fromUtf8(e.what());
        return {};
    }
}

// The whole text must be a decimal number within 64 bits: "12" gives 12, while "12a", an empty
// text and 9223372036854775808 give 0.
qint64 categoryIdNumber(const QString &id)
{
    bool good = false;
    const qint64 n = id.toLongLong(&good, 10);
    return good ? n : 0;
}

QByteArray bodyBytes(const Json &body)
{
    return QByteArray::fromStdString(body.dump());
}

// status 200 and success true.
bool flagOf(const HttpReply &reply, const char *debugLine)
{
    // The body is parsed before the status is looked at, so an error page in HTML is logged as
    // unreadable, while a well-formed refusal gives false with no log line.
    try {
        const Json object = parsedBody(reply);
        return reply.status == 200 && successTrue(object);
    } catch (const std::exception &e) {
        qCDebug(lcRoles).noquote() << QString::fromUtf8(debugLine) + QString::fromUtf8(e.what());
        return false;
    }
}

} // namespace

// Follows the same path as send, but with the community time limit and without logging a refusal;
// the text reaches the caller in the reply's error. The arguments are taken by value because the
// coroutine may outlive the caller's temporaries.
QCoro::Task<HttpReply> ApiService::_sendCommunity(QByteArray verb, QUrl uri, QByteArray body)
{
    HttpReply refused;
    // endpoint gives an empty address when the settings hold no usable server. apiBase is run
    // again only to learn why.
    if (!uri.isValid() || uri.isEmpty())
        apiBase(&refused.error);
    // This runs only while no reason is known, so the more exact text from apiBase is not
    // overwritten.
    if (refused.error.isEmpty() && !isSecureOrLoopback(uri))
        refused.error = QStringLiteral("the server address is neither https nor on this machine");
    if (!refused.error.isEmpty())
        co_return refused;
    QNetworkRequest request(uri);
    for (const auto &[name, value] : _headers())
        request.setRawHeader(name, value);
    // The local pointer shares ownership of the client until the reply has arrived.
    std::shared_ptr<HttpClient> client = _getClient();
    co_return co_await client->sendCapped(kCommunityLimitMs, kMaxReplyBytes, verb, request, body);
}

QCoro::Task<QList<Json>> ApiService::getTutorialCategories()
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("action"), QStringLiteral("list"));
    query.addQueryItem(QStringLiteral("include_inactive"), QStringLiteral("1"));
    // A failed request and a server without categories both give an empty list here; the caller
    // cannot tell them apart.
    co_return listAt(co_await _sendCommunity(QByteArrayLiteral("GET"), endpoint(kCategoriesFile, query)), "data",
                     "categories", "خطأ في جلب أقسام الشروحات: ");
}

QCoro::Task<ApiService::CategoryCreation> ApiService::createTutorialCategoryDetailed(QString adminId, QString name,
                                                                                     QString description)
{
    // Each inner pair begins with a string, so the braces build a JSON object and not an array.
    // The keys keep this order when written out.
    const Json body{
        {"admin_id", adminId.toStdString()}, {"name", name.toStdString()}, {"description", description.toStdString()}};
    const HttpReply reply =
        co_await _sendCommunity(QByteArrayLiteral("POST"),
                                endpoint(kCategoriesFile, QUrlQuery(QStringLiteral("action=create"))), bodyBytes(body));
    CategoryCreation out;
    // A failed request is handled before the body is touched. Its status stays 0, and timedOut
    // separates a silent server from one that could not be reached.
    if (reply.failed()) {
        // No status came back: none is made up (a time-out is not a server error).
        qCDebug(lcRoles).noquote() << "خطأ في إنشاء قسم الشروحات: " + reply.error + u' ' + reply.detail;
        out.statusCode = 0;
        out.message = reply.error;
        out.timedOut = reply.failure == HttpReply::Failure::TimedOut;
        co_return out;
    }
    // Status and body are stored before parsing, so the caller can show them even when the body is
    // not JSON.
    out.statusCode = reply.status;
    out.body = QString::fromUtf8(reply.body);
    Json object;
    try {
        object = parseReplyJson(std::string_view(reply.body.constData(), std::size_t(reply.body.size())));
    } catch (const std::exception &e) {
        qCDebug(lcRoles).noquote() << "خطأ في إنشاء قسم الشروحات: " + QString::fromUtf8(e.what());
        // An unreadable body on 200 or 201 leaves the result unknown, so success stays false and
        // the message says the answer could not be read. With another status the code goes on with
        // object still null: a 502 carrying an HTML page finds no message and ends as "HTTP 502".
        if (reply.status == 200 || reply.status == 201) {
            out.message = serverAnswerUnreadableText();
            co_return out;
        }
    }
    QString message;
    if (object.is_object()) {
        const auto it = object.find("message");
        // A message that is not text, such as an object of field errors, is shown as its JSON. A
        // null message counts as none.
        if (it != object.end() && it->is_string())
            message = QString::fromStdString(it->get<std::string>());
        else if (it != object.end() && !it->is_null())
            message = QString::fromStdString(it->dump());
    }
    // The status alone does not decide: a 200 whose flag is false remains a failure and keeps the
    // server's message, which may be empty.
    if (reply.status == 200 || reply.status == 201) {
        out.success = successTrue(object);
        out.message = message;
    } else {
        out.message = message.isEmpty() ? QStringLiteral("HTTP %1").arg(reply.status) : message;
    }
    co_return out;
}

QCoro::Task<bool> ApiService::updateTutorialCategory(QString adminId, QString id, QString name, QString description)
{
    // The id goes out as a JSON number, so an id that is not decimal is sent as 0 and the server
    // is still asked.
    const Json body{{"admin_id", adminId.toStdString()},
                    {"id", categoryIdNumber(id)},
                    {"name", name.toStdString()},
                    {"description", description.toStdString()}};
    co_return flagOf(co_await _sendCommunity(QByteArrayLiteral("POST"),
                                             endpoint(kCategoriesFile, QUrlQuery(QStringLiteral("action=update"))),
                                             bodyBytes(body)),
                     "خطأ في تحديث قسم الشروحات: ");
}

QCoro::Task<bool> ApiService::deleteTutorialCategory(QString adminId, QString id)
{
    // deleteTutorialCategoryDetailed sends the same fixed fallback name; a change to one body has
    // to be made in the other as well.
    const Json body{{"admin_id", adminId.toStdString()}, {"id", categoryIdNumber(id)}, {"fallback_category", "أخرى"}};
    co_return flagOf(co_await _sendCommunity(QByteArrayLiteral("POST"),
                                             endpoint(kCategoriesFile, QUrlQuery(QStringLiteral("action=delete"))),
                                             bodyBytes(body)),
                     "خطأ في حذف قسم الشروحات: ");
}

QCoro::Task<QList<Json>> ApiService::getTutorialModerators()
{
    // The list is read from data.moderators, and a failure looks the same as having no moderators.
    // fetchTutorialModerators is the variant that separates the two.
    co_return listAt(co_await _sendCommunity(QByteArrayLiteral("GET"),
                                             endpoint(kModeratorsFile, QUrlQuery(QStringLiteral("action=list")))),
                     "data", "moderators", "خطأ في جلب المشرفين: ");
}

QCoro::Task<std::optional<QList<Json>>> ApiService::fetchTutorialModerators()
{
    const HttpReply reply = co_await _sendCommunity(
        QByteArrayLiteral("GET"), endpoint(kModeratorsFile, QUrlQuery(QStringLiteral("action=list"))));
    // The shape is checked here first because listAt would turn each of these failures into an
    // empty list. A failed request makes parsedBody throw and so ends in the catch block.
    try {
        const Json object = parsedBody(reply);
        const auto data = object.find("data");
        // The order of the tests matters: data is dereferenced only once it is known to exist, and
        // indexing a const object requires that the key is present.
        if (reply.failed() || reply.status != 200 || !successTrue(object) || data == object.end() ||
            !data->is_object() || !data->contains("moderators") || !(*data)["moderators"].is_array())
            co_return std::nullopt;
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
    // The reply is parsed a second time to collect the rows. An empty list from here means the
    // server sent an array without a single object in it.
    co_return listAt(reply, "data", "moderators", "خطأ في جلب المشرفين: ");
}

QCoro::Task<QList<Json>> ApiService::getAllUsers()
{
    // The service may be destroyed while the request is under way. The guard is tested after the
    // wait and before this is used again.
    QPointer<ApiService> alive(this);
    const HttpReply reply = co_await _sendCommunity(
        QByteArrayLiteral("GET"), endpoint(kUsersFile, QUrlQuery(QStringLiteral("action=getAllUsers"))));
    if (!alive)
        co_return {};
    if (!reply.failed() && reply.status != 200)
        qCDebug(lcRoles).noquote() << "❌ Failed to fetch users: " + QString::number(reply.status);
    // A community of thousands is a megabyte or two of text: it is read off the window's thread.
    auto read = std::make_shared<QList<Json>>();
    // The task holds its own copy of the reply and shares the result list, and it does not touch
    // the service, so it can run on another thread.
    QFuture<void> reading = QtConcurrent::run(
        &workPool(), [reply, read] { *read = listAt(reply, nullptr, "users", "❌ Error fetching users: "); });
    TiedFuture tied{reading, this};
    // The list is read only after this wait, once the worker is done writing to it. Nothing below
    // uses the service.
    co_await tied;
    co_return std::move(*read);
}

QCoro::Task<bool> ApiService::assignTutorialModerator(QString adminId, QString userId, QString categoryName)
{
    // The category is identified by its name here, not by the id that the category operations
    // send. Removing a moderator takes the same three fields, and only the action differs.
    const Json body{{"admin_id", adminId.toStdString()},
                    {"user_id", userId.toStdString()},
                    {"category_name", categoryName.toStdString()}};
    co_return flagOf(co_await _sendCommunity(QByteArrayLiteral("POST"),
                                             endpoint(kModeratorsFile, QUrlQuery(QStringLiteral("action=assign"))),
                                             bodyBytes(body)),
                     "خطأ في تعيين المشرف: ");
}

QCoro::Task<bool> ApiService::removeTutorialModerator(QString adminId, QString userId, QString categoryName)
{
    // These fields must match the ones sent on assignment, since together they name the one user
    // and category pair to be removed.
    const Json body{{"admin_id", adminId.toStdString()},
                    {"user_id", userId.toStdString()},
                    {"category_name", categoryName.toStdString()}};
    co_return flagOf(co_await _sendCommunity(QByteArrayLiteral("POST"),
                                             endpoint(kModeratorsFile, QUrlQuery(QStringLiteral("action=remove"))),
                                             bodyBytes(body)),
                     "خطأ في إزالة المشرف: ");
}

namespace {

// The top-level object member of a successful reply, or nothing.
std::optional<Json> objectAt(const HttpReply &reply, const char *field, const char *debugLine)
{
    // A value is returned only when the field is itself an object; a missing field, a list or a
    // number gives nothing. The result is a copy, because the parsed reply ends with this block.
    try {
        const Json object = parsedBody(reply);
        if (reply.status != 200 || !successTrue(object))
            return std::nullopt;
        const auto it = object.find(field);
        if (it == object.end() || !it->is_object())
            return std::nullopt;
        return *it;
    } catch (const std::exception &e) {
        qCDebug(lcRoles).noquote() << QString::fromUtf8(debugLine) + QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

// A user-management write: status 200 and success true; a 200 refusal is logged with its message.
bool userWriteOf(const HttpReply &reply, const char *failedLine, const char *errorLine)
{
    try {
        const Json object = parsedBody(reply);
        if (reply.status == 200 && successTrue(object))
            return true;
        // Only a refusal with status 200 is logged with the server's message. Another status with
        // readable JSON gives false silently, and an unreadable body goes to the catch block with
        // errorLine.
        if (reply.status == 200) {
            QString message;
            // contains must come before the indexing, as a const JSON object cannot be indexed by
            // a missing key.
            if (object.is_object() && object.contains("message") && object["message"].is_string())
                message = QString::fromStdString(object["message"].get<std::string>());
            qCDebug(lcRoles).noquote() << QString::fromUtf8(failedLine) + message;
        }
        return false;
    } catch (const std::exception &e) {
        qCDebug(lcRoles).noquote() << QString::fromUtf8(errorLine) + QString::fromUtf8(e.what());
        return false;
    }
}

// The action is read as Latin-1, so it has to be a plain ASCII word, as the callers here pass.
QUrlQuery actionQuery(const char *action)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("action"), QString::fromLatin1(action));
    return query;
}

} // namespace

QCoro::Task<std::optional<Json>> ApiService::getUserStats()
{
    co_return objectAt(
        co_await _sendCommunity(QByteArrayLiteral("GET"), endpoint(kUsersFile, actionQuery("getUserStats"))), "stats",
        "❌ Error fetching user stats: ");
}

QCoro::Task<bool> ApiService::deleteUser(QString adminId, QString userId)
{
    // The user endpoints take userId and adminId, while categories and moderators take user_id and
    // admin_id. The two spellings are not interchangeable.
    const Json body{{"userId", userId.toStdString()}, {"adminId", adminId.toStdString()}};
    co_return userWriteOf(co_await _sendCommunity(QByteArrayLiteral("POST"),
                                                  endpoint(kUsersFile, actionQuery("deleteUser")), bodyBytes(body)),
                          "❌ Failed to delete user: ", "❌ Error deleting user: ");
}

QCoro::Task<bool> ApiService::banUser(QString adminId, QString userId, std::optional<QString> reason)
{
    // The default stands in only for an absent reason. An empty text that was given is sent as it
    // is.
    const Json body{{"userId", userId.toStdString()},
                    {"adminId", adminId.toStdString()},
                    {"reason", reason.value_or(QStringLiteral("لا يوجد سبب محدد")).toStdString()}};
    co_return userWriteOf(co_await _sendCommunity(QByteArrayLiteral("POST"),
                                                  endpoint(kUsersFile, actionQuery("banUser")), bodyBytes(body)),
                          "❌ Failed to ban user: ", "❌ Error banning user: ");
}

QCoro::Task<bool> ApiService::unbanUser(QString adminId, QString userId)
{
    const Json body{{"userId", userId.toStdString()}, {"adminId", adminId.toStdString()}};
    co_return userWriteOf(co_await _sendCommunity(QByteArrayLiteral("POST"),
                                                  endpoint(kUsersFile, actionQuery("unbanUser")), bodyBytes(body)),
                          "❌ Failed to unban user: ", "❌ Error unbanning user: ");
}

QCoro::Task<bool> ApiService::toggleUserStatus(QString adminId, QString userId, bool isActive)
{
    // isActive is written as a JSON boolean and states the wanted result, so repeating the call
    // asks for the same state and does not flip it back.
    const Json body{{"userId", userId.toStdString()}, {"isActive", isActive}, {"adminId", adminId.toStdString()}};
    co_return userWriteOf(co_await _sendCommunity(QByteArrayLiteral("POST"),
                                                  endpoint(kUsersFile, actionQuery("toggleUserStatus")),
                                                  bodyBytes(body)),
                          "❌ Failed to toggle status: ", "❌ Error toggling user status: ");
}

QCoro::Task<bool> ApiService::updateUserRole(QString adminId, QString userId, QString role)
{
    const Json body{{"userId", userId.toStdString()}, {"role", role.toStdString()}, {"adminId", adminId.toStdString()}};
    co_return userWriteOf(co_await _sendCommunity(QByteArrayLiteral("POST"),
                                                  endpoint(kUsersFile, actionQuery("updateUserRole")), bodyBytes(body)),
                          "❌ Failed to update role: ", "❌ Error updating user role: ");
}

QCoro::Task<QList<Json>> ApiService::getPendingModerationRequests()
{
    const HttpReply reply =
        co_await _sendCommunity(QByteArrayLiteral("GET"), endpoint(kRequestsFile, actionQuery("getPending")));
    // Only a reply that did arrive with another status is logged here; a failed request gets its
    // line from listAt.
    if (!reply.failed() && reply.status != 200)
        qCDebug(lcRoles).noquote() << "⚠️ No pending requests or error: " + QString::number(reply.status);
    co_return listAt(reply, nullptr, "requests", "❌ Error fetching pending moderation requests: ");
}

QCoro::Task<std::optional<Json>> ApiService::getModerationRequestStats()
{
    co_return objectAt(
        co_await _sendCommunity(QByteArrayLiteral("GET"), endpoint(kRequestsFile, actionQuery("getStats"))), "stats",
        "❌ Error fetching moderation request stats: ");
}

QCoro::Task<bool> ApiService::approveModerationRequest(qint64 requestId, QString reviewerId)
{
    // The request id travels as a JSON number and the reviewer's id as text.
    const Json body{{"requestId", requestId}, {"reviewerId", reviewerId.toStdString()}};
    co_return flagOf(co_await _sendCommunity(QByteArrayLiteral("POST"), endpoint(kRequestsFile, actionQuery("approve")),
                                             bodyBytes(body)),
                     "❌ Error approving moderation request: ");
}

QCoro::Task<bool> ApiService::rejectModerationRequest(qint64 requestId, QString reviewerId, QString reason)
{
    const Json body{
        {"requestId", requestId}, {"reviewerId", reviewerId.toStdString()}, {"reason", reason.toStdString()}};
    co_return flagOf(co_await _sendCommunity(QByteArrayLiteral("POST"), endpoint(kRequestsFile, actionQuery("reject")),
                                             bodyBytes(body)),
                     "❌ Error rejecting moderation request: ");
}

QCoro::Task<std::optional<QList<Json>>> ApiService::fetchPendingModerationRequests()
{
    const HttpReply reply =
        co_await _sendCommunity(QByteArrayLiteral("GET"), endpoint(kRequestsFile, actionQuery("getPending")));
    if (!reply.failed() && reply.status != 200)
        qCDebug(lcRoles).noquote() << "⚠️ No pending requests or error: " + QString::number(reply.status);
    // These checks separate "nothing is pending" from "no list came". With status 200, a true flag
    // and an empty requests array the result is an empty list; if the array is missing, it is
    // nothing.
    try {
        const Json object = parsedBody(reply);
        if (reply.failed() || reply.status != 200 || !successTrue(object) || !object.contains("requests") ||
            !object["requests"].is_array())
            co_return std::nullopt;
    } catch (const std::exception &e) {
        qCDebug(lcRoles).noquote() << "❌ Error fetching pending moderation requests: " + QString::fromUtf8(e.what());
        co_return std::nullopt;
    }
    co_return listAt(reply, nullptr, "requests", "❌ Error fetching pending moderation requests: ");
}

namespace {

// Gives more than flagOf: whether the server answered at all, its status, and a message to show.
// The message comes from the transport error, from the reply, or from the status when neither gave
// one.
ApiService::CommunityWrite writeOf(const HttpReply &reply, const char *errorLine)
{
    ApiService::CommunityWrite out;
    // answered stays false and the status 0, so the caller can tell an unreachable server from one
    // that refused.
    if (reply.failed()) {
        qCDebug(lcRoles).noquote() << QString::fromUtf8(errorLine) + reply.error;
        out.message = reply.error;
        return out;
    }
    // Both fields are set before parsing, so a reply with an unreadable body still counts as
    // answered.
    out.answered = true;
    out.statusCode = reply.status;
    try {
        const Json object = Json::parse(reply.body.constData(), reply.body.constData() + reply.body.size());
        out.success = reply.status == 200 && successTrue(object);
        if (object.is_object() && object.contains("message") && object["message"].is_string())
            out.message = QString::fromStdString(object["message"].get<std::string>());
    } catch (const std::exception &e) {
        qCDebug(lcRoles).noquote() << QString::fromUtf8(errorLine) + QString::fromUtf8(e.what());
        // A body no JSON reader takes is said as such, never as a refusal.
        if (reply.status == 200)
            out.message = serverAnswerUnreadableText();
    }
    // A failure always leaves with some text. Status 403 with only a false flag becomes "HTTP
    // 403", and status 500 with an HTML page becomes "HTTP 500". A successful write may have an
    // empty message.
    if (!out.success && out.message.isEmpty())
        out.message = QStringLiteral("HTTP %1").arg(reply.status);
    return out;
}

} // namespace

QCoro::Task<ApiService::CommunityWrite> ApiService::approveModerationRequestDetailed(qint64 requestId,
                                                                                     QString reviewerId)
{
    // The body and action are those of approveModerationRequest, so the two must change together;
    // only the reading of the reply differs.
    const Json body{{"requestId", requestId}, {"reviewerId", reviewerId.toStdString()}};
    co_return writeOf(co_await _sendCommunity(QByteArrayLiteral("POST"),
                                              endpoint(kRequestsFile, actionQuery("approve")), bodyBytes(body)),
                      "❌ Error approving moderation request: ");
}

QCoro::Task<ApiService::CommunityWrite> ApiService::rejectModerationRequestDetailed(qint64 requestId,
                                                                                    QString reviewerId, QString reason)
{
    const Json body{
        {"requestId", requestId}, {"reviewerId", reviewerId.toStdString()}, {"reason", reason.toStdString()}};
    co_return writeOf(co_await _sendCommunity(QByteArrayLiteral("POST"), endpoint(kRequestsFile, actionQuery("reject")),
                                              bodyBytes(body)),
                      "❌ Error rejecting moderation request: ");
}

QCoro::Task<ApiService::CommunityWrite> ApiService::updateTutorialCategoryDetailed(QString adminId, QString id,
                                                                                   QString name, QString description)
{
    // An id that is not a number becomes 0 here too, and the server's answer to that is what the
    // caller sees.
    const Json body{{"admin_id", adminId.toStdString()},
                    {"id", categoryIdNumber(id)},
                    {"name", name.toStdString()},
                    {"description", description.toStdString()}};
    co_return writeOf(co_await _sendCommunity(QByteArrayLiteral("POST"),
                                              endpoint(kCategoriesFile, QUrlQuery(QStringLiteral("action=update"))),
                                              bodyBytes(body)),
                      "خطأ في تحديث قسم الشروحات: ");
}

QCoro::Task<ApiService::CommunityWrite> ApiService::deleteTutorialCategoryDetailed(QString adminId, QString id)
{
    const Json body{{"admin_id", adminId.toStdString()}, {"id", categoryIdNumber(id)}, {"fallback_category", "أخرى"}};
    co_return writeOf(co_await _sendCommunity(QByteArrayLiteral("POST"),
                                              endpoint(kCategoriesFile, QUrlQuery(QStringLiteral("action=delete"))),
                                              bodyBytes(body)),
                      "خطأ في حذف قسم الشروحات: ");
}

QCoro::Task<ApiService::CommunityWrite> ApiService::administerUser(QString action, Json body)
{
    // The action goes into the query unchecked against a list, and the body is sent as given, so
    // the caller must put in adminId, userId and whatever else that action needs.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("action"), action);
    co_return writeOf(co_await _sendCommunity(QByteArrayLiteral("POST"), endpoint(kUsersFile, query), bodyBytes(body)),
                      "❌ Error in user administration: ");
}

QCoro::Task<bool> ApiService::submitModerationRequest(QString userId, QString message, Json categoryIds)
{
    // Something other than an array, null included, is replaced by an empty array, so categoryIds
    // always has the same type in the body.
    const Json body{{"userId", userId.toStdString()},
                    {"message", message.toStdString()},
                    {"categoryIds", categoryIds.is_array() ? categoryIds : Json::array()}};
    co_return flagOf(co_await _sendCommunity(QByteArrayLiteral("POST"), endpoint(kRequestsFile, actionQuery("submit")),
                                             bodyBytes(body)),
                     "❌ Error submitting moderation request: ");
}

} // namespace orlumo
