/*
 * Remembers for each user which records the server holds, as entries in a key-value box. Reads and
 * writes first go through ensureBox, which compares the current user's key with the open box and
 * swaps boxes when they differ, so a change of user needs no call of its own. A record counts as
 * synced when its key exists; the stored time plays no part in that.
 */
#include "services/sync/sync_state_service.h"

#include "services/auth/auth_service.h"
#include "services/sync/sync_queue_service.h"
#include "utils/app_context.h"
#include "utils/box_opener.h"
#include "utils/logging.h"

#include <QDir>

namespace orlumo {

std::optional<QString> signedInUserId()
{
    AuthService *auth = AuthService::instance();
    if (!auth)
        return std::nullopt;
    const auto user = auth->currentUser();
    if (!user)
        return std::nullopt;
    return user->id;
}

SyncStateService::SyncStateService(AppContext &ctx, kovra::KovraImpl &engine,
                                   std::function<std::optional<QString>()> userId)
    : _ctx(ctx), _engine(engine), _userId(userId ? std::move(userId) : signedInUserId)
{
}

SyncStateService::~SyncStateService()
{
    Installed<SyncStateService>::release(this);
}

void SyncStateService::ensureBox()
{
    if (_folder.isEmpty()) {
        _folder = Paths::ensure(_ctx.paths().applicationSupport() + QStringLiteral("/sync_state_cache_v1"));
    }
    const QString key = SyncQueueService::userKey(_userId());
    if (_box && _box.isOpen() && _openKey == key)
        return;
    closeQuietly(_box); // the previous user's; the new user's matters now
    _box = {};
    // If openBox throws, neither a box nor a key is left behind, so the next call opens afresh
    // instead of using the previous user's box.
    _openKey.reset();
    _box = _engine.openBox<QString>(QStringLiteral("sync_state_") + key, _folder);
    _openKey = key;
}

QCoro::Task<> SyncStateService::initialize()
{
    ensureBox();
    co_return;
}

QCoro::Task<> SyncStateService::markSynced(QString type, QString recordId)
{
    ensureBox();
    if (recordId.trimmed().isEmpty())
        co_return;
    _box.put(recordKey(type, recordId), _ctx.clock().now().toString(Qt::ISODateWithMs));
}

void SyncStateService::markPulled(const QString &type, const std::vector<QString> &recordIds)
{
    try {
        ensureBox();
        const QString at = _ctx.clock().now().toString(Qt::ISODateWithMs);
        std::vector<std::pair<kovra::Key, QString>> entries;
        entries.reserve(recordIds.size());
        // Blank ids are skipped, and a record already marked keeps its earlier time. An id given
        // twice yields two equal entries, since nothing is written before putAll.
        for (const QString &id : recordIds)
            if (!id.trimmed().isEmpty() && !_box.containsKey(recordKey(type, id)))
                entries.emplace_back(recordKey(type, id), at);
        if (!entries.empty())
            _box.putAll(entries);
    } catch (const std::exception &e) {
        // The start-up pass then queues them once more, which the server takes as a repeat.
        qCWarning(lcSync).noquote() << "pulled records could not be marked as the server's:" << e.what();
    }
}

bool SyncStateService::isSynced(const QString &type, const QString &recordId)
{
    // An error in opening the box reaches the caller from here, while markPulled catches and logs
    // it.
    ensureBox();
    if (recordId.trimmed().isEmpty())
        return false;
    return _box.containsKey(recordKey(type, recordId));
}

QCoro::Task<> SyncStateService::clearSynced(QString type, QString recordId)
{
    ensureBox();
    if (recordId.trimmed().isEmpty())
        co_return;
    _box.deleteKey(recordKey(type, recordId));
}

} // namespace orlumo
