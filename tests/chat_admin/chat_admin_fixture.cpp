/*
 * Runs the real engine, auth, chat and roles services against an HTTP server inside the test
 * process. SetUp scripts default replies, stores the server's address in the settings and builds
 * the services from the bottom up; TearDown removes the widgets first, then the services in
 * exactly the reverse order. Scripted replies sit in a map keyed by endpoint file name, and the
 * server's callback looks them up per request, so a test can change an answer between two actions.
 * The server's record of requests is what the reading helpers filter and what settle watches to
 * decide that traffic has stopped.
 */
#include "chat_admin_fixture.h"

#include "models/forum_category.h"
#include "models/user_permissions.h"
#include "models/user_role.h"
#include "services/community/community_record_adapters.h"
#include "support/finish_task.h"
#include "widgets/modal_overlay.h"
#include "widgets/snack_message.h"

namespace orlumo::test {

namespace {

const QString kChatPrefix = QStringLiteral("/orlumo-api/api/chat/");

// Cuts a path such as /orlumo-api/api/chat/create_room.php down to create_room.php. Paths outside
// the chat prefix give an empty string, which callers take as "not a chat request".
QString chatFile(const SeenRequest &r)
{
    return r.path.startsWith(kChatPrefix) ? r.path.mid(kChatPrefix.size()) : QString();
}

} // namespace

void registerRoleAdapters(kovra::KovraImpl &engine)
{
    for (const RecordAdapterRegistration &adapter : communityRecordAdapters()) {
        // Type ids the engine already knows are skipped, so an engine with some adapters in place
        // can be passed in.
        if (!engine.isAdapterRegistered(adapter.typeId))
            adapter.registerWith(engine);
    }
}

void ChatAdminTest::SetUp()
{
    ShownWindowTest<OrlumoTest>::SetUp();
    // These endpoints need defaults of their own because the fallback reply carries only a data
    // list, without the statistics, moderators and reports keys.
    script("get_public_rooms.php", Json{{"success", true}, {"data", Json::array()}});
    script("get_statistics.php", Json{{"success", true}, {"statistics", Json::object()}});
    script("get_room_moderators.php", Json{{"success", true}, {"moderators", Json::array()}});
    script("get_reports.php", Json{{"success", true}, {"reports", Json::array()}});
    // Key and address are stored before any service is built, so they are there whenever one first
    // reads them.
    settings().setString(QString::fromLatin1(ApiService::applicationKeyKey), QStringLiteral("office-key"));
    settings().setString(QString::fromLatin1(ApiService::serverBaseUrlKey), startServer().toString());
    engine = std::make_unique<kovra::KovraImpl>();
    engine->init(paths().applicationSupport());
    // Must come before the roles service is initialized, since its boxes hold records of these
    // types.
    registerRoleAdapters(*engine);
    pinning = std::make_unique<CertificatePinningService>(ctx());
    api = std::make_unique<ApiService>(ctx(), *pinning);
    auth = std::make_unique<AuthService>(ctx());
    // The instance is a plain pointer; ownership stays with the fixture, which is why TearDown
    // clears it before the reset.
    AuthService::setInstance(auth.get());
    chat = std::make_unique<ChatService>(ctx(), *api, *pinning);
    ChatService::setInstance(chat.get());
    roles = std::make_unique<RoleManagementService>(
        RoleManagementService::Env{&ctx(), engine.get(), api.get(), auth.get()});
    finishTask(roles->initialize(), 20000);
}

QUrl ChatAdminTest::startServer()
{
    server = std::make_unique<ScriptedServer>(false);
    server->answer = [this](const SeenRequest &r) {
        const QString file = chatFile(r);
        // Checked before the lookup because operator[] on this hash would insert a default reply
        // for an unknown file.
        if (!file.isEmpty() && _replies.contains(file)) {
            const Reply &reply = _replies[file];
            return ScriptedAnswer{reply.status, "application/json", QByteArray::fromStdString(reply.body.dump()), {}};
        }
        // The roles service's own questions and any other chat action: a plain success with nothing.
        return ScriptedAnswer{200, "application/json", R"({"success":true,"message":"تم","data":[]})", {}};
    };
    return server->url();
}

void ChatAdminTest::TearDown()
{
    // Widgets go while the services they use still exist. Only direct children are listed: each
    // deletes its own descendants, so a recursive list would hold pointers to widgets already
    // gone.
    for (QWidget *child : window()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        delete child;
    flush();
    ChatService::setInstance(nullptr);
    AuthService::setInstance(nullptr);
    if (roles)
        roles->dispose();
    roles.reset();
    chat.reset();
    auth.reset();
    api.reset();
    pinning.reset();
    engine.reset();
    server.reset();
    ShownWindowTest<OrlumoTest>::TearDown();
}

QList<Json> ChatAdminTest::bodiesOf(const QString &file) const
{
    QList<Json> out;
    for (const SeenRequest &r : server->seen)
        if (chatFile(r) == file)
            out << Json::parse(r.body.toStdString(), nullptr, false);
    return out;
}

QStringList ChatAdminTest::chatFilesSeen() const
{
    QStringList out;
    for (const SeenRequest &r : server->seen)
        if (const QString file = chatFile(r); !file.isEmpty())
            out << file;
    return out;
}

void ChatAdminTest::signIn(const QString &id, const QString &email)
{
    User u;
    u.id = id;
    u.email = email;
    u.name = QStringLiteral("سارة");
    u.loginTime = kovra::DateTime::fromQDateTime(clock().now());
    u.rememberMe = true;
    auth->setAuthState(u);
    finishTask(roles->refreshUserPermissions(), 20000);
}

void ChatAdminTest::makeAdmin(const QString &email)
{
    // Replaces the whole owner list with this one address. The refresh makes it count for a user
    // already signed in; called before signIn, it takes effect with that call's own refresh.
    settings().setStringList(QString::fromLatin1(RoleManagementService::ownerAdminEmailsKey), {email});
    finishTask(roles->refreshUserPermissions(), 20000);
}

void ChatAdminTest::signOut()
{
    auth->setAuthState(std::nullopt);
    flush();
}

ChatAdminPanel *ChatAdminTest::openPanel(int width, int height)
{
    auto *panel = new ChatAdminPanel(window());
    panel->setGeometry(0, 0, width, height);
    panel->show();
    // A subclass whose startServer makes no ScriptedServer leaves this null; settle has no request
    // list to watch then, so the panel's own state is polled.
    if (server)
        settle();
    else
        EXPECT_TRUE(waitUntil([panel] { return panel->isSettled(); }, 20000));
    return panel;
}

void ChatAdminTest::settle()
{
    // Replies are read on later turns of the loop, and one may lead to the next request: quiet means
    // no new request for a few turns in a row.
    qsizetype last = -1;
    // With last starting at -1 the first round cannot count as quiet: a steady list of 2 requests
    // gives quiet 0, 1, 2, 3, 4 and ends after five rounds. The 300 rounds bound the wait if
    // requests keep coming.
    for (int round = 0, quiet = 0; round < 300 && quiet < 4; ++round) {
        // The condition is never true, so this spends the full interval running the loop.
        waitUntil([] { return false; }, 25);
        flush();
        quiet = server->seen.size() == last ? quiet + 1 : 0;
        last = server->seen.size();
    }
}

QStringList ChatAdminTest::takeMessages()
{
    QStringList out;
    SnackHost *host = SnackHost::of(window());
    while (host->isShowing()) {
        out << host->currentText();
        host->dismissCurrent();
        // Lets the next waiting message come up before isShowing is asked again. The host ends up
        // empty, so a later call returns only newer messages.
        flush();
    }
    return out;
}

Json ChatAdminTest::room(qint64 id, const QString &name, bool active, const QString &type)
{
    return Json{{"id", id},
                {"room_name", name.toStdString()},
                {"description", "غرفة للنقاش"},
                {"room_type", type.toStdString()},
                {"icon", "chat"},
                {"max_active_participants", 100},
                {"current_active_count", 3},
                {"is_active", active ? 1 : 0},
                {"rules", "الاحترام"},
                {"require_approval", 0},
                {"allow_attachments", 1},
                {"messages_per_minute", 10},
                {"messages_per_hour", 100},
                {"created_at", "2026-12-01 10:00:00"}};
}

} // namespace orlumo::test
