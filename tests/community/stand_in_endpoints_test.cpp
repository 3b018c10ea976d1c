// The stand-in office server's community endpoints, through the server client: what they list and
// which requests they refuse.
#include "community_fixture.h"
#include "support/finish_task.h"
#include "utils/http_client.h"

#include <QUrlQuery>

#include <map>

#include <gtest/gtest.h>

using namespace orlumo;
using namespace orlumo::test;

namespace {

using Json = nlohmann::ordered_json;

class StandInCommunityTest : public CommunityTest {};

} // namespace

// Goes through the writes with callers who may and may not make them, then reads the list back:
// refused attempts must leave no trace there.
TEST_F(StandInCommunityTest, CategoryWritesAreForTheServersAdministratorsOnly)
{
    registerUser(QStringLiteral("boss"), QStringLiteral("boss@office.sa"));
    registerUser(QStringLiteral("clerk"), QStringLiteral("clerk@office.sa"));
    setServerRole(QStringLiteral("boss"), QStringLiteral("admin"));

    // One attempt to create a category and the whole answer expected for it. An empty adminId
    // stands for a request that names nobody.
    struct Case {
        const char *adminId;
        const char *name;
        int status;
        bool success;
        const char *message;
    };
    // The order counts. The boss's first creation has to succeed before the same name between
    // spaces can meet 409, which shows that names are trimmed before they are compared. The name
    // of two spaces is trimmed to nothing and gets 400.
    const std::vector<Case> cases = {
        {"clerk", "الجوازات", 403, false, "هذه العملية للمدير فقط"},
        {"nobody", "الجوازات", 403, false, "هذه العملية للمدير فقط"},
        {"", "الجوازات", 403, false, "هذه العملية للمدير فقط"},
        {"boss", "الجوازات", 201, true, "تم إنشاء القسم"},
        {"boss", " الجوازات ", 409, false, "اسم القسم موجود مسبقاً"},
        {"boss", "  ", 400, false, "اسم القسم مطلوب"},
    };
    for (const Case &c : cases) {
        const ApiService::CategoryCreation result = finishTask(api->createTutorialCategoryDetailed(
            QString::fromUtf8(c.adminId), QString::fromUtf8(c.name), QStringLiteral("وصف")));
        EXPECT_EQ(result.statusCode, c.status) << c.adminId << " " << c.name;
        EXPECT_EQ(result.success, c.success) << c.adminId << " " << c.name;
        EXPECT_EQ(result.message, QString::fromUtf8(c.message)) << c.adminId << " " << c.name;
    }
    const QList<Json> listed = finishTask(api->getTutorialCategories());
    // Six attempts, one row: the five refusals stored nothing.
    ASSERT_EQ(listed.size(), 1);
    // The list gives the id as a number, while the update and delete calls take it as text.
    const QString id = QString::number(listed[0]["id"].get<qint64>());
    EXPECT_EQ(listed[0]["created_by"], "boss");
    EXPECT_EQ(listed[0]["is_active"], 1);

    // The clerk's two attempts use the real id, so the refusal is about the caller. The one after
    // them has the right caller and an id that names no category, which must fail too.
    EXPECT_FALSE(finishTask(api->updateTutorialCategory(QStringLiteral("clerk"), id, QStringLiteral("x"), QString())));
    EXPECT_FALSE(finishTask(api->deleteTutorialCategory(QStringLiteral("clerk"), id)));
    EXPECT_FALSE(finishTask(
        api->updateTutorialCategory(QStringLiteral("boss"), QStringLiteral("999"), QStringLiteral("x"), QString())));
    EXPECT_TRUE(finishTask(api->deleteTutorialCategory(QStringLiteral("boss"), id)));
    // Deleted categories stay listed as inactive.
    const QList<Json> after = finishTask(api->getTutorialCategories());
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after[0]["is_active"], 0);
}

