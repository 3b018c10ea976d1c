/*
 * Turns the candidates of an expiry check into floating alerts with at most one sound, and
 * remembers which of them a person has seen. Candidates are filtered against the stored marks, the
 * alerts still on their way and repeats within the check; the rest go to the surface, whose
 * callback decides whether a mark is written. Seen marks collect in memory and are stored in
 * batches. The marks' box is read by a job on the work pool that uses only what it captured, and
 * the first method needing the marks waits for it and takes the box over.
 */
#include "services/notifications/notification_service.h"

#include "kovra/kovra.h"
#include "services/notifications/expiry_alert_marks.h"
#include "utils/app_context.h"
#include "utils/installed.h"
#include "utils/loadable_module.h"
#include "utils/logging.h"
#include "utils/settings_store.h"
#include "utils/text.h"
#include "utils/whole_days.h"
#include "utils/work_pool.h"

#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <mutex>

// Stays outside the namespaces: Q_INIT_RESOURCE declares a global function and cannot be expanded
// inside one.
static void initNotificationSoundResources()
{
    Q_INIT_RESOURCE(notification_sounds);
}

namespace orlumo {

namespace {
// Arabic changes the noun with the count: one day, two days, a plural from three to ten, and the
// accusative singular from eleven.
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
    // Before the first play there is no player, so asking answers false without loading the
    // module.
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
        // A failed load leaves _player null, so the next play tries to load the module again.
        const auto *module = loadModule<AlertSoundModule>("alert_sound", &error);
        if (!module)
            return QStringLiteral("the sound module could not be loaded: ") + error;
        _player.reset(module->make(_source, [](const QString &e) { logFailure("خطأ في تشغيل الصوت: ", e); }));
    }
    return _player->play();
}

// ---- the service

struct NotificationService::Opening {
    // Set before the pool job starts, then worked on by that job; finishOpening takes it only
    // after the job has ended.
    std::shared_ptr<ExpiryAlertMarks::Opening> marks;
    QFuture<void> reading;
    // Set by the reading.
    bool settingsHadMarks = false;
    qsizetype moved = 0;
};

QString NotificationService::soundUrl()
{
    static std::once_flag once;
    // The resource has to be registered before the qrc address can be opened; call_once does it
    // once however many services are made.
    std::call_once(once, [] { initNotificationSoundResources(); });
    return QStringLiteral("qrc:/assets/sounds/notification_alert.wav");
}

NotificationService::NotificationService(AppContext &ctx, std::unique_ptr<AlertSoundPlayer> player, QObject *parent,
                                         kovra::KovraImpl *engine)
    : QObject(parent), _ctx(ctx), _player(std::move(player)), _engine(engine ? engine : &kovra::Kovra::instance())
{
    if (!_player)
        _player = std::make_unique<MultimediaAlertSound>(soundUrl());
}

NotificationService::~NotificationService()
{
    // A store queued for a later turn is dropped with this object, so marks still waiting for it
    // are written here. This may already finish a pending opening through marks().
    storeSeenMarks();
    // A move begun as the window closed still ends: the settings are written once more as the
    // application ends, without the marks the box took.
    if (_opening)
        finishOpening();
    Installed<NotificationService>::release(this);
}

void NotificationService::loadSettings()
{
    SettingsStore &settings = _ctx.settings();
    // Returns false only for a stored value that is not a flag. A bad notifications value
    // therefore also leaves the sound switch as it was, while a missing key turns its switch on
    // and lets the reading go on.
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
    // play returns the reason it could not start; an empty text means that the sound started.
    const QString error = _player->play();
    if (error.isEmpty())
        return true;
    logFailure("خطأ في تشغيل الصوت: ", error);
    return false;
}

void NotificationService::sendExpiryNotification(AlertSurface *surface, qint64 days, const QString &itemKey,
                                                 const QString &itemName, const QString &label)
{
    // Goes without an expiry day, so the date is counted from today, and not as a whole check, so
    // one item never releases the marks of the others.
    sendExpiryNotifications(surface, {ExpiryCandidate{days, itemKey, itemName, label, std::nullopt}});
}

QString NotificationService::Pending::token() const
{
    // Item X on day 20030 at threshold 30 gives "X|20030|30". The numbers stand last, so an item
    // containing the separator still cannot produce the token of another mark.
    return item + u'|' + QString::number(expiryDay) + u'|' + QString::number(threshold);
}

qint64 NotificationService::today() const
{
    // Must be on the same scale as ExpiryCandidate::expiryDay, since a day count is added to it
    // where a candidate brings no date.
    return officeDayOf(kovra::DateTime::fromQDateTime(_ctx.clock().now().toLocalTime()));
}

