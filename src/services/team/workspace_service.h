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
#include <memory>
#include <optional>

namespace orlumo {

class ApiService;
class AppContext;
class DatabaseService;
class Latch;
class SettingsStore;

// Non-owning; unset members take the installed services.
struct WorkspaceNeighbours {
    SettingsStore *settings = nullptr;
    ApiService *api = nullptr;
    std::function<std::optional<QString>()> userId;                           // the signed-in user's own id
    std::function<QCoro::Task<>(std::optional<QString> ownerId)> reopenStore; // the record store's boxes
    // Lets the queues settle the work of the workspace being left before the store is reopened.
    std::function<QCoro::Task<>()> beforeSwitch;
    // The queues go on in the workspace open after a switch (or kept, when it was cancelled).
    std::function<void()> afterSwitch;
    // A membership that ended: this device's copy of that owner's records goes, and their next entry
    // pulls everything again.
    std::function<void(const QString &ownerId)> forgetOwnerCopy;
};

// Deletes db's copy of the records of ownerId's workspace and that owner's pull watermarks in ctx's
// settings, unless those records are open.
void forgetWorkspaceCopy(DatabaseService &db, AppContext &ctx, const QString &ownerId);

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
    // False, with nothing changed, when the entry has no owner id, when another switch is under way (a
    // second press queues nothing) or when the switch was cancelled while it waited for the queues.
    QCoro::Task<bool> switchTo(QJsonObject entry);
    // A switch still waiting for the queues to settle is given up: the workspace stays as it was.
    void cancelSwitch();
    bool isSwitching() const { return _switching; }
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
    void setAfterSwitch(std::function<void()> goOn) { _n.afterSwitch = std::move(goOn); }

    // Whether the server's lists could be fetched at the last refresh: a list that could not be says
    // why here (the lists keep what they held), never an empty list.
    QString workspacesError;
    QString invitesError;
    bool listsFetched() const { return _listsFetched; }

signals:
    void changed();
    void switchingChanged(bool switching);

private:
    std::optional<QString> userId() const;
    SettingsStore &settings() const;
    ApiService &api() const;
    QCoro::Task<> reopen(std::optional<QString> id, const char *failureLine);
    void clearState();
    void forgetOwnerCopy(const QString &ownerId);
    QCoro::Task<> restoreSaved(bool waitForServer);
    void persist();

    WorkspaceNeighbours _n;
    QString _activeOwnerName;
    bool _switching = false;
    std::shared_ptr<Latch> _switchWait; // set when the queues settled or the switch was cancelled
    bool _switchCancelled = false;
    bool _listsFetched = false;
};

} // namespace orlumo