// The office's first administrators are named when the server starts, by address in any letter case; a
// user saved before that start counts too, and nobody else becomes one.
TEST_F(StandInCommunityTest, AdministratorsNamedAtStartMayManageCategories)
{
    // Registered before the restart, to see that a name given at start also reaches a user who is
    // already stored.
    registerUser(QStringLiteral("early"), QStringLiteral("early@office.sa"));
    // The arguments are read when the server starts, hence the stop. Starting again on the same
    // data folder keeps the early user.
    server.stop();
    // One address differs from the registered one in letter case, the other has spaces around it
    // besides; both must still match.
    server.setExtraArguments({QStringLiteral("--admin"), QStringLiteral("Early@Office.SA"), QStringLiteral("--admin"),
                              QStringLiteral(" boss@office.sa ")});
    ASSERT_TRUE(server.start(_data.path()));
    // The address is set again because the restarted server need not be on the port it had before.
    settings().setString(QString::fromLatin1(ApiService::serverBaseUrlKey), server.officeUrl().toString());
    registerUser(QStringLiteral("boss"), QStringLiteral("BOSS@office.sa"));
    registerUser(QStringLiteral("clerk"), QStringLiteral("clerk@office.sa"));

    for (const auto &[id, allowed] : std::vector<std::pair<QString, bool>>{
             {QStringLiteral("early"), true}, {QStringLiteral("boss"), true}, {QStringLiteral("clerk"), false}}) {
        // The id is part of the name so that no two creations share one. A refusal for a duplicate
        // name could otherwise pass for a refusal of the caller.
        const ApiService::CategoryCreation made =
            finishTask(api->createTutorialCategoryDetailed(id, QStringLiteral("قسم ") + id, QStringLiteral("وصف")));
        EXPECT_EQ(made.success, allowed) << id.toStdString();
    }
}

// Four users cover the ways to a role: admin by the users table, moderator by category rows,
// moderator by the users table without rows, and neither. The users list must settle on one role
// for each.
TEST_F(StandInCommunityTest, UsersCarryTheServersOwnRoles)
{
    registerUser(QStringLiteral("boss"), QStringLiteral("boss@office.sa"), QStringLiteral("المدير"));
    registerUser(QStringLiteral("mod"), QStringLiteral("mod@office.sa"));
    registerUser(QStringLiteral("clerk"), QStringLiteral("clerk@office.sa"));
    registerUser(QStringLiteral("named"), QStringLiteral("named@office.sa"));
    setServerRole(QStringLiteral("boss"), QStringLiteral("admin"));
    setServerRole(QStringLiteral("named"), QStringLiteral("moderator"));
    addModeratorRow(QStringLiteral("mod"), QStringLiteral("الجوازات"));
    addModeratorRow(QStringLiteral("mod"), QStringLiteral("الإقامات"));
    // An administrator's stale moderator row does not make her a moderator in the list.
    addModeratorRow(QStringLiteral("boss"), QStringLiteral("المرور"));

    // Rows are looked up by id, so the test does not depend on the order of the list.
    std::map<QString, Json> byId;
    for (const Json &row : finishTask(api->getAllUsers()))
        byId[QString::fromStdString(row["id"].get<std::string>())] = row;
    ASSERT_EQ(byId.size(), 4u);
    EXPECT_EQ(byId["named"]["role"], "moderator") << "named so by the users table, without category rows";
    EXPECT_EQ(byId["named"]["isModerator"], true);
    // Her row for a category is in place, yet the admin role outranks it in this list.
    EXPECT_EQ(byId["boss"]["isModerator"], false);
    EXPECT_EQ(byId["boss"]["role"], "admin");
    EXPECT_EQ(byId["boss"]["roleDisplay"], "مدير");
    EXPECT_EQ(byId["boss"]["isAdmin"], true);
    EXPECT_EQ(byId["boss"]["name"], "المدير");
    EXPECT_EQ(byId["mod"]["role"], "moderator");
    EXPECT_EQ(byId["mod"]["isModerator"], true);
    EXPECT_EQ(byId["clerk"]["role"], "user");
    EXPECT_EQ(byId["clerk"]["roleDisplay"], "مستخدم");

    const QList<Json> moderators = finishTask(api->getTutorialModerators());
    // One row for each person and category: two for mod and one for boss. This list shows the rows
    // as they are, while the users list above weighs them against the role.
    ASSERT_EQ(moderators.size(), 3);
    // The rows are read in the order in which they were added.
    EXPECT_EQ(moderators[0]["user_id"], "mod");
    EXPECT_EQ(moderators[0]["category_name"], "الجوازات");
    EXPECT_EQ(moderators[1]["category_name"], "الإقامات");
    // Only the presence of the two fields is checked, not what they hold.
    EXPECT_TRUE(moderators[0].contains("assigned_at"));
    EXPECT_TRUE(moderators[0].contains("assigned_by"));

    // Without the application key nothing is listed.
    settings().setString(QString::fromLatin1(ApiService::applicationKeyKey), QStringLiteral("wrong"));
    // The client gives back an empty list when it is refused. The four users found above show that
    // it is the key that empties it.
    EXPECT_TRUE(finishTask(api->getAllUsers()).isEmpty());
}

namespace {

// A reply reduced to what the checks need, so that status and message can be judged together.
struct Answer {
    int status = 0;
    Json body;
};

// A body that does not parse leaves the Json null instead of ending the test here, so the status
// can still be compared. Reading such a body with value() throws, because that call needs an
// object.
Answer answerOf(const HttpReply &reply)
{
    Answer a{reply.status, Json()};
    try {
        a.body = Json::parse(reply.body.toStdString());
    } catch (const std::exception &) {
    }
    return a;
}

} // namespace

