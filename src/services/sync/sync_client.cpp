/*
 * Talks to the sync endpoints over HTTP: sends batches of local changes and asks for the rows
 * changed since a stored time. pushBatch() and pull() build a JSON body and hand it to post(),
 * which sends it with an HTTP client of its own unless the current run has given up. A push answer
 * is parsed as one tree and matched to the changes by record id, while a pull answer streams to a
 * pool thread that builds records row by row. After the network and pool waits both check a weak
 * copy of _alive and leave the members alone once it has expired. The sync_rows readers turn
 * loosely typed JSON values into what the records need.
 */
#include "services/sync/sync_client.h"

#include "kovra/errors.h"
#include "kovra/value.h"
#include "services/auth/auth_service.h"
#include "services/server/api_service.h"
#include "services/server/certificate_pinning_service.h"
#include "services/sync/pull_reply_reader.h"
#include "services/sync/sync_run.h"
#include "utils/app_context.h"
#include "utils/byte_stream.h"
#include "utils/http_client.h"
#include "utils/json_nesting.h"
#include "utils/logging.h"
#include "utils/record_dates.h"
#include "utils/text.h"
#include "utils/work_pool.h"

#include <QCoro/QCoroFuture>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <utility>

namespace orlumo {

namespace {

using Json = nlohmann::ordered_json;

// Until the workspace service is plugged in, the user always works on their own data.
class OwnData final : public SyncWorkspace {
public:
    // Empty means that no data is shared, and effectiveUserId() then falls back to the signed-in
    // user.
    QString sharedOwnerId() const override { return {}; }
};

QByteArray headerValue(const QString &value)
{
    // A line break would end the header early and let a name or e-mail add headers of its own.
    QString clean = value;
    clean.remove(QLatin1Char('\r'));
    clean.remove(QLatin1Char('\n'));
    return clean.toUtf8();
}

// The body text in the character set the reply names, Latin-1 when it names none.
QString bodyText(const HttpReply &reply)
{
    // Lowered first so that the search also finds "Charset=". From text/html; charset="utf-8"; x=1
    // the steps below leave utf-8: cut after the equals sign, cut at the semicolon, then drop the
    // quotes.
    const QByteArray type = reply.contentType.toLower();
    const qsizetype at = type.indexOf("charset=");
    if (at >= 0) {
        QByteArray charset = type.mid(at + 8).trimmed();
        const qsizetype end = charset.indexOf(';');
        if (end >= 0)
            charset = charset.left(end).trimmed();
        charset.replace('"', "");
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder(reply.body);
    }
    // Latin-1 has a character for each byte, so this works for any body, also when Qt does not
    // know the named character set.
    return QString::fromLatin1(reply.body);
}

// Two envelope forms count as success: the text "success" under status, or a true boolean under
// success. A 1 or the text "true" under success does not.
bool envelopeSucceeded(const Json &reply)
{
    const auto status = reply.find("status");
    if (status != reply.end() && status->is_string() && status->get<std::string>() == "success")
        return true;
    const auto success = reply.find("success");
    return success != reply.end() && success->is_boolean() && success->get<bool>();
}

// A null message is treated like a missing one, and a message that is not text is given as its
// JSON text.
QString messageOr(const Json &object, const QString &fallback)
{
    const auto message = object.find("message");
    if (message == object.end() || message->is_null())
        return fallback;
    return sync_rows::written(*message);
}

// The server's refusal of a stopped account (banned, deactivated or deleted by an administrator), in
// its own words; empty for any other reply.
QString stoppedAccountText(const HttpReply &reply)
{
    if (reply.status != 403)
        return {};
    try {
        const Json body = Json::parse(reply.body.constData(), reply.body.constData() + reply.body.size());
        // The message is required because callers take an empty result to mean that the account is
        // not stopped.
        if (!body.is_object() || !body.contains("message") || !body["message"].is_string())
            return {};
        const QString message = QString::fromStdString(body["message"].get<std::string>());
        const auto flag = body.find("account_stopped");
        // Either sign is enough: the account_stopped flag, or the phrase in the message for
        // replies without the flag.
        if ((flag != body.end() && flag->is_boolean() && flag->get<bool>()) ||
            message.contains(QStringLiteral("حسابك من قبل المدير")))
            return message;
    } catch (const std::exception &) {
    }
    return {};
}

// Ten Arabic letters are 20 bytes of UTF-8 but 10 units here, so 10 < 20 and the spare room is
// given back. Plain ASCII has as many units as bytes and is left as it is.
QString qstr(const std::string &s)
{
    QString out = QString::fromStdString(s);
    // Qt makes room for a unit a byte: an Arabic text would keep twice the room it needs in its record.
    if (out.size() < qsizetype(s.size()))
        out.squeeze();
    return out;
}

} // namespace

// ---------------------------------------------------------------- reading rows

namespace sync_rows {

// The keys are tried in the order given, and a null counts as missing, so a later key can still
// supply the value. The pointer leads into row and is good only while row lives unchanged.
const Json *first(const Json &row, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const auto it = row.find(key);
        if (it != row.end() && !it->is_null())
            return &*it;
    }
    return nullptr;
}

// Text comes without its JSON quotes, anything else as JSON writes it: 12 gives "12" and true
// gives "true".
QString written(const Json &value)
{
    if (value.is_string())
        return qstr(value.get<std::string>());
    return qstr(value.dump());
}

// Stricter than written(): a missing value gives the fallback, but a number or an object where
// text belongs throws.
QString text(const Json *value, const QString &fallback)
{
    if (!value)
        return fallback;
    if (!value->is_string())
        throw kovra::TypeError(QStringLiteral("expected text, got %1").arg(qstr(value->type_name())));
    return qstr(value->get<std::string>());
}

// Missing and unreadable values both give 1. The text " 7 " gives 7, while "7.5" and "abc" give 1.
qint64 integer(const Json *value)
{
    if (!value)
        return 1;
    if (value->is_number_integer())
        return value->get<qint64>();
    bool good = false;
    const qint64 n = written(*value).trimmed().toLongLong(&good);
    return good ? n : 1;
}

std::optional<qint64> versionOf(const Json &value)
{
    // Compared while still unsigned: a number too large for qint64 would come out as another value
    // after the conversion and could pass the range check.
    if (value.is_number_unsigned()) {
        const std::uint64_t n = value.get<std::uint64_t>();
        if (n < 1 || n > std::uint64_t(SyncRecord::kMaxRowVersion))
            return std::nullopt;
        return qint64(n);
    }
    if (!value.is_number_integer() || !SyncRecord::rowVersionInRange(value.get<qint64>()))
        return std::nullopt;
    return value.get<qint64>();
}

// A missing version counts as 1, but a value that is there and cannot be a version, such as the
// text "abc", refuses the row. Inside, 0 marks such a value, since versions start at 1. pull()
// collects the refused row and goes on with the others.
qint64 rowVersion(const Json *value)
{
    if (!value)
        return 1;
    qint64 version = 1;
    if (value->is_number_integer()) {
        version = versionOf(*value).value_or(0);
    } else if (value->is_number_float()) {
        const double d = value->get<double>();
        if (d != std::trunc(d) || d < 1 || d > double(SyncRecord::kMaxRowVersion))
            version = 0;
    } else if (value->is_string()) {
        bool good = false;
        version = written(*value).trimmed().toLongLong(&good);
        if (!good)
            version = 0;
    } else {
        version = 0;
    }
    // The value is cut to 40 characters, so a huge one does not fill the message.
    if (!SyncRecord::rowVersionInRange(version))
        throw RowRefused("row_version out of range: " + value->dump().substr(0, 40));
    return version;
}

// Missing and unreadable amounts give 0. Text is read with a decimal point and without group
// separators, so "12.5" gives 12.5 but "12,5" gives 0.
double amount(const Json *value)
{
    if (!value)
        return 0;
    if (value->is_number())
        return value->get<double>();
    bool good = false;
    const double n = written(*value).trimmed().toDouble(&good);
    return good ? n : 0;
}

// Among numbers only 1 is true, so 2 is false. Text counts when it is "1" or "true" in any case;
// "yes" and " 1" are false.
bool flag(const Json *value)
{
    if (!value)
        return false;
    if (value->is_boolean())
        return value->get<bool>();
    if (value->is_number())
        return value->get<double>() == 1.0;
    const QString t = written(*value);
    return t == QLatin1String("1") || t.toLower() == QLatin1String("true");
}

std::optional<kovra::DateTime> date(const Json *value)
{
    if (!value)
        return std::nullopt;
    return SyncClient::_parseServerDate(written(*value));
}

// A reply nested deeper than any record may be (with the envelope's levels around it) is refused
// before it is parsed: a parser or a copy of it would recurse that deep and overflow the stack.
Json parseReply(const QByteArray &body)
{
    return parseReplyJson(std::string_view(body.constData(), std::size_t(body.size())));
}

// Gives copies, so the elements may outlive the value. The text "[1,2]" gives two elements; text
// that cannot be parsed, or that holds no list, gives none.
std::vector<Json> listElements(const Json *value)
{
    if (!value)
        return {};
    if (value->is_array())
        return std::vector<Json>(value->begin(), value->end());
    if (value->is_string() && !value->get<std::string>().empty()) {
        try {
            // A list sent as text is held to the same depth as the reply around it: it is copied below.
            Json decoded = parseReplyJson(value->get<std::string>());
            if (decoded.is_array())
                return std::vector<Json>(decoded.begin(), decoded.end());
        } catch (const std::exception &) {
        }
    }
    return {};
}

namespace {
// The shapes in force on this thread, null when there are none. Being per thread, readings on
// different pool threads do not share them.
thread_local kovra::Value::Map::Shapes *tShapes = nullptr;
} // namespace

// Scopes can be nested: each keeps the pointer it found and puts it back at its end. One must
// therefore end on the thread that made it, in reverse order of making.
SharedShapes::SharedShapes() : _shapes(std::make_unique<kovra::Value::Map::Shapes>()), _previous(tShapes)
{
    tShapes = _shapes.get();
}

SharedShapes::~SharedShapes()
{
    tShapes = _previous;
}

namespace {
// The object elements of a list value (or of a JSON text of one) as maps, read in place: a row's lists
// are read once, without a copy of each, into a list of exactly their size (a large pull keeps
// thousands of them).
// Hands read the list value, or the list a non-empty JSON text holds; nothing else.
template <typename Read> void withList(const Json *value, Read read)
{
    if (value && value->is_array()) {
        read(*value);
    } else if (value && value->is_string() && !value->get<std::string>().empty()) {
        // A list sent as text that cannot be read is no list.
        try {
            // The decoded list lives only until read returns, so read must not keep references
            // into it.
            const Json decoded = parseReplyJson(value->get<std::string>());
            if (decoded.is_array())
                read(decoded);
        } catch (const std::exception &) {
        }
    }
}

template <typename ReadMap> std::vector<kovra::Value::Map> objectMaps(const Json *value, ReadMap readMap)
{
    std::vector<kovra::Value::Map> out;
    withList(value, [&](const Json &list) {
        // Counted with the same test as the loop below, so the reserve fits exactly. From
        // [{"a":1}, {}, 5] only the first element is taken.
        std::size_t objects = 0;
        for (const Json &element : list)
            objects += element.is_object() && !element.empty() ? 1 : 0;
        out.reserve(objects);
        for (const Json &element : list) {
            if (element.is_object() && !element.empty())
                out.push_back(readMap(element));
        }
    });
    return out;
}
} // namespace

std::vector<kovra::Value::Map> maps(const Json *value)
{
    // Outside a SharedShapes scope each element is converted by itself; inside one the list is
    // read in one go with the shared shapes.
    if (!tShapes)
        return objectMaps(value, [](const Json &element) { return kovra::Value::fromJson(element).toMap(); });
    // The list read whole, so that its texts lie in one block as a list read from a box does, and its
    // maps moved out of it.
    std::vector<kovra::Value::Map> out;
    withList(value, [&out](const Json &list) {
        kovra::Value read = tShapes->readJson(list);
        // read belongs to this call alone, so its maps can be moved out without a copy.
        kovra::Value::List &elements = read.asList();
        // The same choice as in objectMaps(), so maps() gives the same elements with and without
        // shapes.
        const auto wanted = [](const kovra::Value &element) { return element.isMap() && !element.toMap().isEmpty(); };
        out.reserve(std::size_t(std::count_if(elements.begin(), elements.end(), wanted)));
        for (kovra::Value &element : elements) {
            if (wanted(element))
                out.push_back(std::move(element.asMap()));
        }
    });
    return out;
}

// Turns each value into text, whatever its type: {"n":5,"x":null} becomes "5" under n and an empty
// text under x.
std::vector<kovra::Value::Map> textMaps(const Json *value)
{
    return objectMaps(value, [](const Json &element) {
        kovra::Value::Map map;
        map.reserve(qsizetype(element.size()));
        for (const auto &[key, v] : element.items())
            map.insert(kovra::Value(qstr(key)), kovra::Value(v.is_null() ? QString() : written(v)));
        return map;
    });
}

} // namespace sync_rows

