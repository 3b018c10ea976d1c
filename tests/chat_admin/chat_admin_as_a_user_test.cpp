// As people at the office, against the stand-in office server process: the administrator makes a
// room for twenty, names a colleague its moderator, and handles a report that a member filed from
// another machine about a message posted in the room.
#include "chat_admin_fixture.h"
#include "screens/chat_admin/chat_moderator_dialog.h"
#include "screens/chat_admin/chat_room_dialog.h"
#include "support/finish_task.h"
#include "support/office_server_process.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

namespace orlumo::test {
namespace {

// Another machine of the office: its own folder, settings, clock and chat client, signed in as its user.
struct MemberHome {
    // Builds the services in the order they depend on each other: the context first, then pinning,
    // the API and the chat client, which hold on to what came before. The office address and key
    // are written to this home's own settings before any service exists. Saving the user at the
    // end makes the person known to the office, which the moderator picker later relies on.
    MemberHome(const QUrl &office, const QByteArray &key, const QString &userId, const QString &name) : id(userId)
    {
        ctx = std::make_unique<AppContext>(Paths(dir.path()), std::make_unique<ManualClock>());
        ctx->settings().setString(QString::fromLatin1(ApiService::serverBaseUrlKey), office.toString());
        ctx->settings().setString(QString::fromLatin1(ApiService::applicationKeyKey), QString::fromLatin1(key));
        pinning = std::make_unique<CertificatePinningService>(*ctx);
        api = std::make_unique<ApiService>(*ctx, *pinning);
        chat = std::make_unique<ChatService>(*ctx, *api, *pinning);
        // What the sign-in does on that machine.
        const Json user{{"user_id", userId.toStdString()},
                        {"email", (userId + "@office.sa").toStdString()},
                        {"name", name.toStdString()}};
        const HttpReply saved = finishTask(
            api->_post(api->endpoint(QStringLiteral("chat/save_user.php")), QString::fromStdString(user.dump())));
        // A constructor cannot use ASSERT, so a refused sign-in is recorded here and the test goes
        // on.
        EXPECT_EQ(saved.status, 200) << saved.body.toStdString();
    }
    // Posts as this member and returns the parsed answer. With exceptions turned off in the
    // parser, a body that is not JSON gives a discarded value instead of throwing.
    Json post(const QString &file, const Json &body)
    {
        const HttpReply reply = finishTask(api->_post(api->endpoint(file), QString::fromStdString(body.dump())));
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        return Json::parse(reply.body.toStdString(), nullptr, false);
    }

    QString id;
    // Members are destroyed in reverse order, so the chat client goes first and the folder last;
    // moving a service above the context it was built from would break that.
    QTemporaryDir dir;
    std::unique_ptr<AppContext> ctx;
    std::unique_ptr<CertificatePinningService> pinning;
    std::unique_ptr<ApiService> api;
    std::unique_ptr<ChatService> chat;
};

class ChatAdminAsAUser : public ChatAdminTest {
protected:
    // Starts the office process on its own data folder and hands its key to the administrator's
    // settings, so the fixture's client and the member homes all talk to the same server. The key
    // is read after the start.
    QUrl startServer() override
    {
        EXPECT_TRUE(_office.start(_data.path()));
        settings().setString(QString::fromLatin1(ApiService::applicationKeyKey),
                             QString::fromLatin1(_office.applicationKey()));
        return _office.officeUrl();
    }
    // The fixture is taken down while the server is still running, and the process is stopped
    // last.
    void TearDown() override
    {
        ChatAdminTest::TearDown();
        _office.stop();
    }