// A banned or deactivated user is refused on every request that names her as the caller, whatever the
// endpoint; the refusal says why. Activated again, she is let through.
TEST_F(StandInCommunityTest, AStoppedAccountIsRefusedEverywhereUntilActivatedAgain)
{
    registerUser(QStringLiteral("boss"), QStringLiteral("boss@office.sa"));
    registerUser(QStringLiteral("deputy"), QStringLiteral("deputy@office.sa"));
    setServerRole(QStringLiteral("boss"), QStringLiteral("admin"));
    // The deputy is an administrator herself, so she would have the right to create a category. A
    // refusal then comes from the stop and not from a missing role.
    setServerRole(QStringLiteral("deputy"), QStringLiteral("admin"));
    const qint64 category = addServerCategory(QStringLiteral("الجوازات"));

    // One request made in the deputy's name, with the endpoint and the form in which it reaches
    // the server.
    struct Request {
        const char *what;
        const char *file;
        const char *query;
        const char *body; // empty for a GET
        bool chat;        // chat refuses with status 200 and success false
    };
    // The caller's id travels under several names, admin_id, adminId, userId, user_id and
    // owner_id, and for the two GET requests in the query. The check on stopped accounts has to
    // find it in every one of these places.
    const std::vector<Request> requests = {
        {"create a category", "tutorial_categories.php", "action=create",
         R"({"admin_id": "deputy", "name": "قسم جديد", "description": ""})", false},
        {"ban the main administrator", "users_management.php", "action=banUser",
         R"({"userId": "boss", "adminId": "deputy", "reason": "x"})", false},
        {"ask to moderate", "moderation_requests.php", "action=submit",
         R"({"userId": "deputy", "message": "", "categoryIds": [1]})", false},
        {"post a tutorial", "tutorials.php", "action=create",
         R"({"user_id": "deputy", "title": "شرح", "category": "الجوازات"})", false},
        {"read the pending tutorials", "tutorials.php", "action=list_pending&user_id=deputy", "", false},
        {"list the chat rooms", "chat/get_public_rooms.php", "", R"({"user_id": "deputy"})", true},
        {"pull companies", "sync/pull.php", "", R"({"user_id": "deputy", "last_sync_time": ""})", false},
        {"register again", "chat/save_user.php", "",
         R"({"user_id": "deputy", "email": "deputy@office.sa", "name": "نائب"})", false},
        {"list her team", "team.php", "action=list&owner_id=deputy", "", false},
        {"invite to her workspace", "team.php", "action=invite",
         R"({"owner_id": "deputy", "member_email": "helper@office.sa", "role": "viewer"})", false},
    };
    // An empty body starts with the terminating zero, so *r.body is false and the request goes out
    // as a GET.
    const auto send = [&](const Request &r) {
        QUrlQuery query(QString::fromUtf8(r.query));
        const QUrl url = api->endpoint(QString::fromUtf8(r.file), query);
        return answerOf(*r.body ? finishTask(api->_post(url, QString::fromUtf8(r.body)), 20000)
                                : finishTask(api->_get(url), 20000));
    };
    // The status is compared first, so a body that is not JSON is not read when the status is
    // already wrong. A missing success field counts as true, that is, as not refused.
    const auto refusedWith = [](const Request &r, const Answer &a, const QString &why) {
        return a.status == (r.chat ? 200 : 403) && a.body.value("success", true) == false &&
               QString::fromStdString(a.body.value("message", std::string())).contains(why);
    };

    // A way to stop an account and the call that undoes it. The field why is text the refusal must
    // contain: for the ban it is the reason sent along, for the deactivation a word of the
    // server's own.
    struct Stop {
        const char *how;
        const char *action;
        const char *body;
        const char *why;
        const char *undo;
        const char *undoBody;
    };
    // The stops run one after the other on the same account, so the second depends on the first
    // having been undone.
    const std::vector<Stop> stops = {
        {"ban", "banUser", R"({"userId": "deputy", "adminId": "boss", "reason": "تجاوزات"})", "تجاوزات", "unbanUser",
         R"({"userId": "deputy", "adminId": "boss"})"},
        {"deactivate", "toggleUserStatus", R"({"userId": "deputy", "adminId": "boss", "isActive": false})", "تعطيل",
         "toggleUserStatus", R"({"userId": "deputy", "adminId": "boss", "isActive": true})"},
    };
    for (const Stop &stop : stops) {
        SCOPED_TRACE(stop.how);
        const QUrl users = api->endpoint(QStringLiteral("users_management.php"),
                                         QUrlQuery(QStringLiteral("action=") + QString::fromUtf8(stop.action)));
        // ASSERT, because with an account that was not stopped the ten requests below would really
        // be carried out, the ban on the boss among them.
        ASSERT_EQ(answerOf(finishTask(api->_post(users, QString::fromUtf8(stop.body)), 20000)).status, 200);
        for (const Request &r : requests)
            EXPECT_TRUE(refusedWith(r, send(r), QString::fromUtf8(stop.why))) << r.what;
        // Who is stopped still shows in the users list, as not active.
        bool listedInactive = false;
        // The flag starts as false and is set from the deputy's row alone, so a list without her
        // fails the check as well.
        for (const Json &row : finishTask(api->getAllUsers()))
            if (row["id"] == "deputy")
                listedInactive = row["isActive"] == false;
        EXPECT_TRUE(listedInactive);

        const QUrl undo = api->endpoint(QStringLiteral("users_management.php"),
                                        QUrlQuery(QStringLiteral("action=") + QString::fromUtf8(stop.undo)));
        ASSERT_EQ(answerOf(finishTask(api->_post(undo, QString::fromUtf8(stop.undoBody)), 20000)).status, 200);
        // This asks only that the stop is no longer the reason; the request may fail for another.
        // In the second round the category's name exists already and gives 409, which passes since
        // it is not 403. The ban on the boss is left out because he still has to carry out the
        // next stop and the creation at the end.
        for (const Request &r : requests)
            if (std::string(r.what) != "ban the main administrator" && std::string(r.what) != "ask to moderate")
                EXPECT_FALSE(refusedWith(r, send(r), QString::fromUtf8(stop.why))) << r.what << " after " << stop.undo;
    }
    (void)category;
    // The other people are never touched: the administrator who stopped her goes on.
    EXPECT_TRUE(finishTask(api->createTutorialCategoryDetailed(QStringLiteral("boss"), QStringLiteral("المرور"),
                                                               QStringLiteral("")))
                    .success);
}

