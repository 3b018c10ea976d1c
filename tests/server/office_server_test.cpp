// The stand-in office server as a process on a temporary folder: registration, the team endpoints,
// the sync endpoints' membership rule, its log, and a restart that keeps everything.
#include "stand_in_client.h"
#include "support/fixture.h"
#include "support/office_server_process.h"
#include "support/test_ca.h"

#include <QRegularExpression>
#include <QTemporaryDir>

namespace orlumo::test {
namespace {

// Runs a real server process for each test, sends it requests through one client and checks the
// status and JSON of the answers. The fixture starts the server on a fresh folder. Its helpers
// build the request for registration, team actions and sync, and team() chains them into the
// owner, member and invitation that many tests begin with. What the server knows is built up by
// earlier requests, so order matters: users are registered before one invites the other, and an
// invitation is accepted before it opens a workspace. The two parameterised suites run one table
// row per fresh server, and tests that read the log stop the process first.
class OfficeServerTest : public OrlumoTest {
protected:
    // A fatal assertion leaves just the function it stands in, so when the server fails to start,
    // startServer() returns and the client is still built. GoogleTest then skips the test body,
    // because SetUp recorded a fatal failure.
    void SetUp() override
    {
        OrlumoTest::SetUp();
        ASSERT_TRUE(_data.isValid());
        startServer();
        _client = std::make_unique<StandInClient>(clock());
    }
    // Called again by the restart test after a stop. It passes the same folder each time, which is
    // what lets a second process find the first one's data.
    void startServer()
    {
        const TestCa &ca = TestCa::get();
        ASSERT_TRUE(_server.start(_data.path(), ca.serverCert, ca.serverKey));
    }

    // The key is asked of the server at each call instead of being remembered, and the list is
    // returned by value, so sync() can append a header to its own copy.
    QList<QPair<QByteArray, QByteArray>> keyed() const
    {
        return {{"Content-Type", "application/json; charset=UTF-8"},
                {"X-API-Key", _server.applicationKey()},
                {"Accept", "application/json"}};
    }
    // Sends no application key, which the registration test depends on. The role "user" goes out
    // with every registration so that the test can show it does not come back in the answer. The
    // default name is Arabic, so text outside ASCII passes through even where a test does not look
    // at it.
    StandInAnswer saveUser(const QString &id, const QString &email, const QString &name = QStringLiteral("اسم"))
    {
        const Json body{{"user_id", id.toStdString()},
                        {"email", email.toStdString()},
                        {"name", name.toStdString()},
                        {"photo_url", nullptr},
                        {"role", "user"}};
        return _client->send("POST", _server.officeUrl(), "/orlumo-api/api/chat/save_user.php", {},
                             QByteArray::fromStdString(body.dump()), {{"Content-Type", "application/json"}});
    }
    // The caller names the id parameter because the actions differ: "list" is asked by owner_id,
    // "pending" and "workspaces" by user_id.
    StandInAnswer teamGet(const char *action, const char *idName, const QString &id)
    {
        return _client->send("GET", _server.officeUrl(), "/orlumo-api/api/team.php",
                             queryOf({{"action", QString::fromLatin1(action)}, {idName, id}}), {}, keyed());
    }
    // The action travels in the query, as for a GET, while ids and roles travel in the JSON body.
    // A refusal row can therefore vary the two separately.
    StandInAnswer teamPost(const char *action, const Json &body)
    {
        return _client->send("POST", _server.officeUrl(), "/orlumo-api/api/team.php",
                             queryOf({{"action", QString::fromLatin1(action)}}), QByteArray::fromStdString(body.dump()),
                             keyed());
    }
    // With an empty userHeader the X-User-Id header is left out altogether, not sent empty. The
    // header is separate from the body's user_id so that a test can make the two disagree.
    StandInAnswer sync(const QString &file, const Json &body, const QByteArray &userHeader = {})
    {
        auto headers = keyed();
        if (!userHeader.isEmpty())
            headers.append(qMakePair(QByteArray("X-User-Id"), userHeader));
        return _client->send("POST", _server.officeUrl(), "/orlumo-api/api/sync/" + file, {},
                             QByteArray::fromStdString(body.dump()), headers);
    }
    // Owner "o1" and member "m1" registered; m1 invited under role and, with accept, a member.
    qint64 team(const char *role, bool accept)
    {
        saveUser(QStringLiteral("o1"), QStringLiteral("owner@office.sa"), QStringLiteral("المالك"));
        saveUser(QStringLiteral("m1"), QStringLiteral("member@office.sa"));
        // The address is written in other letter case than the one m1 registered with. Later tests
        // expect the invitation to reach m1 and to be listed in lower case, so the server has to
        // match addresses without regard to case.
        const StandInAnswer invited =
            teamPost("invite", {{"owner_id", "o1"}, {"member_email", "Member@Office.sa"}, {"role", role}});
        // EXPECT and not ASSERT: GoogleTest's fatal assertions return without a value, so they do
        // not compile in a function that returns one.
        EXPECT_EQ(invited.status, 200) << invited.body.toStdString();
        // This id names the invitation in the later accept, decline and revoke requests.
        const qint64 memberId = invited.json["data"]["member_id"].get<qint64>();
        if (accept)
            EXPECT_TRUE(teamPost("accept", {{"user_id", "m1"}, {"member_id", memberId}}).json["success"].get<bool>());
        return memberId;
    }