// ---------------------------------------------------------------- the client

std::optional<User> signedInUser()
{
    // Before an AuthService exists, nobody counts as signed in.
    AuthService *auth = AuthService::instance();
    return auth ? auth->currentUser() : std::nullopt;
}

// What post() gives back. error is to be looked at first: reply holds an answer of the server only
// when error is empty.
struct SyncClient::Sent {
    HttpReply reply;
    QString error;        // the request could not be made or sent
    bool notSent = false; // the sync it belonged to had given up: it never went
};

// Fills in what env leaves out, so a caller can replace single parts. The endpoint is asked for at
// each request, so a changed server address is taken up without a new client.
SyncClient::SyncClient(SyncClientEnv env, Files files) : _env(std::move(env)), _files(std::move(files))
{
    if (!_env.ctx)
        _env.ctx = &AppContext::current();
    if (!_env.currentUser)
        _env.currentUser = signedInUser;
    if (!_env.workspace) {
        _ownWorkspace = std::make_unique<OwnData>();
        _env.workspace = _ownWorkspace.get();
    }
    if (!_env.endpoint)
        _env.endpoint = [](const QString &file) { return ApiService::instance().endpoint(file); };
}

SyncClient::~SyncClient()
{
    _alive.reset(); // what the stops below resume finds this client gone
    stopRequestsUnderWay();
}