// The sign-in registration binds an address to the first id that registered it, in any letter case:
// another id is refused it, the id keeps its address, and a registration changes only its own name.
TEST_F(StandInCommunityTest, AnAddressBelongsToTheFirstIdThatRegisteredIt)
{
    // One registration and its expected status. The name is sent even where a refusal is expected,
    // so a refused request would have something to change.
    struct Registration {
        const char *id;
        const char *email;
        const char *name;
        int status;
    };
    // The steps build on each other. Sara's first one binds the address; the intruder is refused
    // it in small letters and then in capitals between spaces. Sara may not move to a new address,
    // but may send her own in another case with a new name. The last step shows that the
    // intruder's id is not barred as such.
    const std::vector<Registration> steps = {
        {"sara", "Sara@Office.sa", "سارة", 200},       {"intruder", "sara@office.sa", "سارة", 409},
        {"intruder", " SARA@OFFICE.SA ", "سارة", 409}, {"sara", "someone@else.sa", "سارة", 409},
        {"sara", "sara@office.sa", "سارة أحمد", 200},  {"intruder", "intruder@office.sa", "سارة", 200},
    };
    for (const Registration &r : steps) {
        const Json body{{"user_id", r.id}, {"email", r.email}, {"name", r.name}};
        const Answer a = answerOf(finishTask(
            api->_post(api->endpoint(QStringLiteral("chat/save_user.php")), QString::fromStdString(body.dump())),
            20000));
        EXPECT_EQ(a.status, r.status) << r.id << " " << r.email;
    }
    std::map<std::string, Json> byId;
    for (const Json &row : finishTask(api->getAllUsers()))
        byId[row["id"].get<std::string>()] = row;
    // Two ids remain from six requests, so the refused ones made no extra user.
    ASSERT_EQ(byId.size(), 2u);
    // The spelling of the first registration stays, although the fifth step was accepted with the
    // address in small letters. That step did change the name, as the next check shows.
    EXPECT_EQ(byId["sara"]["email"], "Sara@Office.sa");
    EXPECT_EQ(byId["sara"]["name"], "سارة أحمد");
    EXPECT_EQ(byId["intruder"]["email"], "intruder@office.sa");
}