    // Declared ahead of the server because members are destroyed in reverse order: the folder is
    // removed only after the server object and the client are gone.
    QTemporaryDir _data;
    OfficeServerProcess _server;
    std::unique_ptr<StandInClient> _client;
};

TEST_F(OfficeServerTest, RegistrationNeedsNoKeyAndKeepsTheServersRole)
{
    const StandInAnswer saved = saveUser(QStringLiteral("u-1"), QStringLiteral("a@office.sa"), QStringLiteral("أحمد"));
    ASSERT_EQ(saved.status, 200) << saved.body.toStdString();
    EXPECT_EQ(saved.json["success"], true);
    EXPECT_EQ(saved.json["user"]["name"], "أحمد");
    // The device's claimed role is not the server's: no role comes back until the server gives one.
    EXPECT_FALSE(saved.json["user"].contains("role"));

    // The same path with the wrong method is told apart from a bad request: 405 here, 400 for the
    // POST below that lacks an email. The refusal still carries a JSON body.
    const StandInAnswer asGet = _client->send("GET", _server.officeUrl(), "/orlumo-api/api/chat/save_user.php");
    EXPECT_EQ(asGet.status, 405);
    EXPECT_EQ(asGet.json["success"], false);

    const StandInAnswer noEmail = _client->send("POST", _server.officeUrl(), "/orlumo-api/api/chat/save_user.php", {},
                                                R"({"user_id":"u-2","name":"x"})");
    EXPECT_EQ(noEmail.status, 400);
}

TEST_F(OfficeServerTest, EveryOtherEndpointNeedsTheApplicationKey)
{
    // Two paths with two keys make four requests. The body "{}" holds none of an invitation's
    // fields, yet 401 is expected, so the key is judged before the fields are.
    for (const char *path : {"/orlumo-api/api/team.php", "/orlumo-api/api/sync/pull.php"}) {
        for (const QByteArray &key : {QByteArray(), QByteArray("wrong-key")}) {
            QList<QPair<QByteArray, QByteArray>> headers;
            // An empty key stands for no header at all, so a missing key and a wrong one are both
            // tried.
            if (!key.isEmpty())
                headers.append(qMakePair(QByteArray("X-API-Key"), key));
            const StandInAnswer answer = _client->send("POST", _server.officeUrl(), QString::fromLatin1(path),
                                                       queryOf({{"action", "invite"}}), "{}", headers);
            EXPECT_EQ(answer.status, 401) << path;
            EXPECT_EQ(answer.json["success"], false);
        }
    }
}

TEST_F(OfficeServerTest, AnInvitationIsAcceptedListedAndRevoked)
{
    const qint64 memberId = team("editor", false);

    const StandInAnswer members = teamGet("list", "owner_id", QStringLiteral("o1"));
    // Fatal, because the next check reads element 0, which must exist.
    ASSERT_EQ(members.json["data"]["members"].size(), 1u);
    // The whole object is compared, not field by field, so an extra or missing field in the
    // listing fails as well.
    EXPECT_EQ(
        members.json["data"]["members"][0],
        (Json{{"member_id", memberId}, {"email", "member@office.sa"}, {"role", "editor"}, {"status", "pending"}}));

    const StandInAnswer pending = teamGet("pending", "user_id", QStringLiteral("m1"));
    EXPECT_EQ(pending.json["data"]["invites"], Json::array({Json{{"owner_id", "o1"},
                                                                 {"owner_name", "المالك"},
                                                                 {"owner_email", "owner@office.sa"},
                                                                 {"role", "editor"},
                                                                 {"member_id", memberId}}}));
    // While the invitation is pending it shows under "pending" but gives no workspace. Accepting
    // moves it from the one list to the other, and the owner's listing turns to "accepted" under
    // the same member id.
    EXPECT_TRUE(teamGet("workspaces", "user_id", QStringLiteral("m1")).json["data"]["workspaces"].empty());

    EXPECT_EQ(teamPost("accept", {{"user_id", "m1"}, {"member_id", memberId}}).json["success"], true);
    EXPECT_TRUE(teamGet("pending", "user_id", QStringLiteral("m1")).json["data"]["invites"].empty());
    const Json workspaces = teamGet("workspaces", "user_id", QStringLiteral("m1")).json["data"]["workspaces"];
    ASSERT_EQ(workspaces.size(), 1u);
    EXPECT_EQ(workspaces[0]["owner_id"], "o1");
    EXPECT_EQ(workspaces[0]["role"], "editor");
    EXPECT_EQ(teamGet("list", "owner_id", QStringLiteral("o1")).json["data"]["members"][0]["status"], "accepted");

    // A member id given as text is read too.
    EXPECT_EQ(teamPost("revoke", {{"owner_id", "o1"}, {"member_id", std::to_string(memberId)}}).json["success"], true);
    // Revoking works on an accepted membership too, and its effect is seen from the member's side:
    // the workspace is gone.
    EXPECT_TRUE(teamGet("workspaces", "user_id", QStringLiteral("m1")).json["data"]["workspaces"].empty());
}

struct Refusal {
    const char *name;
    const char *action;
    const char *body; // %1: the invitation's member id
    int status;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Refusal.
// Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const Refusal &r, std::ostream *os)
{
    *os << r.name;
}

class TeamRefusalTest : public OfficeServerTest, public ::testing::WithParamInterface<Refusal> {};

// Each row starts from one pending viewer invitation from o1 to m1 and a registered stranger, x1.
// After the refusal the owner's list must still hold that one entry unchanged. SecondInvitation,
// for instance, asks for "manager", and the role must still read "viewer".
TEST_P(TeamRefusalTest, IsRefusedAndChangesNothing)
{
    const Refusal &r = GetParam();
    const qint64 memberId = team("viewer", false);
    saveUser(QStringLiteral("x1"), QStringLiteral("stranger@office.sa"));
    // The member id is known only once team() has run, so the table holds a place for it. Rows
    // without %1 keep their text as written.
    const QByteArray body = QString::fromLatin1(r.body).arg(memberId).toUtf8();
    const StandInAnswer answer = teamPost(r.action, Json::parse(body.toStdString()));
    EXPECT_EQ(answer.status, r.status) << answer.body.toStdString();
    EXPECT_EQ(answer.json["success"], false);
    const Json members = teamGet("list", "owner_id", QStringLiteral("o1")).json["data"]["members"];
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0]["status"], "pending");
    EXPECT_EQ(members[0]["role"], "viewer");
}

// 400 marks a request that is wrong in itself, 404 an owner or invitation not found for that
// caller, and 409 an invitation that already exists. InvitingOneself writes the owner's address
// with capitals, so the comparison must ignore case to catch it. The names become part of the test
// names, so they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Team, TeamRefusalTest,
    ::testing::Values(Refusal{"UnknownRole", "invite",
                              R"({"owner_id":"o1","member_email":"new@office.sa","role":"admin"})", 400},
                      Refusal{"InvitingOneself", "invite",
                              R"({"owner_id":"o1","member_email":"OWNER@office.sa","role":"editor"})", 400},
                      Refusal{"OwnerNotRegistered", "invite",
                              R"({"owner_id":"nobody","member_email":"n@office.sa","role":"editor"})", 404},
                      Refusal{"SecondInvitation", "invite",
                              R"({"owner_id":"o1","member_email":"member@office.sa","role":"manager"})", 409},
                      Refusal{"AcceptedByAnotherUser", "accept", R"({"user_id":"x1","member_id":%1})", 404},
                      Refusal{"DeclinedByAnotherUser", "decline", R"({"user_id":"x1","member_id":%1})", 404},
                      Refusal{"RevokedByAnotherOwner", "revoke", R"({"owner_id":"x1","member_id":%1})", 404},
                      Refusal{"NoMemberId", "accept", R"({"user_id":"m1"})", 400},
                      Refusal{"UnknownAction", "promote", R"({"owner_id":"o1","member_id":%1})", 400}),
    [](const auto &info) { return std::string(info.param.name); });

