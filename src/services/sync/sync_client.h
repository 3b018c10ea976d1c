#pragma once
// The shared core of the three entity sync clients (companies, accounts, tasks): who is asking
// (user id, client id, identity headers), the push of a batch of changes with its per-record results,
// the pull of rows changed since a watermark, and the watermark itself in the server's time form.
// Each request goes through a client of its own that trusts the system's authorities, 45 s at most; a
// pull's runs on a network thread of its own.

#include "kovra/value.h"
#include "models/user.h"
#include "services/sync/sync_remote.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace orlumo {

class AppContext;
class ByteStream;
class Clock;
class HttpClient;
class SyncRun;

// Everything a client reaches outside itself; unset members get the application's own.
struct SyncClientEnv {
    AppContext *ctx = nullptr;                         // settings (client id, key, watermarks) and clock
    std::function<std::optional<User>()> currentUser;  // the signed-in user
    SyncWorkspace *workspace = nullptr;                // the open shared workspace, if any
    std::function<QUrl(const QString &file)> endpoint; // the API base followed by file
};

// The user signed in with the sign-in service, if any.
std::optional<User> signedInUser();

// A pulled row that was not taken, and why (for the log and the status log).
struct RefusedRow {
    QString recordId;
    QString why;
};

// Rows of one pull, mapped to detached records, and the server's time of the answer.
struct SyncPullResult {
    std::vector<std::shared_ptr<SyncRecord>> rows;
    std::vector<RefusedRow> refused;
    std::optional<QString> serverTime;
    QString effectiveUserId; // whose watermark the pull read, and whose the rows' time is
    // A stored watermark too far ahead of this machine's clock to be sent: the pull asked for everything.
    std::optional<QString> setAsideWatermark;
};

class SyncClient {
public:
    static constexpr qint64 kRequestLimitMs = 45'000;
    // A pull: three times that of an office of 10,000 companies (about 8 KB a company). Its rows are
    // held as records until the end, about twice the bytes they came as, so a reply past it is refused
    // as it arrives rather than held.
    static constexpr qint64 kMaxReplyBytes = 256LL * 1024 * 1024;
    // A push answers one small result per change of a batch; a larger answer is refused as it arrives.
    static constexpr qint64 kMaxPushReplyBytes = 8LL * 1024 * 1024;
    static constexpr const char *kClientIdKey = "sync_client_id";

    struct Files {
        QString push;         // "sync/push.php"
        QString pull;         // "sync/pull.php"
        const char *rowsKey;  // "companies"
        QString watermarkKey; // "companies_last_sync_time"
    };

    SyncClient(SyncClientEnv env, Files files);
    virtual ~SyncClient();
    SyncClient(const SyncClient &) = delete;
    SyncClient &operator=(const SyncClient &) = delete;

    std::optional<QString> lastError() const { return _lastError; }
    // The last failed pull said for a person (no answer, not reached, an answer that could not be read,
    // the server's refusal), never the parser's words; kept until the next failure.
    std::optional<QString> lastFailure() const { return _lastFailure; }

    // One batch of this entity's changes; the outcome holds the answer map (record id -> acknowledged)
    // and what this push alone said about its failure.
    // owner: the workspace owner the changes were made for; none: the open workspace's.
    QCoro::Task<SyncPushResult> pushBatch(std::vector<SyncChange> changes, std::optional<QString> owner = std::nullopt);
    // One change; the answer for its record, false when there is none.
    QCoro::Task<bool> pushChange(std::shared_ptr<SyncRecord> record, QString action, QString changeId);

    // The rows changed since the watermark of the effective user; nothing on any failure (lastError says
    // why). No watermark is stored here: the caller stores it once the rows are applied.
    QCoro::Task<std::optional<SyncPullResult>> pull();

    // ---- watermarks
    // userId empty or none: the global key; otherwise the per-user key only.
    std::optional<QString> getLastSyncTime(const std::optional<QString> &userId = std::nullopt) const;
    // Empty server time: nothing. Otherwise the normalised time under the per-user key (when userId is
    // not empty) and under the global key.
    void setLastSyncTime(const QString &serverTime, const QString &userId);
    // Removes the global key; per-user keys stay.
    void resetSyncTime();
    // Removes the user's key and the global key: the user's next pull starts from nothing.
    void forgetLastSyncTime(const QString &userId);
    QString watermarkKey() const { return _files.watermarkKey; }
    // The clock of this client's home: the turns a pull's apply gives the window are taken on it.
    Clock &clock() const;

    // The full sync its requests belong to while one is open (shared by the three clients of a home):
    // after a time-out or a cancel there, this client sends nothing more of that sync.
    void setRun(SyncRun *run) { _run = run; }
    // Stops the requests under way; each comes back failed.
    void stopRequestsUnderWay();

