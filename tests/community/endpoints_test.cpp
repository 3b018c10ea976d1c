// What the category, moderator and users calls send, and the replies the office server never gives,
// from a scripted server.
#include "community_fixture.h"
#include "support/finish_task.h"
#include "support/scripted_server.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace orlumo;
using namespace orlumo::test;

namespace {

using Json = nlohmann::ordered_json;

// Answers by path and action from three fields, categories, users and write, which are read anew
// at each request. A test therefore changes the server's behaviour between calls by assigning to
// them.
class ScriptedCommunityTest : public ScriptedRolesTest {
protected:
    ScriptedAnswer answerFor(const SeenRequest &r) override
    {
        const QUrlQuery query(r.query);
        const QString action = query.queryItemValue(QStringLiteral("action"));
        if (r.path.endsWith(QLatin1String("tutorial_categories.php")) && action == QLatin1String("list"))
            return json(200, Json{{"success", true}, {"data", Json{{"categories", categories}}}});
        // The list action was taken above, so what arrives here is a change such as create, update
        // or delete, and each gets the same answer. The order of these two branches matters.
        if (r.path.endsWith(QLatin1String("tutorial_categories.php")))
            return write;
        // No moderators are ever listed, so in these tests an elevated role can come only from the
        // users list.
        if (r.path.endsWith(QLatin1String("tutorial_moderators.php")))
            return json(200, Json{{"success", true}, {"data", Json{{"moderators", Json::array()}}}});
        if (r.path.endsWith(QLatin1String("users_management.php")))
            return json(200, users);
        return json(404, Json{{"success", false}});
    }
    static ScriptedAnswer json(int status, const Json &body)
    {
        return ScriptedAnswer{status, "application/json", QByteArray::fromStdString(body.dump()), {}};
    }
    // Initialises with nobody signed in, then signs in and refreshes, which is when the role is
    // fetched. The id must match the row in users, or the closing assertion fails.
    void signInAdmin()
    {
        finishTask(service->initialize(), 20000);
        User u;
        u.id = QStringLiteral("admin-1");
        u.email = QStringLiteral("boss@office.sa");
        u.name = QStringLiteral("المدير");
        auth->setAuthState(u);
        finishTask(service->refreshUserPermissions(), 20000);
        ASSERT_TRUE(service->canManageCategories());
    }

    // Three shapes of id: a JSON number, digits in a text that need more than 32 bits, and a text
    // that is no number.
    Json categories = Json::array({Json{{"id", 12}, {"name", "الجوازات"}, {"is_active", 1}},
                                   Json{{"id", "1765872000123"}, {"name", "محلي"}, {"is_active", 1}},
                                   Json{{"id", "abc"}, {"name", "غريب"}, {"is_active", 1}}});
    Json users = Json{{"success", true}, {"users", Json::array({Json{{"id", "admin-1"}, {"role", "admin"}}})}};
    ScriptedAnswer write = json(200, Json{{"success", true}});
};

} // namespace

