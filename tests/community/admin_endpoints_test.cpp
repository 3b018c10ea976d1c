// Every community administration call: what it sends, and what it makes of each kind of reply
// (from a scripted server); then the stand-in's refusals of a caller who is not an administrator.
#include "community_fixture.h"
#include "support/finish_task.h"
#include "support/scripted_server.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace orlumo;
using namespace orlumo::test;

namespace {

using Json = nlohmann::ordered_json;

// What a reply should give: the operation's non-empty result or its empty one.
using Call = std::function<QCoro::Task<bool>(ApiService &)>;

// Failure and a reply without rows both come back as an empty list, so true needs at least one row
// in the reply. The task is taken by value so that it lives in this coroutine's own frame across
// the wait.
template <typename T> QCoro::Task<bool> nonEmpty(QCoro::Task<QList<T>> task)
{
    const QList<T> list = co_await std::move(task);
    co_return !list.isEmpty();
}
// An empty optional is how the map readers report failure; what the map holds is not looked at.
QCoro::Task<bool> present(QCoro::Task<std::optional<Json>> task)
{
    const std::optional<Json> value = co_await std::move(task);
    co_return value.has_value();
}
// Reduces the detailed result to its flag, so a creation can sit in the same table as the calls
// that give a plain bool.
QCoro::Task<bool> created(QCoro::Task<ApiService::CategoryCreation> task)
{
    const ApiService::CategoryCreation result = co_await std::move(task);
    co_return result.success;
}

// One row of the table that drives the tests: the call itself and the request it must produce. The
// name only labels failures, while method, file, action and body are compared with what the server
// saw.
struct Operation {
    const char *name;
    const char *method;
    const char *file;
    const char *action;
    std::map<std::string, Json::value_t> body; // key and its JSON kind; empty for a GET
    // Set only for the creation call; for the others a 201 counts as failure even when its body
    // says success.
    bool accepts201;
    Call call;
};

const auto kText = Json::value_t::string;
// The signed integer kind. The JSON parser gives non-negative numbers the unsigned kind, so a test
// must fold the two together before comparing with this.
const auto kInt = Json::value_t::number_integer;
const auto kFlag = Json::value_t::boolean;
const auto kList = Json::value_t::array;

// Builds the table anew at each call. The lambdas that use the local ids capture them by value,
// because they run after this function has returned.
std::vector<Operation> operations()
{
    const QString admin = QStringLiteral("admin-1");
    const QString user = QStringLiteral("u-7");
    return {
        {"getTutorialCategories",
         "GET",
         "tutorial_categories.php",
         "list",
         {},
         false,
         [](ApiService &api) { return nonEmpty(api.getTutorialCategories()); }},
        {"createTutorialCategoryDetailed",
         "POST",
         "tutorial_categories.php",
         "create",
         {{"admin_id", kText}, {"name", kText}, {"description", kText}},
         true,
         [=](ApiService &api) {
             return created(api.createTutorialCategoryDetailed(admin, QStringLiteral("قسم"), QStringLiteral("وصف")));
         }},
        {"updateTutorialCategory",
         "POST",
         "tutorial_categories.php",
         "update",
         {{"admin_id", kText}, {"id", kInt}, {"name", kText}, {"description", kText}},
         false,
         [=](ApiService &api) {
             // The id goes in as the text "12" but must leave as a JSON integer, and the null
             // description must still be sent as a string rather than dropped or sent as null.
             return api.updateTutorialCategory(admin, QStringLiteral("12"), QStringLiteral("قسم"), QString());
         }},
        {"deleteTutorialCategory",
         "POST",
         "tutorial_categories.php",
         "delete",
         {{"admin_id", kText}, {"id", kInt}, {"fallback_category", kText}},
         false,
         [=](ApiService &api) { return api.deleteTutorialCategory(admin, QStringLiteral("12")); }},
        {"getTutorialModerators",
         "GET",
         "tutorial_moderators.php",
         "list",
         {},
         false,
         [](ApiService &api) { return nonEmpty(api.getTutorialModerators()); }},
        {"assignTutorialModerator",
         "POST",
         "tutorial_moderators.php",
         "assign",
         {{"admin_id", kText}, {"user_id", kText}, {"category_name", kText}},
         false,
         [=](ApiService &api) { return api.assignTutorialModerator(admin, user, QStringLiteral("الجوازات")); }},
        {"removeTutorialModerator",
         "POST",
         "tutorial_moderators.php",
         "remove",
         {{"admin_id", kText}, {"user_id", kText}, {"category_name", kText}},
         false,
         [=](ApiService &api) { return api.removeTutorialModerator(admin, user, QStringLiteral("الجوازات")); }},
        {"getAllUsers",
         "GET",
         "users_management.php",
         "getAllUsers",
         {},
         false,
         [](ApiService &api) { return nonEmpty(api.getAllUsers()); }},
        {"getUserStats",
         "GET",
         "users_management.php",
         "getUserStats",
         {},
         false,
         [](ApiService &api) { return present(api.getUserStats()); }},
        {"deleteUser",
         "POST",
         "users_management.php",
         "deleteUser",
         {{"userId", kText}, {"adminId", kText}},
         false,
         [=](ApiService &api) { return api.deleteUser(admin, user); }},
        {"banUser",
         "POST",
         "users_management.php",
         "banUser",
         {{"userId", kText}, {"adminId", kText}, {"reason", kText}},
         false,
         [=](ApiService &api) { return api.banUser(admin, user); }},
        {"unbanUser",
         "POST",
         "users_management.php",
         "unbanUser",
         {{"userId", kText}, {"adminId", kText}},
         false,
         [=](ApiService &api) { return api.unbanUser(admin, user); }},
        {"toggleUserStatus",
         "POST",
         "users_management.php",
         "toggleUserStatus",
         {{"userId", kText}, {"isActive", kFlag}, {"adminId", kText}},
         false,
         [=](ApiService &api) { return api.toggleUserStatus(admin, user, false); }},
        {"updateUserRole",
         "POST",
         "users_management.php",
         "updateUserRole",
         {{"userId", kText}, {"role", kText}, {"adminId", kText}},
         false,
         [=](ApiService &api) { return api.updateUserRole(admin, user, QStringLiteral("admin")); }},
        {"getPendingModerationRequests",
         "GET",
         "moderation_requests.php",
         "getPending",
         {},
         false,
         [](ApiService &api) { return nonEmpty(api.getPendingModerationRequests()); }},
        {"getModerationRequestStats",
         "GET",
         "moderation_requests.php",
         "getStats",
         {},
         false,
         [](ApiService &api) { return present(api.getModerationRequestStats()); }},
        {"approveModerationRequest",
         "POST",
         "moderation_requests.php",
         "approve",
         {{"requestId", kInt}, {"reviewerId", kText}},
         false,
         [=](ApiService &api) { return api.approveModerationRequest(17, admin); }},
        {"rejectModerationRequest",
         "POST",
         "moderation_requests.php",
         "reject",
         {{"requestId", kInt}, {"reviewerId", kText}, {"reason", kText}},
         false,
         [=](ApiService &api) { return api.rejectModerationRequest(17, admin, QStringLiteral("لا")); }},
        {"submitModerationRequest",
         "POST",
         "moderation_requests.php",
         "submit",
         {{"userId", kText}, {"message", kText}, {"categoryIds", kList}},
         false,
         [=](ApiService &api) { return api.submitModerationRequest(user, QStringLiteral("أود"), Json::array({5})); }},
    };
}

// Every list and map a reply of these files may carry, each with one row.
Json fullReply(const Json &success)
{
    // One row is enough: the list readers are judged only by whether anything came back.
    const Json row{{"id", 1}, {"name", "x"}};
    // One body serves all operations, since each finds its own part: categories and moderators
    // under data, users, requests and stats at the top level. The success value is passed in as
    // JSON so that a test can send true, 1 or "true" with the rest unchanged.
    return Json{{"success", success},
                {"data", Json{{"categories", Json::array({row})}, {"moderators", Json::array({row})}}},
                {"users", Json::array({row})},
                {"requests", Json::array({row})},
                {"stats", Json{{"pending", 1}}}};
}

// One scripted answer. The name is more than a label: the first test compares it with "200 true"
// to decide what to expect, so renaming that entry changes the expectation.
struct Reply {
    const char *name;
    int status;
    QByteArray body;
    bool refused = false; // nobody listens
};

// Runs a real ApiService against a scripted server that replies with whatever the status and body
// fields hold. A test sets these before a call, and must also store the server's address in the
// settings, which SetUp leaves to it.
class AdminEndpointsTest : public OrlumoTest {
protected:
    void SetUp() override
    {
        // The base is set up first and torn down last, so the objects made here exist only while
        // the base's set-up stands.
        OrlumoTest::SetUp();
        server = std::make_unique<ScriptedServer>(false);
        // The lambda holds the fixture and reads both fields when a request arrives, not now, so
        // changing them between calls changes the next answer.
        server->answer = [this](const SeenRequest &) { return ScriptedAnswer{status, "application/json", body, {}}; };
        // The same text is expected back in the X-API-Key header of each request.
        settings().setString(QString::fromLatin1(ApiService::applicationKeyKey), QStringLiteral("office-key"));
        pinning = std::make_unique<CertificatePinningService>(ctx());
        api = std::make_unique<ApiService>(ctx(), *pinning);
    }
    void TearDown() override
    {
        // Reverse order of creation: the service was given a reference to the pinning object, so
        // it has to go first.
        api.reset();
        pinning.reset();
        server.reset();
        OrlumoTest::TearDown();
    }

