// Two homes, an owner and a member, against one stand-in office server process: invitation,
// entering the owner's workspace, the viewer's refusal, a raised role, and the end of the membership.
#include "office_home.h"
#include "screens/team/team_workspaces_screen.h"
#include "services/server/api_service.h"
#include "services/server/certificate_pinning_service.h"
#include "services/team/workspace_service.h"
#include "utils/async_steps.h"

#include "support/office_server_process.h"
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace orlumo::test {
namespace {

// One home with its server client and its workspace service on its own record store.
struct TeamHome {
    TeamHome(const OfficeServerProcess &server, const QString &userId)
    {
        WorkspaceNeighbours n;
        n.userId = [this]() -> std::optional<QString> {
            return home && home->user ? std::optional<QString>(home->user->id) : std::nullopt;
        };
        n.reopenStore = [this](std::optional<QString> id) { return home->db->initialize(std::move(id)); };
        n.forgetOwnerCopy = [this](const QString &owner) { forgetWorkspaceCopy(*home->db, *home->ctx, owner); };
        workspace = std::make_unique<WorkspaceService>(n);
        home = std::make_unique<OfficeHome>(server.officeUrl(), server.applicationKey(), userId, workspace.get(),
                                            workspace.get());
        home->ctx->settings().setString(ApiService::serverBaseUrlKey, server.officeUrl().toString());
        pinning = std::make_unique<CertificatePinningService>(*home->ctx);
        api = std::make_unique<ApiService>(*home->ctx, *pinning);
        n.settings = &home->ctx->settings();
        n.api = api.get();
        workspace->setNeighbours(n); // now with its settings and client
        const QString body = QStringLiteral(R"({"user_id":"%1","email":"%2","name":"%3"})")
                                 .arg(userId, home->user->email, home->user->name);
        home->run(api->_post(api->endpoint(QStringLiteral("chat/save_user.php")), body));
    }
    template <typename T> T run(QCoro::Task<T> task) { return home->run(std::move(task)); }
    void run(QCoro::Task<> task) { home->run(std::move(task)); }
    QString id() const { return home->user->id; }
    QString email() const { return home->user->email; }

    std::unique_ptr<WorkspaceService> workspace;
    std::unique_ptr<OfficeHome> home;
    std::unique_ptr<CertificatePinningService> pinning;
    std::unique_ptr<ApiService> api;
};

class TwoHomesTeam : public OrlumoTest {
protected:
    void SetUp() override
    {
        OrlumoTest::SetUp();
        ASSERT_TRUE(server.start(home() + QStringLiteral("/server")));
        a = std::make_unique<TeamHome>(server, QStringLiteral("u-a"));
        b = std::make_unique<TeamHome>(server, QStringLiteral("u-b"));
    }
    void TearDown() override
    {
        b.reset();
        a.reset();
        server.stop();
        OrlumoTest::TearDown();
    }
    // A invites B under role; B finds the invitation, accepts it and refreshes.
    void inviteAndAccept(const char *role)
    {
        const QJsonObject sent = a->run(a->api->inviteTeamMember(b->email(), a->id(), QString::fromLatin1(role)));
        ASSERT_EQ(sent.value("success"), QJsonValue(true)) << sent.value("message").toString().toStdString();
        b->run(b->workspace->refresh());
        ASSERT_EQ(b->workspace->pendingInviteList.size(), 1);
        const qint64 member = b->workspace->pendingInviteList[0].value("member_id").toInteger();
        ASSERT_EQ(b->run(b->api->acceptTeamInvite(member, b->id())).value("success"), QJsonValue(true));
        b->run(b->workspace->refresh());
    }
    // B's team page, shown with B's sync, once it offers to enter A's workspace; its enter button.
    QPushButton *enterButtonShown(TeamWorkspacesScreen &screen)
    {
        screen.setSync(b->home->autoSync.get());
        screen.resize(480, 900);
        screen.show();
        QPushButton *enter = nullptr;
        EXPECT_TRUE(b->home->until([&] {
            enter = screen.findChild<QPushButton *>(QStringLiteral("teamEnterWorkspace"));
            return enter && enter->isVisibleTo(&screen);
        }));
        return enter;
    }
    qint64 memberOfB()
    {
        const QJsonObject list = a->run(a->api->listTeamMembers(a->id()));
        return list.value("data").toObject().value("members").toArray().at(0).toObject().value("member_id").toInteger();
    }

    OfficeServerProcess server;
    std::unique_ptr<TeamHome> a, b;
};

TEST_F(TwoHomesTeam, ViewerThenEditorThenRevoked)
{
    auto company = std::make_shared<Company>();
    company->name = QStringLiteral("مؤسسة الأفق للمقاولات");
    company->ownerId = QStringLiteral("1098765432");
    company->ownerPhone = QStringLiteral("0551234567");
    a->home->db->addCompany(company);
    a->home->drainAll();
    auto own = std::make_shared<Company>();
    own->name = QStringLiteral("مؤسسة الريم");
    b->home->db->addCompany(own);

    inviteAndAccept("viewer");
    ASSERT_EQ(b->workspace->sharedWorkspaceList.size(), 1);
    ASSERT_TRUE(b->run(b->workspace->switchTo(b->workspace->sharedWorkspaceList[0])));
    EXPECT_TRUE(b->workspace->isSharedWorkspace());
    b->run(b->home->autoSync->syncNow());
    ASSERT_EQ(b->home->db->getAllCompanies().size(), 1u);
    const auto seen = b->home->db->getAllCompanies()[0];
    EXPECT_EQ(seen->name, company->name);
    try {
        b->home->db->updateCompany(seen, [](Company &c) { c.ownerPhone = QStringLiteral("0500000000"); });
        ADD_FAILURE() << "a viewer's edit was taken";
    } catch (const ReadOnlyWorkspaceError &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("صلاحية عرض فقط — لا يمكن إضافة أو تعديل بيانات هذه المساحة"));
    }

    // Raised to editor: the viewer membership ends (B's next refresh takes it home) and an editor one
    // is accepted, which B enters again.
    ASSERT_EQ(a->run(a->api->revokeTeamMember(memberOfB(), a->id())).value("success"), QJsonValue(true));
    inviteAndAccept("editor");
    EXPECT_FALSE(b->workspace->isSharedWorkspace());
    ASSERT_EQ(b->workspace->sharedWorkspaceList.size(), 1);
    ASSERT_TRUE(b->run(b->workspace->switchTo(b->workspace->sharedWorkspaceList[0])));
    b->run(b->home->autoSync->syncNow());
    EXPECT_TRUE(b->workspace->canEdit());
    b->home->db->updateCompany(b->home->db->getAllCompanies()[0],
                               [](Company &c) { c.ownerPhone = QStringLiteral("0559999999"); });
    b->home->drainAll();
    EXPECT_EQ(b->home->queue->pendingItemsCount(), 0);
    a->run(a->home->autoSync->syncNow());
    ASSERT_EQ(a->home->db->getAllCompanies().size(), 1u);
    EXPECT_EQ(a->home->db->getAllCompanies()[0]->ownerPhone, QStringLiteral("0559999999"));

    // Revoked: the next refresh brings B home, to its own records, and B's machine no longer holds A's.
    const QString boxesOfA = b->home->db->companiesBoxName();
    const QString dataFolder = b->home->dir.path();
    const auto filesOfA = [&] {
        QStringList found;
        QDirIterator it(dataFolder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            if (const QString f = it.next(); QFileInfo(f).fileName().startsWith(boxesOfA, Qt::CaseInsensitive))
                found << f;
        return found;
    };
    ASSERT_FALSE(filesOfA().isEmpty()) << "the copy of A's records is looked for in the wrong place";
    ASSERT_EQ(a->run(a->api->revokeTeamMember(memberOfB(), a->id())).value("success"), QJsonValue(true));
    b->run(b->workspace->refresh());
    EXPECT_FALSE(b->workspace->isSharedWorkspace());
    EXPECT_FALSE(b->home->ctx->settings().contains(WorkspaceService::ownerIdKey));
    ASSERT_EQ(b->home->db->getAllCompanies().size(), 1u);
    EXPECT_EQ(b->home->db->getAllCompanies()[0]->name, own->name);
    EXPECT_EQ(filesOfA(), QStringList()) << "A's records stayed on B's disk";
}

// The invitation's two buttons as B presses them on the team page: a decline ends that invitation on the
// server, an accept lists A's workspace among B's, and the page stays up through both answers.
TEST_F(TwoHomesTeam, AnInvitationIsDeclinedThenAcceptedFromThePage)
{
    const QString me = b->id();
    TeamWorkspacesScreen screen(*b->workspace, *b->api, [me] { return std::optional<QString>(me); });
    screen.resize(480, 900);
    screen.show();
    auto press = [&](const char *name) {
        QToolButton *button = nullptr;
        EXPECT_TRUE(b->home->until([&] {
            button = screen.findChild<QToolButton *>(QLatin1String(name));
            return button && button->isVisibleTo(&screen);
        })) << name;
        if (button)
            button->click();
    };
    for (const bool accepting : {false, true}) {
        SCOPED_TRACE(accepting ? "accept" : "decline");
        const QJsonObject sent = a->run(a->api->inviteTeamMember(b->email(), a->id(), QStringLiteral("editor")));
        ASSERT_EQ(sent.value("success"), QJsonValue(true));
        startDetached(TeamWorkspacesScreen::load(&screen), QStringLiteral("reload"));
        press(accepting ? "teamAcceptInvite" : "teamDeclineInvite");
        // The answer reached the server and the page reloaded its lists after it.
        ASSERT_TRUE(b->home->until([&] { return b->workspace->pendingInviteList.isEmpty(); }));
        ASSERT_TRUE(b->home->until([&] { return b->workspace->sharedWorkspaceList.size() == (accepting ? 1 : 0); }));
        const QJsonObject list = a->run(a->api->listTeamMembers(a->id()));
        const QJsonArray members = list.value("data").toObject().value("members").toArray();
        if (accepting) {
            ASSERT_EQ(members.size(), 1);
            EXPECT_EQ(members.at(0).toObject().value("status"), QJsonValue(QStringLiteral("accepted")));
        } else {
            EXPECT_TRUE(members.isEmpty());
        }
    }
    EXPECT_EQ(b->workspace->sharedWorkspaceList[0].value("owner_id"), QJsonValue(a->id()));
}

// B enters A's workspace from the page: A's records arrive with that press, not at a later sync.
TEST_F(TwoHomesTeam, EnteringAWorkspaceFromThePageBringsItsRecordsAtOnce)
{
    auto company = std::make_shared<Company>();
    company->name = QStringLiteral("مؤسسة الأفق للمقاولات");
    a->home->db->addCompany(company);
    a->home->drainAll();
    inviteAndAccept("editor");
    ASSERT_EQ(b->home->db->getAllCompanies().size(), 0u);

    const QString me = b->id();
    TeamWorkspacesScreen screen(*b->workspace, *b->api, [me] { return std::optional<QString>(me); });
    QPushButton *enter = enterButtonShown(screen);
    ASSERT_TRUE(enter);
    enter->click();
    ASSERT_TRUE(b->home->until([&] { return b->home->db->getAllCompanies().size() == 1u; }));
    EXPECT_TRUE(b->workspace->isSharedWorkspace());
    EXPECT_EQ(b->home->db->getAllCompanies()[0]->name, company->name);
    auto *progress = screen.findChild<QLabel *>(QStringLiteral("teamPullProgress"));
    ASSERT_TRUE(progress);
    EXPECT_TRUE(b->home->until([&] { return progress->isHidden(); })) << "the line goes once the pull ends";
}

// B enters A's workspace while the server has stopped answering, and goes back to its own before the
// pull comes back: when the server answers again, nothing of A's reaches B's own records.
TEST_F(TwoHomesTeam, ReturningHomeWhileTheEnteredWorkspacesPullWaitsKeepsTheOwnRecords)
{
    auto company = std::make_shared<Company>();
    company->name = QStringLiteral("مؤسسة الأفق للمقاولات");
    a->home->db->addCompany(company);
    a->home->drainAll();
    inviteAndAccept("editor");
    auto own = std::make_shared<Company>();
    own->name = QStringLiteral("مؤسسة الريم");
    b->home->db->addCompany(own);
    b->home->drainAll();

    const QString me = b->id();
    TeamWorkspacesScreen screen(*b->workspace, *b->api, [me] { return std::optional<QString>(me); });
    QPushButton *enter = enterButtonShown(screen);
    ASSERT_TRUE(enter);
    server.suspend();
    enter->click();
    auto *progress = screen.findChild<QLabel *>(QStringLiteral("teamPullProgress"));
    ASSERT_TRUE(progress);
    QPushButton *mine = nullptr;
    ASSERT_TRUE(b->home->until(
        [&] {
            // The button of the page's last drawing: those of earlier drawings are hidden, on their way out.
            mine = nullptr;
            for (QPushButton *b : screen.findChildren<QPushButton *>(QStringLiteral("teamBackToMine")))
                if (b->isVisibleTo(&screen))
                    mine = b;
            return !progress->isHidden() && mine;
        },
        100));
    mine->click();
    ASSERT_TRUE(b->home->until([&] { return !b->workspace->isSharedWorkspace(); }, 100));
    server.resume();
    ASSERT_TRUE(b->home->until([&] { return progress->isHidden(); }));
    ASSERT_EQ(b->home->db->getAllCompanies().size(), 1u);
    EXPECT_EQ(b->home->db->getAllCompanies()[0]->name, own->name);
}

} // namespace
} // namespace orlumo::test
