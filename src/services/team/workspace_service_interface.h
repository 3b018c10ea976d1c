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
    // Until workspaces exist the user always works in their own.
    virtual bool isSharedWorkspace() const { return false; }
    virtual QString activeOwnerName() const { return {}; }
};

} // namespace orlumo