// A moderator named with categories moderates those only; making her a regular user takes moderation
// away, and the users list and the moderator list agree at every step.
TEST_F(StandInCommunityTest, ANamedModeratorModeratesHerCategoriesOnly)
{
    registerUser(QStringLiteral("boss"), QStringLiteral("boss@office.sa"));
    registerUser(QStringLiteral("mona"), QStringLiteral("mona@office.sa"));
    registerUser(QStringLiteral("rami"), QStringLiteral("rami@office.sa"));
    setServerRole(QStringLiteral("boss"), QStringLiteral("admin"));
    // Names mona a moderator through the server's own call, together with one category.
    ASSERT_TRUE(finishTask(
        api->assignTutorialModerator(QStringLiteral("boss"), QStringLiteral("mona"), QStringLiteral("الجوازات"))));
    // Posts a tutorial as rami, who moderates nothing, and gives back its id. If the post is
    // refused there is no id in the answer, get() throws and the test fails here instead of going
    // on with an empty id.
    const auto post = [&](const char *title, const char *category) {
        const Json body{{"user_id", "rami"}, {"title", title}, {"category", category}};
        const Answer a = answerOf(finishTask(
            api->_post(api->endpoint(QStringLiteral("tutorials.php"), QUrlQuery(QStringLiteral("action=create"))),
                       QString::fromStdString(body.dump())),
            20000));
        return QString::fromStdString(a.body["data"]["id"].get<std::string>());
    };
    const QString passports = post("تجديد الجواز", "الجوازات");
    const QString traffic = post("لوحات المرور", "المرور");
    // Fetches the list anew at each call, so it shows the state after the latest write. A person
    // who is not listed gives an empty string, which cannot be mistaken for the role user.
    const auto roleOf = [&](const char *id) {
        for (const Json &row : finishTask(api->getAllUsers()))
            if (row["id"] == id)
                return QString::fromStdString(row["role"].get<std::string>());
        return QString();
    };

    // The tutorial is held by reference, so a Check must be made from a variable that outlives it,
    // as passports and traffic do here.
    struct Check {
        const char *who;
        const QString &tutorial;
        bool mayApprove;
    };
    // Mona and rami try the traffic tutorial while it still waits for a decision; the boss comes
    // last and approves it. That also shows the tutorial could be approved, so the two refusals
    // were about the person.
    for (const Check &c : {Check{"mona", traffic, false}, Check{"mona", passports, true}, Check{"rami", traffic, false},
                           Check{"boss", traffic, true}})
        EXPECT_EQ(finishTask(api->moderateTutorial(QStringLiteral("approve"), c.tutorial, QString::fromLatin1(c.who))),
                  c.mayApprove)
            << c.who << " " << c.tutorial.toStdString();
    EXPECT_EQ(roleOf("mona"), QStringLiteral("moderator"));

    // Back to a regular user: this must clear her category row as well as the role, or the two
    // lists checked next would disagree.
    ASSERT_TRUE(
        finishTask(api->updateUserRole(QStringLiteral("boss"), QStringLiteral("mona"), QStringLiteral("user"))));
    EXPECT_EQ(roleOf("mona"), QStringLiteral("user"));
    EXPECT_TRUE(finishTask(api->getTutorialModerators()).isEmpty()) << "both lists say the same";
    // A fresh tutorial in the category she used to moderate, since the earlier one is approved
    // already. The refusal can then only come from the moderation she has lost.
    const QString fees = post("رسوم الجواز", "الجوازات");
    EXPECT_FALSE(finishTask(api->moderateTutorial(QStringLiteral("approve"), fees, QStringLiteral("mona"))));
}

