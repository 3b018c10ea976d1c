// The role service's administration: moderator assignment and removal, the users list and the
// moderation requests, against the stand-in and, for replies it never gives, a scripted server.
#include "community_fixture.h"
#include "support/finish_task.h"
#include "support/scripted_server.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace orlumo;
using namespace orlumo::test;

namespace {

using Json = nlohmann::ordered_json;
using Outcome = RoleManagementService::ReviewOutcome;

// Each test sets the fields below, calls the service and then reads what was sent through
// bodiesOf. answerFor looks the fields up again for every request, so a change made halfway
// through a test counts from the next request on.
class ScriptedModerationTest : public ScriptedRolesTest {
protected:
    void SetUp() override
    {
        ScriptedRolesTest::SetUp();
        // The service must be initialized and the administrator signed in before the refresh,
        // which looks up the permissions of whoever is signed in. The default users list names
        // admin-1 as admin.
        finishTask(service->initialize(), 20000);
        User u;
        u.id = QStringLiteral("admin-1");
        u.email = QStringLiteral("boss@office.sa");
        auth->setAuthState(u);
        finishTask(service->refreshUserPermissions(), 20000);
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // with a user who lacks the rights it assumes.
        ASSERT_TRUE(service->canManageCategories());
        // Forgets the requests of start-up and sign-in, so that the checks on sent bodies count
        // only what the test itself caused.
        server->seen.clear();
    }

    // Picks the answer by the action in the query. The order matters for "list", which two
    // endpoints share, and an action not named here gets a 404 with success false.
    ScriptedAnswer answerFor(const SeenRequest &r) override
    {
        const QString action = QUrlQuery(r.query).queryItemValue(QStringLiteral("action"));
        // The categories endpoint has to be told apart by its path before the general "list" case,
        // or it would be given the moderators.
        if (action == QLatin1String("list") && r.path.endsWith(QLatin1String("tutorial_categories.php")))
            return json(Json{{"success", true}, {"data", Json{{"categories", categories}}}});
        if (action == QLatin1String("list"))
            return json(Json{{"success", true}, {"data", Json{{"moderators", moderators}}}});
        // The whole body is scripted here, not just the array inside it, so a test that replaces
        // users must supply the success flag too.
        if (action == QLatin1String("getAllUsers"))
            return json(users);
        if (action == QLatin1String("getPending"))
            return json(Json{{"success", true}, {"requests", requests}});
        // The count goes up before it is compared, so calls are numbered from 1: with
        // failAssignCall at 2 the first succeeds and the second is refused. The refusal is a
        // status 200 whose body says success false.
        if (action == QLatin1String("assign")) {
            ++assignCalls;
            return json(Json{{"success", assignCalls != failAssignCall}});
        }
        if (action == QLatin1String("remove"))
            return json(Json{{"success", removeSucceeds}});
        // Silence is looked at first, so silentReviews wins whatever reviewSucceeds says. A
        // refusal, by contrast, is a real answer with a 404 and a message, and the service must
        // treat the two differently.
        if (action == QLatin1String("approve") || action == QLatin1String("reject")) {
            if (silentReviews)
                return ScriptedAnswer{200, {}, {}, {}, true};
            return reviewSucceeds ? json(Json{{"success", true}})
                                  : json(Json{{"success", false}, {"message", "الطلب غير موجود أو تمت مراجعته"}}, 404);
        }
        return json(Json{{"success", false}}, 404);
    }
    static ScriptedAnswer json(const Json &body, int status = 200)
    {
        return ScriptedAnswer{status, "application/json", QByteArray::fromStdString(body.dump()), {}};
    }
    // Writes straight into the box, past the service, so no request is sent. The assigner admin-9
    // and the date three days back differ from anything admin-1 would write during the test, so an
    // overwritten record can be recognized.
    void storeModerator(const QString &userId, const QStringList &names)
    {
        service->permissionsBox().put(
            userId, std::make_shared<UserPermissions>(userId, UserRole::moderator, names,
                                                      kovra::DateTime::fromQDateTime(clock().now().addDays(-3)),
                                                      QStringLiteral("admin-9")));
    }