// Declining takes the invitation away instead of marking it: a later accept finds nothing and gets
// 404, and the owner's list is empty.
TEST_F(OfficeServerTest, ADeclinedInvitationCannotBeAcceptedLater)
{
    const qint64 memberId = team("editor", false);
    EXPECT_EQ(teamPost("decline", {{"user_id", "m1"}, {"member_id", memberId}}).json["success"], true);
    EXPECT_EQ(teamPost("accept", {{"user_id", "m1"}, {"member_id", memberId}}).status, 404);
    EXPECT_TRUE(teamGet("list", "owner_id", QStringLiteral("o1")).json["data"]["members"].empty());
}

TEST_F(OfficeServerTest, ARestartKeepsUsersInvitationsAndTheKey)
{
    const qint64 memberId = team("manager", false);
    // Taken before the stop, to compare with the key the restarted server gives.
    const QByteArray key = _server.applicationKey();
    _server.stop();
    startServer();
    EXPECT_EQ(_server.applicationKey(), key);
    const Json invites = teamGet("pending", "user_id", QStringLiteral("m1")).json["data"]["invites"];
    ASSERT_EQ(invites.size(), 1u);
    EXPECT_EQ(invites[0]["member_id"], memberId);
    // The owner's name comes from the registration, so this checks that the users survived, not
    // just the invitation. The accept below then shows that the kept invitation still works.
    EXPECT_EQ(invites[0]["owner_name"], "المالك");
    EXPECT_EQ(teamPost("accept", {{"user_id", "m1"}, {"member_id", memberId}}).json["success"], true);
}