    // Tests that set only a body therefore answer with 200; the fixture is built afresh for each
    // test.
    int status = 200;
    QByteArray body;
    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<CertificatePinningService> pinning;
    std::unique_ptr<ApiService> api;
};

} // namespace

// Crosses 19 operations with 7 replies, 133 calls in all. Only 20 may succeed: "200 true" once for
// each operation, and "201 true" for the creation call alone.
TEST_F(AdminEndpointsTest, EveryOperationSendsItsRequestAndCountsOnlyAPlainSuccess)
{
    // The JSON replies all carry the same full rows, so when one gives an empty result the cause
    // must be its status or its success value, not missing data.
    const std::vector<Reply> replies = {
        {"200 true", 200, QByteArray::fromStdString(fullReply(true).dump())},
        {"200 one", 200, QByteArray::fromStdString(fullReply(1).dump())},
        {"200 text true", 200, QByteArray::fromStdString(fullReply("true").dump())},
        {"200 not json", 200, "<html>ok</html>"},
        {"201 true", 201, QByteArray::fromStdString(fullReply(true).dump())},
        {"500 true", 500, QByteArray::fromStdString(fullReply(true).dump())},
        {"refused", 0, {}, true},
    };
    const QString listening = server->url().toString();
    for (const Operation &op : operations()) {
        for (const Reply &reply : replies) {
            SCOPED_TRACE(std::string(op.name) + " / " + reply.name);
            // Cleared before each call, so that the later size check counts this call's requests
            // alone and would show a repeated one.
            server->seen.clear();
            status = reply.status;
            body = reply.body;
            // Port 1 on this machine: nobody listens, the connection is refused.
            settings().setString(QString::fromLatin1(ApiService::serverBaseUrlKey),
                                 reply.refused ? QStringLiteral("http://127.0.0.1:1") : listening);
            // Wrapping the name in QByteArray compares the text instead of the pointers. For
            // example, "200 one" carries success 1 and must fail, and "201 true" must fail for
            // updateTutorialCategory but pass for createTutorialCategoryDetailed.
            const bool expected = QByteArray(reply.name) == "200 true" || (reply.status == 201 && op.accepts201);
            EXPECT_EQ(finishTask(op.call(*api)), expected);
            if (reply.refused) {
                // The service object is the same throughout, so this also shows that it follows
                // the address now in the settings and does not keep an earlier one.
                EXPECT_TRUE(server->seen.isEmpty());
                continue;
            }
            // Must be an ASSERT: front() on an empty list is undefined. A failure here ends the
            // whole test, not just this pair.
            ASSERT_EQ(server->seen.size(), 1);
            const SeenRequest &seen = server->seen.front();
            EXPECT_EQ(seen.method, QByteArray(op.method));
            EXPECT_EQ(seen.path, QStringLiteral("/orlumo-api/api/") + QString::fromLatin1(op.file));
            const QUrlQuery query(seen.query);
            EXPECT_EQ(query.queryItemValue(QStringLiteral("action")), QString::fromLatin1(op.action));
            EXPECT_EQ(seen.header("X-API-Key"), "office-key");
            if (op.body.empty()) {
                EXPECT_TRUE(seen.body.isEmpty());
                continue;
            }
            const Json sent = Json::parse(seen.body.toStdString());
            // Collecting into a sorted map makes key order irrelevant here, while a missing, extra
            // or differently typed key still fails. The values themselves are checked in
            // BodiesCarryTheGivenValues.
            std::map<std::string, Json::value_t> kinds;
            for (const auto &[key, value] : sent.items())
                kinds[key] = value.is_number_integer() ? kInt : value.type(); // a parsed 5 reads as unsigned
            EXPECT_EQ(kinds, op.body) << sent.dump();
        }
    }
}