namespace {

// The marks an earlier build kept in the settings (its keys and flags): item and threshold of each one
// that stands for a shown alert.
std::vector<std::pair<QString, int>> earlierMarks(const std::vector<std::pair<QString, bool>> &flags,
                                                  const QString &prefix)
{
    std::vector<std::pair<QString, int>> moved;
    moved.reserve(flags.size());
    for (const auto &[key, shown] : flags) {
        if (!shown)
            continue; // set back by an earlier build: not shown
        const QString rest = key.mid(prefix.size());
        // Cut at the last underscore, because label and item key may contain others: "A_B_30"
        // gives item "A_B" and threshold 30. A key without an item or a number from 0 to 90 is not
        // moved.
        const qsizetype cut = rest.lastIndexOf(u'_');
        bool ok = false;
        const int threshold = cut > 0 ? rest.mid(cut + 1).toInt(&ok) : -1;
        if (ok && threshold >= 0 && threshold <= 90)
            moved.emplace_back(rest.left(cut), threshold);
    }
    return moved;
}

} // namespace

void NotificationService::openMarksAside()
{
    if (_marks || _opening)
        return;
    auto opening = std::make_shared<Opening>();
    try {
        opening->marks = ExpiryAlertMarks::beginOpen(*_engine, Paths::ensure(_ctx.paths().applicationSupport()));
    } catch (const std::exception &e) {
        logFailure("خطأ في التحقق من الإشعار: ", QString::fromUtf8(e.what()));
        return;
    }
    // Earlier builds kept a flag per alert in the settings, never removed: they are moved into the box
    // once, and leave the settings once the box holds them.
    auto flags = _ctx.settings().flagsWithPrefix(markPrefix);
    // The job shares ownership of the Opening and has its own copies of the rest, so it does not
    // reach into the service. today() is evaluated here, on the calling thread; the settings'
    // flags are produced only when the job calls flags().
    opening->reading =
        QtConcurrent::run(&workPool(), [o = opening, engine = _engine, flags = std::move(flags), day = today()] {
            const std::vector<std::pair<QString, bool>> kept = flags();
            std::vector<std::pair<QString, int>> moved = earlierMarks(kept, markPrefix);
            // Taken from the unfiltered flags, so that settings holding only unshown or unreadable
            // marks are cleared as well. moved counts just those handed to the box.
            o->settingsHadMarks = !kept.empty();
            o->moved = qsizetype(moved.size());
            ExpiryAlertMarks::read(*engine, *o->marks, std::move(moved), day);
        });
    _opening = std::move(opening);
}

QFuture<void> NotificationService::marksReading() const
{
    return _opening ? _opening->reading : QtFuture::makeReadyFuture();
}

ExpiryAlertMarks *NotificationService::marks()
{
    if (_marks)
        return _marks.get();
    // Without an earlier openMarksAside the reading starts here and finishOpening waits for it at
    // once, so the caller is held for the whole of it.
    openMarksAside();
    if (!_opening)
        return nullptr; // logged; the next use tries again
    finishOpening();
    return _marks.get();
}

void NotificationService::finishOpening()
{
    // _opening is emptied first: should taking the box fail, the next marks() begins a new opening
    // instead of returning to this one.
    const std::shared_ptr<Opening> opening = std::exchange(_opening, nullptr);
    // The job writes settingsHadMarks and moved, so they may be read only after this wait.
    opening->reading.waitForFinished();
    try {
        _marks = std::make_unique<ExpiryAlertMarks>(*_engine, *opening->marks);
    } catch (const std::exception &e) {
        logFailure("خطأ في التحقق من الإشعار: ", QString::fromUtf8(e.what()));
        return;
    }
    if (!opening->settingsHadMarks)
        return;
    // Only once the box holds them: a failure leaves them in the settings, and the next start moves them
    // again (what was moved already counts once).
    SettingsStore &settings = _ctx.settings();
    if (const std::optional<QString> failure = ExpiryAlertMarks::undatedFailure(*opening->marks))
        logFailure("خطأ في حفظ الإشعار: ", *failure);
    else if (!settings.removeWithPrefix(markPrefix))
        logFailure("خطأ في حفظ الإشعار: ", QStringLiteral("cannot write ") + settings.filePath());
    else
        qCInfo(lcAccounts).noquote() << "moved" << opening->moved << "alert marks out of the settings";
}

std::optional<bool> NotificationService::wasShown(const QString &label, const QString &itemKey, qint64 threshold,
                                                  qint64 expiryDay)
{
    ExpiryAlertMarks *m = marks();
    if (!m)
        return std::nullopt;
    return m->wasShown(alertItemKey(label, itemKey), expiryDay, int(threshold));
}