    // The one category known by id: "5" is sent and stored as this name, while an id not listed
    // here goes out unchanged.
    Json categories = Json::array({Json{{"id", 5}, {"name", "الجوازات"}, {"is_active", 1}}});
    Json moderators = Json::array();
    Json users = Json{{"success", true}, {"users", Json::array({Json{{"id", "admin-1"}, {"role", "admin"}}})}};
    Json requests = Json::array();
    // Runs on through the whole test and is not reset by clearing the seen requests.
    int assignCalls = 0;
    // No call has the number -1, so by default every assignment succeeds.
    int failAssignCall = -1;
    bool removeSucceeds = true;
    bool reviewSucceeds = true;
    bool silentReviews = false; // the review requests get no answer: the connection is cut
};

} // namespace

TEST_F(ScriptedModerationTest, RepeatedAndUnknownCategoryIdsMakeOneCallEach)
{
    // Makes sure the category is loaded first. Without it "5" could not be turned into its name
    // and the body check below would fail for the wrong reason.
    ASSERT_TRUE(service->getCategoryById(QStringLiteral("5")));
    // Three ids give two requests: the repeated "5" is sent once, and "99", which no category has,
    // is sent as its own text.
    EXPECT_TRUE(finishTask(service->assignModerator(QStringLiteral("u-7"), {"5", "5", "99"})));
    const QList<Json> sent = bodiesOf(QStringLiteral("assign"));
    ASSERT_EQ(sent.size(), 2);
    // An ordered_json object compares its keys in order, so this fixes the order of the fields in
    // the body as well as their values.
    EXPECT_EQ(sent[0], (Json{{"admin_id", "admin-1"}, {"user_id", "u-7"}, {"category_name", "الجوازات"}}));
    EXPECT_EQ(sent[1]["category_name"], "99");
    const auto record = service->permissionsBox().get(QStringLiteral("u-7"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->role, UserRole::moderator);
    // The local record holds category names, not ids, in the order they were given.
    EXPECT_EQ(record->categories, (QStringList{QStringLiteral("الجوازات"), QStringLiteral("99")}));
    EXPECT_EQ(record->assignedBy, "admin-1");

    server->seen.clear();
    EXPECT_FALSE(finishTask(service->assignModerator(QStringLiteral("u-8"), {})));
    // Blank entries count as no category at all, so this list is as empty as the one before, and
    // both are turned down before a request is made.
    EXPECT_FALSE(finishTask(service->assignModerator(QStringLiteral("u-8"), {" ", ""})));
    EXPECT_TRUE(server->seen.isEmpty());
}

TEST_F(ScriptedModerationTest, AFailureOnTheSecondOfThreeLeavesTheLocalRecordAlone)
{
    // The old category is a marker: if a partly finished assignment were written locally, it would
    // be replaced and the check below would notice.
    storeModerator(QStringLiteral("u-7"), {QStringLiteral("قديم")});
    failAssignCall = 2;
    // The first category has already been accepted by the server when the second is refused. The
    // local record is written only when all of them went through, so one failure stops the loop
    // and leaves it untouched.
    EXPECT_FALSE(finishTask(service->assignModerator(QStringLiteral("u-7"), {"أ", "ب", "ج"})));
    EXPECT_EQ(bodiesOf(QStringLiteral("assign")).size(), 2) << "the third is never sent";
    EXPECT_EQ(service->permissionsBox().get(QStringLiteral("u-7"))->categories, QStringList{QStringLiteral("قديم")});
    EXPECT_FALSE(service->lastAdminMessage().isEmpty());
}

TEST_F(ScriptedModerationTest, AssigningOneselfChangesTheCurrentRecordAndTellsListeners)
{
    // The spy must exist before the call, since it records only signals sent after it was made.
    QSignalSpy changed(service.get(), &RoleManagementService::changed);
    EXPECT_TRUE(finishTask(service->assignModerator(QStringLiteral("admin-1"), {"5"})));
    // The record in use follows at once, without another refresh, even though it takes the
    // signed-in administrator down to moderator.
    EXPECT_EQ(service->currentUserPermissions()->role, UserRole::moderator);
    // Only a lower limit, so the test does not depend on how often the service announces one
    // change.
    EXPECT_GE(changed.count(), 1);
}

TEST_F(ScriptedModerationTest, RemovalTakesTheServersAssignmentsAndReportsARefusal)
{
    // Assigned on another machine: no local record, two rows on the server.
    moderators =
        Json::array({Json{{"user_id", "u-7"}, {"category_name", "أ"}}, Json{{"user_id", 8}, {"category_name", "أ"}},
                     Json{{"user_id", "u-7"}, {"category_name", "ب"}}});
    // The categories to remove come from the server's moderator list: the two rows of u-7 give one
    // call each, and the row of user 8 between them is left out.
    EXPECT_TRUE(finishTask(service->removeModerator(QStringLiteral("u-7"))));
    const QList<Json> removed = bodiesOf(QStringLiteral("remove"));
    ASSERT_EQ(removed.size(), 2);
    EXPECT_EQ(removed[0]["category_name"], "أ");
    EXPECT_EQ(removed[1]["category_name"], "ب");

    // A numeric user id of the server is the same user as its decimal text.
    server->seen.clear();
    EXPECT_TRUE(finishTask(service->removeModerator(QStringLiteral("8"))));
    // Only one of the three rows belongs to user 8, so there is one call.
    EXPECT_EQ(bodiesOf(QStringLiteral("remove")).size(), 1);

    storeModerator(QStringLiteral("u-7"), {QStringLiteral("أ")});
    // The server list still holds rows for u-7, so a removal is really sent and refused, not
    // skipped for lack of anything to remove.
    removeSucceeds = false;
    EXPECT_FALSE(finishTask(service->removeModerator(QStringLiteral("u-7"))));
    EXPECT_TRUE(service->permissionsBox().get(QStringLiteral("u-7"))) << "kept, so the removal can be tried again";
}

TEST_F(ScriptedModerationTest, ServerModeratorRowsAreGroupedByUser)
{
    // Four rows make two moderators: the two of u1 are merged, and the one with a null user id is
    // dropped because there is nobody to file it under.
    moderators =
        Json::array({Json{{"user_id", "u1"}, {"category_name", "A"}, {"assigned_by", "x"}},
                     Json{{"user_id", "u1"}, {"category_name", "B"}}, Json{{"user_id", "u2"}, {"category_name", "A"}},
                     Json{{"user_id", nullptr}, {"category_name", "A"}}});
    const auto listed = finishTask(service->getAllModerators());
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]->userId, "u1");
    EXPECT_EQ(listed[0]->categories, (QStringList{"A", "B"}));
    // The "x" given under assigned_by does not reach the record, which takes "system" instead.
    EXPECT_EQ(listed[0]->assignedBy, "system");
    EXPECT_EQ(listed[1]->categories, QStringList{"A"});
}

