// The community administration endpoints of the server client: categories, moderator rows, users list.
#include "services/server/api_service.h"
#include "services/server/certificate_pinning_service.h"
#include "utils/app_context.h"
#include "utils/logging.h"

#include <QNetworkRequest>

#include <stdexcept>

namespace orlumo {

namespace {

using Json = nlohmann::ordered_json;

const QString kCategoriesFile = QStringLiteral("tutorial_categories.php");
const QString kModeratorsFile = QStringLiteral("tutorial_moderators.php");
const QString kUsersFile = QStringLiteral("users_management.php");

// The body read as UTF-8 and parsed; throws on a failed request or a body that is not JSON.
Json parsedBody(const HttpReply &reply)
{
    if (reply.failed())
        throw std::runtime_error(reply.error.toStdString());
    return Json::parse(reply.body.constData(), reply.body.constData() + reply.body.size());
}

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
    try {
        const Json object = parsedBody(reply);
        if (reply.status != 200 || !successTrue(object))
            return {};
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
        for (const Json &row : *list)
            if (row.is_object())
                out.append(row);
        return out;
    } catch (const std::exception &e) {
        qCDebug(lcRoles).noquote() << QString::fromUtf8(debugLine) + QString::fromUtf8(e.what());
        return {};
    }
}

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
    try {
        const Json object = parsedBody(reply);
        return reply.status == 200 && successTrue(object);
    } catch (const std::exception &e) {
        qCDebug(lcRoles).noquote() << QString::fromUtf8(debugLine) + QString::fromUtf8(e.what());
        return false;
    }
}

} // namespace

QCoro::Task<HttpReply> ApiService::_postOnOwnClient(QUrl uri, QByteArray body)
{
    HttpReply refused;
    if (!uri.isValid() || uri.isEmpty())
        apiBase(&refused.error);
    if (refused.error.isEmpty() && !isSecureOrLoopback(uri))
        refused.error = QStringLiteral("the server address is neither https nor on this machine");
    if (!refused.error.isEmpty())
        co_return refused;
    QNetworkRequest request(uri);
    for (const auto &[name, value] : _headers())
        request.setRawHeader(name, value);
    auto client = std::make_shared<HttpClient>(_ctx.clock(), CertificatePinningService::serverAuthorities(_ctx));
    co_return co_await client->sendCapped(std::nullopt, kMaxReplyBytes, QByteArrayLiteral("POST"), request, body);
}

QCoro::Task<QList<Json>> ApiService::getTutorialCategories()
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("action"), QStringLiteral("list"));
    query.addQueryItem(QStringLiteral("include_inactive"), QStringLiteral("1"));
    co_return listAt(co_await _get(endpoint(kCategoriesFile, query)), "data", "categories",
                     "خطأ في جلب أقسام الشروحات: ");
}

QCoro::Task<ApiService::CategoryCreation> ApiService::createTutorialCategoryDetailed(QString adminId, QString name,
                                                                                     QString description)
{
    const Json body{
        {"admin_id", adminId.toStdString()}, {"name", name.toStdString()}, {"description", description.toStdString()}};
    const HttpReply reply = co_await _postOnOwnClient(
        endpoint(kCategoriesFile, QUrlQuery(QStringLiteral("action=create"))), bodyBytes(body));
    CategoryCreation out;
    if (reply.failed()) {
        qCDebug(lcRoles).noquote() << "خطأ في إنشاء قسم الشروحات: " + reply.error;
        out.statusCode = 500;
        out.message = reply.error;
        co_return out;
    }
    out.statusCode = reply.status;
    out.body = QString::fromUtf8(reply.body);
    Json object;
    try {
        object = Json::parse(reply.body.constData(), reply.body.constData() + reply.body.size());
    } catch (const std::exception &e) {
        qCDebug(lcRoles).noquote() << "خطأ في إنشاء قسم الشروحات: " + QString::fromUtf8(e.what());
    }
    QString message;
    if (object.is_object()) {
        const auto it = object.find("message");
        if (it != object.end() && it->is_string())
            message = QString::fromStdString(it->get<std::string>());
        else if (it != object.end() && !it->is_null())
            message = QString::fromStdString(it->dump());
    }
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
    const Json body{{"admin_id", adminId.toStdString()},
                    {"id", categoryIdNumber(id)},
                    {"name", name.toStdString()},
                    {"description", description.toStdString()}};
    co_return flagOf(co_await _postOnOwnClient(endpoint(kCategoriesFile, QUrlQuery(QStringLiteral("action=update"))),
                                               bodyBytes(body)),
                     "خطأ في تحديث قسم الشروحات: ");
}

QCoro::Task<bool> ApiService::deleteTutorialCategory(QString adminId, QString id)
{
    const Json body{{"admin_id", adminId.toStdString()}, {"id", categoryIdNumber(id)}, {"fallback_category", "أخرى"}};
    co_return flagOf(co_await _postOnOwnClient(endpoint(kCategoriesFile, QUrlQuery(QStringLiteral("action=delete"))),
                                               bodyBytes(body)),
                     "خطأ في حذف قسم الشروحات: ");
}

QCoro::Task<QList<Json>> ApiService::getTutorialModerators()
{
    co_return listAt(co_await _get(endpoint(kModeratorsFile, QUrlQuery(QStringLiteral("action=list")))), "data",
                     "moderators", "خطأ في جلب المشرفين: ");
}

QCoro::Task<QList<Json>> ApiService::getAllUsers()
{
    const HttpReply reply = co_await _get(endpoint(kUsersFile, QUrlQuery(QStringLiteral("action=getAllUsers"))));
    if (!reply.failed() && reply.status != 200)
        qCDebug(lcRoles).noquote() << "❌ Failed to fetch users: " + QString::number(reply.status);
    co_return listAt(reply, nullptr, "users", "❌ Error fetching users: ");
}

} // namespace orlumo
