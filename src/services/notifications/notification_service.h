#pragma once

#include "services/notifications/alert_sound.h"
#include "utils/installed.h"

#include <QColor>
#include <QDate>
#include <QFuture>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kovra {
class KovraImpl;
}

namespace orlumo {

class AppContext;
class ExpiryAlertMarks;

// One floating expiry alert as the screen shows it.
struct ExpiryAlert {
    QString text;  // Arabic in both languages
    QColor color;  // red up to 7 days, orange to 14, amber to 30, blue beyond
    bool critical; // an error mark (7 days or less), otherwise a warning mark
};

// One item an expiry check found on a checked day, for the service to alert on.
struct ExpiryCandidate {
    qint64 days = 0;
    QString itemKey;
    QString itemName;
    QString label;
    // The calendar day it expires on (days since 1970-01-01); without one, today plus days.
    std::optional<qint64> expiryDay;
};

// The screen an expiry check runs for: it carries the floating alerts and opens the due-date
// centre from their action. The window side implements it; services never see widgets.
class AlertSurface {
public:
    virtual ~AlertSurface() = default;
    // False while the screen is hidden (made behind the loading screen) or gone.
    virtual bool isShown() const = 0;
    // Puts the alert up, or in line behind the others. settled is called once: true when a person could
    // see it (on a shown window, alone or counted in a summary), false when it went without that.
    virtual void showExpiryAlert(const ExpiryAlert &alert, std::function<void(bool seen)> settled) = 0;
    // Calls then once the screen is shown; never when the screen goes first.
    virtual void whenShown(std::function<void()> then) = 0;
};

// QSoundEffect over the bundled sound, in the "alert_sound" module; made on the first play, so neither
// the module nor the audio system is loaded until an alert sounds. Without an output device it plays
// nothing and says why.
class MultimediaAlertSound final : public AlertSoundPlayer {
public:
    explicit MultimediaAlertSound(QString source);
    ~MultimediaAlertSound() override;
    bool isPlaying() const override;
    void stop() override;
    QString play() override;

private:
    QString _source;
    std::unique_ptr<AlertSoundPlayer> _player;
};

// The in-app alerts: the notifications switch, the sound switch, the alert sound and one floating
// alert per item, threshold and expiry date, remembered in a box of its own (ExpiryAlertMarks).
class NotificationService : public QObject, public InstalledInstance<NotificationService> {
    Q_OBJECT
    Q_PROPERTY(bool notificationsEnabled READ notificationsEnabled NOTIFY switchesChanged)
    Q_PROPERTY(bool soundEnabled READ soundEnabled NOTIFY switchesChanged)
public:
    static inline const QString notificationsKey = QStringLiteral("notifications_enabled");
    static inline const QString soundKey = QStringLiteral("notification_sound_enabled");
    // Marks of earlier builds in the settings, moved into the marks' box on first use.
    static inline const QString markPrefix = QStringLiteral("inapp_notified_");
    // Set once the marks are written only for alerts a person could see. Marks of older versions may
    // stand for alerts that never reached the screen: those due again are shown once more.
    static inline const QString marksOnSightKey = QStringLiteral("expiry_alert_marks_on_sight");
    // The bundled asset assets/sounds/notification_alert.wav.
    static QString soundUrl();

    // Without a player the bundled sound plays through Qt Multimedia; without an engine the marks' box
    // is the application engine's, in the application's support folder.
    explicit NotificationService(AppContext &ctx, std::unique_ptr<AlertSoundPlayer> player = nullptr,
                                 QObject *parent = nullptr, kovra::KovraImpl *engine = nullptr);
    ~NotificationService() override;

    AppContext &context() const { return _ctx; }

    // Reads both switches; a missing key counts as on.
    void loadSettings();
    // Sets the switch at once, then stores it; a failed write is logged and the switch keeps its value.
    void setNotificationsEnabled(bool enabled);
    void setSoundEnabled(bool enabled);
    bool notificationsEnabled() const { return _notificationsEnabled; }
    bool soundEnabled() const { return _soundEnabled; }

    // Plays the alert sound from its start when both switches are on; true when it started.
    bool playNotificationSound();

