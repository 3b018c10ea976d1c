#pragma once
// The settings screen's longer operations without their widgets: the manual sync with its time
// limit, the logout sequence and the local backup saved where the user chooses. Each reaches its
// services through the functions it is given, so the screen hands in the real ones.

#include <QColor>
#include <QCoro/QCoroTask>
#include <QDate>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace orlumo {

class Clock;

using AsyncStep = std::function<QCoro::Task<>()>;

struct ManualSyncPorts {
    // Why nothing can sync now (signed out, offline, sync off), or nothing when it can.
    std::function<std::optional<QString>()> blocker;
    AsyncStep syncNow;
    // A full sync started elsewhere is running now; syncNow would return at once without syncing.
    std::function<bool()> syncRunning;
    // Ends when that running sync has ended.
    AsyncStep waitForRunningSync;
    std::function<std::optional<QString>()> lastSyncError;
    // The person cancelled the sync this press waited for.
    std::function<bool()> cancelled;
    // After a sync that ended without error: the day's copy made after a sync.
    AsyncStep afterSynced;
    // Changes still queued after the sync (they go on in the background).
    std::function<int()> stillQueued;
    std::function<QCoro::Task<>(QString category, QString message, QString source, QString level)> addEvent;
    Clock *clock = nullptr;
    qint64 limitMs = 120'000;
};

struct ManualSyncOutcome {
    enum class Kind { Synced, Continuing, NotSynced, Failed, Cancelled };
    Kind kind;
    QString text; // the floating message
};

// The floating message's colour: green, blue-grey for the background case, orange (also for a cancelled
// sync), red.
QColor manualSyncColor(ManualSyncOutcome::Kind kind);

// Runs one manual sync and writes its status events (in the language it started with). While another
// full sync runs, that one is waited for instead and its result is the one reported.
QCoro::Task<ManualSyncOutcome> runManualSync(ManualSyncPorts ports, bool english);

struct LogoutSteps {
    AsyncStep backupOnExit;
    AsyncStep signOut;
    // What the user who left must not leave behind: the assistant's conversation, cached permissions.
    AsyncStep forgetUser;
    AsyncStep switchWorkspace;
    AsyncStep switchDatabase;
    AsyncStep initializeBackups;
};

struct LogoutOutcome {
    bool signedOut = false; // the login screen follows
    QString error;          // the first failure's text, empty when none
};

// Runs the steps in order. A failure before the sign-out ends the logout; after it, the remaining
// steps still run so that nothing of the user stays open.
QCoro::Task<LogoutOutcome> runLogout(LogoutSteps steps);

struct LocalBackupPorts {
    // A fresh archive's path; throws on failure.
    std::function<QCoro::Task<QString>()> createArchive;
    std::function<QCoro::Task<bool>(QString path, QString suggestedName)> saveToUser;
    std::function<void(const QString &path)> discard;
};

struct LocalBackupOutcome {
    enum class Kind { Saved, NotSaved, Failed };
    Kind kind;
    QString text;
};

// The live line about the change queue: nothing with no queued change, no full sync running and no failed
// last sync. A full sync says how many records have arrived from the server so far; a last sync that
// failed says why (under the queued count, or on its own).
struct SyncQueueLine {
    bool uploading; // else a full sync runs
    QString text;
    QString hint;        // under the text, fainter; empty: none
    bool failed = false; // the line tells a failed sync
};
std::optional<SyncQueueLine> syncQueueLine(int pending, bool syncing, bool arabic, int arrived = 0,
                                           const std::optional<QString> &lastSyncError = std::nullopt);

// What the test-notification row tells: whether a system notification was shown, and whether the
// alert sound played, as it really went.
struct TestNotificationOutcome {
    QString text;
    QColor colour; // teal when something reached the user, orange when nothing did
};
TestNotificationOutcome testNotificationOutcome(bool notificationsOn, bool systemNotificationShown, bool soundPlayed,
                                                bool english);

// A failure's text as the user sees it: "Exception: " and its message.
QString shownError(const std::exception_ptr &error);

// "orlumo_backup_2026-3-5.zip".
QString localBackupFileName(const QDate &day);
QCoro::Task<LocalBackupOutcome> runLocalBackup(LocalBackupPorts ports, QDate today, bool english);

} // namespace orlumo
