// The workspace service's state, its restore and switches, and the team endpoint operations against
// the stand-in office server (and a scripted server for replies the stand-in never gives).
#include "services/server/api_service.h"
#include "services/server/certificate_pinning_service.h"
#include "services/team/workspace_service.h"
#include "support/fixture.h"
#include "support/misbehaving_server.h"
#include "support/office_server_process.h"
#include "support/run_task.h"
#include "support/scripted_server.h"
#include "support/task_result.h"
#include "support/test_ca.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orlumo::test {
namespace {

// Runs a task without a value to its end; false when it did not end in time.
bool runTask(QCoro::Task<> task)
{
    // The task is passed as a parameter, not captured: a coroutine keeps its parameters in its own
    // frame, while captures would die with this temporary lambda. Returning true gives the
    // value-carrying overload something to hold, so an empty optional can mean just one thing, a
    // task that ran out of time.
    return test::runTask([](QCoro::Task<> t) -> QCoro::Task<bool> {
               co_await std::move(t);
               co_return true;
           }(std::move(task)))
        .has_value();
}
using test::runTask;

// Builds the real service and its API client over the test settings, with the signed-in user and
// the store replaced by members a test can set and read. No server is configured here; a test that
// needs one calls useServer.
class WorkspaceTest : public OrlumoTest {
protected:
    void SetUp() override
    {
        OrlumoTest::SetUp();
        // Set before the services are built, so the test authority's folder is already in place
        // whenever the pinning service reads it.
        settings().setString(CertificatePinningService::pinnedCertificatesFolderKey, TestCa::get().pinnedFolder);
        pinning = std::make_unique<CertificatePinningService>(ctx());
        api = std::make_unique<ApiService>(ctx(), *pinning);
        WorkspaceNeighbours n;
        n.settings = &settings();
        n.api = api.get();
        // Reads the member at the time of the call, so a test can sign out or become another user
        // after SetUp by assigning to me.
        n.userId = [this] { return me; };
        // Opens nothing: it records which id was asked for, in order. The placeholder keeps a call
        // without an id visible in the list, where an empty text could be mistaken for an id.
        n.reopenStore = [this](std::optional<QString> id) -> QCoro::Task<> {
            reopened << id.value_or(QStringLiteral("<none>"));
            co_return;
        };
        service = std::make_unique<WorkspaceService>(n);
    }
    // Tests call this after the API client exists, and again to move between servers, so it counts
    // on the address and key being read from the settings for later requests rather than kept from
    // construction.
    void useServer(const QUrl &url, const QByteArray &key)
    {
        settings().setString(ApiService::serverBaseUrlKey, url.toString());
        settings().setString(ApiService::applicationKeyKey, QString::fromLatin1(key));
    }
    // Leaves the settings as an earlier run in a shared workspace would. The service's own members
    // are untouched; it learns of the workspace when initialize reads these keys.
    void saveShared(const QString &owner)
    {
        settings().setString(WorkspaceService::ownerIdKey, owner);
        settings().setString(WorkspaceService::ownerNameKey, QStringLiteral("مكتب الأفق"));
        settings().setString(WorkspaceService::roleKey, QStringLiteral("editor"));
        settings().setInt(WorkspaceService::memberIdKey, 7);
    }
    // One key left of the four is enough for true, so expecting false also catches a clearing that
    // removed the owner but forgot the role or the member id.
    bool anyKeyLeft()
    {
        for (const char *key : {WorkspaceService::ownerIdKey, WorkspaceService::ownerNameKey, WorkspaceService::roleKey,
                                WorkspaceService::memberIdKey})
            if (settings().contains(QString::fromLatin1(key)))
                return true;
        return false;
    }