    // ---- shared helpers
    std::optional<QString> _getUserId() const;
    // The owner's id while a shared workspace is open, else the signed-in user's id, else empty.
    QString effectiveUserId() const;
    QString sharedOwnerId() const;
    QCoro::Task<QString> _getClientId();
    QList<QPair<QByteArray, QByteArray>> _headers() const;
    QList<QPair<QByteArray, QByteArray>> _userHeaders() const;

    // Server form "YYYY-MM-DD HH:MM:SS" (and ISO-8601) to a date; a text without zone is local time.
    static std::optional<kovra::DateTime> _parseServerDate(const QString &text);
    static QString _toMysqlDateTime(const kovra::DateTime &date);
    // Two seconds before the server's time, in the server's form; unreadable text stays as it is.
    static QString _normalizeSyncWatermark(const QString &serverTime);
    // A machine's clock and its server's differ by minutes, a day at worst: a server time further ahead
    // than that is no time of the server's rows.
    static constexpr qint64 kMostAheadMs = 24LL * 60 * 60 * 1000;
    // Whether the server time reads as a date more than kMostAheadMs after now.
    static bool farAhead(const QString &serverTime, const QDateTime &now);

protected:
    // The record's data object, keys in the entity's order.
    virtual nlohmann::ordered_json toSyncData(const SyncRecord &record) const = 0;
    // One pulled row as a detached record; throws on a value of the wrong kind.
    virtual std::shared_ptr<SyncRecord> fromSyncMap(const nlohmann::ordered_json &row) const = 0;
    // The same reading as a function of the row alone, for reading a large pull away from the window.
    using RowReader = std::function<std::shared_ptr<SyncRecord>(const nlohmann::ordered_json &row)>;
    virtual RowReader rowReader() const = 0;

    AppContext &ctx() const { return *_env.ctx; }
    kovra::DateTime now() const;

private:
    struct Sent;
    // A given stream takes the body of a 200 reply as it arrives.
    QCoro::Task<Sent> post(QString file, nlohmann::ordered_json body, std::shared_ptr<ByteStream> into = {});
    bool applyPushResult(SyncRecord &record, const nlohmann::ordered_json &result, const QString &action,
                         SyncPushResult &outcome);

    SyncClientEnv _env;
    Files _files;
    std::unique_ptr<SyncWorkspace> _ownWorkspace;
    std::optional<QString> _lastError;
    std::optional<QString> _lastFailure;
    // The clients of the requests under way: stopped when this client goes (the application closing), a
    // pull's network thread joined, and the request then comes back failed without touching this. A
    // request left waiting would keep its coroutines, and the drain that pushes, suspended for ever.
    std::vector<std::weak_ptr<HttpClient>> _underWay;
    SyncRun *_run = nullptr;
    // After a request came back: a time-out is told to the open sync; true when the sync gave up (a
    // cancel stopped it, or it had before the request went), so that nothing of it is settled.
    bool heardBack(const Sent &sent);
    std::shared_ptr<char> _alive = std::make_shared<char>();
};

// How pulled row values are read; every reader that fails throws kovra::TypeError.
namespace sync_rows {

using Json = nlohmann::ordered_json;

// The first of keys present with a non-null value, or nullptr.
const Json *first(const Json &row, std::initializer_list<const char *> keys);
// Text: absent gives fallback; a value of another kind throws.
QString text(const Json *value, const QString &fallback = {});
// An integer is taken; other values written as text and read as an integer; else 1.
qint64 integer(const Json *value);
// A row whose values cannot stand for a record of this device: that row alone is left out.
class RowRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// A row version: absent gives 1, a real without a fraction 1, an integer or a text of one is taken when
// it lies from 1 to SyncRecord::kMaxRowVersion; anything else (past it, below 1, a fraction, other
// text) is RowRefused.
qint64 rowVersion(const Json *value);
// A JSON integer that is a row version in range; nothing for anything else.
std::optional<qint64> versionOf(const Json &value);
// A number; other values written as text and read as a number; else 0.
double amount(const Json *value);
// A flag; a number is true when it equals 1; else the text "1" or "true" (any case).
bool flag(const Json *value);
std::optional<kovra::DateTime> date(const Json *value);
// A list, or a non-empty JSON text of one; object elements as maps, others dropped as empty maps.
std::vector<kovra::Value::Map> maps(const Json *value);
// As maps(), every value written as text (null: empty text).
std::vector<kovra::Value::Map> textMaps(const Json *value);
// The value written as text: a text as it is, anything else as JSON.
QString written(const Json &value);
// The elements of a list value, or of a non-empty JSON text holding one.
std::vector<Json> listElements(const Json *value);

// While one lives on a thread, the lists of maps read there share key lists and short texts, as records
// read from a box do: the records of a large pull stay in memory as the store's own.
class SharedShapes {
public:
    SharedShapes();
    ~SharedShapes();
    SharedShapes(const SharedShapes &) = delete;
    SharedShapes &operator=(const SharedShapes &) = delete;

private:
    std::unique_ptr<kovra::Value::Map::Shapes> _shapes;
    kovra::Value::Map::Shapes *_previous;
};

} // namespace sync_rows

} // namespace orlumo
