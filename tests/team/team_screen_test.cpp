// The team workspaces screen on the offscreen platform against a scripted team endpoint.
#include "screens/team/team_workspaces_screen.h"
#include "services/server/api_service.h"
#include "services/server/certificate_pinning_service.h"
#include "services/team/workspace_service.h"
#include "support/fixture.h"
#include "support/scripted_server.h"
#include "support/test_ca.h"
#include "utils/async_steps.h"
#include "widgets/snack_message.h"

#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace orlumo::test {
namespace {

class TeamScreenTest : public OrlumoTest {
protected:
    void SetUp() override
    {
        OrlumoTest::SetUp();
        settings().setString(CertificatePinningService::pinnedCertificatesFolderKey, TestCa::get().pinnedFolder);
        settings().setString(ApiService::serverBaseUrlKey, server.url().toString());
        settings().setString(ApiService::applicationKeyKey, QStringLiteral("k"));
        pinning = std::make_unique<CertificatePinningService>(ctx());
        api = std::make_unique<ApiService>(ctx(), *pinning);
        WorkspaceNeighbours n;
        n.settings = &settings();
        n.api = api.get();
        n.userId = [] { return std::optional<QString>(QStringLiteral("u-me")); };
        n.reopenStore = [](std::optional<QString>) -> QCoro::Task<> { co_return; };
        workspace = std::make_unique<WorkspaceService>(n);
        server.answer = [this](const SeenRequest &r) {
            const QString action = QUrlQuery(r.query).queryItemValue(QStringLiteral("action"));
            QByteArray body = R"({"success":true,"message":"تم","data":{}})";
            if (action == QLatin1String("workspaces"))
                body = R"({"success":true,"data":{"workspaces":)" + workspaces + "}}";
            else if (action == QLatin1String("pending"))
                body = R"({"success":true,"data":{"invites":)" + invites + "}}";
            else if (action == QLatin1String("list"))
                body = R"({"success":true,"data":{"members":)" + members + "}}";
            return ScriptedAnswer{200, "application/json", body, {}};
        };
    }
    void TearDown() override
    {
        screen.reset();
        // A reload the last action started may still be on its way; its reply must land while the
        // services it resumes in are alive.
        waitUntil([] { return false; }, 300);
        OrlumoTest::TearDown();
    }
    void openScreen()
    {
        screen = std::make_unique<TeamWorkspacesScreen>(*workspace, *api,
                                                        [] { return std::optional<QString>(QStringLiteral("u-me")); });
        screen->resize(480, 900);
        screen->show();
        loaded();
    }
    // Waits for the lists the screen asked for, then for its redraw.
    void loaded()
    {
        const qsizetype before = server.seen.size();
        waitUntil([&] { return server.seen.size() >= before + 3; }, 5000);
        waitUntil([] { return false; }, 100);
    }
    QStringList texts() const
    {
        QStringList out;
        for (const QLabel *l : screen->findChildren<QLabel *>())
            if (l->isVisibleTo(screen.get()))
                out << l->text();
        return out;
    }
    int visibleButtons(const char *name) const
    {
        int n = 0;
        for (const QPushButton *b : screen->findChildren<QPushButton *>(QLatin1String(name)))
            n += b->isVisibleTo(screen.get()) ? 1 : 0;
        return n;
    }
    QList<SeenRequest> invitesSent() const
    {
        QList<SeenRequest> out;
        for (const SeenRequest &r : server.seen)
            if (r.method == "POST" && r.query == QLatin1String("action=invite"))
                out << r;
        return out;
    }
    std::optional<bool> runSwitch(const char *entry)
    {
        const QJsonObject object = QJsonDocument::fromJson(entry).object();
        std::optional<bool> out;
        [](WorkspaceService &w, QJsonObject e, std::optional<bool> &r) -> QCoro::Task<> {
            r = co_await w.switchTo(e);
        }(*workspace, object, out);
        waitUntil([&] { return out.has_value(); }, 5000);
        return out;
    }
    QString snack() const { return SnackHost::of(screen.get())->currentText(); }

