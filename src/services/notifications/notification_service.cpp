#include "services/notifications/notification_service.h"

#include "utils/app_context.h"
#include "utils/installed.h"
#include "utils/loadable_module.h"
#include "utils/logging.h"
#include "utils/settings_store.h"
#include "utils/text.h"

#include <QPointer>
#include <QSet>
#include <QUrl>

#include <mutex>

static void initNotificationSoundResources()
{
    Q_INIT_RESOURCE(notification_sounds);
}

namespace orlumo {

namespace {
constexpr CountedNoun kDays{"يوم", "يومان", "أيام", "يوماً", "day", "days"};
} // namespace

namespace {

void logFailure(const char *prefix, const QString &error)
{
    qCWarning(lcAccounts).noquote() << QString::fromUtf8(prefix) + error;
}

} // namespace

// ---- the alert sound through Qt Multimedia

MultimediaAlertSound::MultimediaAlertSound(QString source) : _source(std::move(source)) {}

MultimediaAlertSound::~MultimediaAlertSound() = default;

bool MultimediaAlertSound::isPlaying() const
{
    return _player && _player->isPlaying();
}

void MultimediaAlertSound::stop()
{
    if (_player)
        _player->stop();
}

QString MultimediaAlertSound::play()
{
    if (!_player) {
        QString error;
        const auto *module = loadModule<AlertSoundModule>("alert_sound", &error);
        if (!module)
            return QStringLiteral("the sound module could not be loaded: ") + error;
        _player.reset(module->make(_source, [](const QString &e) { logFailure("خطأ في تشغيل الصوت: ", e); }));
    }
    return _player->play();
}

// ---- the service

QString NotificationService::soundUrl()
{
    static std::once_flag once;
    std::call_once(once, [] { initNotificationSoundResources(); });
    return QStringLiteral("qrc:/assets/sounds/notification_alert.wav");
}

NotificationService::NotificationService(AppContext &ctx, std::unique_ptr<AlertSoundPlayer> player, QObject *parent)
    : QObject(parent), _ctx(ctx), _player(std::move(player))
{
    if (!_player)
        _player = std::make_unique<MultimediaAlertSound>(soundUrl());
}

NotificationService::~NotificationService()
{
    storeSeenMarks();
    Installed<NotificationService>::release(this);
}

void NotificationService::loadSettings()
{
    SettingsStore &settings = _ctx.settings();
    const auto read = [&](const QString &key, bool &flag) {
        if (!settings.contains(key)) {
            flag = true;
            return true;
        }
        const std::optional<bool> value = settings.getBool(key);
        if (!value) {
            logFailure("خطأ في تحميل إعدادات الإشعارات: ", key + QStringLiteral(" is not a flag"));
            return false;
        }
        flag = *value;
        return true;
    };
    // The flags keep what was read before a failure.
    if (read(notificationsKey, _notificationsEnabled))
        read(soundKey, _soundEnabled);
    emit switchesChanged();
}

void NotificationService::setNotificationsEnabled(bool enabled)
{
    _notificationsEnabled = enabled;
    emit switchesChanged();
    if (!_ctx.settings().setBool(notificationsKey, enabled))
        logFailure("خطأ في حفظ إعداد الإشعارات: ", QStringLiteral("cannot write ") + _ctx.settings().filePath());
}

void NotificationService::setSoundEnabled(bool enabled)
{
    _soundEnabled = enabled;
    emit switchesChanged();
    if (!_ctx.settings().setBool(soundKey, enabled))
        logFailure("خطأ في حفظ إعداد الصوت: ", QStringLiteral("cannot write ") + _ctx.settings().filePath());
}

bool NotificationService::playNotificationSound()
{
    if (!_soundEnabled || !_notificationsEnabled)
        return false;
    if (_player->isPlaying())
        _player->stop();
    const QString error = _player->play();
    if (error.isEmpty())
        return true;
    logFailure("خطأ في تشغيل الصوت: ", error);
    return false;
}

void NotificationService::sendExpiryNotification(AlertSurface *surface, qint64 days, const QString &itemKey,
                                                 const QString &itemName, const QString &label)
{
    sendExpiryNotifications(surface, {ExpiryCandidate{days, itemKey, itemName, label}});
}

void NotificationService::sendExpiryNotifications(AlertSurface *surface, const std::vector<ExpiryCandidate> &candidates,
                                                  std::function<void()> delivered)
{
    if (!_notificationsEnabled)
        return;
    // Without a screen nobody could see an alert: nothing is shown, so nothing is marked.
    if (!surface)
        return;
    if (!surface->isShown()) {
        // Made behind the loading screen: the alerts wait for the screen to come up.
        QPointer<NotificationService> self(this);
        ++_checksAwaitingScreen;
        // Counted down when the wait ends, whether the screen was shown or went first.
        std::shared_ptr<void> waiting(nullptr, [self](void *) {
            if (self)
                --self->_checksAwaitingScreen;
        });
        surface->whenShown([self, surface, candidates, delivered, waiting]() mutable {
            waiting.reset();
            if (self)
                self->sendExpiryNotifications(surface, candidates, delivered);
        });
        return;
    }
    reviseOldMarks(candidates);
    SettingsStore &settings = _ctx.settings();
    std::vector<std::pair<QString, ExpiryAlert>> fresh;
    QSet<QString> taken; // one item may come twice in a check: it alerts once
    for (const ExpiryCandidate &c : candidates) {
        const std::optional<qint64> threshold = thresholdFor(c.days);
        if (!threshold)
            continue;
        const QString mark = markPrefix + createNotificationKey(c.label, c.itemKey, *threshold);
        if (settings.contains(mark) && !settings.getBool(mark))
            logFailure("خطأ في التحقق من الإشعار: ", QStringLiteral("the mark is not a flag"));
        if (settings.getBool(mark).value_or(false))
            continue; // each alert is shown once for good
        // Already on its way to the screen, or seen and about to be stored.
        if (taken.contains(mark) || _awaitingSight.contains(mark) || _seenUnstored.contains(mark))
            continue;
        taken.insert(mark);
        fresh.emplace_back(mark, alertFor(c.days, c.label, c.itemName));
    }
    if (delivered)
        delivered();
    if (fresh.empty())
        return;
    playNotificationSound();
    QPointer<NotificationService> self(this);
    _delivering = true;
    for (const auto &[mark, alert] : fresh) {
        _awaitingSight.insert(mark);
        surface->showExpiryAlert(alert, [self, mark](bool seen) {
            if (self)
                self->settle(mark, seen);
        });
    }
    _delivering = false;
    // Those seen at once are stored together.
    if (!_seenUnstored.isEmpty() && !_storeQueued)
        storeSeenMarks();
}

void NotificationService::settle(const QString &mark, bool seen)
{
    _awaitingSight.remove(mark);
    if (!seen)
        return; // never on screen: the next check brings it again
    _seenUnstored.append(mark);
    if (_delivering || _storeQueued)
        return;
    // A summary settles hundreds of alerts one after another: one write for them all, a turn later.
    _storeQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            _storeQueued = false;
            storeSeenMarks();
        },
        Qt::QueuedConnection);
}