// Checks the exact edge of the time limit for each operation by moving the test clock, so the test
// need not wait out the real time.
TEST_F(AdminEndpointsTest, AReplyThatNeverComesEndsInTheEmptyResultAtTheLimit)
{
    // A server that takes each request and never answers.
    QTcpServer silent;
    // No port is given, so the system picks a free one, read back below for the address.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> held;
    QByteArray received;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        // One signal may stand for several waiting connections, so the loop drains them until it
        // gets null. The sockets are children of the server and are freed with it.
        while (QTcpSocket *s = silent.nextPendingConnection()) {
            held << s;
            QObject::connect(s, &QTcpSocket::readyRead, [s, &received] { received += s->readAll(); });
        }
    });
    settings().setString(QString::fromLatin1(ApiService::serverBaseUrlKey),
                         QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
    for (const Operation &op : operations()) {
        SCOPED_TRACE(op.name);
        received.clear();
        // The optional tells "still waiting" from "finished with false". Shared ownership keeps
        // the slot alive for the coroutine even if a failed ASSERT leaves the test while the call
        // is pending.
        auto result = std::make_shared<std::optional<bool>>();
        // Everything is passed as a parameter, because parameters are copied into the coroutine
        // frame, whereas captures would die with this temporary lambda at the end of the
        // statement. The service is the exception: it is a reference, and the fixture owns it. The
        // returned task is dropped and the coroutine runs on.
        [](Call call, ApiService &a, std::shared_ptr<std::optional<bool>> r) -> QCoro::Task<> {
            *r = co_await call(a);
        }(op.call, *api, result);
        // Waits for the blank line that ends the HTTP headers, so the request is known to be under
        // way before the clock moves.
        ASSERT_TRUE(waitUntil([&] { return received.contains("\r\n\r\n"); }));
        clock().advance(ApiService::kCommunityLimitMs - 1);
        // Gives a limit that fires too early the chance to deliver its result; without this the
        // next check could pass merely because no event had been handled.
        QCoreApplication::processEvents();
        EXPECT_FALSE(result->has_value());
        // This last millisecond brings the total to exactly kCommunityLimitMs.
        clock().advance(1);
        ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
        EXPECT_FALSE(**result);
    }
}

