#pragma once
// Which workspace this device works in: the user's own, or a team workspace another owner shares
// with the user. Keeps the server's lists of shared workspaces and open invitations, remembers the
// active one in the settings, reopens the record store under the owner's id, and tells the rest of
// the system whose data is open and whether it may be changed.

#include "services/records/database_neighbours.h"
#include "services/sync/sync_remote.h"
#include "services/team/workspace_service_interface.h"
#include "utils/installed.h"

#include <QJsonObject>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>

namespace orlumo {

class ApiService;
class SettingsStore;

// Non-owning; unset members take the installed services.
struct WorkspaceNeighbours {
    SettingsStore *settings = nullptr;
    ApiService *api = nullptr;
    std::function<std::optional<QString>()> userId;                           // the signed-in user's own id
    std::function<QCoro::Task<>(std::optional<QString> ownerId)> reopenStore; // the record store's boxes
    // Lets the queues settle the work of the workspace being left before the store is reopened.
    std::function<QCoro::Task<>()> beforeSwitch;
};

class WorkspaceService : public QObject,
                         public WorkspaceServiceInterface,
                         public WriteRight,
                         public SyncWorkspace,
                         public InstalledInstance<WorkspaceService> {
    Q_OBJECT
public:
    static constexpr const char *ownerIdKey = "active_workspace_owner_id";
    static constexpr const char *ownerNameKey = "active_workspace_owner_name";
    static constexpr const char *roleKey = "active_workspace_role";
    static constexpr const char *memberIdKey = "active_workspace_member_id";

    explicit WorkspaceService(WorkspaceNeighbours neighbours = {}, QObject *parent = nullptr);

    QCoro::Task<> initialize() override;
    QCoro::Task<> initializeWithoutWaiting() override;
    QCoro::Task<> refresh();
    // False, with nothing changed, when the entry has no owner id.
    QCoro::Task<bool> switchTo(QJsonObject entry);
    QCoro::Task<> switchToMine(bool notify = true) override;

    bool isSharedWorkspace() const override;
    bool canEdit() const override;
    QString effectiveUserId() const;
    QString sharedOwnerId() const override { return isSharedWorkspace() ? *activeOwnerId : QString(); }
    QString activeOwnerName() const override { return _activeOwnerName; }

    std::optional<QString> activeOwnerId;
    std::optional<QString> activeRole;
    std::optional<qint64> activeMemberId;
    QList<QJsonObject> sharedWorkspaceList;
    QList<QJsonObject> pendingInviteList;

    void setActiveOwnerName(const QString &name) { _activeOwnerName = name; }
    void setNeighbours(WorkspaceNeighbours neighbours) { _n = std::move(neighbours); }
    void setBeforeSwitch(std::function<QCoro::Task<>()> settle) { _n.beforeSwitch = std::move(settle); }

signals:
    void changed();

private:
    std::optional<QString> userId() const;
    SettingsStore &settings() const;
    ApiService &api() const;
    QCoro::Task<> reopen(std::optional<QString> id, const char *failureLine);
    void clearState();
    QCoro::Task<> restoreSaved(bool waitForServer);
    void persist();

    WorkspaceNeighbours _n;
    QString _activeOwnerName;
};

} // namespace orlumo