struct SyncCase {
    const char *name;
    const char *file;
    const char *role;      // the caller's membership in o1's workspace; "" none
    const char *workspace; // workspace_owner_id sent, "" none
    int status;
};

void PrintTo(const SyncCase &c, std::ostream *os)
{
    *os << c.name;
}

class SyncMembershipTest : public OfficeServerTest, public ::testing::WithParamInterface<SyncCase> {};

// The expected status decides which further checks apply: a served push must echo the record id, a
// served pull must carry a time, and a refusal is checked by its status and success flag alone.
TEST_P(SyncMembershipTest, AWorkspaceIsServedOnlyToItsMembers)
{
    const SyncCase &c = GetParam();
    // Tests the first character, so "" counts as no role. With a role, team() registers both users
    // and accepts the invitation; without one, only m1 is registered.
    if (*c.role)
        team(c.role, true);
    else
        saveUser(QStringLiteral("m1"), QStringLiteral("member@office.sa"));
    Json body{{"user_id", "m1"}};
    // The kind of request is read from the file name, so a new row needs "push" in its file to be
    // sent with a client id and a change.
    const bool push = QString::fromLatin1(c.file).contains(QLatin1String("push"));
    if (push)
        body["client_id"] = "c-1";
    if (*c.workspace)
        body["workspace_owner_id"] = c.workspace;
    if (push)
        body["changes"] = Json::array({Json{{"change_id", "ch-1"}, {"action", "create"}, {"record_id", "r-1"}}});
    const StandInAnswer answer = sync(QString::fromLatin1(c.file), body, "m1");
    EXPECT_EQ(answer.status, c.status) << answer.body.toStdString();
    EXPECT_EQ(answer.json["success"], c.status == 200);
    if (c.status == 200 && push) {
        EXPECT_EQ(answer.json["data"]["results"][0]["record_id"], "r-1");
    } else if (c.status == 200) {
        // Accepts a form such as "2000-01-31 09:05:00", with a space and no fraction or zone. A
        // "T" between date and time, or a trailing "Z", fails the match.
        static const QRegularExpression serverForm(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"));
        EXPECT_TRUE(
            serverForm.match(QString::fromStdString(answer.json["data"]["server_time"].get<std::string>())).hasMatch());
    }
}

// An accepted editor may pull and push, a viewer only pull. OwnIdAsWorkspace names the caller as
// workspace owner and is served like the caller's own data, without any membership.
INSTANTIATE_TEST_SUITE_P(Sync, SyncMembershipTest,
                         ::testing::Values(SyncCase{"OwnDataPull", "pull.php", "", "", 200},
                                           SyncCase{"OwnIdAsWorkspace", "tasks_pull.php", "", "m1", 200},
                                           SyncCase{"NotAMemberPull", "pull.php", "", "o1", 403},
                                           SyncCase{"NotAMemberPush", "accounts_push.php", "", "o1", 403},
                                           SyncCase{"InvitedButNotAcceptedIsNoMember", "tasks_pull.php", "", "o1", 403},
                                           SyncCase{"EditorPulls", "accounts_pull.php", "editor", "o1", 200},
                                           SyncCase{"EditorPushes", "push.php", "editor", "o1", 200},
                                           SyncCase{"ViewerPulls", "pull.php", "viewer", "o1", 200},
                                           SyncCase{"ViewerMayNotPush", "tasks_push.php", "viewer", "o1", 403}),
                         [](const auto &info) { return std::string(info.param.name); });

// The invitation is for a manager, yet the role counts for nothing until it is accepted. No user
// header is sent, so the refusal rests on the body's ids.
TEST_F(OfficeServerTest, APendingInvitationGrantsNoWorkspace)
{
    team("manager", false);
    const StandInAnswer answer = sync(QStringLiteral("pull.php"), {{"user_id", "m1"}, {"workspace_owner_id", "o1"}});
    EXPECT_EQ(answer.status, 403);
}

TEST_F(OfficeServerTest, TheUserHeaderMustNameTheSameUser)
{
    saveUser(QStringLiteral("m1"), QStringLiteral("member@office.sa"));
    // The body's user exists and asks for its own data, so the mismatch with the header is the one
    // thing left to refuse.
    EXPECT_EQ(sync(QStringLiteral("pull.php"), {{"user_id", "m1"}}, "someone-else").status, 400);
}

TEST_F(OfficeServerTest, TheLogNamesHeadersButNeverTheirValues)
{
    // Registering, inviting and accepting send the address and the id "m1" in bodies, and the sync
    // below sends "m1" as a header value too, so the absence checks at the end have something to
    // find if values were logged.
    team("editor", true);
    sync(QStringLiteral("pull.php"), {{"user_id", "m1"}, {"workspace_owner_id", "o1"}}, "m1");
    const QByteArray key = _server.applicationKey();
    // The log is read after the process has stopped, and the key is copied before that.
    _server.stop();
    const QString log = _server.log();
    EXPECT_TRUE(log.contains(QLatin1String("POST /orlumo-api/api/team.php action=invite headers=[")));
    EXPECT_TRUE(log.contains(QLatin1String("X-API-Key")));
    EXPECT_TRUE(log.contains(QLatin1String("X-User-Id")));
    EXPECT_FALSE(log.contains(QString::fromLatin1(key)));
    EXPECT_FALSE(log.contains(QLatin1String("member@office.sa")));
    EXPECT_FALSE(log.contains(QLatin1String("m1")));
}

// What an installed stand-in keeps and answers: its data owner-only, its test switches off unless asked
// for, bodies past what the application sends refused, and a path's "%" escapes logged as they are.
TEST_F(OfficeServerTest, ItsDataIsTheOwnersAndItsTestSwitchesAreOffUnlessAskedFor)
{
    // Both the folder and the database in it are checked, as either could be open to group or
    // others on its own.
    for (const QString &path : {_data.path(), _data.path() + QStringLiteral("/office.sqlite")}) {
        SCOPED_TRACE(path.toStdString());
        const auto mode = QFileInfo(path).permissions();
        EXPECT_FALSE(mode & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));
    }
    // Takes the server as an argument so that the same request can go to the fixture's process,
    // which has the switches on, and to a second one started without them.
    const auto control = [&](OfficeServerProcess &server) {
        return _client->send("GET", server.officeUrl(), "/orlumo-api/api/stand_in/sync_control.php", {}, {},
                             {{"X-API-Key", server.applicationKey()}});
    };
    EXPECT_EQ(control(_server).status, 200);

    QTemporaryDir plainData;
    OfficeServerProcess plain;
    const TestCa &ca = TestCa::get();
    // The last argument is what turns the test switches off. The control path then answers 404,
    // the same as a path that does not exist.
    ASSERT_TRUE(plain.start(plainData.path(), ca.serverCert, ca.serverKey, false));
    EXPECT_EQ(control(plain).status, 404);

    // 65 MiB of spaces is no JSON either, so expecting 413 means the size is judged before the
    // content.
    const StandInAnswer huge = _client->send("POST", _server.officeUrl(), "/orlumo-api/api/sync/push.php", {},
                                             QByteArray(65 * 1024 * 1024, ' '), keyed());
    EXPECT_EQ(huge.status, 413);

    // A control character travels as "%1F", which reads like a place for an argument.
    _client->send("GET", _server.officeUrl(),
                  "/orlumo-api/api/a\x1f"
                  "b.php",
                  {}, {}, keyed());
    _server.stop();
    // The escape must appear in the log as the characters "%1F". If the logger put an argument in
    // place of "%1", the path would no longer match. The bracketed part accepts any header names,
    // since they are not the point here.
    static const QRegularExpression line(
        QStringLiteral("GET /orlumo-api/api/a%1Fb\\.php headers=\\[[^\\]]*\\] -> 404\n"));
    EXPECT_TRUE(line.match(_server.log()).hasMatch()) << _server.log().toStdString();
}

