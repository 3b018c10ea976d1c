/*
 * Builds the env and user for sync client tests, and lets finish run tasks that return nothing.
 */
#include "sync_client_fixture.h"

#include "services/server/api_service.h"
#include "utils/app_context.h"

namespace orlumo::test {

SyncClientEnv clientEnv(AppContext &ctx, const QUrl &base, std::optional<User> *user, SyncWorkspace *workspace)
{
    SyncClientEnv env;
    env.ctx = &ctx;
    // Reads through the pointer at each call, so later changes to the user show; the optional must
    // outlive env.
    env.currentUser = [user] { return *user; };
    env.workspace = workspace;
    const QString root = base.toString() + QLatin1String(ApiService::apiBasePath);
    env.endpoint = [root](const QString &file) { return QUrl(root + file); };
    return env;
}

User testUser(const QString &id)
{
    User user;
    user.id = id;
    user.email = id + QStringLiteral("@office.example");
    user.name = QStringLiteral("مكتب ") + id;
    user.role = QStringLiteral("user");
    return user;
}

void finishVoid(QCoro::Task<> task, ManualClock &clock, qint64 stepMs)
{
    // finish needs a value to store, so the wrapper yields true. The task is a parameter, not a
    // capture, so the coroutine frame owns it.
    finish(
        [](QCoro::Task<> t) -> QCoro::Task<bool> {
            co_await std::move(t);
            co_return true;
        }(std::move(task)),
        clock, stepMs);
}

} // namespace orlumo::test