void SyncClient::stopRequestsUnderWay()
{
    // The list is emptied before anything is stopped, because a stopped request may resume code
    // that calls post() and changes _underWay during the loop. lock() keeps each client alive
    // while it is being stopped.
    for (const std::weak_ptr<HttpClient> &weak : std::exchange(_underWay, {})) {
        if (const auto client = weak.lock())
            client->stopAll();
    }
}

// True tells the caller to settle nothing: the request never went, or the person cancelled it
// under way. Without an open run it is false, and an error is then handled as an ordinary one.
bool SyncClient::heardBack(const Sent &sent)
{
    if (!_run || !_run->isOpen())
        return false;
    if (sent.notSent)
        return true;
    // A timeout is noted in the run, so that later requests can see it through gaveUp(). It does
    // not make the result true by itself; pushBatch() reports it as timedOut.
    if (sent.reply.failure == HttpReply::Failure::TimedOut)
        _run->noteNoAnswer(sent.reply.gaveUpAt.isValid() ? sent.reply.gaveUpAt : ctx().clock().now());
    // A request the cancel stopped: whether the server took it is not known; it goes again later.
    return _run->cancelled() && !sent.error.isEmpty();
}

kovra::DateTime SyncClient::now() const
{
    return kovra::DateTime::fromQDateTime(ctx().clock().now());
}