    // No value means signed out.
    std::optional<QString> me = QStringLiteral("u-me");
    // Ids passed to reopenStore, oldest first. Tests compare the whole list, so an extra or
    // repeated reopening fails them as well as a missing one.
    QStringList reopened;
    // The order of these three matters: the API client is given a reference to the pinning
    // service, and the workspace service a raw pointer to the API client. Destruction runs in
    // reverse, so the users go before what they use.
    std::unique_ptr<CertificatePinningService> pinning;
    std::unique_ptr<ApiService> api;
    std::unique_ptr<WorkspaceService> service;
};

// One row of the table: the three inputs, then what the service should derive from them. An empty
// effective text stands for nobody signed in and no owner.
struct DerivedCase {
    const char *name;
    std::optional<QString> user;
    std::optional<QString> owner;
    std::optional<QString> role;
    bool shared;
    bool canEdit;
    const char *effective;
};

// GoogleTest finds this by argument lookup and prints the row's name in a failure instead of the
// bytes of the struct.
void PrintTo(const DerivedCase &c, std::ostream *os)
{
    *os << c.name;
}

class DerivedValues : public WorkspaceTest, public ::testing::WithParamInterface<DerivedCase> {};

TEST_P(DerivedValues, FollowOwnerRoleAndUser)
{
    const DerivedCase &c = GetParam();
    me = c.user;
    // The state is assigned directly rather than through switchTo, so the derived values are
    // checked without anything being saved or reopened.
    service->activeOwnerId = c.owner;
    service->activeRole = c.role;
    EXPECT_EQ(service->isSharedWorkspace(), c.shared);
    EXPECT_EQ(service->canEdit(), c.canEdit);
    EXPECT_EQ(service->effectiveUserId(), QString::fromUtf8(c.effective));
    // The owner is dereferenced when the row says shared, so a shared row must have one.
    EXPECT_EQ(service->sharedOwnerId(), c.shared ? *c.owner : QString());
}

const QString kMe = QStringLiteral("u-me");
const QString kOwner = QStringLiteral("u-owner");
const QString kViewer = QStringLiteral("viewer");

// Being shared depends on an owner who is not the user, and the role counts only then:
// OwnIdAsOwnerViewer is a viewer of their own workspace and still edits. Among shared rows just
// "viewer" takes editing away; an empty or absent role keeps it. Signed out with an owner saved
// still counts as shared, under the owner's id.
INSTANTIATE_TEST_SUITE_P(
    Table, DerivedValues,
    ::testing::Values(DerivedCase{"OwnWorkspace", kMe, std::nullopt, std::nullopt, false, true, "u-me"},
                      DerivedCase{"SharedViewer", kMe, kOwner, kViewer, true, false, "u-owner"},
                      DerivedCase{"SharedEditor", kMe, kOwner, QStringLiteral("editor"), true, true, "u-owner"},
                      DerivedCase{"SharedManager", kMe, kOwner, QStringLiteral("manager"), true, true, "u-owner"},
                      DerivedCase{"SharedEmptyRole", kMe, kOwner, QString(), true, true, "u-owner"},
                      DerivedCase{"SharedNoRole", kMe, kOwner, std::nullopt, true, true, "u-owner"},
                      DerivedCase{"OwnIdAsOwnerViewer", kMe, kMe, kViewer, false, true, "u-me"},
                      DerivedCase{"SignedOutWithOwner", std::nullopt, kOwner, kViewer, true, false, "u-owner"},
                      DerivedCase{"SignedOutNothing", std::nullopt, std::nullopt, std::nullopt, false, true, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(WorkspaceTest, InitializeWithTheOwnIdSavedStaysInTheOwnWorkspace)
{
    // The saved owner is the user's own id, which is not a shared workspace. Restoring it would
    // leave a role from these keys hanging over the person's own data, so the keys go and the
    // store opens once, as u-me.
    saveShared(*me);
    ASSERT_TRUE(runTask(service->initialize()));
    EXPECT_FALSE(service->activeOwnerId);
    EXPECT_FALSE(anyKeyLeft());
    EXPECT_EQ(reopened, QStringList{*me});
}

// A start whose server does not give the list (none configured, silent, garbage, an error page, a failure
// it reports) keeps the workspace the person was in, with its saved keys: only a list the server gave can
// say it is gone. The list says why it is missing rather than being taken for none.
TEST_F(WorkspaceTest, AStartWithoutTheServersListKeepsTheSavedWorkspaceUntilTheServerSaysOtherwise)
{
    MisbehavingServer silent(MisbehavingServer::Mode::Silent);
    MisbehavingServer garbage(MisbehavingServer::Mode::Garbage);
    ScriptedServer scripted(true);
    // Each serve runs when its turn comes, not when the array is built. The last two cases share
    // one scripted server and replace its answer, so setting them up in advance would leave both
    // with the later reply.
    struct Case {
        const char *name;
        std::function<void()> serve;
    } cases[] = {
        {"no server", [&] { settings().remove(ApiService::serverBaseUrlKey); }},
        {"silent", [&] { useServer(silent.url(), "k"); }},
        {"garbage", [&] { useServer(garbage.url(), "k"); }},
        {"error page",
         [&] {
             useServer(scripted.url(), "k");
             scripted.answer = [](const SeenRequest &) {
                 return ScriptedAnswer{500, "text/html", "<html><title>500 Internal Server Error</title></html>", {}};
             };
         }},
        {"reported failure",
         [&] {
             useServer(scripted.url(), "k");
             scripted.answer = [](const SeenRequest &) {
                 return ScriptedAnswer{
                     200, "application/json", R"({"success":false,"message":"Database connection failed"})", {}};
             };
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One service lives through all the cases, so the keys and the record of reopenings are
        // set afresh for each.
        saveShared(kOwner);
        reopened.clear();
        c.serve();
        // Started without waiting for its end, because the silent case needs the clock moved while
        // the task is still pending.
        auto starting = trackTask(service->initialize());
        // A silent server is given up on at its time limit, on the clock.
        const bool isSilent = QLatin1String(c.name) == QLatin1String("silent");
        // The clock moves only once the silent server has received a request; moved earlier, it
        // would pass before that request's limit began to count. It moves again on later polls
        // until the task ends, so a further request in the same start would run out too.
        ASSERT_TRUE(waitUntil([&] {
            if (isSilent && silent.seen().size() >= 1)
                clock().advance(ApiService::kRequestLimitMs);
            return starting->done;
        }));
        EXPECT_EQ(reopened, QStringList{kOwner});
        EXPECT_TRUE(service->isSharedWorkspace());
        EXPECT_EQ(service->activeOwnerName(), QStringLiteral("مكتب الأفق"));
        EXPECT_EQ(settings().getString(WorkspaceService::ownerIdKey), kOwner);
        EXPECT_FALSE(service->listsFetched());
        EXPECT_FALSE(service->workspacesError.isEmpty());
        EXPECT_FALSE(service->workspacesError.contains(QStringLiteral("<html"))) << "said in the person's words";
        // A failure the server puts into words is passed on unchanged, unlike the error page,
        // whose markup must not reach the person.
        if (QLatin1String(c.name) == QLatin1String("reported failure"))
            EXPECT_EQ(service->workspacesError, QStringLiteral("Database connection failed"));
    }

    // The server gives a list without that workspace: only now does the device return home.
    scripted.answer = [](const SeenRequest &) {
        // A successful reply with empty lists is an answer, unlike the failures above: it says
        // that u-owner is no longer among the person's workspaces.
        return ScriptedAnswer{200, "application/json", R"({"success":true,"data":{"workspaces":[],"invites":[]}})", {}};
    };
    useServer(scripted.url(), "k");
    reopened.clear();
    // The service still holds u-owner from the last case, so this checks leaving during a run
    // rather than at a start: the keys are removed and the store reopens as u-me.
    ASSERT_TRUE(runTask(service->refresh()));
    EXPECT_TRUE(service->listsFetched());
    EXPECT_TRUE(service->workspacesError.isEmpty());
    EXPECT_FALSE(service->isSharedWorkspace());
    EXPECT_FALSE(anyKeyLeft());
    EXPECT_EQ(reopened, QStringList{*me});
}

TEST_F(WorkspaceTest, InitializeSignedOutClearsWithoutReopening)
{
    saveShared(kOwner);
    me.reset();
    // The owner is put in memory as well as in the settings, as when someone signs out during a
    // run. With no user there is no store to open, so the record must stay empty.
    service->activeOwnerId = kOwner;
    service->sharedWorkspaceList = {QJsonObject{{"owner_id", kOwner}}};
    ASSERT_TRUE(runTask(service->initialize()));
    EXPECT_FALSE(service->activeOwnerId);
    EXPECT_TRUE(service->sharedWorkspaceList.isEmpty());
    EXPECT_TRUE(reopened.isEmpty());
}

TEST_F(WorkspaceTest, SwitchToNeedsAnOwnerIdAndPersistsIt)
{
    for (const QJsonObject &entry :
         {QJsonObject{{"owner_name", "x"}, {"role", "editor"}}, QJsonObject{{"owner_id", ""}, {"role", "editor"}}}) {
        // The result is an optional bool. Comparing it with false tells a refusal from a task that
        // timed out, since an empty optional does not equal false.
        EXPECT_EQ(runTask(service->switchTo(entry)), false);
        EXPECT_FALSE(service->activeOwnerId);
        EXPECT_FALSE(anyKeyLeft());
    }
    EXPECT_TRUE(reopened.isEmpty());

    // The owner id arrives as a number here. It must be kept as the text "42", both in the
    // settings and in the id given to the store; reading it as a JSON string would give an empty
    // text and a refused switch.
    const QJsonObject entry{{"owner_id", 42}, {"owner_name", "مكتب النور"}, {"role", "viewer"}, {"member_id", 9}};
    EXPECT_EQ(runTask(service->switchTo(entry)), true);
    EXPECT_EQ(settings().getString(WorkspaceService::ownerIdKey), QStringLiteral("42"));
    EXPECT_EQ(settings().getString(WorkspaceService::ownerNameKey), QStringLiteral("مكتب النور"));
    EXPECT_EQ(settings().getString(WorkspaceService::roleKey), kViewer);
    EXPECT_EQ(settings().getInt(WorkspaceService::memberIdKey), 9);
    EXPECT_FALSE(service->canEdit());
    EXPECT_EQ(reopened, QStringList{QStringLiteral("42")});

    // A numeric owner id on the server's list is not the text the device keeps.
    service->sharedWorkspaceList = {};
    runTask(service->switchToMine());
    EXPECT_FALSE(anyKeyLeft());
    EXPECT_EQ(reopened.last(), *me);
}

// The queues settle the work of the workspace being left before another one's boxes are opened.
TEST_F(WorkspaceTest, TheQueuesSettleBeforeTheStoreIsReopened)
{
    WorkspaceNeighbours n;
    n.settings = &settings();
    n.api = api.get();
    n.userId = [this] { return me; };
    n.reopenStore = [this](std::optional<QString> id) -> QCoro::Task<> {
        reopened << id.value_or(QString());
        co_return;
    };
    // Writes to the same list as reopenStore, so one comparison shows both the order and whose
    // workspace was active while the queues settled.
    n.beforeSwitch = [this]() -> QCoro::Task<> {
        reopened << QStringLiteral("settled as ") + service->effectiveUserId();
        co_return;
    };
    service->setNeighbours(n);
    // An entry without an owner id is refused before the hook runs; otherwise the list below would
    // begin with an extra "settled as u-me".
    EXPECT_EQ(runTask(service->switchTo(QJsonObject{{"role", "editor"}})), false);
    EXPECT_EQ(runTask(service->switchTo(QJsonObject{{"owner_id", "u-owner"}, {"role", "editor"}})), true);
    runTask(service->switchToMine());
    // Each switch gives a pair, first settling under the old id, then opening the new one. Had the
    // owner changed before the hook, the first entry would read "settled as u-owner".
    EXPECT_EQ(reopened, (QStringList{QStringLiteral("settled as u-me"), QStringLiteral("u-owner"),
                                     QStringLiteral("settled as u-owner"), QStringLiteral("u-me")}));
}

TEST_F(WorkspaceTest, AnEmptyInviteReplyNamesTheMissingFile)
{
    ScriptedServer server(true);
    // The body has three characters but nothing besides white space, so it has to count as empty
    // although its length is not zero.
    server.answer = [](const SeenRequest &) { return ScriptedAnswer{200, "application/json", " \n ", {}}; };
    useServer(server.url(), "k");
    const QJsonObject reply = runTask(api->inviteTeamMember("a@b.com", "u1", "viewer")).value_or(QJsonObject{});
    EXPECT_EQ(reply.value("success"), QJsonValue(false));
    EXPECT_EQ(reply.value("message").toString(), QStringLiteral("رد فارغ من السيرفر — أعد رفع team.php"));

    server.answer = [](const SeenRequest &) { return ScriptedAnswer{200, "application/json", "{}", {}}; };
    // An empty JSON object is a reply, not an empty body, and comes back as it is, without the
    // message above.
    EXPECT_EQ(runTask(api->inviteTeamMember("a@b.com", "u1", "viewer")), QJsonObject{});
    // A list without data is an empty list; any body that is not JSON is a connection failure.
    server.answer = [](const SeenRequest &) {
        return ScriptedAnswer{200, "application/json", R"({"success":true})", {}};
    };
    // The fallback holds one empty object, so a call that timed out is not mistaken for the empty
    // list expected here.
    EXPECT_TRUE(runTask(api->getMyWorkspaces("u1")).value_or(QList<QJsonObject>{{}}).isEmpty());
    server.answer = [](const SeenRequest &) { return ScriptedAnswer{500, "text/html", "<html>", {}}; };
    const QJsonObject broken = runTask(api->revokeTeamMember(3, "u1")).value_or(QJsonObject{});
    EXPECT_EQ(broken.value("success"), QJsonValue(false));
    EXPECT_TRUE(broken.value("message").toString().startsWith(QStringLiteral("خطأ في الاتصال: ")));
}

// The seven operations against the stand-in: their requests are what it understands.
TEST_F(WorkspaceTest, TheSevenOperationsDriveTheStandIn)
{
    // Declared before the server, so the server is gone before its data folder is deleted.
    QTemporaryDir data;
    OfficeServerProcess server;
    ASSERT_TRUE(server.start(data.path(), TestCa::get().serverCert, TestCa::get().serverKey));
    useServer(server.officeUrl(), server.applicationKey());
    // Invitations name people by e-mail, so the three accounts are registered first. This goes
    // through the raw post because it is not one of the seven operations under test.
    for (const auto &[id, email] :
         {std::pair{"u-a", "a@office.sa"}, std::pair{"u-b", "b@office.sa"}, std::pair{"u-c", "c@office.sa"}}) {
        const QString body = QStringLiteral(R"({"user_id":"%1","email":"%2","name":"%1"})").arg(id, email);
        ASSERT_EQ(runTask(api->_post(api->endpoint("chat/save_user.php"), body))->status, 200);
    }
    // Needs a reply in time and a literal true; a missing field or another type counts as failure.
    const auto ok = [](const std::optional<QJsonObject> &r) { return r && r->value("success") == QJsonValue(true); };

    EXPECT_TRUE(ok(runTask(api->inviteTeamMember("b@office.sa", "u-a", "viewer"))));
    EXPECT_TRUE(ok(runTask(api->inviteTeamMember("c@office.sa", "u-a", "editor"))));
    const QJsonObject members = runTask(api->listTeamMembers("u-a")).value_or(QJsonObject{});
    const QJsonArray list = members.value("data").toObject().value("members").toArray();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].toObject().value("email").toString(), QStringLiteral("b@office.sa"));
    EXPECT_EQ(list[0].toObject().value("status").toString(), QStringLiteral("pending"));

    const QList<QJsonObject> invitesB = runTask(api->getPendingTeamInvites("u-b")).value_or(QList<QJsonObject>{});
    ASSERT_EQ(invitesB.size(), 1);
    EXPECT_EQ(invitesB[0].value("role").toString(), kViewer);
    // The id from the invitation serves for accepting it and, further down, for the owner's
    // revoking of the same membership.
    const qint64 memberB = invitesB[0].value("member_id").toInteger();
    EXPECT_TRUE(ok(runTask(api->acceptTeamInvite(memberB, "u-b"))));
    const qint64 memberC = runTask(api->getPendingTeamInvites("u-c"))->at(0).value("member_id").toInteger();
    EXPECT_TRUE(ok(runTask(api->declineTeamInvite(memberC, "u-c"))));

    const QList<QJsonObject> spaces = runTask(api->getMyWorkspaces("u-b")).value_or(QList<QJsonObject>{});
    ASSERT_EQ(spaces.size(), 1);
    EXPECT_EQ(spaces[0].value("owner_id").toString(), QStringLiteral("u-a"));
    EXPECT_TRUE(runTask(api->getMyWorkspaces("u-c"))->isEmpty());

    // Only the owner's own team can be revoked from.
    EXPECT_FALSE(ok(runTask(api->revokeTeamMember(memberB, "u-c"))));
    // The refused attempt comes first, while B is still a member; after this line it could fail
    // merely because nothing was left to revoke.
    EXPECT_TRUE(ok(runTask(api->revokeTeamMember(memberB, "u-a"))));
    EXPECT_TRUE(runTask(api->getMyWorkspaces("u-b"))->isEmpty());

    // The service over the same server: B enters nothing once revoked.
    me = QStringLiteral("u-b");
    // The device still remembers u-a, but the server's list for B is now empty, so the start must
    // drop the saved workspace.
    saveShared(QStringLiteral("u-a"));
    runTask(service->initialize());
    EXPECT_FALSE(service->isSharedWorkspace());
}

} // namespace
} // namespace orlumo::test
