#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace orlumo {

// The record store's opening and the sign-in passes over its records.
class DatabaseServiceInterface {
public:
    virtual ~DatabaseServiceInterface() = default;
    virtual QCoro::Task<> initialize(std::optional<QString> userId) = 0;
    virtual QCoro::Task<> switchUser(std::optional<QString> userId) = 0;
    // Starts opening userId's boxes ahead of the sign-in that will ask for them; that switchUser()
    // joins this opening.
    virtual void openAhead(const QString &userId) { Q_UNUSED(userId) }
    virtual QCoro::Task<> ensureSyncMetadataForAllData() = 0;
    virtual QCoro::Task<> enqueueLegacyFullSyncOnce() = 0;
};

} // namespace orlumo
