#pragma once
// The dashboard's settings section: the profile and overview cards, the groups of controls, the
// application card and logout. It keeps no settings of its own; each control calls the service that
// owns its option. Work started here runs to its end when the screen goes; only its messages and
// redraws are dropped.

#include "services/status/system_status_service.h"
#include "utils/app_version.h"
#include "widgets/settings/settings_group_header.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QPushButton;

class QVBoxLayout;

namespace orlumo {

class Clock;
class Connectivity;

class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    // Screens built elsewhere, plugged in by the wiring; each left empty shows "not available".
    struct Seams {
        std::function<void(QWidget *from)> openTeam;
        std::function<void(QWidget *from)> openCloudBackup;
        std::function<void(QWidget *from)> openTutorialAdmin;
        std::function<void(QWidget *from)> openCategoryManagement;
        // True while the signed-in user's role record says admin.
        std::function<bool()> isAdmin;
        // Called with a redraw whenever the roles service notifies.
        std::function<void(QObject *context, std::function<void()> onChange)> followRoles;
        // What the user who leaves must not leave behind besides the assistant's conversation.
        std::function<QCoro::Task<>()> forgetUser;
        Clock *clock = nullptr; // the manual sync's limit runs on it; the application's when null
        qint64 syncLimitMs = 120'000;
        Connectivity *connectivity = nullptr; // whether the device is online; the system's when null
    };
    static Seams &seams();

    explicit SettingsScreen(QWidget *parent = nullptr);
    ~SettingsScreen() override;

    bool isTwoColumn() const { return _twoColumn; }
    // The keys of the groups shown, in order.
    QStringList groupKeys() const;
    bool isGroupOpen(const QString &key) const { return _openGroups.contains(key); }
    void toggleGroup(const QString &key);
    QString companiesFigure() const;
    QString healthFigure() const;
    bool syncOn() const { return _syncOn; }
    bool manualSyncRunning() const { return _manualSyncRunning; }
    bool notificationsOn() const { return _notificationsOn; }
    bool soundOn() const { return _soundOn; }
    std::optional<QJsonObject> pendingUpdate() const { return _pendingUpdate; }
    bool statusLoaded() const { return _snapshot.has_value(); }

    // The flows of the controls; each completes when its work has ended.
    static QCoro::Task<> manualSync(QPointer<SettingsScreen> self);
    // Gives up the manual sync under way (its button shows only then).
    void cancelManualSync();
    static QCoro::Task<> createBackup(QPointer<SettingsScreen> self);
    // Asks first, naming the file's date and what it holds against what is here now.
    static QCoro::Task<> confirmRestore(QPointer<SettingsScreen> self, QString path);
    static QCoro::Task<> restoreFrom(QPointer<SettingsScreen> self, QString path);
    static QCoro::Task<> restorePreUpdate(QPointer<SettingsScreen> self);
    static QCoro::Task<> checkForUpdates(QPointer<SettingsScreen> self);
    static QCoro::Task<> checkForPendingUpdates(QPointer<SettingsScreen> self);
    static QCoro::Task<> installUpdate(QPointer<SettingsScreen> self);
    static QCoro::Task<> loadSystemStatus(QPointer<SettingsScreen> self);
    static QCoro::Task<> performLogout(QPointer<SettingsScreen> self);
    void setSyncEnabled(bool on);
    void setNotificationsEnabled(bool on);
    void setSoundEnabled(bool on);
    void sendTestNotification();
    void setAutoUpdate(bool on);
    void openDownloadLink();
    void pickRestoreFile();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void redraw();
    // One redraw at the next turn for every request made before it (a resize, a palette change and
    // the loads that end as the screen opens would otherwise each rebuild the whole screen).
    void scheduleRedraw();
    bool english() const;
    bool dark() const;
    void toast(const QString &text, const QColor &color, qint64 ms = 4000);
    QWidget *group(const QString &key, const QString &glyph, const QColor &color, const QString &title,
                   const std::vector<QWidget *> &children);
    std::vector<QWidget *> buildSections();
    QWidget *profileCard();
    QWidget *overviewCard();
    QWidget *appInfoCard();
    QWidget *backupGroupChildren(std::vector<QWidget *> &out);
    QWidget *updateGroupChildren(std::vector<QWidget *> &out);
    void showSyncControls();
    // An overview figure and the version line, set where they stand.
    void showFigure(const QString &stat, const QString &text);
    void showVersion();

    bool _autoUpdates = true;
    bool _updateKnown = false;
    std::optional<QJsonObject> _pendingUpdate;
    bool _checkRunning = false;
    bool _manualSyncRunning = false;
    bool _manualSyncCancelAsked = false;
    bool _syncOn = true;
    QString _version = appVersion();
    bool _statusLoading = false;
    std::optional<SystemStatusSnapshot> _snapshot;
    std::vector<SystemStatusEvent> _events;
    QSet<QString> _openGroups;
    QHash<QString, SettingsGroupHeader::Look> _headerLooks; // of the headers a redraw replaces
    bool _notificationsOn = true;
    bool _soundOn = true;
    bool _twoColumn = false;
    int _redraws = 0; // redraws done so far; a scheduled one is dropped when another came first
    bool _redrawScheduled = false;
    QWidget *_content = nullptr;
    mutable std::optional<QString> _companiesFigure; // until the records change
    mutable bool _followingRecords = false;
    QPointer<QPushButton> _syncNow;
    QPointer<QPushButton> _syncCancel;
    QVBoxLayout *_root = nullptr;
};

} // namespace orlumo