    // Declared before the process, so the folder is removed only after the process object is gone.
    QTemporaryDir _data;
    OfficeServerProcess _office;
};

TEST_F(ChatAdminAsAUser, AnAdminMakesARoomNamesAModeratorAndHandlesAReport)
{
    const QString adminId = QStringLiteral("100000000000000000001");
    // The administrator's machine is this test's home; the office server knows them as its admin.
    for (const auto &[file, body] :
         {std::pair{"chat/save_user.php",
                    Json{{"user_id", adminId.toStdString()}, {"email", "sara@office.sa"}, {"name", "سارة"}}},
          std::pair{"stand_in/chat_control.php",
                    Json{{"action", "set_role"}, {"user_id", adminId.toStdString()}, {"role", "admin"}}}}) {
        // The pairs run in order: the user is saved first, then given the admin role. ASSERT stops
        // the test here, since nothing below works without an administrator.
        const HttpReply reply =
            finishTask(api->_post(api->endpoint(QString::fromLatin1(file)), QString::fromStdString(body.dump())));
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    }
    // The e-mail and id are the ones just saved at the office, so both sides mean the same person.
    // This comes before the panel is opened, which then has to show the admin frame.
    makeAdmin(QStringLiteral("sara@office.sa"));
    signIn(adminId, QStringLiteral("sara@office.sa"));
    MemberHome member(_office.officeUrl(), _office.applicationKey(), QStringLiteral("200000000000000000002"),
                      QStringLiteral("خالد"));
    MemberHome offender(_office.officeUrl(), _office.applicationKey(), QStringLiteral("300000000000000000003"),
                        QStringLiteral("مجهول"));

    ChatAdminPanel *panel = openPanel();
    ASSERT_TRUE(panel->showsAdminFrame());
    EXPECT_TRUE(panel->rooms().isEmpty());

    // A room for twenty.
    ChatRoomDialog *create = panel->showCreateRoomDialog();
    create->findChild<QLineEdit *>("chatRoomName")->setText(QStringLiteral("غرفة المعقبين"));
    // Slider position 2 stands for twenty people, as the check of maxActiveParticipants below
    // confirms.
    create->findChild<QSlider *>("chatRoomMaximum")->setValue(2);
    create->findChild<QPushButton *>("chatRoomSubmit")->click();
    // Being settled is not enough, as the panel may be so before the new room is loaded; the room
    // count has to change as well.
    ASSERT_TRUE(waitUntil([&] { return panel->isSettled() && panel->rooms().size() == 1; }, 20000));
    // A copy, because the panel's list is loaded again later while the room's id and name are
    // still needed.
    const ChatRoom made = panel->rooms()[0];
    EXPECT_EQ(made.roomName, "غرفة المعقبين");
    EXPECT_EQ(made.maxActiveParticipants, 20);
    EXPECT_EQ(panel->statistics().value("total_rooms", Json(0)), 1);

    // The member becomes its moderator, picked by name from the office's people: no id to know.
    ChatModeratorDialog *add = panel->showAddModeratorDialog();
    auto *people = add->findChild<QComboBox *>("chatModeratorPerson");
    ASSERT_TRUE(people);
    // The people arrive from the server after the dialog opens. The match is on the start of the
    // entry, so text after the name does no harm.
    ASSERT_TRUE(waitUntil([&] { return people->findText(QStringLiteral("خالد"), Qt::MatchStartsWith) >= 0; }, 20000));
    people->setCurrentIndex(people->findText(QStringLiteral("خالد"), Qt::MatchStartsWith));
    // The picked entry has to lead back to the user id, since the name is all the administrator
    // sees.
    EXPECT_EQ(add->chosenUserId(), member.id);
    auto *rooms = add->findChild<QComboBox *>("chatModeratorRoom");
    rooms->setCurrentIndex(rooms->findText(made.roomName));
    add->findChild<QPushButton *>("chatModeratorSubmit")->click();
    ASSERT_TRUE(waitUntil([&] { return panel->isSettled() && panel->moderators().size() == 1; }, 20000));
    EXPECT_EQ(panel->moderators()[0].userName, "خالد");
    EXPECT_EQ(panel->roomName(panel->moderators()[0].roomId), made.roomName);

    // In the room, someone posts; the member reports it from their machine.
    for (MemberHome *home : {&member, &offender})
        finishTask(home->chat->joinPublicRoom(home->id, made.id));
    // Sent after both have joined; the id in the returned message is what the report and the last
    // check refer to.
    const ChatMessage posted = finishTask(offender.chat->sendTextMessage("اشترِ الآن!", made.id, offender.id));
    const Json filed =
        member.post(QStringLiteral("stand_in/chat_control.php"), Json{{"action", "report"},
                                                                      {"reporter_id", member.id.toStdString()},
                                                                      {"reported_user_id", offender.id.toStdString()},
                                                                      {"room_id", made.id},
                                                                      {"message_id", posted.id},
                                                                      {"reason", "رسائل مزعجة"},
                                                                      {"details", "إعلانات متكررة"}});
    // A missing "success" counts as false, and the whole answer is printed on failure.
    ASSERT_EQ(filed.value("success", false), true) << filed.dump();

    // The report was filed from another machine, so the panel is refreshed by its button to fetch
    // it. The cast to QAbstractButton lets the button be of any button class.
    qobject_cast<QAbstractButton *>(panel->findChild<QWidget *>("chatAdminRefresh"))->click();
    ASSERT_TRUE(waitUntil([&] { return panel->isSettled() && panel->reports().size() == 1; }, 20000));
    EXPECT_EQ(panel->statistics().value("pending_reports", Json(0)), 1);
    panel->setCurrentTab(ChatAdminPanel::ReportsTab);
    auto *accept = panel->findChild<QPushButton *>("chatReportAccept");
    ASSERT_NE(accept, nullptr);
    accept->click();
    ASSERT_TRUE(waitUntil(
        [&] {
            // An accepted report stays in the list, so the wait is for its status and not for its
            // removal. The size is tested before the first entry is read.
            return panel->isSettled() && panel->reports().size() == 1 &&
                   panel->reports()[0].value("status", std::string()) == "accepted";
        },
        20000));
    EXPECT_EQ(panel->findChild<QPushButton *>("chatReportAccept"), nullptr); // handled: no buttons
    // The three notices have to appear in this order with nothing else between them, so an error
    // message along the way would fail here too.
    EXPECT_EQ(takeMessages(), (QStringList{"تم إنشاء الغرفة بنجاح", "تم إضافة المشرف بنجاح", "تم قبول البلاغ"}));

    // The member's machine no longer shows the reported message.
    const QList<ChatMessage> seen = finishTask(member.chat->getMessages(made.id, member.id));
    // The message may come back marked as deleted or be left out of the list; both count as no
    // longer shown.
    for (const ChatMessage &m : seen)
        if (m.id == posted.id)
            EXPECT_TRUE(m.isDeleted);
}

} // namespace
} // namespace orlumo::test
