#pragma once
// Recording stand-ins for every neighbour of start-up, the shell and the dashboard. All of them
// write into one call log ("db.switchUser:u1", "autoBackup.initialize:guest", ...), so a test can
// check the order across services; a call can be slowed down (through the clock) or made to fail
// by its name before the colon.

#include "services/notifications/local_notification_service_interface.h"
#include "services/update/update_service_interface.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <set>

namespace orlumo::test {

struct NeighbourLog {
    QStringList calls;
    // Call name (before ":") -> milliseconds of clock time the call takes.
    std::map<QString, qint64> delays;
    // Call names that throw std::runtime_error("<call> failed").
    std::set<QString> failing;

    QCoro::Task<> record(QString call);
    int count(const QString &call) const { return int(calls.count(call)); }
    // Position of the first entry equal to call, or -1.
    int indexOf(const QString &call) const { return int(calls.indexOf(call)); }
    // The entries that start with prefix, in order.
    QStringList matching(const QString &prefix) const;
};

// Installs the fakes on construction and puts the defaults back on destruction.
class RecordingNeighbours {
public:
    // With recordDatabase false the application's real record store stays in place.
    explicit RecordingNeighbours(bool recordDatabase = true);
    ~RecordingNeighbours();

    NeighbourLog log;

    // What the fakes answer.
    std::optional<UpdateInfo> offeredUpdate;
    std::optional<QString> lastSyncError;
    std::optional<QString> launchPayload;
    int activeNotificationsCount = 0;
    // Clock time readying the open-items count takes, as the walk over every record does.
    qint64 countWalkMs = 0;
    LocalNotificationServiceInterface::TapHandler tapHandler;

    struct StatusEvent {
        QString category;
        QString message;
        QString source;
        QString level;
    };
    std::vector<StatusEvent> events;

private:
    struct Fakes;
    std::unique_ptr<Fakes> _fakes;
};

} // namespace orlumo::test