// Completes the table test, which compares only the kinds of the body's values. The comparisons of
// whole bodies are also strict about key order, since ordered_json keeps objects as sequences.
TEST_F(AdminEndpointsTest, BodiesCarryTheGivenValues)
{
    settings().setString(QString::fromLatin1(ApiService::serverBaseUrlKey), server->url().toString());
    // Bare success is enough, as the calls here return a plain flag and only what they sent is
    // examined.
    body = R"({"success":true})";
    // Reads the newest request, so it has to be called after the task has finished.
    const auto lastBody = [this] { return Json::parse(server->seen.back().body.toStdString()); };
    finishTask(api->banUser(QStringLiteral("a"), QStringLiteral("u")));
    // No reason was passed, so the default text must be sent in its place; the next call shows
    // that a given reason replaces it.
    EXPECT_EQ(lastBody(), (Json{{"userId", "u"}, {"adminId", "a"}, {"reason", "لا يوجد سبب محدد"}}));
    finishTask(api->banUser(QStringLiteral("a"), QStringLiteral("u"), QStringLiteral("إزعاج")));
    EXPECT_EQ(lastBody()["reason"], "إزعاج");
    finishTask(api->toggleUserStatus(QStringLiteral("a"), QStringLiteral("u"), true));
    EXPECT_EQ(lastBody(), (Json{{"userId", "u"}, {"isActive", true}, {"adminId", "a"}}));
    // This id is far above 2147483647, so it arrives intact only if it is carried in 64 bits all
    // the way.
    finishTask(api->rejectModerationRequest(1765872000123, QStringLiteral("a"), QStringLiteral("سبب")));
    EXPECT_EQ(lastBody(), (Json{{"requestId", 1765872000123}, {"reviewerId", "a"}, {"reason", "سبب"}}));
    finishTask(api->assignTutorialModerator(QStringLiteral("a"), QStringLiteral("u"), QStringLiteral("الجوازات")));
    EXPECT_EQ(lastBody(), (Json{{"admin_id", "a"}, {"user_id", "u"}, {"category_name", "الجوازات"}}));
}