    // One expiry alert for an item days away: nothing when notifications are off, when the days fit
    // no threshold or when this label, item and threshold has alerted for this expiry date before
    // (a renewed document alerts again). Otherwise plays the
    // sound and puts the alert on surface; it is remembered as shown only once a person could see it.
    // A surface not shown yet gets it when it is shown; without a surface nothing is shown or marked.
    void sendExpiryNotification(AlertSurface *surface, qint64 days, const QString &itemKey, const QString &itemName,
                                const QString &label);
    // The alerts of one check, each as above, in order; but the sound is tried once at most and the
    // marks of alerts seen together are stored in one write. delivered runs when the alerts have been
    // handed to a shown surface (at once, or when it is shown). A whole check (every item on a checked
    // day) also lets go of the marks that can no longer matter.
    void sendExpiryNotifications(AlertSurface *surface, const std::vector<ExpiryCandidate> &candidates,
                                 std::function<void()> delivered = {}, bool wholeCheck = false);
    // Whether the alert of label and item at threshold was shown for the date expiryDay (days since
    // 1970-01-01); nothing when the marks cannot be read.
    std::optional<bool> wasShown(const QString &label, const QString &itemKey, qint64 threshold, qint64 expiryDay);
    // Items that have marks; nothing when the marks cannot be read.
    std::optional<qsizetype> markedItems();
    // Starts reading the marks' box on the pool (and moving the settings' marks of an earlier build into
    // it), so that a check finds them read without holding the window; nothing when they are read or
    // being read. A check that needs them before then waits for the reading.
    void openMarksAside();
    // The reading openMarksAside started; finished when there is none.
    QFuture<void> marksReading() const;
    // Alerts handed to a screen that nobody has seen yet.
    int alertsAwaitingSight() const { return int(_awaitingSight.size()); }
    // Checks whose alerts wait for their screen to be shown.
    int checksAwaitingScreen() const { return _checksAwaitingScreen; }

    // The check that runs by itself when the home page opens runs once a day, however often the page
    // is made again; a check already running is not started twice.
    bool isAutomaticCheckDue(const QDate &today) const { return _automaticCheckDay != today; }
    void markAutomaticCheckDone(const QDate &today) { _automaticCheckDay = today; }
    bool isCheckRunning() const { return _checkRunning; }
    void setCheckRunning(bool running) { _checkRunning = running; }

    // A new chat message: only the sound (no system notification on this platform).
    void showNewMessageNotification(const QString &roomName, const QString &senderName);

    // 90 for 89 and 90, 30 for 29 and 30, 14 for 13 and 14, 7 for 6 and 7, the day count itself for
    // 0 to 5; nothing otherwise.
    static std::optional<qint64> thresholdFor(qint64 days);
    // label "_" item key "_" threshold, the label encoded for the settings key so that no label ending
    // and item key beginning can be taken for another pair.
    static QString createNotificationKey(const QString &label, const QString &itemKey, qint64 threshold);
    // The same without the threshold: what the marks of one item are kept under.
    static QString alertItemKey(const QString &label, const QString &itemKey);
    // Text, colour and mark of the alert for days.
    static ExpiryAlert alertFor(qint64 days, const QString &label, const QString &itemName);

signals:
    void switchesChanged();

private:
    struct Pending {
        QString item;
        qint64 expiryDay = 0;
        int threshold = 0;
        QString token() const;
    };
    void settle(const Pending &mark, bool seen);
    void storeSeenMarks();
    // The marks' box, opened (and the settings' marks of earlier builds moved) on first use; null when
    // it cannot be opened, which is logged.
    ExpiryAlertMarks *marks();
    // Takes the box the reading opened; then the settings' marks it moved leave the settings.
    void finishOpening();
    // Marks of older versions that may stand for unseen alerts are set back for the alerts due now.
    void reviseOldMarks(const std::vector<ExpiryCandidate> &candidates);
    qint64 today() const;

    AppContext &_ctx;
    std::unique_ptr<AlertSoundPlayer> _player;
    kovra::KovraImpl *_engine;
    std::unique_ptr<ExpiryAlertMarks> _marks;
    struct Opening;
    std::shared_ptr<Opening> _opening;  // the marks being read on the pool
    QSet<QString> _awaitingSight;       // handed to a screen, not seen yet
    std::vector<Pending> _seenUnstored; // seen, their marks not written yet
    QSet<QString> _seenUnstoredTokens;
    bool _storeQueued = false;
    bool _delivering = false;
    int _checksAwaitingScreen = 0;
    bool _notificationsEnabled = true;
    bool _soundEnabled = true;
    QDate _automaticCheckDay;
    bool _checkRunning = false;
};

} // namespace orlumo
