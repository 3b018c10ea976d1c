#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace orlumo {

// Shared team workspaces.
class WorkspaceServiceInterface {
public:
    virtual ~WorkspaceServiceInterface() = default;
    virtual QCoro::Task<> switchToMine(bool notify) = 0;
    virtual QCoro::Task<> initialize() = 0;
    // As initialize(), but the server's lists are asked for without waiting for them: start-up and a
    // sign-in go on while a slow or silent server answers, and its answer updates the workspace later.
    virtual QCoro::Task<> initializeWithoutWaiting() { return initialize(); }
    // Until workspaces exist the user always works in their own.
    virtual bool isSharedWorkspace() const { return false; }
    virtual QString activeOwnerName() const { return {}; }
};

} // namespace orlumo
