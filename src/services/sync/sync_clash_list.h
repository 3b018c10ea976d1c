#pragma once
// The clash list: every value a person saved that did not stand because another save of the same field
// reached the server first (or because the record was removed elsewhere), kept on disk per user for
// weeks, with the value that stood, when and where; a value that went can be put back with one action.

#include "models/field_merge.h"
#include "utils/installed.h"
#include "utils/private_files.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace orlumo {

class AppContext;
class DatabaseService;

struct ClashEntry {
    QString id;
    QString type; // "company", "account", "task"
    QString recordId;
    QString recordName;
    QString field;         // empty: the whole record (removed on another device)
    QStringList path;      // below field: entry id, then the entry's field
    QString entryName;     // what the person calls the entry
    kovra::Value kept;     // what stands now (null: removed)
    kovra::Value replaced; // this device's value that went
    QDateTime at;
    // Whose value stood: "other" (another device's save reached the server first) or "this".
    QString keptBy;
    bool deletedElsewhere = false;
    // This device's removal of the record did not stand (a newer change elsewhere); putting it back removes it.
    bool removedHere = false;

    kovra::Value::Map toMap() const;
    static std::optional<ClashEntry> fromMap(const kovra::Value::Map &map);
};

class SyncClashList : public QObject, public InstalledInstance<SyncClashList> {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY changed)
public:
    static constexpr int kKeepDays = 60;
    static constexpr int kMostEntries = 2000;

    // userId: the signed-in user's id (the list follows it, "guest" when nobody is signed in).
    SyncClashList(AppContext &ctx, std::function<std::optional<QString>()> userId, QObject *parent = nullptr);
    ~SyncClashList() override;

    // Keeps what a save or a pull told: one entry per value that went. False when the list's file could not
    // be written (writeFailure() says why); the entries are still shown until the application ends.
    bool record(const SaveClashes &clashes);
    // Newest first, within the keeping time.
    std::vector<ClashEntry> entries();
    int count();
    // False, with the entry still there, when the list's file could not be written (writeFailure() says why).
    bool dismiss(const QString &id);
    // Why the last write of the list's file failed; nothing once one succeeded.
    std::optional<WriteFailure> writeFailure() const { return _writeFailure; }
    // Writes the value that went back into the record through the record store, as a save of the person
    // (queued like any save); the entry leaves the list. False (and the entry stays) when the record or
    // the entry's place is gone, or the store refuses the write.
    bool putBack(const QString &id, DatabaseService &db);

signals:
    void changed();

private:
    void load();
    bool save();
    QString file() const;

    AppContext &_ctx;
    std::function<std::optional<QString>()> _userId;
    std::optional<QString> _loadedFor;
    std::vector<ClashEntry> _entries;
    std::optional<WriteFailure> _writeFailure;
};

} // namespace orlumo