void NotificationService::storeSeenMarks()
{
    if (_seenUnstored.isEmpty())
        return;
    std::vector<std::pair<QString, bool>> marks;
    marks.reserve(std::size_t(_seenUnstored.size()));
    for (const QString &mark : std::as_const(_seenUnstored))
        marks.emplace_back(mark, true);
    _seenUnstored.clear();
    SettingsStore &settings = _ctx.settings();
    if (!settings.setBools(marks))
        logFailure("خطأ في حفظ الإشعار: ", QStringLiteral("cannot write ") + settings.filePath());
}

void NotificationService::reviseOldMarks(const std::vector<ExpiryCandidate> &candidates)
{
    SettingsStore &settings = _ctx.settings();
    if (settings.getBool(marksOnSightKey).value_or(false))
        return;
    std::vector<std::pair<QString, bool>> revised;
    for (const ExpiryCandidate &c : candidates) {
        const std::optional<qint64> threshold = thresholdFor(c.days);
        if (!threshold)
            continue;
        const QString mark = markPrefix + createNotificationKey(c.label, c.itemKey, *threshold);
        if (settings.getBool(mark).value_or(false))
            revised.emplace_back(mark, false);
    }
    revised.emplace_back(marksOnSightKey, true);
    if (!settings.setBools(revised))
        logFailure("خطأ في حفظ الإشعار: ", QStringLiteral("cannot write ") + settings.filePath());
}

void NotificationService::showNewMessageNotification(const QString &roomName, const QString &senderName)
{
    Q_UNUSED(roomName);
    Q_UNUSED(senderName);
    if (_notificationsEnabled)
        playNotificationSound();
}

std::optional<qint64> NotificationService::thresholdFor(qint64 days)
{
    for (const qint64 threshold : {90, 30, 14, 7}) {
        if (threshold - 1 <= days && days <= threshold)
            return threshold;
    }
    if (days >= 0 && days < 7)
        return days;
    return std::nullopt;
}

QString NotificationService::createNotificationKey(const QString &label, const QString &itemKey, qint64 threshold)
{
    return SettingsStore::encodeKeyPart(label) + u'_' + itemKey + u'_' + QString::number(threshold);
}

ExpiryAlert NotificationService::alertFor(qint64 days, const QString &label, const QString &itemName)
{
    ExpiryAlert alert;
    // The verb agrees with what expires: "تنتهي إقامة", "تنتهي وثيقة", "ينتهي موعد".
    const QString first = label.section(u' ', 0, 0);
    const QString ends = first.endsWith(QChar(0x0629)) ? QStringLiteral("تنتهي ") : QStringLiteral("ينتهي ");
    if (days == 0)
        alert.text = ends + label + QStringLiteral(" (") + itemName + QStringLiteral(") اليوم!");
    else if (days == 1)
        alert.text = ends + label + QStringLiteral(" (") + itemName + QStringLiteral(") غداً!");
    else
        alert.text = QStringLiteral("يتبقى ") + countedText(days, kDays, true) + QStringLiteral(" على انتهاء ") +
                     label + QStringLiteral(" (") + itemName + u')';
    if (days <= 7)
        alert.color = QColor(0xF4, 0x43, 0x36);
    else if (days <= 14)
        alert.color = QColor(0xFF, 0x98, 0x00);
    else if (days <= 30)
        alert.color = QColor(0xFF, 0xA0, 0x00);
    else
        alert.color = QColor(0x1E, 0x88, 0xE5);
    alert.critical = days <= 7;
    return alert;
}

} // namespace orlumo
