#pragma once

#include "kovra/value.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace orlumo {

// One queued local change of a company, task or account that the server has not acknowledged yet.
struct SyncQueueItem {
    QString id;       // "<type>_<recordId>_<uuid>": the box key
    QString changeId; // what the server sees as change_id; kept across merges
    QString type;     // "company", "task", "account"
    QString action;   // "create", "update", "delete"
    QString recordId;
    kovra::Value::Map data; // the record's map form, made JSON-safe
    QDateTime createdAt;    // orders the queue
    int retryCount = 0;
    std::optional<QDateTime> lastRetryAt;
    std::optional<QString> lastError;
    // The owner of the shared workspace the change was made in; empty for the user's own data.
    // Written only when set, so changes of the own workspace keep the plain stored form.
    QString workspaceOwnerId;
    // The record as a restore left it: the person's newest decision, which goes over whatever the
    // server holds instead of yielding to it. Written only when set.
    bool restored = false;
    // The record store's name for the stored record the data was made from (a hash of its stored form),
    // when it gave one: a later pass that finds the record with the same fingerprint knows this data
    // unchanged without making and encoding it again. Written only when set.
    QString fingerprint;

    // Stored form: id, changeId, type, action, recordId, data, createdAt, retryCount, lastRetryAt,
    // lastError (then workspaceOwnerId, restored and fingerprint when set). Throws when data holds
    // something JSON cannot carry.
    kovra::Value::Map toMap() const;
    std::string toJsonText() const;
    // Nothing when the entry is not an object, a value has the wrong kind or a time does not parse.
    // A missing changeId gets a fresh one on every read; a missing createdAt reads as now.
    static std::optional<SyncQueueItem> fromMap(const kovra::Value::Map &map);
    static std::optional<SyncQueueItem> fromJsonText(const QString &text);

    // The stored entry without its data: everything but the data is read, the data is only checked to be
    // an object (or null) and skipped, so a queue of thousands of whole records is read without
    // building them. A changeId that was not stored is left empty; `complete` tells whether changeId
    // and createdAt were both stored.
    struct Head;
    static std::optional<Head> headFromJsonText(QStringView text);
    // The stored entry's data as its JSON text; nothing when the entry has no data object.
    static std::optional<QStringView> dataJsonOf(QStringView text);

    // Seconds a failed item waits after its last try: 5, 15, 30, 60, 120, then 300; none at 0 tries.
    static int backoffSeconds(int retryCount);
    void clearBackoff()
    {
        retryCount = 0;
        lastRetryAt.reset();
        lastError.reset();
    }

    friend bool operator==(const SyncQueueItem &, const SyncQueueItem &) = default;
};

struct SyncQueueItem::Head {
    SyncQueueItem item; // data left empty
    bool complete = true;
};

// A copy of data that JSON carries unchanged: date-times as ISO-8601 text, lists and maps copied with
// text keys, other kinds as their text form. Throws std::invalid_argument for a number that is not finite:
// such a change must not reach the queue half-made.
kovra::Value::Map normalizeMapForJson(const kovra::Value::Map &data);

// ISO-8601 local time with milliseconds, as the queue stores its times.
QString queueTimeText(const QDateTime &time);

} // namespace orlumo