std::optional<QString> SyncClient::_getUserId() const
{
    const auto user = _env.currentUser();
    if (!user)
        return std::nullopt;
    return user->id;
}

QString SyncClient::sharedOwnerId() const
{
    return _env.workspace->sharedOwnerId();
}

// The owner of shared data comes first. pull() picks its watermark by this id, so shared data and
// the person's own keep separate times.
QString SyncClient::effectiveUserId() const
{
    const QString owner = sharedOwnerId();
    if (!owner.isEmpty())
        return owner;
    return _getUserId().value_or(QString());
}

// Made once and kept in the settings, so later pushes send the same id for as long as the setting
// is there.
QCoro::Task<QString> SyncClient::_getClientId()
{
    SettingsStore &settings = ctx().settings();
    const QString key = QString::fromLatin1(kClientIdKey);
    const QString stored = settings.getString(key).value_or(QString());
    if (!stored.isEmpty())
        co_return stored;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    settings.setString(key, id);
    co_return id;
}

// Without a user there are no such headers at all; a user without a role is sent as "user".
QList<QPair<QByteArray, QByteArray>> SyncClient::_userHeaders() const
{
    const auto user = _env.currentUser();
    if (!user)
        return {};
    return {
        {QByteArrayLiteral("X-User-Id"), headerValue(user->id)},
        {QByteArrayLiteral("X-User-Email"), headerValue(user->email)},
        {QByteArrayLiteral("X-User-Name"), headerValue(user->name)},
        {QByteArrayLiteral("X-User-Role"), headerValue(user->role.value_or(QStringLiteral("user")))},
    };
}

