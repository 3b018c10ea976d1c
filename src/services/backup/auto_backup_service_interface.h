#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace orlumo {

// Automatic local backup copies of one data owner ("guest" without a user id).
class AutoBackupServiceInterface {
public:
    virtual ~AutoBackupServiceInterface() = default;
    virtual QCoro::Task<> initialize(std::optional<QString> userId) = 0;
    // The daily copy made before a logout; never fails.
    virtual QCoro::Task<> backupOnExit() { co_return; }
    // Safety copies that a failed restore could not put back (the whole data from before it), newest
    // first, for the open boxes' owner; offered again at the next start.
    virtual QStringList keptSafetyCopies() const { return {}; }
    // Restores one and deletes it when that succeeds; restoreError() tells why not.
    virtual QCoro::Task<bool> restoreKeptSafetyCopy(QString) { co_return false; }
    virtual QString restoreError() const { return {}; }
};

} // namespace orlumo