std::optional<qsizetype> NotificationService::markedItems()
{
    ExpiryAlertMarks *m = marks();
    if (!m)
        return std::nullopt;
    return m->size();
}

void NotificationService::sendExpiryNotifications(AlertSurface *surface, const std::vector<ExpiryCandidate> &candidates,
                                                  std::function<void()> delivered, bool wholeCheck)
{
    if (!_notificationsEnabled)
        return;
    // Without a screen nobody could see an alert: nothing is shown, so nothing is marked.
    if (!surface)
        return;
    if (!surface->isShown()) {
        // Made behind the loading screen: the alerts wait for the screen to come up.
        QPointer<NotificationService> self(this);
        // The shared pointer below owns no object, yet its deleter runs when the last copy goes,
        // whether the callback resets it or the surface drops the callback uncalled.
        ++_checksAwaitingScreen;
        // Counted down when the wait ends, whether the screen was shown or went first.
        std::shared_ptr<void> waiting(nullptr, [self](void *) {
            if (self)
                --self->_checksAwaitingScreen;
        });
        // The whole call is repeated then, so a switch turned off or alerts seen in the meantime
        // are taken into account. surface can be a plain pointer because the callback is not
        // called once the screen has gone.
        surface->whenShown([self, surface, candidates, delivered, waiting, wholeCheck]() mutable {
            // Released before the alerts are sent, so this check no longer counts as waiting while
            // delivered runs.
            waiting.reset();
            if (self)
                self->sendExpiryNotifications(surface, candidates, delivered, wholeCheck);
        });
        return;
    }
    // Null when the box cannot be opened. The check still alerts then, held back only by the sets
    // in memory.
    ExpiryAlertMarks *shownBefore = marks();
    // Has to come before the filter below, or old marks of alerts nobody saw would hold back those
    // due now.
    reviseOldMarks(candidates);
    const qint64 now = today();
    std::vector<std::pair<Pending, ExpiryAlert>> fresh;
    std::vector<std::pair<QString, qint64>> found;
    QSet<QString> taken; // one item may come twice in a check: it alerts once
    for (const ExpiryCandidate &c : candidates) {
        // Counting forward keeps the date steady from day to day: 30 days left on day 20000 and 29
        // left on day 20001 both give 20030. Both also fall under threshold 30, so the second
        // check finds the first one's mark.
        const qint64 expiryDay = c.expiryDay.value_or(now + c.days);
        const QString item = alertItemKey(c.label, c.itemKey);
        // Recorded before the threshold test, so settleCheck also learns of the items that get no
        // alert today.
        found.emplace_back(item, expiryDay);
        const std::optional<qint64> threshold = thresholdFor(c.days);
        if (!threshold)
            continue;
        const Pending mark{item, expiryDay, int(*threshold)};
        // Each alert is shown once for its date.
        if (shownBefore && shownBefore->wasShown(item, expiryDay, mark.threshold))
            continue;
        const QString token = mark.token();
        // Already on its way to the screen, or seen and about to be stored.
        if (taken.contains(token) || _awaitingSight.contains(token) || _seenUnstoredTokens.contains(token))
            continue;
        taken.insert(token);
        fresh.emplace_back(mark, alertFor(c.days, c.label, c.itemName));
    }
    // Only for a whole check, as an item missing from a partial one may still need its marks. The
    // day is worked back from the first candidate: expiry day 20030 with 30 days left gives 20000,
    // even if midnight has passed and now is 20001.
    if (wholeCheck && shownBefore) {
        // The day the check counted from: its items carry it, whatever the clock says by now.
        const qint64 checkDay =
            candidates.empty()
                ? now
                : candidates.front().expiryDay.value_or(now + candidates.front().days) - candidates.front().days;
        try {
            shownBefore->settleCheck(checkDay, found);
        } catch (const std::exception &e) {
            logFailure("خطأ في حفظ الإشعار: ", QString::fromUtf8(e.what()));
        }
    }
    // Runs even when no alert is left to show, but not after the early returns for switched-off
    // notifications or a missing surface.
    if (delivered)
        delivered();
    if (fresh.empty())
        return;
    // The result is ignored on purpose of the flow: alerts appear with or without sound.
    playNotificationSound();
    QPointer<NotificationService> self(this);
    // The surface may settle an alert while showExpiryAlert is still running. With this flag set,
    // settle only collects the marks, and one write follows the loop.
    _delivering = true;
    for (const auto &[mark, alert] : fresh) {
        // Inserted before the alert is handed over. If settle ran first it would find nothing to
        // remove, and the token added afterwards would hold this alert back from later checks.
        _awaitingSight.insert(mark.token());
        surface->showExpiryAlert(alert, [self, mark](bool seen) {
            if (self)
                self->settle(mark, seen);
        });
    }
    // A store already queued will take the marks collected here along, so no second write is made
    // for them.
    _delivering = false;
    // Those seen at once are stored together.
    if (!_seenUnstored.empty() && !_storeQueued)
        storeSeenMarks();
}

