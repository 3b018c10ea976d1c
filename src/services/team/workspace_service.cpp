/*
 * Keeps track of whose workspace is active, the user's own or one shared by another owner, and
 * moves the local store along with it. The choice is saved in the settings, restored at start-up
 * and checked against the server's list by refresh, which falls back to the user's own workspace
 * when the shared one is gone. No activeOwnerId means the user's own workspace. Much of this runs
 * in coroutines, so the user, or the service itself, may have changed after a wait.
 */
#include "services/team/workspace_service.h"

#include "services/auth/auth_service.h"
#include "services/records/database_service.h"
#include "services/server/api_service.h"
#include "services/sync/account_sync_client.h"
#include "services/sync/company_sync_client.h"
#include "services/sync/task_sync_client.h"
#include "utils/app_context.h"
#include "utils/async_steps.h"
#include "utils/logging.h"
#include "utils/settings_store.h"

#include <QPointer>

#include <stdexcept>

namespace orlumo {
namespace {

const QString kViewer = QStringLiteral("viewer");

// Numbers become text too, so an owner_id of 42 gives "42"; null and missing give an empty string.
QString textOf(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isUndefined() || v.isNull())
        return {};
    return v.toVariant().toString();
}

// Only a JSON number counts: the text "7" gives nullopt. Qt's toInteger returns 0 for a number
// that is not whole.
std::optional<qint64> integerOf(const QJsonValue &v)
{
    if (v.isDouble())
        return v.toInteger();
    return std::nullopt;
}

QString describe(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

WorkspaceService::WorkspaceService(WorkspaceNeighbours neighbours, QObject *parent)
    : QObject(parent), _n(std::move(neighbours))
{
}

std::optional<QString> WorkspaceService::userId() const
{
    // When the hook is set its answer is final, even if it names no user; the sign-in service is
    // not asked then.
    if (_n.userId)
        return _n.userId();
    AuthService *auth = AuthService::instance();
    if (auth) {
        if (const auto user = auth->currentUser())
            return user->id;
    }
    return std::nullopt;
}

SettingsStore &WorkspaceService::settings() const
{
    return _n.settings ? *_n.settings : AppContext::current().settings();
}

ApiService &WorkspaceService::api() const
{
    return _n.api ? *_n.api : ApiService::instance();
}

bool WorkspaceService::isSharedWorkspace() const
{
    if (!activeOwnerId)
        return false;
    const auto me = userId();
    // With an owner chosen but nobody signed in, the workspace counts as shared.
    return !me || *activeOwnerId != *me;
}

bool WorkspaceService::canEdit() const
{
    // The role matters only in a shared workspace, where exactly the text "viewer" blocks editing.
    return !isSharedWorkspace() || activeRole != kViewer;
}

QString WorkspaceService::effectiveUserId() const
{
    if (activeOwnerId)
        return *activeOwnerId;
    return userId().value_or(QString());
}

// A standard exception from the opening is logged and not passed on, so callers carry on with the
// workspace already chosen and cannot tell from the return that the store failed to open.
QCoro::Task<> WorkspaceService::reopen(std::optional<QString> id, const char *failureLine)
{
    try {
        if (_n.reopenStore)
            co_await _n.reopenStore(std::move(id));
        else
            co_await DatabaseService::instance().initialize(std::move(id));
    } catch (const std::exception &e) {
        qCDebug(lcSync).noquote() << QString::fromUtf8(failureLine) + describe(e);
    }
}

void forgetWorkspaceCopy(DatabaseService &db, AppContext &ctx, const QString &ownerId)
{
    // The sync times are dropped only together with the boxes: a time kept without its rows would
    // claim data that is no longer held here.
    if (!db.forgetBoxesOf(ownerId))
        return;
    CompanySyncClient(SyncClientEnv{&ctx, {}, nullptr, {}}).forgetLastSyncTime(ownerId);
    TaskSyncClient(SyncClientEnv{&ctx, {}, nullptr, {}}).forgetLastSyncTime(ownerId);
    AccountSyncClient(SyncClientEnv{&ctx, {}, nullptr, {}}).forgetLastSyncTime(ownerId);
}

void WorkspaceService::forgetOwnerCopy(const QString &ownerId)
{
    if (_n.forgetOwnerCopy)
        _n.forgetOwnerCopy(ownerId);
    else if (DatabaseService *db = Installed<DatabaseService>::current(); db && !_n.reopenStore)
        forgetWorkspaceCopy(*db, AppContext::current(), ownerId);
}

void WorkspaceService::clearState()
{
    activeOwnerId.reset();
    _activeOwnerName.clear();
    activeRole.reset();
    activeMemberId.reset();
    sharedWorkspaceList.clear();
    pendingInviteList.clear();
}

void WorkspaceService::persist()
{
    // In the user's own workspace there is nothing to save; switchToMine removes the keys.
    if (!activeOwnerId)
        return;
    SettingsStore &s = settings();
    s.setString(QString::fromLatin1(ownerIdKey), *activeOwnerId);
    s.setString(QString::fromLatin1(ownerNameKey), _activeOwnerName);
    s.setString(QString::fromLatin1(roleKey), activeRole.value_or(QString()));
    if (activeMemberId)
        s.setInt(QString::fromLatin1(memberIdKey), *activeMemberId);
}

QCoro::Task<> WorkspaceService::initialize()
{
    auto restoring = restoreSaved(true);
    co_await std::move(restoring);
}

QCoro::Task<> WorkspaceService::initializeWithoutWaiting()
{
    auto restoring = restoreSaved(false);
    co_await std::move(restoring);
}

// Signed out, only the state in memory is cleared and the saved choice stays in the settings.
// Otherwise the saved workspace is opened first, and then its standing is checked with the server.
QCoro::Task<> WorkspaceService::restoreSaved(bool waitForServer)
{
    const auto me = userId();
    if (!me) {
        clearState();
        co_return;
    }
    try {
        SettingsStore &s = settings();
        activeOwnerId = s.getString(QString::fromLatin1(ownerIdKey));
        _activeOwnerName = s.getString(QString::fromLatin1(ownerNameKey)).value_or(QString());
        activeRole = s.getString(QString::fromLatin1(roleKey));
        activeMemberId = s.getInt(QString::fromLatin1(memberIdKey));
        // A saved owner who is the user means the own workspace. The switch resets activeOwnerId,
        // so the next condition does not hold and the store is not opened twice; it stays quiet
        // because changed is emitted below.
        if (activeOwnerId && *activeOwnerId == *me)
            co_await switchToMine(false);
        if (activeOwnerId && *activeOwnerId != *me)
            co_await reopen(activeOwnerId, "⚠️ فشل تهيئة قاعدة المساحة: ");
        if (waitForServer) {
            co_await refresh();
        } else {
            // Listeners get the saved state at once through the signal below and hear again when
            // the detached refresh succeeds.
            startDetached(refresh(), QStringLiteral("workspace lists"));
        }
        emit changed();
    } catch (const std::exception &e) {
        qCDebug(lcSync).noquote() << QStringLiteral("⚠️ WorkspaceService init error: ") + describe(e);
    }
}

QCoro::Task<> WorkspaceService::refresh()
{
    const auto me = userId();
    if (!me)
        co_return;
    // The lists may come after this service went (a refresh started without waiting).
    QPointer<WorkspaceService> self(this);
    try {
        auto workspaces = api().fetchMyWorkspaces(*me);
        ApiService::TeamList spaces = co_await std::move(workspaces);
        if (!self)
            co_return;
        auto invites = api().fetchPendingTeamInvites(*me);
        ApiService::TeamList pending = co_await std::move(invites);
        if (!self)
            co_return;
        // Another user signed in meanwhile: these lists are not theirs.
        if (userId() != me)
            co_return;
        // A list that could not be fetched keeps what it held and says why; only a list the server gave
        // can say that the active workspace is gone.
        workspacesError = spaces.entries ? QString() : spaces.error;
        invitesError = pending.entries ? QString() : pending.error;
        if (pending.entries)
            pendingInviteList = std::move(*pending.entries);
        // This tells about the workspace list alone; failed invites leave it true.
        _listsFetched = spaces.entries.has_value();
        if (spaces.entries) {
            sharedWorkspaceList = std::move(*spaces.entries);
            if (activeOwnerId) {
                const QJsonValue wanted(*activeOwnerId);
                const QJsonObject *match = nullptr;
                for (const QJsonObject &entry : sharedWorkspaceList) {
                    if (entry.value(QStringLiteral("owner_id")) == wanted) {
                        match = &entry;
                        break;
                    }
                }
                if (match) {
                    const QJsonValue role = match->value(QStringLiteral("role"));
                    // A role of another kind ends the refresh before the active role, member id or
                    // name is touched. A null or missing role is accepted and clears the active
                    // one.
                    if (!role.isString() && !role.isNull() && !role.isUndefined())
                        throw std::runtime_error("role is not text");
                    activeRole = role.isString() ? std::optional<QString>(role.toString()) : std::nullopt;
                    activeMemberId = integerOf(match->value(QStringLiteral("member_id")));
                    const QJsonValue name = match->value(QStringLiteral("owner_name"));
                    if (name.isString())
                        _activeOwnerName = name.toString();
                } else {
                    qCDebug(lcSync).noquote() << QStringLiteral(
                        "⚠️ المساحة المشتركة لم تعد متاحة — الرجوع "
                        "لمساحتي");
                    // The id is copied because switchToMine resets activeOwnerId. The local copy
                    // is forgotten only after the move to the user's own store, and only if the
                    // same user is still signed in.
                    const QString gone = *activeOwnerId;
                    co_await switchToMine();
                    if (userId() == me)
                        forgetOwnerCopy(gone);
                }
            }
        } else if (activeOwnerId) {
            qCDebug(lcSync).noquote()
                << QStringLiteral(
                       "⚠️ تعذر جلب المساحات المشتركة — البقاء في المساحة "
                       "المختارة: ") +
                       workspacesError;
        }
        emit changed();
    } catch (const std::exception &e) {
        qCDebug(lcSync).noquote() << QStringLiteral("⚠️ WorkspaceService refresh error: ") + describe(e);
    }
}

// Works only while switchTo waits for the queues. Once the latch is set, by the queues or by an
// earlier cancel, the call does nothing.
void WorkspaceService::cancelSwitch()
{
    if (!_switching || !_switchWait || _switchWait->isSet())
        return;
    // The flag goes before the latch, so that switchTo finds it when it wakes.
    _switchCancelled = true;
    _switchWait->set();
}

// Returns false for an entry without an owner, for a switch already running and for a cancelled
// one. True means the workspace was chosen and saved, even if opening its store failed, as reopen
// only logs that.
QCoro::Task<bool> WorkspaceService::switchTo(QJsonObject entry)
{
    const QString ownerId = textOf(entry.value(QStringLiteral("owner_id")));
    if (ownerId.isEmpty())
        co_return false;
    // A second press while the first waits queues nothing.
    if (_switching)
        co_return false;
    QPointer<WorkspaceService> self(this);
    _switching = true;
    _switchCancelled = false;
    emit switchingChanged(true);
    // Both ways out after the start go through here, so _switching cannot stay set and block later
    // switches. When the service is gone there is nothing left to reset.
    const auto done = [self] {
        if (!self)
            return;
        self->_switching = false;
        self->_switchWait.reset();
        if (self->_n.afterSwitch)
            self->_n.afterSwitch();
        emit self->switchingChanged(false);
    };
    if (_n.beforeSwitch) {
        // The queues settle on their own; the person may give the switch up meanwhile.
        auto wait = std::make_shared<Latch>();
        _switchWait = wait;
        startDetached(
            [](std::function<QCoro::Task<>()> settle, std::shared_ptr<Latch> settled) -> QCoro::Task<> {
                std::exception_ptr failure;
                try {
                    co_await settle();
                } catch (...) {
                    // A failure is kept until the latch is set, so switchTo wakes and goes on with
                    // the switch even when settling failed; the error then goes to the detached
                    // task.
                    failure = std::current_exception();
                }
                // A cancel may have set the latch already.
                if (!settled->isSet())
                    settled->set();
                if (failure)
                    std::rethrow_exception(failure);
            }(_n.beforeSwitch, wait),
            QStringLiteral("queues settling before a switch of workspace"));
        co_await *wait;
        if (!self)
            co_return false;
        if (_switchCancelled) {
            qCDebug(lcSync).noquote() << "workspace switch cancelled while the queues settled";
            done();
            co_return false;
        }
    }
    activeOwnerId = ownerId;
    _activeOwnerName = textOf(entry.value(QStringLiteral("owner_name")));
    const QJsonValue role = entry.value(QStringLiteral("role"));
    activeRole = role.isUndefined() || role.isNull() ? std::nullopt : std::optional<QString>(textOf(role));
    activeMemberId = integerOf(entry.value(QStringLiteral("member_id")));
    // Saved before the store opens, so the choice is kept for the next start even if the opening
    // fails.
    persist();
    emit changed();
    co_await reopen(activeOwnerId, "⚠️ فشل تهيئة قاعدة المساحة: ");
    done();
    co_return true;
}

// The queues settle while the old workspace is still active; only then are the state and the saved
// keys cleared and the user's own store opened. Unlike switchTo it does not set _switching, and
// cancelSwitch cannot stop it.
QCoro::Task<> WorkspaceService::switchToMine(bool notify)
{
    const auto me = userId();
    // Signed out there is nothing open to settle: the store goes to the guest boxes afterwards.
    if (me && _n.beforeSwitch)
        co_await _n.beforeSwitch();
    activeOwnerId.reset();
    _activeOwnerName.clear();
    activeRole.reset();
    activeMemberId.reset();
    SettingsStore &s = settings();
    for (const char *key : {ownerIdKey, ownerNameKey, roleKey, memberIdKey})
        s.remove(QString::fromLatin1(key));
    if (notify)
        emit changed();
    if (me)
        co_await reopen(me, "⚠️ فشل تهيئة قاعدتي الشخصية: ");
    if (me && _n.afterSwitch)
        _n.afterSwitch();
}

} // namespace orlumo
