#pragma once

#include "kovra/value.h"
#include "services/status/system_status_service_interface.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <stdexcept>
#include <vector>

namespace orlumo {

class AppContext;

// One entry of the status log.
struct SystemStatusEvent {
    kovra::DateTime timestamp; // local
    QString category;          // "update", "backup", "restore", "sync", "system"
    QString level;             // "info", "warning", "error"; only "error" counts as a failure
    QString source;            // "auto", "manual", "settings_manual", "system"
    QString message;
};

// What the settings screen's status panel and the daily report show of the installation.
struct SystemStatusSnapshot {
    std::optional<qint64> startupMs;
    std::optional<QString> pendingUpdateVersion;
    bool syncEnabled = true;
    bool localAutoBackupEnabled = true;
    bool cloudAutoBackupEnabled = true;
};

struct HealthScorePoint {
    int score = 0; // 0..100
    kovra::DateTime timestamp;
};

// The outcome last recorded for one of the restore failure scenarios.
struct FailureScenarioResult {
    QString id;
    QString title;
    QString status = QStringLiteral("not_run"); // "pass", "fail", "not_run"
    std::optional<kovra::DateTime> lastRunAt;
    std::optional<QString> notes;
};

// A status write the settings file refused.
class StatusWriteError : public std::runtime_error {
public:
    explicit StatusWriteError(const QString &key);
};

// The status log of the installation, kept in the settings store: the newest 20 events, the
// start-up timing, the daily report (one per local date, 14 kept), the health score history (7 kept)
// and the restore failure scenarios. Reads are tolerant of damaged values; a refused write throws
// StatusWriteError. Every operation completes once its writes are made.
class SystemStatusService final : public SystemStatusServiceInterface {
public:
    static constexpr int kMaxEvents = 20;
    static constexpr int kMaxReports = 14;
    static constexpr int kMaxHealthPoints = 7;
    static constexpr qint64 kMaxStartupMs = 600000;

    // Without a context the service works on whichever context is installed at each call.
    SystemStatusService() = default;
    explicit SystemStatusService(AppContext &ctx) : _ctx(&ctx) {}

    // The application's one log (following the installed context).
    static SystemStatusService &instance();

    // ---- event log
    QCoro::Task<> addEvent(QString category, QString message, QString source,
                           QString level = QStringLiteral("info")) override;
    QCoro::Task<std::vector<SystemStatusEvent>> loadRecentEvents(int limit);
    QCoro::Task<SystemStatusSnapshot> loadSnapshot(std::optional<QString> userId);
    QCoro::Task<> markAppLaunchStarted() override;
    QCoro::Task<> markAppReady() override;

    // ---- daily report, health history, failure scenarios
    QCoro::Task<> generateDailyReportIfNeeded(std::optional<QString> userId) override;
    QCoro::Task<> saveHealthScore(int score);
    QCoro::Task<std::vector<HealthScorePoint>> loadHealthHistory();
    QCoro::Task<std::vector<FailureScenarioResult>> loadFailureScenarioResults();
    QCoro::Task<> saveFailureScenarioResult(QString id, std::optional<QString> notes, QString status);

    // The scenarios in their fixed order, as never run.
    static std::vector<FailureScenarioResult> defaultScenarios();
    // Percentage of events (of category, when given) whose level is not "error"; 100 without any.
    static double successRate(const std::vector<SystemStatusEvent> &events,
                              const std::optional<QString> &category = std::nullopt);
    // Percentage of events whose level is "error"; 0 without any.
    static double errorRate(const std::vector<SystemStatusEvent> &events);
    // "2026-03-05".
    static QString dateKey(const QDate &date);

private:
    AppContext &ctx() const;
    void write(const QString &key, const QString &value) const;
    std::vector<SystemStatusEvent> readEvents() const;
    std::vector<HealthScorePoint> readHealthHistory() const;
    std::vector<FailureScenarioResult> readScenarios() const;

    AppContext *_ctx = nullptr;
};

} // namespace orlumo
