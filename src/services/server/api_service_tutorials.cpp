// The tutorial endpoints' operations of the server client. Every request, the writes included, goes
// through the pinned client with the common headers.
#include "models/tutorial.h"
#include "services/server/api_service.h"
#include "services/server/tutorial_list_pages.h"
#include "utils/app_context.h"
#include "utils/logging.h"
#include "utils/text.h"

#include "utils/async_steps.h"
#include "utils/json_nesting.h"
#include "utils/work_pool.h"

#include <QCoro/QCoroFuture>
#include <QNetworkRequest>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <stdexcept>

namespace orlumo {
namespace {

using Json = nlohmann::ordered_json;

// Sends the tutorial, comment and tutorial-request calls and converts the replies into tutorials,
// JSON maps, write results or plain booleans. Most calls go through _sendTutorial, which checks
// the address and the cancel token, adds the headers and reports a refusal as a failed reply;
// deleteTutorial sends for itself under its own time limit. Reads pass through successfulObject,
// whose exceptions are caught in this code, logged and turned into an empty result. Writes either
// keep status and message in a TutorialWriteResult or are reduced to true or false by acceptedBy.
const QString kTutorialsFile = QStringLiteral("tutorials.php");
const QString kRequestsFile = QStringLiteral("tutorial_requests.php");

// Keeps the items in the order given. The names are read as Latin-1, so they must be plain ASCII
// literals; values may hold any text.
QUrlQuery queryOf(std::initializer_list<std::pair<const char *, QString>> items)
{
    QUrlQuery query;
    for (const auto &[name, value] : items)
        query.addQueryItem(QString::fromLatin1(name), value);
    return query;
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

QString unreadableText()
{
    return serverAnswerUnreadableText();
}

// The reply's object when the status is 200 and `success` the JSON true; throws with the reason otherwise.
Json successfulObject(const HttpReply &reply)
{
    // The transport is checked first, since a request without an answer has no meaningful status.
    if (reply.failed())
        throw std::runtime_error(utf8(ApiService::unansweredText(reply)));
    // Only 200 passes, so this suits reads; createTutorial, which also accepts 201, does its own
    // checking.
    if (reply.status != 200)
        throw std::runtime_error(
            utf8(_tr("رد الخادم بخطأ (HTTP %1)", "The server answered with an error (HTTP %1)").arg(reply.status)));
    const ApiReply read = ApiService::readReply(reply);
    // An empty object {} is treated like an unreadable body, because it cannot carry the success
    // field.
    if (read.object.is_null() || read.object.empty())
        throw std::runtime_error(utf8(unreadableText()));
    if (!read.success)
        throw std::runtime_error(read.message.isEmpty() ? utf8(unreadableText()) : utf8(read.message));
    return read.object;
}

// data.<field> as a list; absent or null counts as empty only where allowed.
const Json &dataList(const Json &object, const char *field, bool absentIsEmpty)
{
    // The function returns a reference, so the empty case needs an array that outlives the call.
    // In the other case the reference points into the object passed in, which the caller must keep
    // alive while using the list.
    static const Json empty = Json::array();
    const auto data = object.find("data");
    if (data == object.end() || !data->is_object())
        throw std::runtime_error("the reply has no data object");
    const auto list = data->find(field);
    // With absentIsEmpty, both {"data":{}} and {"data":{"comments":null}} give an empty list;
    // without it, either one throws.
    if (list == data->end() || list->is_null()) {
        if (absentIsEmpty)
            return empty;
        throw std::runtime_error(std::string("data.") + field + " is missing");
    }
    if (!list->is_array())
        throw std::runtime_error(std::string("data.") + field + " is not a list");
    return *list;
}

// Gives the whole list or nothing: an exception from any item discards those already read. The
// problem pointer may be null when the caller does not want the text.
std::optional<ApiService::Tutorials> tutorialList(const HttpReply &reply, const char *logPrefix, QString *problem)
{
    try {
        // Kept in a named local because the loop below walks a reference into it.
        const Json object = successfulObject(reply);
        ApiService::Tutorials out;
        // The list must be present here, so a reply without it is reported as a failure and not
        // shown as "no tutorials".
        for (const Json &item : dataList(object, "tutorials", false))
            out.push_back(Tutorial::fromJson(item));
        return out;
    } catch (const std::exception &e) {
        qCWarning(lcTutorials).noquote() << QString::fromUtf8(logPrefix) + QString::fromUtf8(e.what());
        // The exception text is passed on only when the request failed or the status was not 200.
        // For a 200 reply the exact reason goes to the log and the caller gets the general text.
        if (problem)
            *problem = reply.failed() || reply.status != 200 ? QString::fromUtf8(e.what()) : unreadableText();
        return std::nullopt;
    }
}

// Adds the server's total to what tutorialList read. The list decides success; the total is a
// bonus whose absence does not cost the page.
std::optional<TutorialListPage> tutorialPage(const HttpReply &reply, const char *logPrefix,
                                                         QString *problem)
{
    auto list = tutorialList(reply, logPrefix, problem);
    if (!list)
        return std::nullopt;
    TutorialListPage page;
    page.tutorials = std::move(*list);
    try {
        // The body is parsed a second time because tutorialList returns only the tutorials and
        // drops the object that holds the total.
        const Json object = Json::parse(reply.body.constData(), reply.body.constData() + reply.body.size());
        const Json &data = object.at("data");
        // Only an integer is taken, and a negative one becomes 0. A total sent as the string "12"
        // is ignored, and page.total keeps its initial value.
        if (const auto total = data.find("total"); total != data.end() && total->is_number_integer())
            page.total = std::max<qint64>(0, total->get<qint64>());
    } catch (const std::exception &) {
    }
    return page;
}

// Shared by the three page requests, so they sort and filter alike. Limit 20, offset 40 and newest
// first give limit=20&offset=40&sort=created_at&order=DESC. The numbers are sent as given, with no
// range check here.
void addPaging(QUrlQuery &query, const TutorialPageQuery &page)
{
    query.addQueryItem(QStringLiteral("limit"), QString::number(page.limit));
    query.addQueryItem(QStringLiteral("offset"), QString::number(page.offset));
    query.addQueryItem(QStringLiteral("sort"), QStringLiteral("created_at"));
    query.addQueryItem(QStringLiteral("order"), page.oldestFirst ? QStringLiteral("ASC") : QStringLiteral("DESC"));
    // A search of blanks is left out altogether; "  qt " is sent as "qt". The category is compared
    // and sent untrimmed.
    if (!page.search.trimmed().isEmpty())
        query.addQueryItem(QStringLiteral("search"), page.search.trimmed());
    if (!page.category.isEmpty())
        query.addQueryItem(QStringLiteral("category"), page.category);
}

// Like tutorialList, but keeps the items as raw JSON objects and treats an absent list as empty,
// so an absent result always means failure.
std::optional<ApiService::JsonMaps> mapList(const HttpReply &reply, const char *field, const char *logPrefix,
                                            QString *problem = nullptr)
{
    try {
        Json object = successfulObject(reply);
        // The items are moved out, not copied: a thread of thousands is held once.
        Json &list = const_cast<Json &>(dataList(object, field, true));
        ApiService::JsonMaps out;
        out.reserve(list.size());
        for (Json &item : list) {
            // The type is checked before the move, and one wrong item rejects the whole list.
            if (!item.is_object())
                throw std::runtime_error(std::string("an item of ") + field + " is not an object");
            out.push_back(std::move(item));
        }
        return out;
    } catch (const std::exception &e) {
        qCWarning(lcTutorials).noquote() << QString::fromUtf8(logPrefix) + QString::fromUtf8(e.what());
        if (problem)
            *problem = reply.failed() || reply.status != 200 ? QString::fromUtf8(e.what()) : unreadableText();
        return std::nullopt;
    }
}

// The parsed body when it is a JSON object; nothing otherwise.
std::optional<Json> bodyObject(const HttpReply &reply)
{
    try {
        // Malformed text and valid JSON of another type, such as an array, end the same way: no
        // object and no exception.
        Json parsed = parseReplyJson(std::string_view(reply.body.constData(), std::size_t(reply.body.size())));
        if (parsed.is_object())
            return parsed;
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

// A missing key, a number or the string "true" counts as false; only the JSON true passes.
bool isTrue(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// Absent and null give an empty string. A value that is not a string is shown as its JSON text, so
// 42 becomes "42", which keeps an unexpected message type readable.
QString textOf(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
}

// The yes or no of the simple writes. It needs an answer, status 200 and success true together, so
// a 201 counts as not accepted.
bool acceptedBy(const HttpReply &reply)
{
    if (reply.failed() || reply.status != 200)
        return false;
    const auto object = bodyObject(reply);
    return object && isTrue(*object, "success");
}

QString bodyText(const Json &body)
{
    return QString::fromStdString(body.dump());
}

} // namespace

QString ApiService::unansweredText(const HttpReply &reply)
{
    // The client says it in the person's words (no answer within the limit, not reached, a refused
    // certificate or address).
    return reply.error.isEmpty() ? serverNoAnswerText() : reply.error;
}

// Always answers with an HttpReply, also when nothing was sent, so callers have one failure path.
// The arguments are taken by value because they must last across the wait.
QCoro::Task<HttpReply> ApiService::_sendTutorial(QByteArray verb, QUrl uri, QByteArray body, CancelToken cancel)
{
    // Filling in the error text is what makes this reply count as failed below.
    HttpReply refused;
    // The result of apiBase is not used here; the call is made for the reason it can write into
    // the error.
    if (!uri.isValid() || uri.isEmpty())
        apiBase(&refused.error);
    // Each test runs only while no reason is set, so the first one found is the one reported.
    if (refused.error.isEmpty() && !isSecureOrLoopback(uri))
        refused.error = _tr("عنوان الخادم مرفوض", "Server address refused");
    // A token cancelled beforehand stops the request before a client is chosen or anything is
    // sent.
    if (refused.error.isEmpty() && cancel.isCancelled())
        refused.error = _tr("أُلغي الطلب", "The request was cancelled");
    if (refused.failed())
        co_return refused;
    QNetworkRequest request(uri);
    for (const auto &[name, value] : _headers())
        request.setRawHeader(name, value);
    // A request that may be stopped has a client of its own: stopping it stops nobody else's.
    std::shared_ptr<HttpClient> client = cancel.canCancel() ? newPinnedClient() : _getClient();
    // The callback may still be registered after the request has ended, so it holds the client
    // weakly and does nothing once the client is gone. During the wait, the shared pointer in this
    // coroutine keeps the client alive.
    std::weak_ptr<HttpClient> held = client;
    cancel.onCancel([held] {
        if (auto c = held.lock())
            c->stopAll();
    });
    co_return co_await client->sendCapped(kTutorialLimitMs, kMaxReplyBytes, verb, request, body);
}

// Asks for one fixed window, the first 200 by newest creation date; getTutorialsPage is the way to
// reach further entries. In this and the other reads, problem is written after the wait, so its
// target must live until the task finishes.
QCoro::Task<std::optional<ApiService::Tutorials>> ApiService::getTutorials(QString *problem)
{
    const QUrlQuery query = queryOf({{"action", QStringLiteral("list")},
                                     {"limit", QStringLiteral("200")},
                                     {"offset", QStringLiteral("0")},
                                     {"sort", QStringLiteral("created_at")},
                                     {"order", QStringLiteral("DESC")}});
    const HttpReply reply = co_await _sendTutorial("GET", endpoint(kTutorialsFile, query));
    co_return tutorialList(reply, "خطأ في جلب الشروحات: ", problem);
}

// Unlike getTutorials it sends no limit or order, leaving both to the server; getMyTutorialsPage
// sets them.
QCoro::Task<std::optional<ApiService::Tutorials>> ApiService::getMyTutorials(QString userId, QString *problem)
{
    const QUrlQuery query = queryOf({{"action", QStringLiteral("list_mine")}, {"user_id", userId}});
    const HttpReply reply = co_await _sendTutorial("GET", endpoint(kTutorialsFile, query));
    co_return tutorialList(reply, "خطأ في جلب شروحات المستخدم: ", problem);
}

// The status is passed through unchecked, so its accepted values are the server's to decide.
QCoro::Task<std::optional<ApiService::Tutorials>> ApiService::getPendingTutorials(QString userId, QString status,
                                                                                  QString *problem)
{
    const QUrlQuery query =
        queryOf({{"action", QStringLiteral("list_pending")}, {"user_id", userId}, {"status", status}});
    const HttpReply reply = co_await _sendTutorial("GET", endpoint(kTutorialsFile, query));
    co_return tutorialList(reply, "خطأ في جلب الشروحات المعلقة: ", problem);
}

// The api is held by reference and problem by pointer, so the caller must keep both valid until
// the task is done. The paging items follow the action in the query.
QCoro::Task<std::optional<TutorialListPage>> getTutorialsPage(ApiService &api, TutorialPageQuery page,
                                                              QString *problem)
{
    QUrlQuery query = queryOf({{"action", QStringLiteral("list")}});
    addPaging(query, page);
    const HttpReply reply = co_await api._sendTutorial("GET", api.endpoint(kTutorialsFile, query));
    co_return tutorialPage(reply, "خطأ في جلب الشروحات: ", problem);
}

QCoro::Task<std::optional<TutorialListPage>> getMyTutorialsPage(ApiService &api, QString userId,
                                                                TutorialPageQuery page, QString *problem)
{
    QUrlQuery query = queryOf({{"action", QStringLiteral("list_mine")}, {"user_id", userId}});
    addPaging(query, page);
    const HttpReply reply = co_await api._sendTutorial("GET", api.endpoint(kTutorialsFile, query));
    co_return tutorialPage(reply, "خطأ في جلب شروحات المستخدم: ", problem);
}

QCoro::Task<std::optional<TutorialListPage>> getPendingTutorialsPage(ApiService &api, QString userId, QString status,
                                                                     TutorialPageQuery page, QString *problem)
{
    QUrlQuery query = queryOf({{"action", QStringLiteral("list_pending")}, {"user_id", userId}, {"status", status}});
    addPaging(query, page);
    const HttpReply reply = co_await api._sendTutorial("GET", api.endpoint(kTutorialsFile, query));
    co_return tutorialPage(reply, "خطأ في جلب الشروحات المعلقة: ", problem);
}

// Tells three outcomes apart: no value when the answer could not be had or read, a null pointer
// inside the value when the server says 404, and a tutorial otherwise. Callers must test both
// levels before using the pointer.
QCoro::Task<std::optional<std::shared_ptr<Tutorial>>> lookUpTutorial(ApiService &api, QString id, QString viewerId)
{
    QUrlQuery query = queryOf({{"action", QStringLiteral("get")}, {"id", id}});
    // An empty viewer is left out of the query, whereas getTutorial sends whatever its optional
    // holds, even an empty string.
    if (!viewerId.isEmpty())
        query.addQueryItem(QStringLiteral("viewer_id"), viewerId);
    const HttpReply reply = co_await api._sendTutorial("GET", api.endpoint(kTutorialsFile, query));
    if (reply.failed())
        co_return std::nullopt;
    // This must come before successfulObject, which throws for every status but 200 and would turn
    // "does not exist" into "could not be learnt".
    if (reply.status == 404)
        co_return std::shared_ptr<Tutorial>();
    try {
        const Json object = successfulObject(reply);
        const auto data = object.find("data");
        if (data == object.end())
            throw std::runtime_error("the reply has no data");
        co_return Tutorial::fromJson(*data);
    } catch (const std::exception &e) {
        qCWarning(lcTutorials).noquote() << QStringLiteral("خطأ في جلب الشرح: ") + QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

// Gives a null pointer for a missing tutorial, a failed request and an unreadable reply alike. Use
// lookUpTutorial where the difference matters.
QCoro::Task<std::shared_ptr<Tutorial>> ApiService::getTutorial(QString id, std::optional<QString> viewerId)
{
    QUrlQuery query = queryOf({{"action", QStringLiteral("get")}, {"id", id}});
    if (viewerId)
        query.addQueryItem(QStringLiteral("viewer_id"), *viewerId);
    const HttpReply reply = co_await _sendTutorial("GET", endpoint(kTutorialsFile, query));
    try {
        // A failed request is not tested separately here: successfulObject throws for it, and the
        // catch below logs it.
        const Json object = successfulObject(reply);
        const auto data = object.find("data");
        if (data == object.end())
            throw std::runtime_error("the reply has no data");
        co_return Tutorial::fromJson(*data);
    } catch (const std::exception &e) {
        qCWarning(lcTutorials).noquote() << QStringLiteral("خطأ في جلب الشرح: ") + QString::fromUtf8(e.what());
    }
    co_return std::shared_ptr<Tutorial>();
}

QCoro::Task<std::optional<ApiService::JsonMaps>> ApiService::getTutorialComments(QString tutorialId, QString *problem)
{
    const QUrlQuery query = queryOf({{"action", QStringLiteral("comments")}, {"tutorial_id", tutorialId}});
    // The connection outlives this client: a reply that comes after it went must not touch it.
    const QPointer<ApiService> alive(this);
    const HttpReply reply = co_await _sendTutorial("GET", endpoint(kTutorialsFile, query));
    if (!alive)
        co_return std::nullopt;
    // A thread of thousands is megabytes of text: it is read off the window thread, and the answer
    // goes nowhere once this client is gone.
    struct Read {
        // Written by the worker and read by the coroutine only after the wait, so the two fields
        // need no lock.
        std::optional<JsonMaps> maps;
        QString problem;
    };
    // Shared ownership lets the worker finish writing even if the coroutine has been destroyed
    // meanwhile. The reply is captured by value for the same reason.
    auto read = std::make_shared<Read>();
    QFuture<void> reading = QtConcurrent::run(&workPool(), [reply, read] {
        read->maps = mapList(reply, "comments", "خطأ في جلب التعليقات: ", &read->problem);
    });
    TiedFuture tied{reading, this};
    co_await tied;
    // The caller's pointer is touched only here, after the wait, and not from the worker thread.
    if (problem)
        *problem = read->problem;
    co_return std::move(read->maps);
}

// Asks for pending requests only. There is no problem text to fill, so the reason for an absent
// result is found only in the log.
QCoro::Task<std::optional<ApiService::JsonMaps>> ApiService::getTutorialRequests(QString userId)
{
    const QUrlQuery query =
        queryOf({{"action", QStringLiteral("list")}, {"user_id", userId}, {"status", QStringLiteral("pending")}});
    const HttpReply reply = co_await _sendTutorial("GET", endpoint(kRequestsFile, query));
    co_return mapList(reply, "requests", "خطأ في جلب طلبات الشرح: ");
}

// Success needs three things in turn: an answer, status 200 or 201, and a JSON object whose
// success is true. Each earlier exit leaves success at its initial value and puts its reason in
// message.
QCoro::Task<TutorialWriteResult> ApiService::createTutorial(std::shared_ptr<const Tutorial> tutorial,
                                                            CancelToken cancel)
{
    TutorialWriteResult result;
    Json body = tutorial->toJson();
    // Set after toJson, so it replaces any user_id already in the body with the author's id.
    body["user_id"] = utf8(tutorial->authorId);
    const HttpReply reply = co_await _sendTutorial(
        "POST", endpoint(kTutorialsFile, QUrlQuery(QStringLiteral("action=create"))), bodyText(body).toUtf8(), cancel);
    if (reply.failed()) {
        result.message = unansweredText(reply);
        qCWarning(lcTutorials).noquote() << QStringLiteral("❌ خطأ في إنشاء الشرح: ") + reply.error;
        co_return result;
    }
    result.statusCode = reply.status;
    if (reply.status != 200 && reply.status != 201) {
        // The raw body is kept beside the short status text, so the server's own explanation is
        // not lost.
        result.message = QStringLiteral("HTTP ") + QString::number(reply.status);
        result.body = QString::fromUtf8(reply.body);
        co_return result;
    }
    const auto object = bodyObject(reply);
    if (!object) {
        result.message = _tr("رد الخادم ليس كائن JSON", "The server's reply is not a JSON object");
        result.body = QString::fromUtf8(reply.body);
        qCWarning(lcTutorials).noquote() << QStringLiteral("❌ خطأ في إنشاء الشرح: ") + result.message;
        co_return result;
    }
    result.success = isTrue(*object, "success");
    // The data is copied whatever its type and whether or not success is true.
    if (const auto data = object->find("data"); data != object->end())
        result.data = *data;
    result.message = textOf(*object, "message");
    co_return result;
}

// Builds the body by hand, unlike createTutorial, which starts from toJson: only the fields listed
// here are sent, so a new editable field must be added here as well.
QCoro::Task<TutorialWriteResult> ApiService::updateTutorialDetailed(std::shared_ptr<const Tutorial> tutorial,
                                                                    QString userId, CancelToken cancel)
{
    Json tags = Json::array();
    for (const QString &tag : tutorial->tags)
        tags.push_back(utf8(tag));
    Json images = Json::array();
    for (const auto &page : tutorial->pages) {
        // Pages without an image are skipped, so positions in images do not match page numbers:
        // pages with "a", blank and "c" send ["a","c"]. Trimming serves only the test; the address
        // itself is sent unchanged.
        if (!page->imageUrl.trimmed().isEmpty())
            images.push_back(utf8(page->imageUrl));
    }
    Json body = Json::object();
    body["id"] = utf8(tutorial->id);
    body["user_id"] = utf8(userId);
    body["title"] = utf8(tutorial->title);
    body["description"] = utf8(tutorial->description);
    body["content"] = utf8(tutorial->contentText());
    body["category"] = utf8(tutorial->category);
    body["tags"] = std::move(tags);
    body["images"] = std::move(images);

    // The id travels in the query as well as in the body.
    const QUrlQuery query = queryOf({{"action", QStringLiteral("update")}, {"id", tutorial->id}});
    const HttpReply reply =
        co_await _sendTutorial("PUT", endpoint(kTutorialsFile, query), QByteArray::fromStdString(body.dump()), cancel);
    TutorialWriteResult result;
    if (reply.failed()) {
        result.message = unansweredText(reply);
        // No status came back, so 500 is filled in; createTutorial leaves statusCode untouched in
        // the same case.
        result.statusCode = 500;
        qCWarning(lcTutorials).noquote() << QStringLiteral("خطأ في تحديث الشرح: ") + reply.error;
        co_return result;
    }
    result.statusCode = reply.status;
    // Kept for every status, success included, whereas createTutorial keeps the body only for
    // replies it could not use.
    result.body = QString::fromUtf8(reply.body);
    const auto object = bodyObject(reply);
    const QString message = object ? textOf(*object, "message") : QString();
    // Only 200 can mean success. With 200 the message is taken as it is, even empty; for other
    // statuses an empty message is replaced, for example by "HTTP 409".
    if (reply.status == 200) {
        result.success = object && isTrue(*object, "success");
        result.message = message;
        if (object) {
            if (const auto data = object->find("data"); data != object->end())
                result.data = *data;
        }
    } else {
        result.message = message.isEmpty() ? QStringLiteral("HTTP ") + QString::number(reply.status) : message;
    }
    co_return result;
}

// Repeats the address checks and header setup of _sendTutorial because it sends directly, under
// kTutorialDeleteLimitMs. A change to those checks has to be made in both places.
QCoro::Task<TutorialWriteResult> ApiService::deleteTutorial(QString id, QString userId)
{
    Json body = Json::object();
    body["id"] = utf8(id);
    body["user_id"] = utf8(userId);
    TutorialWriteResult result;
    const QUrl uri = endpoint(kTutorialsFile, QUrlQuery(QStringLiteral("action=delete")));
    QString problem;
    if (!uri.isValid() || uri.isEmpty())
        apiBase(&problem);
    if (problem.isEmpty() && !isSecureOrLoopback(uri))
        problem = _tr("عنوان الخادم مرفوض", "Server address refused");
    if (!problem.isEmpty()) {
        // Nothing was sent; the result uses the same 500 and message prefix as a connection that
        // broke.
        result.statusCode = 500;
        result.message = QStringLiteral("خطأ في الاتصال: ") + problem;
        qCWarning(lcTutorials).noquote() << QStringLiteral("❌ خطأ في حذف الشرح: ") + problem;
        co_return result;
    }
    QNetworkRequest request(uri);
    for (const auto &[name, value] : _headers())
        request.setRawHeader(name, value);
    // Fetched before the wait, so nothing after it reads a member of this client; the clock itself
    // must outlive the request.
    Clock &clock = _ctx.clock();
    const qint64 sentAt = clock.nowMs();
    std::shared_ptr<HttpClient> client = _getClient();
    const HttpReply reply = co_await client->sendCapped(kTutorialDeleteLimitMs, kMaxReplyBytes,
                                                        QByteArrayLiteral("POST"), request, bodyText(body).toUtf8());
    // A separate copy, since a request that ran out of time has its status replaced below.
    int status = reply.status;
    if (reply.failed()) {
        // The limit passed: as a server that answered "request time-out".
        if (clock.nowMs() - sentAt >= kTutorialDeleteLimitMs) {
            status = 408;
        } else {
            result.statusCode = 500;
            result.message = QStringLiteral("خطأ في الاتصال: ") + reply.error;
            qCWarning(lcTutorials).noquote() << QStringLiteral("❌ خطأ في حذف الشرح: ") + reply.error;
            co_return result;
        }
    }
    result.statusCode = status;
    switch (status) {
    // A 200 alone is not success: the object must also say so, and otherwise its message explains
    // the refusal.
    case 200: {
        const auto object = bodyObject(reply);
        result.success = object && isTrue(*object, "success");
        result.message = object ? textOf(*object, "message") : QString();
        break;
    }
    case 403:
        // For 403 and 404 a fixed text is shown, and any message in the server's body is not read.
        result.message =
            QStringLiteral("ليس لديك صلاحيات لحذف هذا الشرح. تأكد من أنك مؤلف الشرح أو مدير أو مشرف على القسم");
        break;
    case 404:
        result.message = QStringLiteral("الشرح غير موجود");
        break;
    default:
        result.message = QStringLiteral("خطأ في السيرفر (HTTP %1)").arg(status);
        break;
    }
    co_return result;
}

// The query always says action=approve; the moderation decision itself is the action field of the
// body. False covers no answer, a status other than 200 and a refusal by the server.
QCoro::Task<bool> ApiService::moderateTutorial(QString action, QString tutorialId, QString userId, QString reason)
{
    Json body = Json::object();
    body["tutorial_id"] = utf8(tutorialId);
    body["user_id"] = utf8(userId);
    body["action"] = utf8(action);
    body["reason"] = utf8(reason);
    const HttpReply reply = co_await _sendTutorial(
        "POST", endpoint(kTutorialsFile, QUrlQuery(QStringLiteral("action=approve"))), bodyText(body).toUtf8());
    // Only a missing answer is logged; a refusal or an error status shows up solely as the false
    // result.
    if (reply.failed())
        qCWarning(lcTutorials).noquote() << QStringLiteral("خطأ في مراجعة الشرح: ") + unansweredText(reply);
    co_return acceptedBy(reply);
}

QCoro::Task<bool> ApiService::pinTutorial(bool pinned, QString tutorialId, QString userId)
{
    Json body = Json::object();
    body["tutorial_id"] = utf8(tutorialId);
    body["user_id"] = utf8(userId);
    // Sent as the number 1 or 0, not as a JSON boolean.
    body["is_pinned"] = pinned ? 1 : 0;
    const HttpReply reply = co_await _sendTutorial(
        "POST", endpoint(kTutorialsFile, QUrlQuery(QStringLiteral("action=pin"))), bodyText(body).toUtf8());
    if (reply.failed())
        qCWarning(lcTutorials).noquote() << QStringLiteral("خطأ في تثبيت الشرح: ") + unansweredText(reply);
    co_return acceptedBy(reply);
}

// Serves both new comments and replies; parentId tells them apart.
QCoro::Task<bool> ApiService::createComment(QString comment, std::optional<qint64> parentId, QString tutorialId,
                                            QString userId, QString userName)
{
    Json body = Json::object();
    body["tutorial_id"] = utf8(tutorialId);
    body["user_id"] = utf8(userId);
    body["user_name"] = utf8(userName);
    body["comment"] = utf8(comment);
    // The key is present either way: a reply carries the number of its parent, and a comment
    // without one sends an explicit null.
    body["parent_id"] = parentId ? Json(*parentId) : Json(nullptr);
    const HttpReply reply = co_await _sendTutorial(
        "POST", endpoint(kTutorialsFile, QUrlQuery(QStringLiteral("action=comment"))), bodyText(body).toUtf8());
    if (reply.failed())
        qCWarning(lcTutorials).noquote() << QStringLiteral("خطأ في إضافة التعليق: ") + unansweredText(reply);
    co_return acceptedBy(reply);
}

// Goes to the requests endpoint, unlike the other writes here. The request id is sent as a number
// and the user id as a string, and the status is passed on unchecked.
QCoro::Task<bool> ApiService::updateTutorialRequest(qint64 requestId, QString responseNote, QString status,
                                                    QString userId)
{
    Json body = Json::object();
    body["request_id"] = requestId;
    body["user_id"] = utf8(userId);
    body["status"] = utf8(status);
    body["response_note"] = utf8(responseNote);
    const HttpReply reply = co_await _sendTutorial(
        "POST", endpoint(kRequestsFile, QUrlQuery(QStringLiteral("action=update"))), bodyText(body).toUtf8());
    if (reply.failed())
        qCWarning(lcTutorials).noquote() << QStringLiteral("خطأ في تحديث طلب الشرح: ") + unansweredText(reply);
    co_return acceptedBy(reply);
}

} // namespace orlumo
