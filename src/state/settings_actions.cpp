/*
 * Runs manual sync, logout and local backup as coroutines over functions handed in by the caller,
 * and turns each result into a localized text. Failures do not leave these coroutines as
 * exceptions when a step throws: they are caught, worded by shownError or exceptionText, and
 * returned in the outcome. The sync runs detached and shares a small state object with its waiter,
 * so a time limit ends the wait and not the sync. The plain functions beside them choose colours,
 * queue lines and file names from their arguments alone.
 */
#include "state/settings_actions.h"

#include "utils/async_steps.h"
#include "utils/clock.h"
#include "utils/private_files.h"

#include <QDate>
#include <QDebug>

#include <memory>
#include <vector>

namespace orlumo {

namespace {

// Both literals hold UTF-8 and are decoded at run time, so the Arabic text survives whatever the
// local 8-bit encoding is.
QString tr2(bool english, const char *en, const char *ar)
{
    return english ? QString::fromUtf8(en) : QString::fromUtf8(ar);
}

// Joins the detached sync to the press that waits for it. The error is read only after the latch
// is known to be set.
struct SyncRun {
    Latch finished;
    // Stays null when the sync ended without throwing.
    std::exception_ptr error;
};

// Both parameters are taken by value, so the coroutine's own frame keeps the callable and the
// shared state alive after runManualSync has returned.
QCoro::Task<> runSync(AsyncStep sync, std::shared_ptr<SyncRun> run)
{
    // Calling sync() inside the try also catches a throw made before its first wait, including the
    // one from an empty function.
    try {
        auto running = sync();
        co_await std::move(running);
    } catch (...) {
        run->error = std::current_exception();
    }
    // Comes after the error is stored and outside the try: a waiter woken here sees the final
    // error, and a failed sync releases it just as a good one does.
    run->finished.set();
}

// Runs one logout step; a failure is logged and kept as the first error.
QCoro::Task<bool> attemptStep(AsyncStep step, QString *firstError)
{
    // A step that was not supplied counts as done, so it cannot stop the logout.
    if (!step)
        co_return true;
    std::optional<QString> failure;
    try {
        auto running = step();
        co_await std::move(running);
    } catch (...) {
        failure = exceptionText(std::current_exception());
    }
    if (!failure)
        co_return true;
    qWarning().noquote() << "logout:" << *failure;
    // Later failures are logged but do not replace the text already kept.
    if (firstError->isEmpty())
        *firstError = *failure;
    co_return false;
}

} // namespace

// Adds the prefix just once: "disk full" becomes "Exception: disk full", while a text that already
// starts with "Exception: " is returned unchanged.
QString shownError(const std::exception_ptr &error)
{
    const QString text = exceptionText(error);
    return text.startsWith(QLatin1String("Exception: ")) ? text : QStringLiteral("Exception: ") + text;
}

QColor manualSyncColor(ManualSyncOutcome::Kind kind)
{
    switch (kind) {
    case ManualSyncOutcome::Kind::Synced:
        return QColor(0x4C, 0xAF, 0x50);
    case ManualSyncOutcome::Kind::Continuing:
        return QColor(0x60, 0x7D, 0x8B);
    case ManualSyncOutcome::Kind::NotSynced:
    case ManualSyncOutcome::Kind::Cancelled:
        return QColor(0xFF, 0x98, 0x00);
    // Leaves the switch for the red below, which also covers a value outside the enumerators.
    case ManualSyncOutcome::Kind::Failed:
        break;
    }
    return QColor(0xF4, 0x43, 0x36);
}

QCoro::Task<ManualSyncOutcome> runManualSync(ManualSyncPorts ports, bool english)
{
    using Kind = ManualSyncOutcome::Kind;
    const QString category = QStringLiteral("sync");
    const QString source = QStringLiteral("settings_manual");
    // Asked before the first event is written, so a blocked press leaves no trace in the status
    // events.
    if (const auto blocker = ports.blocker ? ports.blocker() : std::nullopt)
        co_return ManualSyncOutcome{Kind::NotSynced, tr2(english, "Not synced: ", "لم تتم المزامنة: ") + *blocker};

    std::optional<QString> failure;
    bool continuing = false;
    try {
        // Texts are named before each wait: g++ 12 destroys temporaries inside co_await twice.
        const QString startedText = tr2(english, "Started manual sync from settings", "بدء مزامنة يدوية من الإعدادات");
        auto started = ports.addEvent(category, startedText, source, QStringLiteral("info"));
        co_await std::move(started);
        // Held by this coroutine and by the detached one. After a timeout this frame goes away
        // while the sync may still store its error and set the latch.
        auto run = std::make_shared<SyncRun>();
        // A second sync would not start while one runs: this press then reports the running one.
        const bool joining = ports.syncRunning && ports.waitForRunningSync && ports.syncRunning();
        // Started apart from this wait so that it may outlive the time limit.
        startDetached(runSync(joining ? ports.waitForRunningSync : ports.syncNow, run), QStringLiteral("manual sync"));
        // False means the limit passed first. With the default 120'000 ms, a sync needing 150 s is
        // reported as continuing after 120 s, and its later error no longer reaches this outcome.
        auto waiting = run->finished.waitAtMost(*ports.clock, ports.limitMs);
        const bool finished = co_await std::move(waiting);
        // Tested ahead of run->error, so an exception raised by the cancelling itself is not shown
        // as a failure.
        if (finished && ports.cancelled && ports.cancelled()) {
            // Ended where the person stopped it: not a failure, and no copy after a sync that did not finish.
            const QString cancelledText = tr2(english, "Manual sync cancelled", "أُلغيت المزامنة اليدوية");
            auto cancelled = ports.addEvent(category, cancelledText, source, QStringLiteral("info"));
            co_await std::move(cancelled);
            co_return ManualSyncOutcome{Kind::Cancelled, tr2(english, "Sync cancelled", "أُلغيت المزامنة")};
        }
        // A thrown error takes precedence; lastSyncError is consulted only when the sync ended
        // without throwing, and its text is used without the "Exception: " prefix.
        if (!finished) {
            continuing = true;
        } else if (run->error) {
            failure = shownError(run->error);
        } else if (const auto error = ports.lastSyncError()) {
            failure = *error;
        }
        // Has its own try because the sync has already succeeded: a failed copy is logged and
        // leaves the result as it is.
        if (!failure && !continuing && ports.afterSynced) {
            try {
                auto after = ports.afterSynced();
                co_await std::move(after);
            } catch (...) {
                qWarning() << "manual sync: the copy after the sync was not made";
            }
        }
        if (!failure) {
            const QString doneText =
                continuing ? tr2(english, "Manual sync continues in background", "المزامنة اليدوية مستمرة في الخلفية")
                           : tr2(english, "Manual sync completed successfully", "اكتملت المزامنة اليدوية بنجاح");
            auto done = ports.addEvent(category, doneText, source, QStringLiteral("info"));
            co_await std::move(done);
        }
    } catch (...) {
        // A throw from writing the first event lands here too, before any sync was started.
        failure = shownError(std::current_exception());
    }
    // Written after the handler has closed, since co_await is not allowed inside a catch block. If
    // this write fails as well, the outcome still carries the original failure.
    if (failure) {
        try {
            const QString failedText = tr2(english, "Manual sync failed: ", "فشلت المزامنة اليدوية: ") + *failure;
            auto failed = ports.addEvent(category, failedText, source, QStringLiteral("error"));
            co_await std::move(failed);
        } catch (...) {
            qWarning() << "manual sync: the failure event was not written";
        }
        co_return ManualSyncOutcome{Kind::Failed,
                                    tr2(english, "Sync failed", "فشلت المزامنة") + QStringLiteral(": ") + *failure};
    }
    if (continuing)
        co_return ManualSyncOutcome{Kind::Continuing,
                                    tr2(english, "Sync continues in background — you can keep using the app",
                                        "المزامنة مستمرة في الخلفية — يمكنك متابعة الاستخدام")};
    // Reached only after a finished sync without error. With 3 changes left the kind is
    // Continuing, so the message gets the blue-grey colour although the sync itself ended; an
    // unset port counts as 0.
    if (const int left = ports.stillQueued ? ports.stillQueued() : 0; left > 0)
        co_return ManualSyncOutcome{
            Kind::Continuing,
            english ? QStringLiteral("Synced; %1 changes are still being sent in the background").arg(left)
                    : QStringLiteral("تمت المزامنة، وما زال %1 تغيير يُرسل في الخلفية").arg(left)};
    co_return ManualSyncOutcome{Kind::Synced, tr2(english, "Sync Success", "نجاح المزامنة")};
}

// The first matching case decides: with notifications off the result is orange even if both other
// flags are true.
TestNotificationOutcome testNotificationOutcome(bool notificationsOn, bool systemNotificationShown, bool soundPlayed,
                                                bool english)
{
    const QColor teal(0x00, 0x96, 0x88), orange(0xFF, 0x98, 0x00);
    if (!notificationsOn)
        return {tr2(english, "Notifications are off — no test notification was sent",
                    "التنبيهات معطّلة — لم يُرسل إشعار تجريبي"),
                orange};
    if (systemNotificationShown)
        return {QStringLiteral("تم إرسال إشعار تجريبي — تحقق من شريط الإشعارات في هاتفك"), teal};
    if (soundPlayed)
        return {tr2(english, "This device shows no system notifications — only the alert sound was played",
                    "لا تظهر إشعارات النظام على هذا الجهاز — تم تشغيل صوت التنبيه فقط"),
                teal};
    return {tr2(english, "This device shows no system notifications and the alert sound did not play",
                "لا تظهر إشعارات النظام على هذا الجهاز ولم يُشغَّل صوت التنبيه"),
            orange};
}

// The two lists differ in what a failure does: in the first it ends the logout, in the second it
// is only recorded.
QCoro::Task<LogoutOutcome> runLogout(LogoutSteps steps)
{
    LogoutOutcome outcome;
    const std::vector<AsyncStep> before{steps.backupOnExit, steps.signOut};
    const std::vector<AsyncStep> after{steps.forgetUser, steps.switchWorkspace, steps.switchDatabase,
                                       steps.initializeBackups};
    for (const auto &step : before) {
        auto attempt = attemptStep(step, &outcome.error);
        const bool ok = co_await std::move(attempt);
        // Returns with signedOut still false, so a failed backupOnExit means signOut is never
        // called.
        if (!ok)
            co_return outcome;
    }
    // Set before the remaining steps, whose failures cannot undo it: if switchWorkspace throws,
    // the outcome has signedOut true and an error text, and switchDatabase still runs.
    outcome.signedOut = true;
    for (const auto &step : after) {
        auto attempt = attemptStep(step, &outcome.error);
        co_await std::move(attempt);
    }
    co_return outcome;
}

// Cases go by priority: queued changes, then a failed sync, then a running one. With 3 pending, no
// sync running and the error "timeout", the text counts 3 items and the hint reads "The last sync
// failed: timeout".
std::optional<SyncQueueLine> syncQueueLine(int pending, bool syncing, bool arabic, int arrived,
                                           const std::optional<QString> &lastSyncError)
{
    const bool english = !arabic;
    // A running sync hides the previous error, and an empty error text counts as none.
    const bool failed = !syncing && lastSyncError && !lastSyncError->isEmpty();
    const QString failure =
        failed ? tr2(english, "The last sync failed: ", "تعذرت آخر مزامنة: ") + *lastSyncError : QString();
    if (pending >= 1)
        return SyncQueueLine{true,
                             tr2(english, "Background upload — ", "رفع في الخلفية — ") + QString::number(pending) +
                                 tr2(english, " item(s) remaining", " عنصر متبقي"),
                             failed ? failure
                                    : tr2(english, "You can keep using the app while upload continues",
                                          "يمكنك استخدام التطبيق — الرفع لا يوقف العمل"),
                             failed};
    if (failed)
        return SyncQueueLine{false, failure,
                             tr2(english, "It will be tried again automatically", "ستُعاد المحاولة تلقائياً"), true};
    // Until the first record arrives, the plain line below is used instead of a count of 0.
    if (syncing && arrived > 0)
        return SyncQueueLine{false,
                             tr2(english, "Syncing... ", "جاري المزامنة... ") + tr2(english, "", "وصل ") +
                                 QString::number(arrived) + tr2(english, " records received", " سجل"),
                             {}};
    if (syncing)
        return SyncQueueLine{false, tr2(english, "Syncing...", "جاري المزامنة..."), {}};
    return std::nullopt;
}

// Month and day are not zero-padded, and two backups on one day suggest the same name.
QString localBackupFileName(const QDate &day)
{
    return QStringLiteral("orlumo_backup_%1-%2-%3.zip").arg(day.year()).arg(day.month()).arg(day.day());
}

QCoro::Task<LocalBackupOutcome> runLocalBackup(LocalBackupPorts ports, QDate today, bool english)
{
    using Kind = LocalBackupOutcome::Kind;
    // Declared outside the try so that the handler can tell whether an archive exists to discard.
    QString path;
    try {
        auto creating = ports.createArchive();
        path = co_await std::move(creating);
        // An empty path is turned into an exception so that it takes the same Failed route as a
        // throwing createArchive.
        if (path.isEmpty())
            throw std::runtime_error(
                tr2(english, "Unable to create local backup", "تعذر إنشاء نسخة احتياطية محلية").toStdString());
        const QString suggested = localBackupFileName(today);
        auto saving = ports.saveToUser(path, suggested);
        const bool saved = co_await std::move(saving);
        // Runs whether or not the user saved, so saveToUser must be finished with the archive when
        // its task ends.
        if (ports.discard)
            ports.discard(path);
        if (saved)
            co_return LocalBackupOutcome{Kind::Saved, tr2(english, "Local backup created successfully",
                                                          "تم إنشاء النسخة الاحتياطية المحلية بنجاح")};
        // The archive was made for this request only: nothing of it stays behind.
        co_return LocalBackupOutcome{Kind::NotSaved,
                                     tr2(english, "Backup was not saved", "لم يتم حفظ النسخة الاحتياطية")};
    } catch (...) {
        if (!path.isEmpty() && ports.discard)
            ports.discard(path);
        QString why;
        // Rethrows the current exception to sort it by type: FileWriteError supplies a message in
        // the chosen language and a detail on a second line, others go through shownError.
        try {
            throw;
        } catch (const FileWriteError &e) {
            why = e.failure().message(!english) + u'\n' + e.failure().detail();
        } catch (...) {
            why = shownError(std::current_exception());
        }
        co_return LocalBackupOutcome{Kind::Failed, tr2(english, "Backup failed: ", "فشل النسخ الاحتياطي: ") + why};
    }
}

} // namespace orlumo