TEST_F(AdminEndpointsTest, AListOrMapElsewhereReadsAsEmpty)
{
    settings().setString(QString::fromLatin1(ApiService::serverBaseUrlKey), server->url().toString());
    // Valid data in the wrong place: both parts sit under data, but these two readers look at the
    // top level.
    body = R"({"success":true,"data":{"requests":[{"id":1}],"stats":{"pending":1}}})";
    EXPECT_TRUE(finishTask(api->getPendingModerationRequests()).isEmpty());
    EXPECT_FALSE(finishTask(api->getModerationRequestStats()));
    // Now the place is right and the kind is wrong: text where a list belongs and an array where a
    // map belongs.
    body = R"({"success":true,"requests":"none","stats":[1]})";
    EXPECT_TRUE(finishTask(api->getPendingModerationRequests()).isEmpty());
    EXPECT_FALSE(finishTask(api->getUserStats()));
}

namespace {

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class StandInAdminTest : public CommunityTest {};

} // namespace

// For each action, four callers are refused and then the administrator succeeds with the same
// arguments, which shows that the caller was the reason for the refusals.
TEST_F(StandInAdminTest, EveryAdministratorsActionIsRefusedToAnyoneElse)
{
    registerUser(QStringLiteral("boss"), QStringLiteral("boss@office.sa"));
    registerUser(QStringLiteral("clerk"), QStringLiteral("clerk@office.sa"));
    registerUser(QStringLiteral("u-7"), QStringLiteral("u7@office.sa"), QStringLiteral("سالم"));
    setServerRole(QStringLiteral("boss"), QStringLiteral("admin"));
    // Gives the "remove" action below a row to remove.
    addModeratorRow(QStringLiteral("u-7"), QStringLiteral("الجوازات"));
    ASSERT_TRUE(
        finishTask(api->submitModerationRequest(QStringLiteral("u-7"), QStringLiteral("أود"), Json::array({5, 9}))));
    const QList<Json> pending = finishTask(api->getPendingModerationRequests());
    // An ASSERT, because the lines below index the first entry.
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending[0]["userName"], "سالم");
    EXPECT_EQ(pending[0]["categoryIds"], Json::array({5, 9}));
    const qint64 requestId = pending[0]["id"].get<qint64>();

    const QString u = QStringLiteral("u-7");
    using Action = std::function<QCoro::Task<bool>(ApiService &, QString)>;
    // Order matters, because the administrator's call in each round really changes the server.
    // "remove" needs the row added above, "reject" needs the request still pending, and "delete"
    // comes last because it takes away the user the others act on.
    const std::vector<std::pair<const char *, Action>> actions = {
        {"remove",
         [&](ApiService &a, QString by) { return a.removeTutorialModerator(by, u, QStringLiteral("الجوازات")); }},
        {"assign",
         [&](ApiService &a, QString by) { return a.assignTutorialModerator(by, u, QStringLiteral("الإقامات")); }},
        {"toggle", [&](ApiService &a, QString by) { return a.toggleUserStatus(by, u, false); }},
        {"ban", [&](ApiService &a, QString by) { return a.banUser(by, u); }},
        {"unban", [&](ApiService &a, QString by) { return a.unbanUser(by, u); }},
        {"role", [&](ApiService &a, QString by) { return a.updateUserRole(by, u, QStringLiteral("user")); }},
        {"reject",
         [&](ApiService &a, QString by) { return a.rejectModerationRequest(requestId, by, QStringLiteral("لا")); }},
        {"delete", [&](ApiService &a, QString by) { return a.deleteUser(by, u); }},
    };
    for (const auto &[name, action] : actions) {
        SCOPED_TRACE(name);
        // The refused calls must leave the server as it was: the same users, moderators and requests.
        const QList<Json> users = finishTask(api->getAllUsers());
        // Taken anew in each round, since the administrator's call at the end of the previous
        // round has changed the state.
        const QList<Json> moderators = finishTask(api->getTutorialModerators());
        const QList<Json> requests = finishTask(api->getPendingModerationRequests());
        // A registered user without the role, the affected user himself, an id never registered,
        // and an empty id.
        for (const char *by : {"clerk", "u-7", "nobody", ""})
            EXPECT_FALSE(finishTask(action(*api, QString::fromLatin1(by)))) << by;
        EXPECT_EQ(finishTask(api->getAllUsers()), users);
        EXPECT_EQ(finishTask(api->getTutorialModerators()), moderators);
        EXPECT_EQ(finishTask(api->getPendingModerationRequests()), requests);
        EXPECT_TRUE(finishTask(action(*api, QStringLiteral("boss"))));
    }
    // By now the request has been rejected and its user deleted, so even the administrator gets a
    // refusal.
    EXPECT_FALSE(finishTask(api->approveModerationRequest(requestId, QStringLiteral("boss"))))
        << "a reviewed request cannot be reviewed again";
    // Three were registered and u-7 was deleted, leaving boss and clerk. The category assigned to
    // u-7 in the second round must be gone as well.
    EXPECT_EQ(finishTask(api->getAllUsers()).size(), 2);
    EXPECT_TRUE(finishTask(api->getTutorialModerators()).isEmpty());
}