// Deleting a person does what its dialog says: the account stays refused everywhere, her registration
// included, a ban before it is never lifted by it, and the requests she left pending go with her.
TEST_F(StandInCommunityTest, ADeletedAccountStaysRefusedWithItsBanAndItsPendingRequestsGo)
{
    registerUser(QStringLiteral("boss"), QStringLiteral("boss@office.sa"));
    registerUser(QStringLiteral("mona"), QStringLiteral("mona@office.sa"), QStringLiteral("منى"));
    setServerRole(QStringLiteral("boss"), QStringLiteral("admin"));
    ASSERT_TRUE(finishTask(
        api->assignTutorialModerator(QStringLiteral("boss"), QStringLiteral("mona"), QStringLiteral("الجوازات"))));
    // Together with the moderator's row above, this leaves two things in her name that the
    // deletion has to take along.
    ASSERT_TRUE(finishTask(
        api->submitModerationRequest(QStringLiteral("mona"), QStringLiteral("أود الإشراف"), Json::array({1}))));
    // Sends an administration call and keeps status and body, since the checks below turn on the
    // exact status.
    const auto post = [&](const char *action, const Json &body) {
        return answerOf(
            finishTask(api->_post(api->endpoint(QStringLiteral("users_management.php"),
                                                QUrlQuery(QStringLiteral("action=") + QString::fromLatin1(action))),
                                  QString::fromStdString(body.dump())),
                       20000));
    };
    // The ban comes before the deletion, so that there is something for unbanUser to lift later
    // on.
    ASSERT_EQ(post("banUser", Json{{"userId", "mona"}, {"adminId", "boss"}, {"reason", "تجاوزات"}}).status, 200);
    ASSERT_EQ(post("deleteUser", Json{{"userId", "mona"}, {"adminId", "boss"}}).status, 200);

    EXPECT_TRUE(finishTask(api->getPendingModerationRequests()).isEmpty()) << "her pending request went with her";
    EXPECT_TRUE(finishTask(api->getTutorialModerators()).isEmpty());
    // A deleted person is gone from the users list, whereas a banned or deactivated one stays in
    // it as not active.
    for (const Json &row : finishTask(api->getAllUsers()))
        EXPECT_NE(row["id"], "mona");

    // Like the request table of the stopped account, but with the body as Json and sent as a POST
    // throughout.
    struct Request {
        const char *what;
        const char *file;
        const char *query;
        Json body;
    };
    // The test makes no tutorial t1 and no invitation with the number 1. A 403 for these requests,
    // and not an answer that something was not found, shows that the caller is checked before what
    // she asks for.
    const std::vector<Request> requests = {
        {"register again", "chat/save_user.php", "",
         Json{{"user_id", "mona"}, {"email", "mona@office.sa"}, {"name", "منى"}}},
        {"post a tutorial", "tutorials.php", "action=create",
         Json{{"user_id", "mona"}, {"title", "شرح"}, {"category", "الجوازات"}}},
        {"ask to moderate", "moderation_requests.php", "action=submit",
         Json{{"userId", "mona"}, {"message", ""}, {"categoryIds", {1}}}},
        {"comment on a tutorial", "tutorials.php", "action=comment",
         Json{{"user_id", "mona"}, {"tutorial_id", "t1"}, {"comment", "شكراً"}}},
        {"pull companies", "sync/pull.php", "", Json{{"user_id", "mona"}, {"last_sync_time", ""}}},
        {"push a change", "sync/push.php", "", Json{{"user_id", "mona"}, {"changes", Json::array()}}},
        {"invite to her workspace", "team.php", "action=invite",
         Json{{"owner_id", "mona"}, {"member_email", "boss@office.sa"}, {"role", "viewer"}}},
        {"accept an invitation", "team.php", "action=accept", Json{{"user_id", "mona"}, {"member_id", 1}}},
    };
    // Refused for good: again after an attempt to register, and after an attempt to lift the ban.
    for (int round = 0; round < 2; ++round) {
        // In the first round the registration is the first request, so the seven after it already
        // show that trying to register opened nothing. The second round repeats them all after the
        // attempt to lift the ban.
        for (const Request &r : requests) {
            const Answer a = answerOf(finishTask(
                api->_post(api->endpoint(QString::fromLatin1(r.file), QUrlQuery(QString::fromLatin1(r.query))),
                           QString::fromStdString(r.body.dump())),
                20000));
            EXPECT_EQ(a.status, 403) << r.what << " round " << round;
            // The message has to speak of the deletion, not of the ban that came before it.
            EXPECT_TRUE(QString::fromStdString(a.body.value("message", std::string())).contains(QStringLiteral("حذف")))
                << r.what;
        }
        // Lifting the ban must not report success, for the account is deleted and has no way back.
        EXPECT_NE(post("unbanUser", Json{{"userId", "mona"}, {"adminId", "boss"}}).status, 200);
    }
    const auto stats = finishTask(api->getUserStats());
    ASSERT_TRUE(stats);
    // The boss alone is counted; deleted accounts do not add to the total.
    EXPECT_EQ((*stats)["totalUsers"], 1);
}