void NotificationService::settle(const Pending &mark, bool seen)
{
    _awaitingSight.remove(mark.token());
    if (!seen)
        return; // never on screen: the next check brings it again
    _seenUnstored.push_back(mark);
    // Takes over from _awaitingSight until the mark is written, so that a check in between does
    // not show the alert again.
    _seenUnstoredTokens.insert(mark.token());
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
    if (_seenUnstored.empty())
        return;
    std::vector<ExpiryAlertMarks::Shown> shown;
    shown.reserve(_seenUnstored.size());
    for (const Pending &p : _seenUnstored)
        shown.push_back({p.item, p.expiryDay, p.threshold});
    // Emptied whether or not the write succeeds; tokens left behind after a failure would keep
    // these alerts from coming back.
    _seenUnstored.clear();
    _seenUnstoredTokens.clear();
    ExpiryAlertMarks *m = marks();
    if (!m)
        return; // logged; the next check shows them again
    try {
        m->markShown(shown);
    } catch (const std::exception &e) {
        logFailure("خطأ في حفظ الإشعار: ", QString::fromUtf8(e.what()));
    }
}

void NotificationService::reviseOldMarks(const std::vector<ExpiryCandidate> &candidates)
{
    SettingsStore &settings = _ctx.settings();
    // The revision is done once per settings store; a missing or unreadable flag counts as not
    // done.
    if (settings.getBool(marksOnSightKey).value_or(false))
        return;
    if (ExpiryAlertMarks *m = marks()) {
        try {
            for (const ExpiryCandidate &c : candidates)
                if (const std::optional<qint64> threshold = thresholdFor(c.days))
                    m->forgetUndated(alertItemKey(c.label, c.itemKey), int(*threshold));
        } catch (const std::exception &e) {
            // Returns with the flag unset, so the next check tries the revision again.
            logFailure("خطأ في حفظ الإشعار: ", QString::fromUtf8(e.what()));
            return;
        }
    }
    if (!settings.setBool(marksOnSightKey, true))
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
    // Each threshold covers two days, so an item not checked at 30 days is still caught at 29, and
    // one alerted at 30 is not alerted again at 29. 88 days match nothing.
    for (const qint64 threshold : {90, 30, 14, 7}) {
        if (threshold - 1 <= days && days <= threshold)
            return threshold;
    }
    // Reached only by 0 to 5, as 6 was already taken by threshold 7 above. Each of these days is
    // its own threshold and so alerts anew.
    if (days >= 0 && days < 7)
        return days;
    return std::nullopt;
}

QString NotificationService::createNotificationKey(const QString &label, const QString &itemKey, qint64 threshold)
{
    // earlierMarks takes keys of this shape apart again at the last underscore, so the threshold
    // has to stay at the end.
    return alertItemKey(label, itemKey) + u'_' + QString::number(threshold);
}

QString NotificationService::alertItemKey(const QString &label, const QString &itemKey)
{
    return SettingsStore::encodeKeyPart(label) + u'_' + itemKey;
}

ExpiryAlert NotificationService::alertFor(qint64 days, const QString &label, const QString &itemName)
{
    ExpiryAlert alert;
    // The verb agrees with what expires: "تنتهي إقامة", "تنتهي وثيقة", "ينتهي موعد".
    const QString first = label.section(u' ', 0, 0);
    // U+0629 is the teh marbuta, the usual feminine ending. Only the first word of the label
    // decides the verb.
    const QString ends = first.endsWith(QChar(0x0629)) ? QStringLiteral("تنتهي ") : QStringLiteral("ينتهي ");
    if (days == 0)
        alert.text = ends + label + QStringLiteral(" (") + itemName + QStringLiteral(") اليوم!");
    else if (days == 1)
        alert.text = ends + label + QStringLiteral(" (") + itemName + QStringLiteral(") غداً!");
    else
        alert.text = QStringLiteral("يتبقى ") + countedText(days, kDays, true) + QStringLiteral(" على انتهاء ") +
                     label + QStringLiteral(" (") + itemName + u')';
    // Tested from the nearest date outward, so an upper bound is enough for each step: 7 is red, 8
    // and 14 are orange, 15 is amber and 31 is blue.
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