TEST_F(ScriptedCommunityTest, WritesSendTheCategoryIdAsAnInteger)
{
    signInAdmin();
    for (const char *id : {"12", "1765872000123", "abc"})
        EXPECT_TRUE(finishTask(service->updateCategory(QString::fromLatin1(id), QStringLiteral("اسم"), QString())))
            << id;
    const QList<Json> updates = bodiesOf(QStringLiteral("update"));
    ASSERT_EQ(updates.size(), 3);
    // An ordered_json object compares its members in sequence, so this checks the order of the
    // keys as well as their values. The null description passed above arrives as an empty text.
    EXPECT_EQ(updates[0], (Json{{"admin_id", "admin-1"}, {"id", 12}, {"name", "اسم"}, {"description", ""}}));
    // Fails if the id is sent as text or as a floating-point number; the next line checks that no
    // digit was lost.
    EXPECT_TRUE(updates[1]["id"].is_number_integer());
    EXPECT_EQ(updates[1]["id"].get<qint64>(), 1765872000123);
    // An id that cannot be read as a number goes out as 0, and the call still reports success
    // because the scripted answer does.
    EXPECT_EQ(updates[2]["id"], 0);

    EXPECT_TRUE(finishTask(service->deleteCategory(QStringLiteral("12"))));
    // value(0) gives a null JSON when no delete was sent, so the comparison fails instead of
    // reading past the end of the list.
    EXPECT_EQ(bodiesOf(QStringLiteral("delete")).value(0),
              (Json{{"admin_id", "admin-1"}, {"id", 12}, {"fallback_category", "أخرى"}}));

    // Covers the requests made while signing in as well, since seen holds them too.
    for (const SeenRequest &r : server->seen) {
        EXPECT_EQ(r.header("X-API-Key"), "office-key") << r.path.toStdString();
        if (r.method == "GET" && r.path.endsWith(QLatin1String("tutorial_categories.php")))
            EXPECT_EQ(r.query, "action=list&include_inactive=1");
        if (r.method == "POST")
            EXPECT_TRUE(r.query.startsWith(QLatin1String("action="))) << r.query.toStdString();
    }
    EXPECT_EQ(bodiesOf(QStringLiteral("create")).size(), 0);
}

TEST_F(ScriptedCommunityTest, CreationRepliesAndTheirExplanations)
{
    signInAdmin();
    struct Case {
        int status;
        const char *body;
        bool created;
        const char *error;
    };
    // Creation needs both a success status and the boolean true: 403 with true is refused, and so
    // is 200 with the number 1. The explanation is the server's message, or a general text if that
    // is missing or empty, followed by the status. For 500 with the body "oops" the general text
    // is itself "HTTP 500", which gives "HTTP 500 (HTTP 500)".
    const std::vector<Case> cases = {
        {201, R"({"success":true})", true, ""},
        {200, R"({"success":false})", false, "Server rejected category creation (HTTP 200)"},
        {200, R"({"success":1,"message":""})", false, "Server rejected category creation (HTTP 200)"},
        {201, R"({"success":false,"message":"مكرر"})", false, "مكرر (HTTP 201)"},
        {400, R"({"success":false,"message":"الاسم طويل"})", false, "الاسم طويل (HTTP 400)"},
        {500, "oops", false, "HTTP 500 (HTTP 500)"},
        {403, R"({"success":true})", false, "HTTP 403 (HTTP 403)"},
    };
    int n = 0;
    for (const Case &c : cases) {
        // Each case gets its own name, so the local record left by the first one cannot be
        // mistaken for a later creation.
        const QString name = QStringLiteral("قسم %1").arg(++n);
        write = ScriptedAnswer{c.status, "application/json", c.body, {}};
        EXPECT_EQ(finishTask(service->createCategory(name, QString())), c.created) << c.body;
        // The accepted case expects an empty text, so success must leave no error behind.
        EXPECT_EQ(service->lastCategoryError(), QString::fromUtf8(c.error)) << c.body;
        if (n == 1) {
            // Accepted, but the server's list does not have it: a local record stands for it until the
            // next sync replaces the copy.
            const auto local = std::find_if(service->categories().begin(), service->categories().end(),
                                            [&](const auto &category) { return category->name == name; });
            // Must be fatal, because the iterator is dereferenced next.
            ASSERT_NE(local, service->categories().end());
            EXPECT_EQ((*local)->createdBy, "admin-1");
            EXPECT_NE((*local)->id, "12");
            // The three scripted categories and the local one.
            EXPECT_EQ(service->categories().size(), 4u);
        }
    }
    // Back to the three of the scripted list: the local record is gone and the refused creations
    // left none.
    EXPECT_EQ(service->categories().size(), 3u);
}