// One state per person: activating a banned account is refused with the reason, the list shows her
// banned and not active, and only lifting the ban lets her in again.
TEST_F(StandInCommunityTest, ActivatingABannedAccountIsRefusedAndSaysWhy)
{
    registerUser(QStringLiteral("boss"), QStringLiteral("boss@office.sa"));
    registerUser(QStringLiteral("mona"), QStringLiteral("mona@office.sa"));
    setServerRole(QStringLiteral("boss"), QStringLiteral("admin"));
    // Goes through the client's own call for administration, whose result also tells whether the
    // server answered at all.
    const auto write = [&](const char *action, const Json &body) {
        return finishTask(api->administerUser(QString::fromLatin1(action), body));
    };
    // Reads mona's current row from the list. If she is missing the result is null, and a field of
    // it equals neither true nor false, so the checks fail instead of passing by chance.
    const auto row = [&] {
        for (const Json &r : finishTask(api->getAllUsers()))
            if (r["id"] == "mona")
                return r;
        return Json();
    };
    ASSERT_TRUE(write("banUser", Json{{"userId", "mona"}, {"adminId", "boss"}, {"reason", "تجاوزات"}}).success);
    const ApiService::CommunityWrite activate =
        write("toggleUserStatus", Json{{"userId", "mona"}, {"isActive", true}, {"adminId", "boss"}});
    EXPECT_FALSE(activate.success);
    // Tells a refusal by the server from a request that got no answer; in both cases success is
    // false.
    EXPECT_TRUE(activate.answered);
    EXPECT_EQ(activate.statusCode, 409);
    EXPECT_TRUE(activate.message.contains(QStringLiteral("الحظر"))) << activate.message.toStdString();
    // The refused activation must leave both marks as the ban set them. A row that is active and
    // banned at once is the state this test rules out.
    EXPECT_EQ(row()["isActive"], false);
    EXPECT_EQ(row()["isBanned"], true);
    // The body of a sign-in registration, with her own id and address, so that nothing but the ban
    // can be the reason for the refusal.
    const Json body{{"user_id", "mona"}, {"email", "mona@office.sa"}, {"name", "منى"}};
    const Answer signIn = answerOf(finishTask(
        api->_post(api->endpoint(QStringLiteral("chat/save_user.php")), QString::fromStdString(body.dump())), 20000));
    EXPECT_EQ(signIn.status, 403);
    EXPECT_TRUE(
        QString::fromStdString(signIn.body.value("message", std::string())).contains(QStringLiteral("تجاوزات")));

    // A single call clears both marks: no separate activation is needed after the ban is lifted.
    ASSERT_TRUE(write("unbanUser", Json{{"userId", "mona"}, {"adminId", "boss"}}).success);
    EXPECT_EQ(row()["isActive"], true);
    EXPECT_EQ(row()["isBanned"], false);
    // Deactivating and activating an account that is not banned works as before.
    EXPECT_TRUE(write("toggleUserStatus", Json{{"userId", "mona"}, {"isActive", false}, {"adminId", "boss"}}).success);
    EXPECT_TRUE(write("toggleUserStatus", Json{{"userId", "mona"}, {"isActive", true}, {"adminId", "boss"}}).success);
    EXPECT_EQ(row()["isActive"], true);
}

// Moderators are assigned by category name: a renamed category keeps its moderators, who go on
// moderating its new tutorials; an administrator is not listed as a moderator.
TEST_F(StandInCommunityTest, ModeratorsFollowARenamedCategoryAndAnAdministratorIsNoModerator)
{
    registerUser(QStringLiteral("boss"), QStringLiteral("boss@office.sa"));
    registerUser(QStringLiteral("mona"), QStringLiteral("mona@office.sa"));
    registerUser(QStringLiteral("rami"), QStringLiteral("rami@office.sa"));
    registerUser(QStringLiteral("huda"), QStringLiteral("huda@office.sa"));
    setServerRole(QStringLiteral("boss"), QStringLiteral("admin"));
    // The id is kept as text because the rename goes by id, while the moderators are assigned by
    // name.
    const QString id = QString::number(addServerCategory(QStringLiteral("الجوازات")));
    // Two moderators, so that one can be raised to administrator at the end while the other shows
    // that the category's remaining row is untouched.
    for (const char *who : {"mona", "huda"})
        ASSERT_TRUE(finishTask(api->assignTutorialModerator(QStringLiteral("boss"), QString::fromLatin1(who),
                                                            QStringLiteral("الجوازات"))));
    // The rename has to change the moderators' rows too, since they hold the name and not the id.
    // Otherwise both would be left with a category that no longer exists.
    ASSERT_TRUE(finishTask(api->updateTutorialCategory(QStringLiteral("boss"), id, QStringLiteral("الجوازات والإقامة"),
                                                       QStringLiteral(""))));
    const QList<Json> moderators = finishTask(api->getTutorialModerators());
    ASSERT_EQ(moderators.size(), 2);
    for (const Json &m : moderators)
        EXPECT_EQ(m["category_name"], "الجوازات والإقامة");
    // Posted under the new name after the rename, so the approval below depends on the renamed row
    // and not on an older tutorial.
    const Json tutorial{{"user_id", "rami"}, {"title", "تجديد"}, {"category", "الجوازات والإقامة"}};
    const Answer posted = answerOf(finishTask(
        api->_post(api->endpoint(QStringLiteral("tutorials.php"), QUrlQuery(QStringLiteral("action=create"))),
                   QString::fromStdString(tutorial.dump())),
        20000));
    const QString tutorialId = QString::fromStdString(posted.body["data"]["id"].get<std::string>());
    EXPECT_TRUE(finishTask(api->moderateTutorial(QStringLiteral("approve"), tutorialId, QStringLiteral("mona"))));

    // Huda's new role removes her from the moderators' list; of the two rows, mona's is left.
    ASSERT_TRUE(
        finishTask(api->updateUserRole(QStringLiteral("boss"), QStringLiteral("huda"), QStringLiteral("admin"))));
    const QList<Json> after = finishTask(api->getTutorialModerators());
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after[0]["user_id"], "mona");
}

