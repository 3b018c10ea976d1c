// The stand-in office server's community endpoints, through the server client: what they list and
// which requests they refuse.
#include "community_fixture.h"
#include "support/finish_task.h"

#include <gtest/gtest.h>

using namespace orlumo;
using namespace orlumo::test;

namespace {

using Json = nlohmann::ordered_json;

class StandInCommunityTest : public CommunityTest {};

} // namespace

TEST_F(StandInCommunityTest, CategoryWritesAreForTheServersAdministratorsOnly)
{
    registerUser(QStringLiteral("boss"), QStringLiteral("boss@office.sa"));
    registerUser(QStringLiteral("clerk"), QStringLiteral("clerk@office.sa"));
    setServerRole(QStringLiteral("boss"), QStringLiteral("admin"));

    struct Case {
        const char *adminId;
        const char *name;
        int status;
        bool success;
        const char *message;
    };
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
    ASSERT_EQ(listed.size(), 1);
    const QString id = QString::number(listed[0]["id"].get<qint64>());
    EXPECT_EQ(listed[0]["created_by"], "boss");
    EXPECT_EQ(listed[0]["is_active"], 1);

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
    registerUser(QStringLiteral("early"), QStringLiteral("early@office.sa"));
    server.stop();
    server.setExtraArguments({QStringLiteral("--admin"), QStringLiteral("Early@Office.SA"), QStringLiteral("--admin"),
                              QStringLiteral(" boss@office.sa ")});
    ASSERT_TRUE(server.start(_data.path()));
    settings().setString(QString::fromLatin1(ApiService::serverBaseUrlKey), server.officeUrl().toString());
    registerUser(QStringLiteral("boss"), QStringLiteral("BOSS@office.sa"));
    registerUser(QStringLiteral("clerk"), QStringLiteral("clerk@office.sa"));

    for (const auto &[id, allowed] : std::vector<std::pair<QString, bool>>{
             {QStringLiteral("early"), true}, {QStringLiteral("boss"), true}, {QStringLiteral("clerk"), false}}) {
        const ApiService::CategoryCreation made =
            finishTask(api->createTutorialCategoryDetailed(id, QStringLiteral("قسم ") + id, QStringLiteral("وصف")));
        EXPECT_EQ(made.success, allowed) << id.toStdString();
    }
}

TEST_F(StandInCommunityTest, UsersCarryTheServersOwnRoles)
{
    registerUser(QStringLiteral("boss"), QStringLiteral("boss@office.sa"), QStringLiteral("المدير"));
    registerUser(QStringLiteral("mod"), QStringLiteral("mod@office.sa"));
    registerUser(QStringLiteral("clerk"), QStringLiteral("clerk@office.sa"));
    setServerRole(QStringLiteral("boss"), QStringLiteral("admin"));
    addModeratorRow(QStringLiteral("mod"), QStringLiteral("الجوازات"));
    addModeratorRow(QStringLiteral("mod"), QStringLiteral("الإقامات"));

    std::map<QString, Json> byId;
    for (const Json &row : finishTask(api->getAllUsers()))
        byId[QString::fromStdString(row["id"].get<std::string>())] = row;
    ASSERT_EQ(byId.size(), 3u);
    EXPECT_EQ(byId["boss"]["role"], "admin");
    EXPECT_EQ(byId["boss"]["roleDisplay"], "مدير");
    EXPECT_EQ(byId["boss"]["isAdmin"], true);
    EXPECT_EQ(byId["boss"]["name"], "المدير");
    EXPECT_EQ(byId["mod"]["role"], "moderator");
    EXPECT_EQ(byId["mod"]["isModerator"], true);
    EXPECT_EQ(byId["clerk"]["role"], "user");
    EXPECT_EQ(byId["clerk"]["roleDisplay"], "مستخدم");

    const QList<Json> moderators = finishTask(api->getTutorialModerators());
    ASSERT_EQ(moderators.size(), 2);
    EXPECT_EQ(moderators[0]["user_id"], "mod");
    EXPECT_EQ(moderators[0]["category_name"], "الجوازات");
    EXPECT_EQ(moderators[1]["category_name"], "الإقامات");
    EXPECT_TRUE(moderators[0].contains("assigned_at"));
    EXPECT_TRUE(moderators[0].contains("assigned_by"));

    // Without the application key nothing is listed.
    settings().setString(QString::fromLatin1(ApiService::applicationKeyKey), QStringLiteral("wrong"));
    EXPECT_TRUE(finishTask(api->getAllUsers()).isEmpty());
}