TEST_F(ScriptedCommunityTest, ARenameStandsWhenTheSyncDoesNotBringItAndADeletionTheServerForgot)
{
    signInAdmin();
    EXPECT_TRUE(
        finishTask(service->updateCategory(QStringLiteral("12"), QStringLiteral("الجوازات والهجرة"), QString())));
    // The scripted list still carries the old name for id 12, yet the accepted rename is what the
    // service shows.
    EXPECT_EQ(service->getCategoryById(QStringLiteral("12"))->name, QStringLiteral("الجوازات والهجرة"));

    // Takes id 12 out of the scripted list, so a sync after the deletion does not bring it back.
    categories.erase(categories.begin());
    EXPECT_TRUE(finishTask(service->deleteCategory(QStringLiteral("12"))));
    // Gone from the stored box, and on the next line from what the service returns.
    EXPECT_FALSE(service->categoriesBox().get(QStringLiteral("12")));
    EXPECT_FALSE(service->getCategoryById(QStringLiteral("12")));

    // The text "true" is not the boolean, so the deletion counts as refused and the category must
    // stay.
    write = json(200, Json{{"success", "true"}});
    EXPECT_FALSE(finishTask(service->deleteCategory(QStringLiteral("abc"))));
    EXPECT_TRUE(service->getCategoryById(QStringLiteral("abc")));
}

TEST_F(ScriptedCommunityTest, AUsersListWithoutTheBooleanSuccessIsEmpty)
{
    // The list names admin-1 as an admin, but success is the number 1, so the whole reply is set
    // aside and the user ends with the plain user role.
    users = Json{{"success", 1}, {"users", Json::array({Json{{"id", "admin-1"}, {"role", "admin"}}})}};
    finishTask(service->initialize(), 20000);
    User u;
    u.id = QStringLiteral("admin-1");
    u.email = QStringLiteral("boss@office.sa");
    auth->setAuthState(u);
    finishTask(service->refreshUserPermissions(), 20000);
    ASSERT_TRUE(service->currentUserPermissions());
    EXPECT_EQ(service->currentUserPermissions()->role, UserRole::user);

    // A number never equals the text of an id.
    users = Json{{"success", true}, {"users", Json::array({Json{{"id", 7}, {"role", "admin"}}})}};
    // The id is the text "7" while the list has the number 7. With a proper success flag this
    // time, only the type of the id keeps the admin role away.
    u.id = QStringLiteral("7");
    auth->setAuthState(u);
    finishTask(service->refreshUserPermissions(), 20000);
    EXPECT_EQ(service->currentUserPermissions()->role, UserRole::user);
}

TEST_F(ScriptedCommunityTest, AHostileListKeepsOnlyItsReadableRows)
{
    // The first four entries are not objects, the fifth has an object for its id and the sixth an
    // array for its name; all six are dropped. The row with id 1e300, far beyond any 64-bit
    // integer, is still kept. The bad row with id 5 does not harm the good one that shares its id.
    categories = Json::array({1, "x", nullptr, Json::array({1}), Json{{"id", Json{{"a", 1}}}, {"name", "x"}},
                              Json{{"id", 5}, {"name", Json::array({"x"})}}, Json{{"id", 1e300}, {"name", "كبير"}},
                              Json{{"id", 5}, {"name", "حسن"}, {"is_active", true}, {"tutorials_count", -3.5}}});
    users = Json{{"success", true}, {"users", "not a list"}};
    finishTask(service->initialize(), 20000);
    ASSERT_EQ(service->categories().size(), 1u);
    EXPECT_EQ(service->categories().front()->name, QStringLiteral("حسن"));
    // -3.5 is cut towards zero; rounding down would give -4.
    EXPECT_EQ(service->categories().front()->postCount, -3);
    EXPECT_EQ(service->categoriesBox().length(), 2); // the inactive "كبير" is kept, not shown

    User u;
    u.id = QStringLiteral("admin-1");
    u.email = QStringLiteral("boss@office.sa");
    auth->setAuthState(u);
    finishTask(service->refreshUserPermissions(), 20000);
    ASSERT_TRUE(service->currentUserPermissions());
    // With users a text instead of a list, no role can be found for admin-1, so the plain user
    // role applies.
    EXPECT_EQ(service->currentUserPermissions()->role, UserRole::user);
}