// Names and addresses reach every administrator's page: the server keeps a name to a sane length and
// refuses an address longer than any real one; the list carries each person's real counts.
TEST_F(StandInCommunityTest, RegistrationKeepsSaneLengthsAndTheListCarriesRealCounts)
{
    // Registers a person straight at the endpoint and gives back the status alone. Using the
    // endpoint itself lets the test send lengths as it likes and see the server's own limits.
    const auto save = [&](const QString &id, const QString &email, const QString &name) {
        const Json body{{"user_id", id.toStdString()}, {"email", email.toStdString()}, {"name", name.toStdString()}};
        return answerOf(finishTask(api->_post(api->endpoint(QStringLiteral("chat/save_user.php")),
                                              QString::fromStdString(body.dump())),
                                   20000))
            .status;
    };
    // 325000 letters at two bytes each in UTF-8 make 650000 bytes. Such a name is accepted and
    // cut, not refused, so a long name does not keep anyone from signing in.
    EXPECT_EQ(save(QStringLiteral("long"), QStringLiteral("long@office.sa"), QStringLiteral("م").repeated(325000)),
              200);
    // A name cut at its limit never keeps half of a character.
    EXPECT_EQ(save(QStringLiteral("emoji"), QStringLiteral("emoji@office.sa"),
                   QStringLiteral("a").repeated(99) + QStringLiteral("😀😀")),
              200);
    // 300 letters and the ten of @office.sa make 310. The address is refused and not cut, because
    // a shortened address would be a different one.
    EXPECT_EQ(save(QStringLiteral("wide"), QStringLiteral("x").repeated(300) + QStringLiteral("@office.sa"),
                   QStringLiteral("عريض")),
              400);
    registerUser(QStringLiteral("rami"), QStringLiteral("rami@office.sa"));
    std::map<std::string, Json> byId;
    // Fills the map again from the server. It is cleared first, so that a row from the earlier
    // reading cannot stand in for one that is no longer listed.
    const auto list = [&] {
        byId.clear();
        for (const Json &row : finishTask(api->getAllUsers()))
            byId[row["id"].get<std::string>()] = row;
    };
    list();
    // count() and not [], which would add an empty entry for the very id that must be missing.
    EXPECT_EQ(byId.count("wide"), 0u);
    // size() counts UTF-16 units, and this letter takes one, so 325000 became 100.
    EXPECT_EQ(QString::fromStdString(byId["long"]["name"].get<std::string>()).size(), 100);
    // The name was 99 letters and two emoji of two units each, 103 in all. A plain cut at 100
    // would keep the first half of the first emoji; the server drops that half, which leaves 99.
    EXPECT_EQ(QString::fromStdString(byId["emoji"]["name"].get<std::string>()), QStringLiteral("a").repeated(99));

    QStringList posted;
    // Two tutorials by rami, so that the expected count is a number that neither a fixed one nor a
    // zero could match.
    for (const char *title : {"تجديد", "نقل كفالة"}) {
        const Json body{{"user_id", "rami"}, {"title", title}, {"category", "الجوازات"}};
        const Answer a = answerOf(finishTask(
            api->_post(api->endpoint(QStringLiteral("tutorials.php"), QUrlQuery(QStringLiteral("action=create"))),
                       QString::fromStdString(body.dump())),
            20000));
        posted << QString::fromStdString(a.body["data"]["id"].get<std::string>());
    }
    // The comment goes on rami's tutorial but is written by another person. It must be counted for
    // its author and not for the owner of the tutorial.
    ASSERT_TRUE(finishTask(api->createComment(QStringLiteral("شكراً"), std::nullopt, posted[0], QStringLiteral("long"),
                                              QStringLiteral("طويل"))));
    list();
    // Rami has 2 tutorials and 0 comments, the other person 0 and 1, so counts that were swapped
    // or given to the wrong person would show.
    EXPECT_EQ(byId["rami"]["tutorialCount"], 2);
    EXPECT_EQ(byId["rami"]["commentCount"], 0);
    EXPECT_EQ(byId["long"]["commentCount"], 1);
    EXPECT_EQ(byId["long"]["tutorialCount"], 0);
}