TEST_F(ScriptedModerationTest, ARefusedReviewGrantsNothingAndOneNeverAnsweredIsKeptLocally)
{
    // Three kinds of id: a number, null and an object. Only the number can serve as a cache key.
    requests = Json::array({Json{{"id", 17}, {"userId", "u-7"}, {"status", "pending"}, {"categoryIds", {5}}},
                            Json{{"id", nullptr}, {"userId", "u-8"}, {"status", "pending"}},
                            Json{{"id", Json{{"a", 1}}}, {"userId", "u-9"}, {"status", "pending"}}});
    // All three are still handed to the caller; the kind of id decides only what is cached.
    EXPECT_EQ(finishTask(service->getPendingModerationRequests()).size(), 3);
    EXPECT_EQ(service->requestsBox().length(), 1) << "ids of another kind are not cached under a made-up key";

    // The server answered no: nothing is granted on this device or through the moderator endpoint.
    reviewSucceeds = false;
    EXPECT_EQ(finishTask(service->approveModerationRequest(QStringLiteral("17"), {"5"})), Outcome::refused);
    EXPECT_EQ(service->lastAdminMessage(), QStringLiteral("الطلب غير موجود أو تمت مراجعته"));
    // The text key "17" goes out as the number 17. value(0) gives a null Json when nothing was
    // sent, so a missing request fails the comparison instead of reading past the end of the list.
    EXPECT_EQ(bodiesOf(QStringLiteral("approve")).value(0), (Json{{"requestId", 17}, {"reviewerId", "admin-1"}}));
    EXPECT_TRUE(bodiesOf(QStringLiteral("assign")).isEmpty());
    EXPECT_FALSE(service->permissionsBox().get(QStringLiteral("u-7")));
    EXPECT_FALSE(service->requestsBox().containsKey(QStringLiteral("17"))) << "no longer pending here either";
    // The refusal has dropped 17 from the cache, yet the rejection is still put to the server,
    // whose no is again reported as refused.
    EXPECT_EQ(finishTask(service->rejectModerationRequest(QStringLiteral("17"), QStringLiteral("لا"))),
              Outcome::refused);

    // No answer at all: the review is kept on this device and says so.
    finishTask(service->getPendingModerationRequests());
    silentReviews = true;
    // Only the review requests go unanswered. The other actions still work, which sets this case
    // apart from having no server at all, where the approval fails.
    EXPECT_EQ(finishTask(service->approveModerationRequest(QStringLiteral("17"), {"5"})), Outcome::localOnly);
    EXPECT_FALSE(service->lastAdminMessage().isEmpty());
    const Json entry = service->requestsBox().get(QStringLiteral("17")).toJson();
    EXPECT_EQ(entry["status"], "approved");
    EXPECT_EQ(entry["reviewedBy"], "admin-1");
    // The request entry keeps the approved ids as numbers, while the moderator's record just below
    // holds the category's name.
    EXPECT_EQ(entry["approvedCategories"], Json::array({5}));
    EXPECT_EQ(service->permissionsBox().get(QStringLiteral("u-7"))->categories, QStringList{"الجوازات"});

    silentReviews = false;
    reviewSucceeds = true;
    // The scripted server would say yes to this key, but no such request is cached, so there is
    // nothing to tell whom to make a moderator and the approval fails.
    EXPECT_EQ(finishTask(service->approveModerationRequest(QStringLiteral("404"), {"5"})), Outcome::failed);
}

