#pragma once

#include "kovra/kovra.h"
#include "services/records/database_neighbours.h"
#include "utils/installed.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace orlumo {

class AppContext;

// Which records the server has acknowledged, per signed-in user: box "sync_state_<key>" in
// "sync_state_cache_v1", key "<type>:<recordId>", value the local time of the acknowledgement.
// The box follows the signed-in user and is opened with a single attempt.
class SyncStateService final : public SyncAcknowledgements, public InstalledInstance<SyncStateService> {
public:
    // userId gives the signed-in user's id; by default the sign-in service's current user.
    SyncStateService(AppContext &ctx, kovra::KovraImpl &engine, std::function<std::optional<QString>()> userId = {});
    ~SyncStateService() override;

    QCoro::Task<> initialize() override;
    QCoro::Task<> markSynced(QString type, QString recordId);
    bool isSynced(const QString &type, const QString &recordId) override;
    QCoro::Task<> clearSynced(QString type, QString recordId) override;
    void markPulled(const QString &type, const std::vector<QString> &recordIds) override;

    static QString recordKey(const QString &type, const QString &recordId)
    {
        return type + QLatin1Char(':') + recordId;
    }

private:
    // Throws the opening's error.
    void ensureBox();

    AppContext &_ctx;
    kovra::KovraImpl &_engine;
    std::function<std::optional<QString>()> _userId;
    QString _folder;
    std::optional<QString> _openKey;
    kovra::Box<QString> _box;
};

// The id of the user signed in with the sign-in service, if any.
std::optional<QString> signedInUserId();

} // namespace orlumo