    ScriptedServer server{true};
    QByteArray workspaces = "[]", invites = "[]", members = "[]";
    std::unique_ptr<CertificatePinningService> pinning;
    std::unique_ptr<ApiService> api;
    std::unique_ptr<WorkspaceService> workspace;
    std::unique_ptr<TeamWorkspacesScreen> screen;
};

TEST_F(TeamScreenTest, AnAddressIsSentTrimmedInLowerCaseAndTheRoleStays)
{
    openScreen();
    screen->findChild<QPushButton *>(QStringLiteral("teamRole_editor"))->click();
    screen->emailField()->setText(QStringLiteral(" A@B.com "));
    screen->findChild<QPushButton *>(QStringLiteral("teamSendInvite"))->click();
    ASSERT_TRUE(waitUntil([&] { return !invitesSent().isEmpty(); }, 5000));
    EXPECT_EQ(invitesSent().front().body,
              QByteArray(R"({"owner_id":"u-me","member_email":"a@b.com","role":"editor"})"));
    ASSERT_TRUE(waitUntil([&] { return screen->emailField()->text().isEmpty(); }, 5000));
    const qsizetype before = server.seen.size();
    waitUntil([&] { return server.seen.size() > before; }, 5000); // the members list asked again
    EXPECT_EQ(screen->inviteRole(), QStringLiteral("editor"));
    EXPECT_TRUE(screen->findChild<QPushButton *>(QStringLiteral("teamRole_editor"))->isChecked());
}

TEST_F(TeamScreenTest, AnAddressWithoutAtSendsNothing)
{
    openScreen();
    for (const char *typed : {"ab.com", "   ", ""}) {
        screen->emailField()->setText(QString::fromUtf8(typed));
        screen->findChild<QPushButton *>(QStringLiteral("teamSendInvite"))->click();
        waitUntil([] { return false; }, 200);
        EXPECT_TRUE(invitesSent().isEmpty()) << typed;
        EXPECT_EQ(snack(), QStringLiteral("أدخل بريداً صالحاً"));
    }
}

TEST_F(TeamScreenTest, SectionsFollowTheLists)
{
    openScreen();
    QStringList shown = texts();
    EXPECT_FALSE(shown.join('|').contains(QStringLiteral("دعوات وصلتك")));
    EXPECT_TRUE(shown.contains(QStringLiteral("لا توجد مساحات مشتركة — عندما يدعوك صاحب عمل ستظهر هنا")));
    EXPECT_TRUE(shown.contains(QStringLiteral("لا يوجد أعضاء بعد — ادعُ أول عضو أعلاه")));
    EXPECT_TRUE(shown.contains(QStringLiteral("مساحتي الشخصية")));

    invites = R"([{"owner_name":"مكتب النور","owner_email":"n@x.sa","role":"manager","member_id":4}])";
    workspaces = R"([{"owner_id":"u-a","owner_name":"مكتب الأفق","owner_email":"a@x.sa","role":"viewer","member_id":2},
                     {"owner_id":"u-b","owner_name":"مكتب الريم","owner_email":"b@x.sa","role":"editor","member_id":3}])";
    members = R"([{"email":"m@x.sa","role":"viewer","status":"pending","member_id":5}])";
    ASSERT_EQ(runSwitch(R"({"owner_id":"u-a","owner_name":"مكتب الأفق","role":"viewer","member_id":2})"), true);
    startDetached(TeamWorkspacesScreen::load(screen.get()), QStringLiteral("reload"));
    loaded();
    shown = texts();
    EXPECT_TRUE(shown.join('|').contains(QStringLiteral("دعوات وصلتك")));
    EXPECT_TRUE(shown.contains(QStringLiteral("يدعوك كـ مدير فريق")));
    EXPECT_TRUE(shown.contains(QStringLiteral("مساحة: مكتب الأفق")));
    EXPECT_TRUE(shown.contains(QStringLiteral("صلاحيتك: عرض فقط")));
    EXPECT_TRUE(shown.contains(QStringLiteral("دعوة معلّقة — عرض فقط")));
    EXPECT_EQ(shown.count(QStringLiteral("نشطة")), 1);
    EXPECT_EQ(visibleButtons("teamEnterWorkspace"), 1); // only the other workspace
    EXPECT_EQ(visibleButtons("teamBackToMine"), 1);
    EXPECT_FALSE(shown.contains(QStringLiteral("لا يوجد أعضاء بعد — ادعُ أول عضو أعلاه")));
}

} // namespace
} // namespace orlumo::test