TEST_F(OfficeServerTest, PushedRowsAreKeptWithTheirVersions)
{
    saveUser(QStringLiteral("m1"), QStringLiteral("member@office.sa"));
    struct Step {
        const char *changeId;
        const char *action;
        int rowVersion;
        const char *status;
        int version; // row_version, or server_row_version of a conflict
    };
    // The steps share one row and must run in this order. ch-1 creates it at version 1, and sent
    // again it is a duplicate that changes nothing. ch-2 builds on version 1 and makes it 2. ch-3
    // also claims version 1 while the row is at 2, so it conflicts and is told 2. ch-4 builds on
    // 2, and the deletion itself counts as version 3.
    const Step steps[] = {
        {"ch-1", "create", 1, "created", 1}, {"ch-1", "create", 1, "duplicate", 1},
        {"ch-2", "update", 1, "updated", 2}, {"ch-3", "update", 1, "conflict", 2},
        {"ch-4", "delete", 2, "deleted", 3},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.changeId);
        const Json change{{"change_id", step.changeId},
                          {"action", step.action},
                          {"record_id", "r-1"},
                          {"row_version", step.rowVersion},
                          {"data", Json{{"name", "مؤسسة"}}}};
        const StandInAnswer answer =
            sync(QStringLiteral("tasks_push.php"), {{"user_id", "m1"}, {"changes", Json::array({change})}}, "m1");
        ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
        const Json &result = answer.json["data"]["results"][0];
        EXPECT_EQ(result["status"], step.status);
        // A conflict reports the server's version under its own key, so the key to read depends on
        // the expected status.
        EXPECT_EQ(result[std::string(step.status) == "conflict" ? "server_row_version" : "row_version"], step.version);
    }
}