TEST_F(ScriptedModerationTest, AnApprovalWithoutAnyServerFailsAndTheRequestStaysPending)
{
    // The user id is a number here and there are no categoryIds; the approval names its own
    // categories.
    requests = Json::array({Json{{"id", 17}, {"userId", 7}, {"status", "pending"}}});
    finishTask(service->getPendingModerationRequests());
    server.reset(); // nobody answers any more
    // Not localOnly: with every request failing, the approval must not leave the request marked as
    // settled, so it can be tried again later.
    EXPECT_EQ(finishTask(service->approveModerationRequest(QStringLiteral("17"), {"5"})), Outcome::failed);
    EXPECT_EQ(service->requestsBox().get(QStringLiteral("17")).toJson()["status"], "pending");
    // Offline the cached pending request is still listed.
    EXPECT_EQ(finishTask(service->getPendingModerationRequests()).size(), 1);
    // A refused rejection is marked here and reported as local.
    EXPECT_EQ(finishTask(service->rejectModerationRequest(QStringLiteral("17"), QStringLiteral("لا"))),
              Outcome::localOnly);
    // The rejected request stays in the box with its new status and reason; it is the pending list
    // that leaves it out.
    const Json entry = service->requestsBox().get(QStringLiteral("17")).toJson();
    EXPECT_EQ(entry["status"], "rejected");
    EXPECT_EQ(entry["rejectionReason"], "لا");
    EXPECT_TRUE(finishTask(service->getPendingModerationRequests()).isEmpty());
    // Request 18 is neither cached nor can the server be asked, so there is nothing to mark and
    // the rejection fails, where the cached 17 could be settled locally.
    EXPECT_EQ(finishTask(service->rejectModerationRequest(QStringLiteral("18"), QString())), Outcome::failed);
}