// Read anew for each request, so a changed key or user counts from the next one on.
QList<QPair<QByteArray, QByteArray>> SyncClient::_headers() const
{
    const QString key =
        ctx().settings().getString(QString::fromLatin1(ApiService::applicationKeyKey)).value_or(QString());
    QList<QPair<QByteArray, QByteArray>> headers{
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json; charset=UTF-8")},
        {QByteArrayLiteral("X-API-Key"), headerValue(key)},
        {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")},
    };
    headers += _userHeaders();
    return headers;
}

std::optional<kovra::DateTime> SyncClient::_parseServerDate(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    QString iso = text;
    const qsizetype blank = iso.indexOf(QLatin1Char(' '));
    // MySQL writes a blank between day and time where ISO has a T. Only the first blank is
    // changed.
    if (blank >= 0)
        iso[blank] = QLatin1Char('T');
    return parseIsoDateTime(iso);
}

// Fractions of a second are dropped and no zone is written: 07:05:03.900 becomes 07:05:03.
QString SyncClient::_toMysqlDateTime(const kovra::DateTime &date)
{
    const QDateTime dt = date.toQDateTime();
    const QDate d = dt.date();
    const QTime t = dt.time();
    return QString::number(d.year()) +
           QString::asprintf("-%02d-%02d %02d:%02d:%02d", d.month(), d.day(), t.hour(), t.minute(), t.second());
}

// Takes two seconds off, so the next pull overlaps the last one a little: a server time of
// 10:00:01 is stored as 09:59:59. isUtc() is passed on so that the hours do not shift by the zone.
// Text that cannot be read is stored as it came.
QString SyncClient::_normalizeSyncWatermark(const QString &serverTime)
{
    const auto read = _parseServerDate(serverTime);
    if (!read)
        return serverTime;
    const qint64 ms = read->millisecondsSinceEpoch() - 2000;
    return _toMysqlDateTime(kovra::DateTime::fromMilliseconds(ms, read->isUtc()));
}

// A time that cannot be read is not far ahead, so pull() sends it as it is.
bool SyncClient::farAhead(const QString &serverTime, const QDateTime &now)
{
    const auto read = _parseServerDate(serverTime);
    return read && read->millisecondsSinceEpoch() - now.toMSecsSinceEpoch() > kMostAheadMs;
}

// Each user has a key of their own, the watermark key with "_" and the id added. Without an id the
// plain key is read.
std::optional<QString> SyncClient::getLastSyncTime(const std::optional<QString> &userId) const
{
    SettingsStore &settings = ctx().settings();
    if (!userId || userId->isEmpty())
        return settings.getString(_files.watermarkKey);
    return settings.getString(_files.watermarkKey + QLatin1Char('_') + *userId);
}

// An empty server time leaves the stored one alone. The plain key is written along with the
// user's, so it holds the latest time whoever it was for.
void SyncClient::setLastSyncTime(const QString &serverTime, const QString &userId)
{
    if (serverTime.isEmpty())
        return;
    const QString normalised = _normalizeSyncWatermark(serverTime);
    SettingsStore &settings = ctx().settings();
    if (!userId.isEmpty())
        settings.setString(_files.watermarkKey + QLatin1Char('_') + userId, normalised);
    settings.setString(_files.watermarkKey, normalised);
}

Clock &SyncClient::clock() const
{
    return ctx().clock();
}

void SyncClient::resetSyncTime()
{
    ctx().settings().remove(_files.watermarkKey);
}

// With both keys gone the next pull sends no last_sync_time and so asks for everything.
void SyncClient::forgetLastSyncTime(const QString &userId)
{
    SettingsStore &settings = ctx().settings();
    if (!userId.isEmpty())
        settings.remove(_files.watermarkKey + QLatin1Char('_') + userId);
    settings.remove(_files.watermarkKey);
}

// The arguments are taken by value because the coroutine goes on after the call returned. The
// paths that send nothing close the stream themselves, since no client ever gets it.
QCoro::Task<SyncClient::Sent> SyncClient::post(QString file, Json body, std::shared_ptr<ByteStream> into)
{
    Sent sent;
    if (_run && _run->gaveUp()) {
        // The server did not answer another request of this sync, or the person cancelled it: no wait again.
        sent.error = _run->why();
        // Not TimedOut, because nothing was waited for and no timeout may be noted in the run.
        sent.reply.failure = HttpReply::Failure::Other;
        sent.notSent = true;
        if (into)
            into->close();
        co_return sent;
    }
    QByteArray bytes;
    // dump() throws on text that is not valid UTF-8; the caller then gets an error like that of
    // any other failed request.
    try {
        bytes = QByteArray::fromStdString(body.dump());
    } catch (const std::exception &e) {
        sent.error = QString::fromUtf8(e.what());
        if (into)
            into->close();
        co_return sent;
    }
    const QUrl url = _env.endpoint(file);
    if (!url.isValid() || url.isEmpty()) {
        QString problem;
        // Called only for its reason why there is no usable address.
        ApiService::instance().apiBase(&problem);
        sent.error = problem.isEmpty() ? QStringLiteral("No server address") : problem;
        if (into)
            into->close();
        co_return sent;
    }
    QNetworkRequest request(url);
    for (const auto &[name, value] : _headers())
        request.setRawHeader(name, value);
    // A client of its own for this one request, trusting the system's authorities (and an installation's
    // own pinned ones).
    auto client = std::make_shared<HttpClient>(ctx().clock(), CertificatePinningService::serverAuthorities(ctx()));
    // Drops the clients of finished requests, so the list does not grow with each one.
    std::erase_if(_underWay, [](const std::weak_ptr<HttpClient> &c) { return c.expired(); });
    // Held weakly: the client belongs to this coroutine and goes with it, while
    // stopRequestsUnderWay() can still reach it during the wait.
    _underWay.push_back(client);
    // Nothing of this client is touched after the reply: it may be gone by then.
    if (into) {
        sent.reply = co_await client->sendStreamed(kRequestLimitMs, kMaxReplyBytes, QByteArrayLiteral("POST"), request,
                                                   bytes, std::move(into));
    } else {
        // Without a stream the reply is held whole in memory, under a size limit of its own.
        sent.reply =
            co_await client->sendCapped(kRequestLimitMs, kMaxPushReplyBytes, QByteArrayLiteral("POST"), request, bytes);
    }
    if (sent.reply.failed())
        sent.error = sent.reply.error;
    co_return sent;
}

// Works through the server's word on one change and returns whether the change is settled. A
// conflict or an error leaves the record as it is and puts the reason into outcome.
bool SyncClient::applyPushResult(SyncRecord &record, const Json &result, const QString &action, SyncPushResult &outcome)
{
    const auto statusIt = result.find("status");
    const QString status = statusIt != result.end() && !statusIt->is_null() ? sync_rows::written(*statusIt) : QString();
    if (status == QLatin1String("conflict")) {
        const auto server = result.find("server_row_version");
        const QString version = server == result.end() ? QStringLiteral("null") : qstr(server->dump());
        _lastError = QStringLiteral("Conflict: server has newer version (row_version: ") + version + u')';
        outcome.recordErrors.insert(record.recordId, *_lastError);
        // Only a version within range is passed on, so the caller need not check it again; the
        // message above shows the raw value in any case.
        if (const auto known = server != result.end() ? sync_rows::versionOf(*server) : std::nullopt)
            outcome.serverVersions.insert(record.recordId, *known);
        return false;
    }
    if (status == QLatin1String("error")) {
        _lastError = messageOr(result, QStringLiteral("Sync push error"));
        outcome.recordErrors.insert(record.recordId, *_lastError);
        return false;
    }
    // A deletion takes over neither version nor time.
    if (action != QLatin1String("delete")) {
        const auto version = result.find("row_version");
        // A version the box could not keep would cost the stored record its id: it is not taken.
        if (const auto known = version != result.end() ? sync_rows::versionOf(*version) : std::nullopt)
            record.rowVersion = *known;
        const auto updated = result.find("updated_at");
        if (updated != result.end() && !updated->is_null()) {
            // A time that cannot be read leaves the record's own in place.
            if (const auto at = _parseServerDate(sync_rows::written(*updated)))
                record.updatedAt = *at;
        }
        // A record of a box (a conflict re-push) keeps what the server said; a detached one (a drain)
        // changes in memory only.
        if (record.isInBox())
            record.save();
    }
    // "duplicate" settles a change like the other three. Any other status, a missing one included,
    // does not, and the change stays unacknowledged.
    return status == QLatin1String("created") || status == QLatin1String("updated") ||
           status == QLatin1String("deleted") || status == QLatin1String("duplicate");
}

QCoro::Task<SyncPushResult> SyncClient::pushBatch(std::vector<SyncChange> changes, std::optional<QString> owner)
{
    SyncPushResult outcome;
    if (changes.empty())
        co_return outcome;
    const auto userId = _getUserId();
    if (!userId || userId->isEmpty()) {
        _lastError = QStringLiteral("Missing user id");
        outcome.error = *_lastError;
        co_return outcome;
    }
    const QString clientId = co_await _getClientId();
    // Marks each change as not acknowledged, with one reason for all. It writes _lastError, so it
    // must not run once this client is gone; the branches for that case fill outcome by hand.
    auto refuseAll = [&](const QString &why) {
        _lastError = why;
        outcome.error = why;
        for (const SyncChange &change : changes)
            outcome.acknowledged.insert(change.record->recordId, false);
    };

    try {
        Json list = Json::array();
        for (const SyncChange &change : changes) {
            const SyncRecord &record = *change.record;
            Json object = Json::object();
            object["change_id"] = change.changeId.toStdString();
            object["action"] = change.action.toStdString();
            object["record_id"] = record.recordId.toStdString();
            object["row_version"] = record.rowVersion;
            // A record without a time of its own is sent with the present one.
            object["client_updated_at"] = record.updatedAt.value_or(now()).toIso8601().toStdString();
            // A deletion needs only the id and version, so no data goes with it.
            if (change.action != QLatin1String("delete"))
                object["data"] = toSyncData(record);
            list.push_back(std::move(object));
        }
        Json body = Json::object();
        body["user_id"] = userId->toStdString();
        body["client_id"] = clientId.toStdString();
        body["changes"] = std::move(list);
        // An owner given by the caller wins over the workspace's. Given as empty text, it means
        // the person's own data, and no owner is sent.
        const QString ownerId = owner.value_or(sharedOwnerId());
        if (!ownerId.isEmpty())
            body["workspace_owner_id"] = ownerId.toStdString();

        // Taken before the wait: afterwards this may be gone, and then _alive itself could not be
        // read.
        const std::weak_ptr<char> alive = _alive;
        const Sent sent = co_await post(_files.push, std::move(body));
        if (alive.expired()) {
            // This client went while the push was out (the application closing): refused, this untouched.
            outcome.error = sent.error.isEmpty() ? QStringLiteral("The sync client was closed") : sent.error;
            for (const SyncChange &change : changes)
                outcome.acknowledged.insert(change.record->recordId, false);
            co_return outcome;
        }
        // Has to come before the check of error: a cancelled request has an error too, but it is
        // no refusal and must not end up in _lastError.
        if (heardBack(sent)) {
            // Nothing of the batch is settled: its changes wait for a later sync as they are.
            outcome.notSent = true;
            outcome.error = sent.error;
            for (const SyncChange &change : changes)
                outcome.acknowledged.insert(change.record->recordId, false);
            co_return outcome;
        }
        if (!sent.error.isEmpty()) {
            refuseAll(sent.error);
            outcome.timedOut = sent.reply.failure == HttpReply::Failure::TimedOut;
            co_return outcome;
        }
        const HttpReply &reply = sent.reply;
        // Both are told apart from other failures through rateLimited, so they are tested before
        // the general check for 200.
        if (reply.status == 429 || reply.status == 503) {
            refuseAll(QStringLiteral("RATE_LIMIT:") + QString::number(reply.status));
            outcome.rateLimited = true;
            co_return outcome;
        }
        // Also ahead of the check for 200, since this refusal comes with status 403 and would
        // otherwise be one more HTTP error.
        if (const QString stopped = stoppedAccountText(reply); !stopped.isEmpty()) {
            refuseAll(stopped);
            outcome.accountStopped = stopped;
            co_return outcome;
        }
        if (reply.status != 200) {
            refuseAll(QStringLiteral("HTTP %1: %2").arg(reply.status).arg(bodyText(reply)));
            co_return outcome;
        }
        // Parsed on the pool: a large answer must not hold the window.
        QFuture<std::pair<Json, QString>> parsing = QtConcurrent::run(&workPool(), [body = reply.body] {
            // The failure comes back as text and is thrown again only after the alive check below;
            // the catch block calls refuseAll(), which needs this client.
            try {
                return std::pair<Json, QString>(sync_rows::parseReply(body), QString());
            } catch (const std::exception &e) {
                return std::pair<Json, QString>(Json(), QString::fromUtf8(e.what()));
            }
        });
        const auto [answer, unreadable] = co_await std::move(parsing);
        // Waiting for the pool is a second chance for this client to go, so the check is made
        // again.
        if (alive.expired()) {
            outcome.error = QStringLiteral("The sync client was closed");
            for (const SyncChange &change : changes)
                outcome.acknowledged.insert(change.record->recordId, false);
            co_return outcome;
        }
        if (!unreadable.isEmpty())
            throw std::runtime_error(unreadable.toStdString());
        if (!answer.is_object())
            throw std::runtime_error("the reply is not a JSON object");
        if (!envelopeSucceeded(answer)) {
            refuseAll(messageOr(answer, QStringLiteral("Sync push failed")));
            co_return outcome;
        }
        // Results are matched by record id, so their order in the reply does not matter. If an id
        // comes twice, the later result counts.
        QHash<QString, Json> byRecord;
        const auto data = answer.find("data");
        if (data != answer.end() && data->is_object()) {
            const auto results = data->find("results");
            if (results != data->end() && results->is_array()) {
                for (const Json &result : *results) {
                    if (!result.is_object())
                        continue;
                    const auto id = result.find("record_id");
                    const QString recordId = id == result.end() || id->is_null() ? QString() : sync_rows::written(*id);
                    if (!recordId.isEmpty())
                        byRecord.insert(recordId, result);
                }
            }
        }
        bool all = true;
        // A change the reply says nothing about is not acknowledged, even though the envelope
        // reported success.
        for (const SyncChange &change : changes) {
            const QString &recordId = change.record->recordId;
            const auto found = byRecord.constFind(recordId);
            const bool ok =
                found != byRecord.constEnd() && applyPushResult(*change.record, *found, change.action, outcome);
            outcome.acknowledged.insert(recordId, ok);
            all = all && ok;
        }
        // Cleared only when the whole batch went through; otherwise the reason for a refused
        // record would be lost.
        if (all)
            _lastError.reset();
    } catch (const std::exception &e) {
        refuseAll(QString::fromUtf8(e.what()));
    }
    co_return outcome;
}

QCoro::Task<bool> SyncClient::pushChange(std::shared_ptr<SyncRecord> record, QString action, QString changeId)
{
    // Copied first, because the record is moved into the batch on the next line.
    const QString recordId = record->recordId;
    std::vector<SyncChange> one{SyncChange{std::move(action), std::move(changeId), std::move(record)}};
    const SyncPushResult outcome = co_await pushBatch(std::move(one));
    co_return outcome.isAcknowledged(recordId);
}

// Gives nothing on failure and then leaves two texts: _lastError with the technical reason and
// _lastFailure with what the person is told.
QCoro::Task<std::optional<SyncPullResult>> SyncClient::pull()
{
    _lastFailure.reset();
    const auto userId = _getUserId();
    if (!userId || userId->isEmpty()) {
        _lastError = QStringLiteral("Missing user id");
        _lastFailure = _tr("لا يوجد مستخدم مسجل الدخول", "Nobody is signed in");
        co_return std::nullopt;
    }
    // Fixed before the waits and handed back in the result, so the caller knows whose data the
    // rows and server time are, even if the workspace changes meanwhile.
    const QString effective = effectiveUserId();
    auto watermark = getLastSyncTime(effective);
    std::optional<QString> setAside;
    if (watermark && farAhead(*watermark, now().toQDateTime())) {
        // Sent, it would ask only for rows changed after a time that has not come: everything is asked for.
        qCWarning(lcSync).noquote() << "a stored watermark far ahead of this clock is not sent:" << *watermark;
        setAside = std::move(watermark);
        // A moved-from optional still holds a value, so without the reset last_sync_time would
        // still go into the body.
        watermark.reset();
    }
    Json body = Json::object();
    body["user_id"] = userId->toStdString();
    if (watermark)
        body["last_sync_time"] = watermark->toStdString();
    const QString owner = sharedOwnerId();
    if (!owner.isEmpty())
        body["workspace_owner_id"] = owner.toStdString();

    try {
        // A large office's rows take seconds to read: on the pool, a row at a time as the reply arrives,
        // so the window keeps drawing and the reply is never held whole, as bytes or as a tree.
        struct Reading {
            // Shared by this coroutine and the pool task without a lock: the task writes, and the
            // coroutine reads the contents only after waiting for done. An empty done means that
            // no byte of a body ever arrived.
            Json envelope;
            std::vector<std::shared_ptr<SyncRecord>> rows;
            std::vector<RefusedRow> refused;
            QString error;
            std::optional<QFuture<void>> done;
        };
        auto reading = std::make_shared<Reading>();
        auto stream = std::make_shared<ByteStream>();
        // The row reader is made here and the key copied, so the pool task does not reach through
        // this for them.
        stream->onFirstPush([reading, stream, rowsKey = std::string(_files.rowsKey), toRecord = rowReader()] {
            reading->done = QtConcurrent::run(&workPool(), [reading, stream, rowsKey, toRecord] {
                // Made on the pool thread, because the shapes are per thread, and kept for the
                // whole reading so that all rows share them.
                const sync_rows::SharedShapes shapes;
                try {
                    reading->envelope = readPullReply(stream->reader(), rowsKey, kReplyNestingLimit, [&](Json &&row) {
                        if (!row.is_object())
                            return;
                        try {
                            // A refused row is noted with its id, if it has one as text, and the
                            // reading goes on. Any other exception ends the reading and lands in
                            // error below.
                            reading->rows.push_back(toRecord(row));
                        } catch (const sync_rows::RowRefused &e) {
                            const auto id = row.find("record_id");
                            reading->refused.push_back(
                                RefusedRow{id != row.end() && id->is_string() ? sync_rows::written(*id) : QString(),
                                           QString::fromUtf8(e.what())});
                        }
                    });
                } catch (const std::exception &e) {
                    reading->error = QString::fromUtf8(e.what());
                }
                // Reached after success and failure alike, since nothing reads the stream from
                // here on.
                stream->abandon();
            });
        });
        const std::weak_ptr<char> alive = _alive;
        Sent sent = co_await post(_files.pull, std::move(body), stream);
        // The callback also holds the very stream it is stored in; emptying it breaks that circle,
        // so the stream can be freed.
        stream->onFirstPush({}); // a reply without a body never started the reader
        // The request may be over before the last rows are read, so rows, envelope and error must
        // not be looked at until the task is done.
        if (reading->done)
            co_await *reading->done;
        if (alive.expired())
            co_return std::nullopt; // this client went while the pull was under way
        // Cancelled while the rows came: none is applied (the next pull brings them again).
        if (heardBack(sent) || (_run && _run->isOpen() && _run->cancelled())) {
            // _run is set on both ways into this branch. The second condition is for a cancel
            // after the reply had come without an error, which heardBack() does not report.
            _lastFailure = _run->why();
            co_return std::nullopt;
        }
        if (!sent.error.isEmpty()) {
            _lastError = sent.error;
            _lastFailure = sent.error; // already said as what happened
            co_return std::nullopt;
        }
        if (const QString stopped = stoppedAccountText(sent.reply); !stopped.isEmpty()) {
            // Said in the server's words: the administrator stopped the account, and why.
            _lastError = stopped;
            _lastFailure = stopped;
            co_return std::nullopt;
        }
        if (sent.reply.status != 200) {
            _lastError = QStringLiteral("HTTP %1: %2").arg(sent.reply.status).arg(bodyText(sent.reply));
            _lastFailure =
                _tr("ردّ الخادم بخطأ (HTTP %1)", "The server answered with an error (HTTP %1)").arg(sent.reply.status);
            co_return std::nullopt;
        }
        // Status 200 but not one byte of body, so there is no envelope to look at.
        if (!reading->done)
            throw std::runtime_error("the reply is empty");
        // Thrown so that the catch block below deals with it like the other unreadable answers.
        if (!reading->error.isEmpty())
            throw std::runtime_error(reading->error.toStdString());
        const Json &answer = reading->envelope;
        if (!answer.is_object())
            throw std::runtime_error("the reply is not a JSON object");
        if (!envelopeSucceeded(answer)) {
            _lastError = messageOr(answer, QStringLiteral("Sync pull failed"));
            _lastFailure = messageOr(answer, _tr("رفض الخادم طلب المزامنة", "The server refused the sync request"));
            co_return std::nullopt;
        }
        SyncPullResult result;
        result.effectiveUserId = effective;
        // Lets the caller know that this was a full pull because the stored time was not usable.
        result.setAsideWatermark = setAside;
        const auto data = answer.find("data");
        // Without a data object the result is still a success, with no rows and no server time.
        if (data != answer.end() && data->is_object()) {
            const auto time = data->find("server_time");
            if (time != data->end() && !time->is_null())
                result.serverTime = sync_rows::written(*time);
            result.rows = std::move(reading->rows);
            result.refused = std::move(reading->refused);
        }
        _lastError.reset();
        co_return result;
    } catch (const std::exception &e) {
        _lastError = QString::fromUtf8(e.what());
        // The parser's words are for the log; the person is told the answer could not be read.
        _lastFailure = serverAnswerUnreadableText();
        qCWarning(lcSync).noquote() << "❌ pull" << _files.pull << *_lastError;
    }
    co_return std::nullopt;
}

} // namespace orlumo