// Each change is made through one call and read back through another, so a success flag without a
// stored effect would fail.
TEST_F(StandInAdminTest, TheServerKeepsWhatTheAdministratorDid)
{
    registerUser(QStringLiteral("boss"), QStringLiteral("boss@office.sa"));
    registerUser(QStringLiteral("u-7"), QStringLiteral("u7@office.sa"));
    setServerRole(QStringLiteral("boss"), QStringLiteral("admin"));
    const QString boss = QStringLiteral("boss"), u = QStringLiteral("u-7");

    EXPECT_TRUE(finishTask(api->assignTutorialModerator(boss, u, QStringLiteral("الجوازات"))));
    const QList<Json> moderators = finishTask(api->getTutorialModerators());
    ASSERT_EQ(moderators.size(), 1);
    EXPECT_EQ(moderators[0]["assigned_by"], "boss");
    // Being the administrator is not enough: removing a category the user does not hold must fail.
    // The real assignment stays and is counted in the statistics below.
    EXPECT_FALSE(finishTask(api->removeTutorialModerator(boss, u, QStringLiteral("غيره"))));

    EXPECT_TRUE(finishTask(api->toggleUserStatus(boss, u, false)));
    // Fetches the list again at each use. A missing row reads as true, so the check for false also
    // fails if u-7 is not listed.
    const auto isActive = [&] {
        for (const Json &row : finishTask(api->getAllUsers()))
            if (row["id"] == "u-7")
                return row["isActive"].get<bool>();
        return true;
    };
    EXPECT_FALSE(isActive());
    EXPECT_TRUE(finishTask(api->toggleUserStatus(boss, u, true)));
    EXPECT_TRUE(isActive());

    const auto stats = finishTask(api->getUserStats());
    ASSERT_TRUE(stats);
    // The assignment moved u-7 from regular user to moderator, so 1 administrator + 1 moderator +
    // 0 regular = 2 users.
    EXPECT_EQ(*stats, (Json{{"totalUsers", 2}, {"adminCount", 1}, {"moderatorCount", 1}, {"regularUserCount", 0}}));

    ASSERT_TRUE(finishTask(api->submitModerationRequest(u, QStringLiteral("أود"), Json::array({5}))));
    // A second request from the same user is refused while the first is still pending.
    EXPECT_FALSE(finishTask(api->submitModerationRequest(u, QStringLiteral("مرة ثانية"), Json::array({5}))));
    // value(0) gives a null JSON value for an empty list, and get then throws, so the test fails
    // instead of reading out of range.
    const qint64 id = finishTask(api->getPendingModerationRequests()).value(0)["id"].get<qint64>();
    EXPECT_TRUE(finishTask(api->approveModerationRequest(id, boss)));
    EXPECT_TRUE(finishTask(api->getPendingModerationRequests()).isEmpty());
    const auto requestStats = finishTask(api->getModerationRequestStats());
    ASSERT_TRUE(requestStats);
    // Approval moves the request from one count to the other, rather than just taking it off the
    // pending list.
    EXPECT_EQ((*requestStats)["approved"], 1);
    EXPECT_EQ((*requestStats)["pending"], 0);
}