TEST_F(ScriptedModerationTest, ARejectionTheServerTookIsDoneEvenWithoutALocalCopy)
{
    // A rejection needs only the id, unlike an approval, which must also know whom to grant the
    // role. The server's yes is therefore enough, though 21 was never fetched.
    EXPECT_EQ(finishTask(service->rejectModerationRequest(QStringLiteral("21"), QStringLiteral("مكرر"))),
              Outcome::done);
    EXPECT_EQ(bodiesOf(QStringLiteral("reject")).value(0),
              (Json{{"requestId", 21}, {"reviewerId", "admin-1"}, {"reason", "مكرر"}}));
    // The rejection must not create an entry for a request this device never held.
    EXPECT_FALSE(service->requestsBox().containsKey(QStringLiteral("21")));
}

TEST_F(ScriptedModerationTest, UsersAreCachedUnderTheirIdTextAndListedOfflineFromTheCache)
{
    // One user for each case: a numeric id, a text id, an inactive user and one whose id is null.
    users = Json{
        {"success", true},
        {"users", Json::array({Json{{"id", 7}, {"name", "سالم"}, {"lastLogin", "2026-03-10T10:00:00"}},
                               Json{{"id", "u-8"}, {"name", "نورة"}, {"lastLogin", "2026-03-14T10:00:00"}},
                               Json{{"id", "u-9"}, {"isActive", false}}, Json{{"id", nullptr}, {"name", "بلا رقم"}}})}};
    // While the server answers, its list is passed on whole, including the inactive user and the
    // one without an id.
    EXPECT_EQ(finishTask(service->getAllUsers()).size(), 4);
    EXPECT_TRUE(service->usersBox().containsKey(QStringLiteral("7")));
    // The box tells the integer key 7 from the text key "7". Storing under the integer would split
    // one user over two entries when the id arrives as text.
    EXPECT_FALSE(service->usersBox().containsKey(7));
    // The offline list takes the moderator role from this record; the server's row for 7 names no
    // role.
    storeModerator(QStringLiteral("7"), {QStringLiteral("الجوازات")});

    server.reset();
    const QList<Json> offline = finishTask(service->getAllUsers());
    QStringList ids;
    // An id may be text or a number in the cached entries, so both are brought to text before
    // comparing.
    for (const Json &u : offline)
        ids << QString::fromStdString(u["id"].is_string() ? u["id"].get<std::string>() : u["id"].dump());
    // Newest login first: admin-1 signed in just now (the clock stands at 2026-03-15); u-9 is inactive.
    ASSERT_EQ(ids, (QStringList{"admin-1", "u-8", "7"})) << Json(offline).dump();
    // The role shown is the display label, not the role's name. User 7 has a stored moderator
    // record, while u-8 has none and is shown as an ordinary user.
    EXPECT_EQ(offline[2]["role"], "مشرف");
    EXPECT_EQ(offline[2]["isModerator"], true);
    EXPECT_EQ(offline[1]["role"], "مستخدم");
}

namespace {

class StandInModerationTest : public CommunityTest {};

} // namespace

