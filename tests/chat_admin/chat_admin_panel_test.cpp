// The chat admin panel as an administrator drives it: who sees it, what each form sends, how the
// statistics are laid out and what happens to the lists and the moderators' rooms.
#include "chat_admin_fixture.h"
#include "screens/chat_admin/chat_admin_dashboard.h"
#include "screens/chat_admin/chat_moderator_dialog.h"
#include "screens/chat_admin/chat_room_card.h"
#include "screens/chat_admin/chat_room_dialog.h"
#include "screens/chat_admin/chat_rooms_tab.h"
#include "screens/chat_admin/chat_settings_dialog.h"
#include "state/chat_display.h"
#include "support/finish_task.h"
#include "support/looks.h"
#include "utils/app_theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <functional>

namespace orlumo::test {
namespace {

// Too large for a 64-bit integer, so the id has to travel as text; the expected bodies below
// compare it as a string.
const QString kAdminId = QStringLiteral("100000000000000000001");
const QString kAdminEmail = QStringLiteral("sara@office.sa");

class ChatAdminPanelTest : public ChatAdminTest {
protected:
    // The owner list is written first, so the refresh inside signIn already finds the address
    // there and the user is an administrator from the start.
    void signInAsAdmin()
    {
        makeAdmin(kAdminEmail);
        signIn(kAdminId, kAdminEmail);
        ASSERT_TRUE(roles->isAdmin());
    }
    // Searches the whole subtree by object name. A missing widget is recorded as a failure and
    // null is returned; EXPECT is used because ASSERT cannot appear in a function that returns a
    // value.
    template <typename T> T *child(QWidget *in, const char *name)
    {
        T *found = in->findChild<T *>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Looks the button up by its base class, so tool buttons and push buttons both work. The flush
    // delivers what the click queued, but replies from the server still need settle.
    void click(QWidget *in, const char *name)
    {
        if (auto *b = child<QAbstractButton>(in, name))
            b->click();
        flush();
    }
    template <typename T> T *openDialog() { return window()->findChild<T *>(); }
};

// One panel stays open through the whole test while the role changes beneath it: a plain user,
// then an administrator, then signed out. Each change has to reach the panel through the services'
// notifications, because nothing here reloads or reopens it.
TEST_F(ChatAdminPanelTest, TheAccessViewFollowsTheRoleWithoutReopening)
{
    signIn(kAdminId, kAdminEmail); // a plain user so far
    ChatAdminPanel *panel = openPanel();
    EXPECT_FALSE(panel->showsAdminFrame());
    EXPECT_FALSE(child<QWidget>(panel, "chatAdminRefresh")->isVisible());
    EXPECT_FALSE(child<QWidget>(panel, "chatAdminTabs")->isVisible());

    makeAdmin(kAdminEmail);
    flush();
    EXPECT_TRUE(panel->showsAdminFrame());
    EXPECT_TRUE(child<QWidget>(panel, "chatAdminTabs")->isVisible());

    // Leaving takes the rights along at once.
    signOut();
    EXPECT_FALSE(panel->showsAdminFrame());
}

// One row of the form test. The problem text decides the path: when filled, the submit must be
// refused with that message; when empty, the expected body must be sent.
struct CreateCase {
    const char *what;
    QString name, description, rules;
    bool makePrivate;
    QString password;
    bool backToPublic;
    int sliderSteps; // tens of places
    QString icon;
    QString problem; // the red message that keeps the dialog open; empty when it is sent
    Json expected;   // the body sent, admin and name aside
};

// Runs each row through a fresh dialog on the same panel. Text fields are typed with surrounding
// blanks in some rows to show that the values are trimmed before they are checked and sent.
TEST_F(ChatAdminPanelTest, CreatingChecksTheFormAndSendsTheChosenValues)
{
    signInAsAdmin();
    ChatAdminPanel *panel = openPanel();
    // Builds the expected fields in the order they are sent, since the comparison below is on the
    // dumped text. A public room carries an explicit null password rather than leaving the key
    // out.
    const auto body = [](const char *name, const char *description, const char *type, const char *icon, qint64 places,
                         const char *rules, Json password) {
        return Json{{"room_name", name},   {"description", description},        {"room_type", type},
                    {"icon", icon},        {"max_active_participants", places}, {"rules", rules},
                    {"password", password}};
    };
    const CreateCase cases[] = {
        {"a blank name", "   ", "", "", false, "", false, 10, "chat", "الرجاء إدخال اسم الغرفة", {}},
        {"a private room with a blank password",
         "سرية",
         "",
         "",
         true,
         "   ",
         false,
         10,
         "chat",
         "الرجاء إدخال كلمة المرور للغرفة الخاصة",
         {}},
        {"a public room of 20", "  غرفة المعقبين ", " للنقاش ", " بلا إعلانات ", false, "", false, 2, "work", "",
         body("غرفة المعقبين", "للنقاش", "public", "work", 20, "بلا إعلانات", nullptr)},
        {"a private room", "الإدارة", "", "", true, " سر123 ", false, 50, "school", "",
         body("الإدارة", "", "private", "school", 500, "", "سر123")},
        {"a password typed before going back to public", "عامة", "", "", true, "سر", true, 1, "chat", "",
         body("عامة", "", "public", "chat", 10, "", nullptr)},
    };
    for (const CreateCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Request counts are per row, so what opening the panel and the earlier rows sent has to
        // go first.
        server->seen.clear();
        ChatRoomDialog *dialog = panel->showCreateRoomDialog();
        flush();
        child<QLineEdit>(dialog, "chatRoomName")->setText(c.name);
        child<QPlainTextEdit>(dialog, "chatRoomDescription")->setPlainText(c.description);
        child<QPlainTextEdit>(dialog, "chatRoomRules")->setPlainText(c.rules);
        auto *type = child<QComboBox>(dialog, "chatRoomType");
        if (c.makePrivate) {
            // Chosen by the stored value rather than the label, so the test does not hang on the
            // wording. The choice comes before the password because the field must have become
            // visible by then.
            type->setCurrentIndex(type->findData("private"));
            flush();
            EXPECT_TRUE(child<QLineEdit>(dialog, "chatRoomPassword")->isVisible());
            child<QLineEdit>(dialog, "chatRoomPassword")->setText(c.password);
        }
        // The password typed above is still in its field at this point; the row expects null in
        // the body all the same, so the final type decides and not the leftover text.
        if (c.backToPublic)
            type->setCurrentIndex(type->findData("public"));
        // The slider counts tens: 2 is sent as 20 places, 50 as 500 and 1 as 10.
        child<QSlider>(dialog, "chatRoomMaximum")->setValue(c.sliderSteps);
        auto *icon = child<QComboBox>(dialog, "chatRoomIconChoice");
        icon->setCurrentIndex(icon->findData(c.icon));
        // Becomes null when the dialog is deleted, which is how the checks below tell a closed
        // dialog from an open one without touching freed memory.
        QPointer<ChatRoomDialog> open(dialog);
        click(dialog, "chatRoomSubmit");
        settle();
        if (!c.problem.isEmpty()) {
            EXPECT_EQ(takeMessages(), QStringList{c.problem});
            EXPECT_TRUE(open);
            EXPECT_EQ(requestsTo("create_room.php"), 0);
            // A refused dialog stays open by design of the form, so it is closed here; otherwise
            // it would still be on the window when the next row opens its own.
            if (open)
                open->close();
            flush();
            continue;
        }
        EXPECT_FALSE(open);
        const QList<Json> sent = bodiesOf("create_room.php");
        ASSERT_EQ(sent.size(), 1);
        // The admin id goes in first because it leads the body. Json is the ordered kind, so
        // insertion order shows in the dump.
        Json expected = Json{{"admin_user_id", kAdminId.toStdString()}};
        for (const auto &[key, value] : c.expected.items())
            expected[key] = value;
        // Keeps just the sent keys that the row expects, in the order they were sent. Fields
        // outside the row are ignored, while a missing key, another order or a number sent as
        // text, 20 against "20", makes the dumps differ.
        Json chosen = Json::object();
        for (const auto &[key, value] : sent[0].items())
            if (expected.contains(key))
                chosen[key] = value;
        EXPECT_EQ(chosen.dump(), expected.dump());
        // Not among the row's keys, so the filter above drops it and it needs a check of its own.
        EXPECT_EQ(sent[0]["messages_per_minute"], 10);
        // The room list comes again after a room is made.
        EXPECT_EQ(requestsTo("get_public_rooms.php"), 1);
        EXPECT_EQ(takeMessages(), QStringList{"تم إنشاء الغرفة بنجاح"});
    }
}

// Calls the service directly, with no panel and nobody signed in, so the slider's own limits
// cannot hide the service's. Asking for 5 sends 10, 20 passes unchanged and 900 sends 500.
TEST_F(ChatAdminPanelTest, TheServiceHoldsTheRoomLimitToItsRange)
{
    for (const auto &[asked, sent] : std::initializer_list<std::pair<qint64, qint64>>{{5, 10}, {20, 20}, {900, 500}}) {
        server->seen.clear();
        finishTask(chat->createChatRoomWithPlaces(kAdminId, "غرفة", "", "public", "chat", "", std::nullopt, asked));
        ASSERT_EQ(requestsTo("create_room.php"), 1);
        EXPECT_EQ(bodiesOf("create_room.php")[0]["max_active_participants"], sent) << asked;
    }
}

// The update takes fewer fields than creation: type, limit and on/off state stay out, and a
// password goes along only when its box is ticked. The same room is edited twice, first untouched
// and then with a new password.
TEST_F(ChatAdminPanelTest, EditingSendsExactlyTheFieldsTheUpdateTakes)
{
    signInAsAdmin();
    Json open = room(7, "الخاصة", true, "private");
    // An emoji instead of one of the dialog's icon values; the dialog settles on "chat", and that
    // is what an untouched save sends. The description erased below likewise comes back as an
    // empty string.
    open["icon"] = "💬";
    open.erase("description");
    open["max_active_participants"] = 40;
    // Has to be scripted before openPanel, which loads the rooms as it opens.
    script("get_public_rooms.php", Json{{"success", true}, {"data", Json::array({open})}});
    ChatAdminPanel *panel = openPanel();
    ASSERT_EQ(panel->rooms().size(), 1);

    // Unchanged: name, description, icon and rules all the same; the limit is shown only.
    ChatRoomDialog *dialog = panel->showEditRoomDialog(panel->rooms()[0]);
    flush();
    EXPECT_FALSE(child<QSlider>(dialog, "chatRoomMaximum")->isVisible());
    EXPECT_EQ(child<QLabel>(dialog, "chatRoomMaximumLabel")->text(), "الحد الأقصى: 40 مستخدم");
    EXPECT_EQ(child<QComboBox>(dialog, "chatRoomIconChoice")->currentData().toString(), "chat");
    click(dialog, "chatRoomSubmit");
    settle();
    ASSERT_EQ(requestsTo("update_room.php"), 1);
    // The whole dump is compared here, unlike in the creation test, so one extra field is enough
    // to fail.
    EXPECT_EQ(bodiesOf("update_room.php")[0].dump(), Json({{"admin_user_id", kAdminId.toStdString()},
                                                           {"room_id", 7},
                                                           {"room_name", "الخاصة"},
                                                           {"description", ""},
                                                           {"icon", "chat"},
                                                           {"rules", "الاحترام"}})
                                                         .dump());
    EXPECT_EQ(takeMessages(), QStringList{"تم تحديث الغرفة بنجاح"});

    // A new password: refused while blank, sent trimmed once typed.
    server->seen.clear();
    // The room is read from the panel again, since the list may have been replaced after the first
    // save.
    dialog = panel->showEditRoomDialog(panel->rooms()[0]);
    flush();
    child<QCheckBox>(dialog, "chatRoomChangePassword")->setChecked(true);
    child<QLineEdit>(dialog, "chatRoomPassword")->setText("  ");
    // The refusal happens in the form itself, so the flush inside click is enough and no settle is
    // needed. The dialog stays open and is used again below with a proper password.
    click(dialog, "chatRoomSubmit");
    EXPECT_EQ(takeMessages(), QStringList{"الرجاء إدخال كلمة المرور الجديدة"});
    EXPECT_EQ(requestsTo("update_room.php"), 0);
    child<QLineEdit>(dialog, "chatRoomPassword")->setText(" جديدة ");
    click(dialog, "chatRoomSubmit");
    settle();
    ASSERT_EQ(requestsTo("update_room.php"), 1);
    EXPECT_EQ(bodiesOf("update_room.php")[0]["password"], "جديدة");
    EXPECT_FALSE(bodiesOf("update_room.php")[0].contains("is_active"));
}

// Drives the toggle from a card's menu and checks the body as a whole, so a name or icon sent
// along with the state would fail.
TEST_F(ChatAdminPanelTest, SwitchingARoomSendsOnlyItsNewState)
{
    signInAsAdmin();
    script("get_public_rooms.php", Json{{"success", true}, {"data", Json::array({room(3, "العامة")})}});
    ChatAdminPanel *panel = openPanel();
    panel->setCurrentTab(ChatAdminPanel::RoomsTab);
    auto *tab = panel->findChild<ChatRoomsTab *>();
    ASSERT_EQ(tab->cards().size(), 1);
    // The server keeps no state of its own: the switched-off room is scripted before the click so
    // that the reload following the update finds it.
    script("get_public_rooms.php", Json{{"success", true}, {"data", Json::array({room(3, "العامة", false)})}});
    // The entry at index 1 is the toggle; its text depends on the room's state, as the last check
    // shows.
    tab->cards()[0]->menu()->actions()[1]->trigger();
    settle();
    EXPECT_EQ(bodiesOf("update_room.php"),
              QList<Json>{Json({{"admin_user_id", kAdminId.toStdString()}, {"room_id", 3}, {"is_active", 0}})});
    EXPECT_EQ(takeMessages(), QStringList{"تم تعطيل الغرفة"});
    // After the reload the card says so and offers the way back.
    ASSERT_EQ(tab->cards().size(), 1);
    EXPECT_NE(tab->cards()[0]->findChild<QWidget *>("chatRoomOffChip"), nullptr);
    EXPECT_EQ(tab->cards()[0]->menu()->actions()[1]->text(), "✓ تفعيل");
}

// The boundary is tested on both sides with one open panel: width 600 still gives two columns, 601
// gives three, so the layout has to follow a resize and not just the opening size.
TEST_F(ChatAdminPanelTest, TheStatisticsTakeThreeARowOnlyAboveSixHundredPixels)
{
    signInAsAdmin();
    script("get_statistics.php",
           Json{{"success", true}, {"statistics", {{"total_rooms", 4}, {"total_messages", "1200"}}}});
    ChatAdminPanel *panel = openPanel(600);
    auto *dashboard = panel->findChild<ChatAdminDashboard *>();
    // Cards share a row when their tops have the same y in the panel's coordinates. With two
    // columns the card at index 2 starts the second row; with three it joins the first and index 3
    // starts the next.
    const auto rowOf = [&](int i) { return dashboard->cards()[i]->mapTo(panel, QPoint(0, 0)).y(); };
    EXPECT_EQ(panel->statisticsColumns(), 2);
    EXPECT_EQ(rowOf(0), rowOf(1));
    EXPECT_LT(rowOf(1), rowOf(2));
    panel->resize(601, 700);
    flush();
    EXPECT_EQ(panel->statisticsColumns(), 3);
    EXPECT_EQ(rowOf(0), rowOf(2));
    EXPECT_LT(rowOf(2), rowOf(3));
    // A number and a text show alike; what is missing shows 0.
    EXPECT_EQ(panel->findChild<QLabel *>("chatStatValue_total_rooms")->text(), "4");
    EXPECT_EQ(panel->findChild<QLabel *>("chatStatValue_total_messages")->text(), "1200");
    EXPECT_EQ(panel->findChild<QLabel *>("chatStatValue_pending_reports")->text(), "0");
}

// A look changed while the page is open reaches the header once the change has gone round.
TEST_F(ChatAdminPanelTest, ALookChangedWhileOpenRecoloursTheHeader)
{
    signInAsAdmin();
    // Sets a known light start before the panel is built, so the dark colour cannot be there from
    // the beginning.
    applyLook(false);
    ChatAdminPanel *panel = openPanel(600);
    auto *header = child<QWidget>(panel, "chatAdminHeader");
    // The colour's name as it appears in a style sheet serves as the mark of the dark look.
    const QString dark = AppTheme::of(true).titleBar.name();
    EXPECT_FALSE(header->styleSheet().contains(dark));
    applyLook(true);
    flush();
    EXPECT_TRUE(header->styleSheet().contains(dark)) << header->styleSheet().toStdString();
    // Going back must remove the dark colour again, which shows that the sheet is replaced and not
    // merely added to.
    applyLook(false);
    flush();
    EXPECT_FALSE(header->styleSheet().contains(dark));
}

// A move is two requests, promotion into the new room and then demotion from the old. In the other
// order a refused promotion would leave the person without either room. Room id 0 stands for all
// rooms, and the moderator here starts there.
TEST_F(ChatAdminPanelTest, AModeratorMovesToTheNewRoomBeforeLeavingTheOld)
{
    signInAsAdmin();
    script("get_public_rooms.php", Json{{"success", true}, {"data", Json::array({room(7, "السابعة")})}});
    script("get_room_moderators.php", Json{{"success", true},
                                           {"moderators", Json::array({Json{{"id", 1},
                                                                            {"user_id", "200"},
                                                                            {"room_id", 0},
                                                                            {"user_name", "خالد"},
                                                                            {"assigned_at", "2026-12-01 10:00:00"},
                                                                            {"is_active", 1}}})}});
    ChatAdminPanel *panel = openPanel();
    ASSERT_EQ(panel->moderators().size(), 1);
    // A copy, so each move below starts from room 0 even if the panel has replaced its list in
    // between.
    const ChatModerator moderator = panel->moderators()[0];
    // Clears the record first, so each move is judged by its own requests, and picks the room by
    // the name shown in the list.
    const auto moveTo = [&](const QString &roomName) {
        server->seen.clear();
        ChatModeratorDialog *dialog = panel->showEditModeratorDialog(moderator);
        flush();
        auto *choice = child<QComboBox>(dialog, "chatModeratorRoom");
        choice->setCurrentIndex(choice->findText(roomName));
        click(dialog, "chatModeratorSubmit");
        settle();
    };

    // The same room: nothing to send.
    moveTo("جميع الغرف");
    EXPECT_TRUE(chatFilesSeen().isEmpty()) << chatFilesSeen().join(',').toStdString();

    // The promotion is refused: the moderator keeps the room they had.
    script("promote_moderator.php", Json{{"success", false}, {"message", "المستخدم غير موجود"}});
    moveTo("السابعة");
    // Comparing the full list proves two absences at once: no demotion followed the refusal, and
    // no list was loaded again.
    EXPECT_EQ(chatFilesSeen(), QStringList{"promote_moderator.php"});
    EXPECT_EQ(takeMessages(), QStringList{"المستخدم غير موجود"});

    script("promote_moderator.php", Json{{"success", true}});
    moveTo("السابعة");
    // Only the first two requests matter for the order; whatever the panel loads afterwards is cut
    // off.
    const QStringList order = chatFilesSeen().mid(0, 2);
    EXPECT_EQ(order, (QStringList{"promote_moderator.php", "demote_moderator.php"}));
    // The promotion names the new room, 7, and the demotion the old one, 0; swapping them would
    // take away the rights just given.
    EXPECT_EQ(bodiesOf("promote_moderator.php")[0]["room_id"], 7);
    EXPECT_EQ(bodiesOf("demote_moderator.php")[0]["room_id"], 0);
    EXPECT_EQ(takeMessages(), QStringList{"تم تحديث صلاحيات المشرف"});
}

// The dialog's values live only as long as the dialog. The test changes two of them, closes it and
// expects no request, no message and the starting values on the next opening.
TEST_F(ChatAdminPanelTest, TheChatSettingsSendNothingAndClaimNoSave)
{
    signInAsAdmin();
    ChatAdminPanel *panel = openPanel();
    server->seen.clear();
    click(panel, "chatAdminQuickSettings");
    auto *dialog = window()->findChild<ChatSettingsDialog *>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->privateChat()->isChecked());
    // The control counts in hundreds, so a value of 10 stands for 1000 characters.
    EXPECT_EQ(dialog->messageLength()->value() * 100, 1000);
    // Both values are moved away from their defaults; otherwise the reopened dialog could not show
    // whether they had been kept.
    dialog->privateChat()->setChecked(false);
    dialog->messagesPerMinute()->setValue(12);
    EXPECT_EQ(dialog->findChild<QPushButton *>("chatSettingsSave"), nullptr);
    click(dialog, "chatSettingsClose");
    settle();
    EXPECT_TRUE(server->seen.isEmpty());
    EXPECT_TRUE(takeMessages().isEmpty());
    // Opened again, it starts from the defaults.
    click(panel, "chatAdminQuickSettings");
    // The first dialog has to be gone by now, or the search could return it with its changed
    // values: unchecked and 12 instead of checked and 5.
    dialog = window()->findChild<ChatSettingsDialog *>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->privateChat()->isChecked());
    EXPECT_EQ(dialog->messagesPerMinute()->value(), 5);
}

// Three reports cover the three kinds of card: a pending one with a usable number, a pending one
// whose id is not a number, and one already handled. Only the first can be reviewed.
TEST_F(ChatAdminPanelTest, AReportIsReviewedByItsNumberAndOneWithoutANumberCannotBe)
{
    signInAsAdmin();
    script(
        "get_reports.php",
        Json{{"reports",
              Json::array(
                  {Json{{"id", "12"}, {"status", "pending"}, {"reason", "إساءة"}, {"reporter_name", "\u202Efdp.exe"}},
                   Json{{"id", "abc"}, {"status", "pending"}}, Json{{"id", "13"}, {"status", "accepted"}}})}});
    ChatAdminPanel *panel = openPanel();
    ASSERT_EQ(panel->reports().size(), 3); // no `success`: the reports still show
    panel->setCurrentTab(ChatAdminPanel::ReportsTab);
    const QList<QWidget *> cards = panel->findChildren<QWidget *>("chatReportCard");
    ASSERT_EQ(cards.size(), 3);
    EXPECT_TRUE(cards[0]->findChild<QPushButton *>("chatReportAccept")->isEnabled());
    // A name's override stays inside it: isolated from the words before it.
    EXPECT_EQ(cards[0]->findChild<QLabel *>("chatReportReporter")->text(),
              QStringLiteral("المبلغ: ") + isolatedName(QStringLiteral("\u202Efdp.exe")));
    // Without a number there is nothing to put in report_id, so the buttons are present but
    // disabled. On the handled report below they do not exist at all.
    EXPECT_FALSE(cards[1]->findChild<QPushButton *>("chatReportAccept")->isEnabled());
    EXPECT_FALSE(cards[1]->findChild<QPushButton *>("chatReportReject")->isEnabled());
    EXPECT_EQ(cards[2]->findChild<QPushButton *>("chatReportAccept"), nullptr);
    EXPECT_EQ(cards[2]->findChild<QLabel *>("chatReportStatus")->text(), "الحالة: تمت المعالجة");

    server->seen.clear();
    cards[0]->findChild<QPushButton *>("chatReportReject")->click();
    settle();
    // The body is compared whole: notes is sent as an explicit null, and the single list entry
    // means that one click made one request.
    EXPECT_EQ(bodiesOf("review_report.php"),
              QList<Json>{Json(
                  {{"user_id", kAdminId.toStdString()}, {"report_id", 12}, {"action", "reject"}, {"notes", nullptr}})});
    EXPECT_EQ(takeMessages(), QStringList{"تم رفض البلاغ"});
    // The lists come again after the review; the rooms do not.
    EXPECT_EQ(requestsTo("get_reports.php"), 1);
    EXPECT_EQ(requestsTo("get_public_rooms.php"), 0);
}

// Counts are cumulative, as the record is not cleared: one request per list from opening, still
// one after the resize, look, language, tab and role changes, and two after the refresh.
TEST_F(ChatAdminPanelTest, TheListsAreAskedForAfterLoadsAndActionsNotOnRedraws)
{
    signInAsAdmin();
    ChatAdminPanel *panel = openPanel();
    EXPECT_EQ(requestsTo("get_room_moderators.php"), 1);
    EXPECT_EQ(requestsTo("get_reports.php"), 1);
    panel->resize(500, 650);
    useDarkLook(true);
    useLanguage("en");
    panel->setCurrentTab(ChatAdminPanel::ModeratorsTab);
    makeAdmin(kAdminEmail); // the roles service tells its listeners again
    // Gives a wrongly triggered request time to arrive before the counts are read; without it the
    // check could pass too early.
    settle();
    EXPECT_EQ(requestsTo("get_room_moderators.php"), 1);
    EXPECT_EQ(requestsTo("get_reports.php"), 1);
    click(panel, "chatAdminRefresh");
    settle();
    EXPECT_EQ(requestsTo("get_room_moderators.php"), 2);
    EXPECT_EQ(requestsTo("get_reports.php"), 2);
}

// Uses one dialog for both attempts: a blank id is refused and leaves it open, then a padded one
// goes through. The id is trimmed to "300" and stays text, and leaving the room unchosen sends
// room_id 0.
TEST_F(ChatAdminPanelTest, AddingAModeratorWithoutARoomNamesAllRoomsAndBlankIdsAreRefused)
{
    signInAsAdmin();
    ChatAdminPanel *panel = openPanel();
    server->seen.clear();
    ChatModeratorDialog *dialog = panel->showAddModeratorDialog();
    flush();
    child<QLineEdit>(dialog, "chatModeratorUserId")->setText("   ");
    click(dialog, "chatModeratorSubmit");
    EXPECT_EQ(takeMessages(), QStringList{"الرجاء اختيار المستخدم"});
    EXPECT_TRUE(bodiesOf("promote_moderator.php").isEmpty());
    child<QLineEdit>(dialog, "chatModeratorUserId")->setText("  300 ");
    click(dialog, "chatModeratorSubmit");
    settle();
    EXPECT_EQ(
        bodiesOf("promote_moderator.php"),
        QList<Json>{Json({{"admin_user_id", kAdminId.toStdString()}, {"target_user_id", "300"}, {"room_id", 0}})});
    EXPECT_EQ(takeMessages(), QStringList{"تم إضافة المشرف بنجاح"});
}

// Deletes the panel with a request in flight, once during a load and once during a room creation.
// Late answers must find no panel to touch and show no message.
TEST_F(ChatAdminPanelTest, APanelClosedWhileARequestRunsIgnoresTheReply)
{
    signInAsAdmin();
    ChatAdminPanel *panel = openPanel();
    click(panel, "chatAdminRefresh"); // the load is under way
    // Deleted directly and not through the event loop, so the panel is gone before settle lets any
    // further reply be read. Settle still works because it watches the server, not the panel.
    delete panel;
    settle();
    EXPECT_TRUE(takeMessages().isEmpty());
    // A room action under way when the page goes: sent, and its answer dropped.
    panel = openPanel();
    ChatRoomDialog *dialog = panel->showCreateRoomDialog();
    child<QLineEdit>(dialog, "chatRoomName")->setText("غرفة");
    click(dialog, "chatRoomSubmit");
    delete panel;
    settle();
    // The creation still reaches the server: closing the page drops the answer, not the request.
    EXPECT_EQ(requestsTo("create_room.php"), 1);
    EXPECT_TRUE(takeMessages().isEmpty());
}

// Room deletion and moderator removal share one table, and each is first cancelled and then
// confirmed, so the same question is seen to lead both ways.
TEST_F(ChatAdminPanelTest, DeletingARoomAndRemovingAModeratorAskFirst)
{
    signInAsAdmin();
    script("get_public_rooms.php", Json{{"success", true}, {"data", Json::array({room(5, "القديمة")})}});
    script("get_room_moderators.php", Json{{"success", true},
                                           {"moderators", Json::array({Json{{"id", 1},
                                                                            {"user_id", "200"},
                                                                            {"room_id", 5},
                                                                            {"assigned_at", "2026-12-01 10:00:00"},
                                                                            {"is_active", 1}}})}});
    ChatAdminPanel *panel = openPanel();
    const struct {
        const char *what;
        // Reads the room or moderator when called, not when the table is built, because each
        // action may replace the panel's lists. The scripted replies go on listing both after a
        // deletion, so index 0 stays valid for the second row.
        std::function<void()> ask;
        const char *file;
        Json body;
        const char *done;
    } cases[] = {
        {"a room", [&] { panel->handleRoomAction("delete", panel->rooms()[0]); }, "delete_room.php",
         Json{{"admin_user_id", kAdminId.toStdString()}, {"room_id", 5}}, "تم حذف الغرفة بنجاح"},
        {"a moderator", [&] { panel->confirmRemoveModerator(panel->moderators()[0]); }, "demote_moderator.php",
         Json{{"admin_user_id", kAdminId.toStdString()}, {"target_user_id", "200"}, {"room_id", 5}},
         "تم إزالة المشرف بنجاح"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        server->seen.clear();
        c.ask();
        flush();
        click(window(), "confirmDialogCancel");
        settle();
        // Cancelling must be silent altogether: not even a reload of the lists is allowed.
        EXPECT_TRUE(server->seen.isEmpty());
        c.ask();
        flush();
        click(window(), "confirmDialogConfirm");
        settle();
        // A list holding one body checks the fields and also that confirming sent the request
        // once.
        EXPECT_EQ(bodiesOf(c.file), QList<Json>{c.body});
        EXPECT_EQ(takeMessages(), QStringList{QString::fromUtf8(c.done)});
    }
}

// Walks one panel through a failed room load, an unsuccessful statistics reply and a sign-out. The
// first two keep the old content on screen; the last one empties it.
TEST_F(ChatAdminPanelTest, AFailedLoadKeepsWhatWasShownAndNobodySignedInAsksNothing)
{
    signInAsAdmin();
    script("get_public_rooms.php", Json{{"success", true}, {"data", Json::array({room(5, "الأولى")})}});
    script("get_statistics.php", Json{{"success", true}, {"statistics", {{"total_rooms", 1}}}});
    ChatAdminPanel *panel = openPanel();
    ASSERT_EQ(panel->rooms().size(), 1);

    // The rooms fail: nothing else is asked and nothing changes on screen.
    script("get_public_rooms.php", Json{{"success", false}, {"message", "خطأ"}}, 500);
    // Opening the panel already asked for the statistics, so without this the check for their
    // absence would fail.
    server->seen.clear();
    click(panel, "chatAdminRefresh");
    settle();
    EXPECT_FALSE(chatFilesSeen().contains("get_statistics.php"));
    EXPECT_EQ(panel->rooms().size(), 1);
    EXPECT_FALSE(panel->isLoading());
    EXPECT_TRUE(takeMessages().isEmpty());

    // Statistics that are not a success leave the cards as they were.
    script("get_public_rooms.php", Json{{"success", true}, {"data", Json::array({room(5, "الأولى")})}});
    // Here success is the number 1 and not true, which does not count. If it were accepted the
    // card would show 9; it has to stay at 1.
    script("get_statistics.php", Json{{"success", 1}, {"statistics", {{"total_rooms", 9}}}});
    click(panel, "chatAdminRefresh");
    settle();
    EXPECT_EQ(panel->findChild<QLabel *>("chatStatValue_total_rooms")->text(), "1");

    // Signed out, a load asks nothing and shows nothing of the one who left.
    signOut();
    server->seen.clear();
    // A programmatic click works on a hidden button too, so the load is really attempted although
    // the header no longer offers it.
    click(panel, "chatAdminRefresh");
    settle();
    EXPECT_TRUE(chatFilesSeen().isEmpty()) << chatFilesSeen().join(',').toStdString();
    // The server would still list the room, so the empty list comes from the panel dropping it and
    // not from a reply.
    EXPECT_TRUE(panel->rooms().isEmpty());
    EXPECT_FALSE(panel->isLoading());
}

// Two of the buttons change the tab and the third opens a dialog. The dashboard is chosen again
// between clicks, so the tab found afterwards comes from the click just made.
TEST_F(ChatAdminPanelTest, TheQuickActionsLeadToTheirTabsAndDialogs)
{
    signInAsAdmin();
    ChatAdminPanel *panel = openPanel();
    click(panel, "chatAdminQuickPromote");
    EXPECT_EQ(panel->currentTab(), ChatAdminPanel::ModeratorsTab);
    panel->setCurrentTab(ChatAdminPanel::DashboardTab);
    click(panel, "chatAdminQuickReports");
    EXPECT_EQ(panel->currentTab(), ChatAdminPanel::ReportsTab);
    panel->setCurrentTab(ChatAdminPanel::DashboardTab);
    click(panel, "chatAdminQuickCreate");
    // Left open on purpose of the check alone; it belongs to the window, so TearDown deletes it
    // along with the panel.
    EXPECT_NE(window()->findChild<ChatRoomDialog *>(), nullptr);
}

} // namespace
} // namespace orlumo::test
