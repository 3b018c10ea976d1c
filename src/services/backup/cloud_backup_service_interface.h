#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>

namespace orlumo {

// The Google Drive backup made after sign-in when the last one is a day old.
class CloudBackupServiceInterface {
public:
    virtual ~CloudBackupServiceInterface() = default;
    virtual QCoro::Task<> maybeAutoBackup() = 0;
    // Whether Drive copies are made on their own; without Drive they never are.
    virtual bool isAutoBackupEnabled() { return false; }
    // Uploads a Drive copy; the result map holds "success" and "message". Never fails outward.
    virtual QCoro::Task<QJsonObject> uploadBackup(bool allowInteractive)
    {
        Q_UNUSED(allowInteractive);
        co_return QJsonObject{{QStringLiteral("success"), false}, {QStringLiteral("message"), QString()}};
    }
};

} // namespace orlumo