TEST_F(StandInModerationTest, ARequestGoesFromTheUserToTheAdministratorAndTheServer)
{
    initialize();
    registerUser(QStringLiteral("boss"), QStringLiteral("boss@office.sa"));
    setServerRole(QStringLiteral("boss"), QStringLiteral("admin"));
    registerUser(QStringLiteral("u-7"), QStringLiteral("u7@office.sa"));
    const qint64 passports = addServerCategory(QStringLiteral("الجوازات"));
    // The category was added directly on the server. The service has to learn it before its
    // numeric id can be matched to the name checked further down.
    finishTask(service->syncCategoriesFromServer(), 20000);

    // One service plays both people in turn. Each sign-in is followed by a refresh, since until
    // then the permissions in use are not those of the new user.
    signInLocally(QStringLiteral("u-7"), QStringLiteral("u7@office.sa"));
    refresh();
    EXPECT_TRUE(
        finishTask(service->submitModerationRequest(QStringLiteral("أود المساعدة"), {QString::number(passports)})));

    signInLocally(QStringLiteral("boss"), QStringLiteral("boss@office.sa"));
    refresh();
    ASSERT_TRUE(service->canManageCategories());
    const QList<Json> pending = finishTask(service->getPendingModerationRequests());
    ASSERT_EQ(pending.size(), 1);
    // The cache key is the decimal text of the server's id, so it can be rebuilt from the listed
    // row.
    const QString key = QString::number(pending[0]["id"].get<qint64>());
    EXPECT_EQ(finishTask(service->approveModerationRequest(key, {QString::number(passports)})), Outcome::done);

    const auto moderators = finishTask(service->getAllModerators());
    ASSERT_EQ(moderators.size(), 1u);
    EXPECT_EQ(moderators[0]->userId, "u-7");
    EXPECT_EQ(moderators[0]->categories, QStringList{"الجوازات"});
    // The approval is credited to boss, who reviewed the request, and not to the user who sent it.
    EXPECT_EQ(moderators[0]->assignedBy, "boss");

    EXPECT_TRUE(finishTask(service->removeModerator(QStringLiteral("u-7"))));
    // Asks the server directly, past the service, so that a removal done only on this device would
    // not pass.
    EXPECT_TRUE(finishTask(api->getTutorialModerators()).isEmpty());
}

TEST_F(StandInModerationTest, TheServerRefusesWhatAStaleLocalAdminRecordAllows)
{
    initialize();
    registerUser(QStringLiteral("u-7"), QStringLiteral("u7@office.sa"));
    addModeratorRow(QStringLiteral("u-7"), QStringLiteral("أ"));
    // This machine still holds an administrator's record the server does not agree with (the server's
    // users list does not name the clerk, so the refresh has nothing to lower it by).
    storeRecord(QStringLiteral("clerk"), UserRole::admin, {}, QStringLiteral("server_sync"));
    signInLocally(QStringLiteral("clerk"), QStringLiteral("clerk@office.sa"));
    refresh();
    // The local check has to let the clerk through. Otherwise the two refusals below would come
    // from this device and say nothing about the server.
    ASSERT_TRUE(service->canManageCategories());
    EXPECT_FALSE(finishTask(service->assignModerator(QStringLiteral("u-7"), {"ب"})));
    EXPECT_FALSE(finishTask(service->removeModerator(QStringLiteral("u-7"))));
    // The row added at the start is the only one left: neither the assignment nor the removal
    // changed anything on the server.
    EXPECT_EQ(finishTask(api->getTutorialModerators()).size(), 1);
}

TEST_F(ScriptedModerationTest, ARequestWithoutAServerIdIsApprovedOnThisDeviceOnly)
{
    // Without an id the cache key has to be made on this device from the user id, an underscore
    // and a further part. Only the start is checked below, and the whole key is read back from the
    // box.
    requests = Json::array({Json{{"userId", "u-7"}, {"status", "pending"}}});
    finishTask(service->getPendingModerationRequests());
    const std::vector<kovra::Key> keys = service->requestsBox().keys();
    ASSERT_EQ(keys.size(), 1u);
    const QString key = keys.front().toText();
    EXPECT_TRUE(key.startsWith(QLatin1String("u-7_"))) << key.toStdString();
    // The review cannot be reported, so the outcome is localOnly, but the role is still granted
    // through the moderator endpoint with a single assign call.
    EXPECT_EQ(finishTask(service->approveModerationRequest(key, {"5"})), Outcome::localOnly);
    EXPECT_TRUE(bodiesOf(QStringLiteral("approve")).isEmpty()) << "no server id to send";
    EXPECT_EQ(bodiesOf(QStringLiteral("assign")).size(), 1);
    EXPECT_EQ(service->requestsBox().get(key).toJson()["status"], "approved");
}