// A device that never got the answer to a push sends the same change again: inside the window it is a
// duplicate; ids older than the window go as pushes come, and a retry after it is taken by the row rules.
TEST_F(OfficeServerTest, ChangeIdsAreKeptWhileARetryCanComeAndThenGo)
{
    saveUser(QStringLiteral("m1"), QStringLiteral("member@office.sa"));
    // A null body makes a GET that reads the server's state; any other body is posted to change
    // it. Both return the answer, so the loop below uses it to move the clock and to count the
    // kept ids.
    const auto control = [&](const Json &body) {
        const StandInAnswer answer = _client->send(
            body.is_null() ? "GET" : "POST", _server.officeUrl(), "/orlumo-api/api/stand_in/sync_control.php", {},
            body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump()), keyed());
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        return answer.json;
    };
    // daysAhead is counted from the real day, not added to the step before. On day 31 ch-1 from
    // day 0 goes, while ch-2 from day 29 stays and ch-3 joins it: 2 kept. ch-1 sent again makes 3.
    // The duplicate on day 29 did not extend ch-1's time. By day 200 all three are gone and ch-4
    // alone remains.
    const struct {
        const char *what;
        int daysAhead;
        const char *changeId;
        const char *recordId;
        const char *status;
        qint64 keptAfter;
    } steps[] = {
        {"a change", 0, "ch-1", "r-1", "created", 1},
        {"its retry at once", 0, "ch-1", "r-1", "duplicate", 1},
        {"its retry 29 days later", 29, "ch-1", "r-1", "duplicate", 1},
        {"another change then", 29, "ch-2", "r-2", "created", 2},
        {"a change 31 days after the first, which goes", 31, "ch-3", "r-3", "created", 2},
        {"the first's retry after its window: its own row written again", 31, "ch-1", "r-1", "updated", 3},
        {"the second's retry inside its window", 31, "ch-2", "r-2", "duplicate", 3},
        {"half a year on, the ids of that month are gone", 200, "ch-4", "r-4", "created", 1},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        // The clock is moved before the push, because old ids are dropped when a push arrives and
        // by the day the server then believes it is.
        control(Json{{"days_ahead", step.daysAhead}});
        const Json change{{"change_id", step.changeId},
                          {"action", "create"},
                          {"record_id", step.recordId},
                          {"row_version", 1},
                          {"data", Json{{"content", "مهمة"}}}};
        const StandInAnswer answer =
            sync(QStringLiteral("tasks_push.php"),
                 {{"user_id", "m1"}, {"client_id", "device-1"}, {"changes", Json::array({change})}}, "m1");
        ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
        EXPECT_EQ(answer.json["data"]["results"][0]["status"], step.status);
        // Json() is null, so this reads the count without touching the clock. It runs after the
        // push and so includes the change just accepted.
        EXPECT_EQ(control(Json())["accepted_changes"], step.keptAfter);
    }
}

} // namespace
} // namespace orlumo::test
