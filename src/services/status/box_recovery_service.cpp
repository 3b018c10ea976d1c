/*
 * Acts on the reports the storage engine hands over when it has repaired a damaged box file.
 * heard() logs the report and, when the damage is worth telling, resets how far the box's user had
 * pulled, queues the report, adds a status event and emits noticed(). takeNotices() later turns
 * the queue into messages, so the wording follows the language set at that moment and not when the
 * damage was found. The table kEntityBoxes links a box name to its watermark key, its wording and
 * its sync client; the messages and the reset both look boxes up there.
 */
#include "services/status/box_recovery_service.h"

#include "kovra/kovra.h"
#include "services/records/database_service.h"
#include "services/status/system_status_service.h"
#include "services/sync/account_sync_client.h"
#include "services/sync/company_sync_client.h"
#include "services/sync/task_sync_client.h"
#include "utils/app_context.h"
#include "utils/async_steps.h"
#include "utils/logging.h"
#include "utils/settings_store.h"
#include "utils/text.h"

#include <QDir>

namespace orlumo {

namespace {

BoxRecoveryService *gInstance = nullptr;

// The pulls of that user start from nothing next time.
template <typename Client> void forgetPullsOf(AppContext &ctx, const QString &userId)
{
    // The client is a throwaway with just the context filled in, as it is built for this one call.
    Client(SyncClientEnv{&ctx, {}, nullptr, {}}).forgetLastSyncTime(userId);
}

// One row per kind of box whose records are also pulled from the server. The prefix ends in an
// underscore, and what follows it in a box name is the user key. forget is a plain function
// pointer so that the different client types fit in one table.
struct EntityBox {
    const char *prefix;
    const char *watermarkKey;
    const char *arabic;
    const char *english;
    void (*forget)(AppContext &, const QString &);
};

const EntityBox kEntityBoxes[] = {
    {"companies_", CompanySyncClient::kWatermarkKey, "الشركات", "companies", forgetPullsOf<CompanySyncClient>},
    {"transactions_", TaskSyncClient::kWatermarkKey, "المهام", "tasks", forgetPullsOf<TaskSyncClient>},
    {"accounts_", AccountSyncClient::kWatermarkKey, "الحسابات", "accounts", forgetPullsOf<AccountSyncClient>},
};

const EntityBox *entityBoxOf(const QString &boxName)
{
    // The name must be longer than the prefix: a box called just "companies_" names no user and is
    // treated like a box of no known kind.
    for (const EntityBox &e : kEntityBoxes)
        if (boxName.startsWith(QLatin1String(e.prefix)) && boxName.size() > qsizetype(qstrlen(e.prefix)))
            return &e;
    return nullptr;
}

// Only damage with intact records after it is more than a torn last write, which is cut as always.
bool worthTelling(const kovra::RecoveryReport &report)
{
    return report.damagedInTheMiddle() || report.readOnly;
}

} // namespace

BoxRecoveryService::BoxRecoveryService(AppContext &ctx, kovra::KovraImpl &engine, SystemStatusServiceInterface *status,
                                       QObject *parent)
    : QObject(parent), _ctx(ctx), _engine(engine), _status(status)
{
    _engine.setRecoveryListener([this](const kovra::RecoveryReport &report) { heard(report); });
}

BoxRecoveryService::~BoxRecoveryService()
{
    // The listener holds a raw pointer to this object, so it is taken off before the object goes.
    // The engine is used here, so it must outlive the service.
    _engine.setRecoveryListener({});
    // Cleared only while it still points here; destroying an older service must not unset a newer
    // one.
    if (gInstance == this)
        gInstance = nullptr;
}

BoxRecoveryService *BoxRecoveryService::instance()
{
    return gInstance;
}

void BoxRecoveryService::setInstance(BoxRecoveryService *service)
{
    gInstance = service;
}

std::optional<BoxRecoveryService::PulledEntity> BoxRecoveryService::pulledEntityOf(const QString &boxName)
{
    const EntityBox *entity = entityBoxOf(boxName);
    if (!entity)
        return std::nullopt;
    // For "companies_ab12" the user key is "ab12", with the watermark key of the companies row.
    return PulledEntity{QString::fromLatin1(entity->watermarkKey), boxName.mid(qsizetype(qstrlen(entity->prefix)))};
}

QString BoxRecoveryService::messageFor(const kovra::RecoveryReport &report)
{
    const EntityBox *entity = entityBoxOf(report.box);
    const QString what = entity ? _tr(entity->arabic, entity->english) : leftToRight(report.box);
    QString text =
        _tr(QStringLiteral("وُجد تلف في ملف سجلات %1. السجلات السليمة: %2، والمفقودة: نحو %3.")
                .arg(what)
                .arg(report.records)
                .arg(report.framesLost),
            QStringLiteral("A damaged part was found in the %1 records file. Records intact: %2; lost: about "
                           "%3.")
                .arg(what)
                .arg(report.records)
                .arg(report.framesLost));
    if (entity)
        text += u' ' + _tr("ما حُفظ منها على الخادم يعود مع المزامنة القادمة.",
                           "Those kept on the server come back with the next sync.");
    // At most one of the two endings is added. A read-only box comes first, since the person has
    // to act before anything can be saved; the path of the damaged part is then left out.
    if (report.readOnly)
        text +=
            u' ' + _tr("لا يمكن الحفظ في هذا الملف حتى يُعاد فتح البرنامج بعد توفير مساحة على القرص.",
                       "Nothing can be saved to this file until the program is opened again with room on the disk.");
    else if (!report.keptAside.isEmpty())
        text +=
            u' ' + _tr(QStringLiteral("الجزء التالف محفوظ في: %1"), QStringLiteral("The damaged part is kept at: %1"))
                       .arg(leftToRight(QDir::toNativeSeparators(report.keptAside)));
    return text;
}

QStringList BoxRecoveryService::takeNotices()
{
    QStringList out;
    for (const kovra::RecoveryReport &report : _pending)
        out.append(messageFor(report));
    _pending.clear();
    return out;
}

void BoxRecoveryService::heard(const kovra::RecoveryReport &report)
{
    qCWarning(lcStore).noquote() << QStringLiteral("box %1 recovered: %2 records kept, about %3 writes lost, %4 "
                                                   "damaged places, kept aside in %5")
                                        .arg(report.box)
                                        .arg(report.records)
                                        .arg(report.framesLost)
                                        .arg(report.damagedPlaces)
                                        .arg(report.keptAside);
    // The log line above covers a torn last write too; everything below is for the more serious
    // damage.
    if (!worthTelling(report))
        return;
    // The watermarks go before the notice is queued, so the promise in the message, that records
    // come back with the next sync, does not run ahead of the reset.
    forgetPulled(report);
    _pending.push_back(report);
    // The status log is in Arabic, as its other events are.
    const QString message =
        QStringLiteral("تلف في ملف الصندوق %1: السجلات السليمة %2، والمفقودة نحو %3%4")
            .arg(report.box)
            .arg(report.records)
            .arg(report.framesLost)
            .arg(report.keptAside.isEmpty() ? QString() : QStringLiteral("؛ الجزء التالف في ") + report.keptAside);
    SystemStatusServiceInterface &status = _status ? *_status : SystemStatusService::instance();
    startDetached(status.addEvent(QStringLiteral("system"), message, QStringLiteral("auto"), QStringLiteral("warning")),
                  QStringLiteral("box recovery status event"));
    // Emitted after the report is queued, so a slot that calls takeNotices() at once finds it.
    emit noticed();
}

void BoxRecoveryService::forgetPulled(const kovra::RecoveryReport &report)
{
    // Both lookups go through the same table, so they find the box together or not at all.
    const EntityBox *box = entityBoxOf(report.box);
    const std::optional<PulledEntity> entity = pulledEntityOf(report.box);
    if (!box || !entity)
        return;
    // A device that synced stands past the lost rows: its pulls would never ask for them again. Forgetting
    // where that user's pulls stood makes the next one ask for everything. The box knows its user by the
    // key made of the id (lower-cased by the engine), so each user whose key it is is forgotten.
    SettingsStore &settings = _ctx.settings();
    // The stored key is the watermark key, an underscore and the user id. With
    // "companies_last_sync_time_U7" the id is "U7", and it is forgotten when its lower-cased user
    // key equals the one in the box name.
    const QString prefix = entity->watermarkKey + u'_';
    for (const QString &key : settings.keys()) {
        if (!key.startsWith(prefix))
            continue;
        const QString userId = key.mid(prefix.size());
        if (DatabaseService::userKey(userId).toLower() != entity->userKey)
            continue;
        qCInfo(lcSync).noquote() << "the next pull of" << entity->watermarkKey << "asks for everything";
        box->forget(_ctx, userId);
    }
}

} // namespace orlumo