// A moderator whom the administrator deletes is refused when she signs in again, and her own machine,
// which had kept the role it copied from the server, lets it go.
TEST_F(StandInModerationTest, ADeletedModeratorIsRefusedAgainAndHerMachineDropsTheRole)
{
    initialize();
    registerUser(QStringLiteral("boss"), QStringLiteral("boss@office.sa"));
    setServerRole(QStringLiteral("boss"), QStringLiteral("admin"));
    registerUser(QStringLiteral("mona"), QStringLiteral("mona@office.sa"));
    addModeratorRow(QStringLiteral("mona"), QStringLiteral("الجوازات"));
    signInLocally(QStringLiteral("mona"), QStringLiteral("mona@office.sa"));
    refresh();
    // Shows that the role has reached this machine first; without that its loss at the end would
    // prove nothing.
    ASSERT_EQ(service->currentUserPermissions()->role, UserRole::moderator);

    // The deletion goes through the api in the name of boss while mona stays signed in here, as if
    // it were done on another machine.
    ASSERT_TRUE(finishTask(api->deleteUser(QStringLiteral("boss"), QStringLiteral("mona"))));
    // Each inner pair starts with a string, so the braces build an object with three fields and
    // not an array of arrays.
    const Json again{{"user_id", "mona"}, {"email", "mona@office.sa"}, {"name", "منى"}};
    const HttpReply registration = finishTask(
        api->_post(api->endpoint(QStringLiteral("chat/save_user.php")), QString::fromStdString(again.dump())), 20000);
    EXPECT_EQ(registration.status, 403) << "a deleted account stays refused";
    refresh();
    // The record is lowered to an ordinary user's, not taken away, so callers still find one for
    // the signed-in user.
    ASSERT_TRUE(service->currentUserPermissions());
    EXPECT_EQ(service->currentUserPermissions()->role, UserRole::user);
    EXPECT_FALSE(service->canManageCategory(QStringLiteral("الجوازات")));
    for (const Json &row : finishTask(api->getAllUsers()))
        EXPECT_NE(row["id"], "mona");
    EXPECT_TRUE(finishTask(api->getTutorialModerators()).isEmpty());
}

// The server's empty list means nothing is pending: a request another administrator reviewed does not
// come back from this device's cache. Only a server that gives no list falls back to the cache.
TEST_F(ScriptedModerationTest, AnEmptyAnswerMeansNothingIsPendingAndAFailedOneFallsBackToTheCache)
{
    requests = Json::array({Json{{"id", 17}, {"userId", "u-7"}, {"status", "pending"}},
                            Json{{"id", 18}, {"userId", "u-8"}, {"status", "pending"}}});
    ASSERT_EQ(finishTask(service->getPendingModerationRequests()).size(), 2);
    requests = Json::array({Json{{"id", 18}, {"userId", "u-8"}, {"status", "pending"}}});
    // The second answer lacks 17, so the cache is brought in line with the list and not merely
    // added to.
    ASSERT_EQ(finishTask(service->getPendingModerationRequests()).size(), 1);
    EXPECT_FALSE(service->requestsBox().containsKey(QStringLiteral("17")));
    EXPECT_TRUE(service->requestsBox().containsKey(QStringLiteral("18")));

    requests = Json::array();
    // An empty list is a valid answer. Falling back to the cache here would bring request 18 back.
    EXPECT_TRUE(finishTask(service->getPendingModerationRequests()).isEmpty());
    EXPECT_EQ(service->requestsBox().length(), 0);

    requests = Json::array({Json{{"id", 19}, {"userId", "u-9"}, {"status", "pending"}}});
    // The cache was just emptied, so it needs a fresh request before the server goes away, or the
    // fallback would have nothing to show.
    ASSERT_EQ(finishTask(service->getPendingModerationRequests()).size(), 1);
    server.reset(); // nobody answers any more
    const QList<Json> offline = finishTask(service->getPendingModerationRequests());
    ASSERT_EQ(offline.size(), 1);
    // The id comes back from the cache as the number 19, although its key is text.
    EXPECT_EQ(offline[0]["id"], 19);
}
