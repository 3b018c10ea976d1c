// The chat admin panel's tabs and dialogs in Arabic and English, light and dark: nothing cut off or
// overlapping. ORLUMO_TEST_SHOTS=<folder> keeps the pictures.
#include "chat_admin_fixture.h"
#include "screens/chat_admin/chat_moderator_dialog.h"
#include "support/looks.h"
#include "support/shots.h"
#include "widgets/modal_overlay.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QToolButton>

namespace orlumo::test {
namespace {

// Drives the chat admin panel against scripted server answers and measures its tabs and dialogs
// for layout faults in each look, saving a picture at each stop. Both tests make an administrator,
// sign in and script the answers before a panel opens, since the panel's lists come from those
// answers. Each pass builds its own panel and deletes it before the next, so nothing of one look
// or width shows in another. Dialogs lie over the window rather than inside the panel, so they are
// measured and closed through the window.
class ChatAdminPictures : public ChatAdminTest {
protected:
    // Closes the overlays found under the window, whichever dialog opened them, so callers need
    // not hold on to a dialog. The list is taken once, before the first is closed.
    void closeDialog()
    {
        for (ModalOverlay *overlay : window()->findChildren<ModalOverlay *>())
            overlay->close();
        flush();
    }
};

// For each look and each of two widths it visits five tabs and then five dialogs, which makes ten
// pictures a width and twenty a look. The refused view comes last because it needs the
// administrator signed out.
TEST_F(ChatAdminPictures, EveryTabAndDialogInEveryLook)
{
    // The address given the administrator's standing is the one signed in on the next line; the
    // two must stay the same.
    makeAdmin("sara@office.sa");
    signIn("100000000000000000001", "sara@office.sa");
    // The second room is the awkward one: a long Arabic name, private, and an emoji where a room
    // normally carries an icon name. Being second in the answer, it is the one opened for editing
    // below.
    Json off = room(8, "غرفة الدعم الفني للمؤسسات", false, "private");
    off["icon"] = "💬";
    script("get_public_rooms.php", Json{{"success", true}, {"data", Json::array({room(7, "النقاش العام"), off})}});
    script("get_statistics.php", Json{{"success", true},
                                      {"statistics",
                                       {{"total_rooms", 2},
                                        {"total_messages", 15234},
                                        {"active_users_24h", 41},
                                        {"total_moderators", 3},
                                        {"messages_today", 320},
                                        {"pending_reports", 1}}}});
    // The moderator's user id, 200, returns among the people offered in the add dialog below, so
    // that dialog is drawn with someone who already moderates room 7.
    script("get_room_moderators.php", Json{{"success", true},
                                           {"moderators", Json::array({Json{{"id", 1},
                                                                            {"user_id", "200"},
                                                                            {"room_id", 7},
                                                                            {"user_name", "خالد العتيبي"},
                                                                            {"assigned_at", "2026-11-01 10:00:00"},
                                                                            {"is_active", 1}}})}});
    // One report with its texts filled in, so the tab is measured with a real card; the empty list
    // has its own test.
    script("get_reports.php", Json{{"success", true},
                                   {"reports", Json::array({Json{{"id", "4"},
                                                                 {"status", "pending"},
                                                                 {"reason", "رسائل مزعجة"},
                                                                 {"reporter_name", "سارة"},
                                                                 {"reported_name", "مجهول"},
                                                                 {"details", "يرسل روابط إعلانية متكررة"}}})}});
    forEachLook([this](const QString &suffix) {
        // The panel is built anew for each width instead of being resized, so each layout is
        // worked out from the start at that size.
        for (const int width : {600, 1000}) {
            ChatAdminPanel *panel = openPanel(width, 720);
            const auto check = [&](QWidget *root, const QString &name) {
                // Handling one layout event can post another, as when a child's new size changes
                // its parent. The second round lets those run before anything is measured.
                for (int round = 0; round < 2; ++round)
                    QCoreApplication::processEvents();
                // The faults are worked out a second time only when the check fails, since the
                // streamed message is not evaluated otherwise.
                EXPECT_TRUE(layoutFaults(root).isEmpty()) << name.toStdString() << '\n'
                                                          << layoutFaults(root).join('\n').toStdString();
                saveShot(root, name);
            };
            // Look and width both go into the name, or one pass would overwrite another's
            // pictures: with the suffix en_light, tab 2 at 600 becomes
            // chat_admin_tab2_en_light_600.
            const QString tail = QStringLiteral("%1_%2").arg(suffix).arg(width);
            for (int tab = 0; tab < 5; ++tab) {
                panel->setCurrentTab(tab);
                // Folded sections are opened through their buttons, known by names ending in
                // "Expand", so that what they hide is measured too. The search is repeated after
                // each tab change.
                for (QToolButton *expand : panel->findChildren<QToolButton *>())
                    if (expand->objectName().endsWith(QLatin1String("Expand")))
                        expand->setChecked(true);
                check(panel, QStringLiteral("chat_admin_tab%1_%2").arg(tab).arg(tail));
            }
            panel->showCreateRoomDialog();
            check(window(), QStringLiteral("chat_admin_create_") + tail);
            closeDialog();
            panel->showEditRoomDialog(panel->rooms()[1]);
            check(window(), QStringLiteral("chat_admin_edit_") + tail);
            closeDialog();
            panel->showEditModeratorDialog(panel->moderators()[0]);
            check(window(), QStringLiteral("chat_admin_moderator_") + tail);
            closeDialog();
            // The new moderator picked by name, with the people as they come.
            ChatModeratorDialog *add = panel->showAddModeratorDialog();
            // The people are handed over directly, one with an Arabic name and one with a Latin
            // name, so both writing directions appear in the same list.
            add->setPeople({{QStringLiteral("200"), QStringLiteral("خالد العتيبي"), QStringLiteral("khaled@office.sa")},
                            {QStringLiteral("300"), QStringLiteral("Sara Alharbi"), QStringLiteral("sara@office.sa")}});
            check(window(), QStringLiteral("chat_admin_add_moderator_") + tail);
            closeDialog();
            panel->showChatSettingsDialog();
            check(window(), QStringLiteral("chat_admin_settings_") + tail);
            closeDialog();
            // The panel goes before the next one opens, so the window never holds two of them when
            // it is measured and pictured.
            delete panel;
            flush();
        }
    });
    // Someone who is not an administrator.
    signOut();
    // This panel is opened after the sign-out, so it is built for someone without the
    // administrator's standing. Comparing with an empty list makes a failure print the faults
    // themselves.
    ChatAdminPanel *panel = openPanel(600, 600);
    EXPECT_EQ(layoutFaults(panel), QStringList());
    saveShot(panel, QStringLiteral("chat_admin_denied"));
}

// Nothing to list: each list tab says so, and the rooms' and moderators' empty views still lead to their dialogs.
TEST_F(ChatAdminPictures, EmptyListsInEveryLook)
{
    makeAdmin("sara@office.sa");
    signIn("100000000000000000001", "sara@office.sa");
    // Success with an empty array is a real answer of nothing, which is what the empty views are
    // for; it is not a failed request.
    script("get_public_rooms.php", Json{{"success", true}, {"data", Json::array()}});
    script("get_room_moderators.php", Json{{"success", true}, {"moderators", Json::array()}});
    script("get_reports.php", Json{{"success", true}, {"reports", Json::array()}});
    // Each row pairs a tab with its empty view and the button expected inside that view. A null
    // button name ends the row's checks after the picture.
    const struct {
        int tab;
        const char *empty;
        const char *action; // opens a dialog; none for the reports
    } cases[] = {{ChatAdminPanel::RoomsTab, "chatRoomsEmpty", "chatRoomsCreateEmpty"},
                 {ChatAdminPanel::ModeratorsTab, "chatModeratorsEmpty", "chatModeratorsAdd"},
                 {ChatAdminPanel::ReportsTab, "chatReportsEmpty", nullptr}};
    forEachLook([&](const QString &suffix) {
        ChatAdminPanel *panel = openPanel(600, 600);
        // The empty views depend on the answers having come, so the tabs are not looked at until
        // the panel has settled. A failed ASSERT leaves only this look's lambda, and the other
        // looks still run.
        ASSERT_TRUE(waitUntil([&] { return panel->isSettled(); }, 5000));
        for (const auto &c : cases) {
            panel->setCurrentTab(c.tab);
            for (int round = 0; round < 2; ++round)
                QCoreApplication::processEvents();
            const QString name = QStringLiteral("chat_admin_empty%1_%2").arg(c.tab).arg(suffix);
            QWidget *empty = panel->findChild<QWidget *>(QLatin1String(c.empty));
            ASSERT_NE(empty, nullptr) << name.toStdString();
            // Finding the widget is not enough, because a search through the panel also reaches
            // widgets that are hidden.
            EXPECT_TRUE(empty->isVisible()) << name.toStdString();
            EXPECT_TRUE(layoutFaults(panel).isEmpty()) << name.toStdString() << '\n'
                                                       << layoutFaults(panel).join('\n').toStdString();
            saveShot(panel, name);
            if (!c.action)
                continue;
            // The search starts at the empty view, not at the panel, so a button of the same name
            // elsewhere in the panel would not count.
            auto *action = empty->findChild<QPushButton *>(QLatin1String(c.action));
            ASSERT_NE(action, nullptr) << name.toStdString();
            action->click();
            flush();
            // One overlay of whatever kind satisfies this, so the previous row's dialog must
            // already be closed; the next line does that for the row to come.
            EXPECT_FALSE(window()->findChildren<ModalOverlay *>().isEmpty()) << name.toStdString();
            closeDialog();
        }
        delete panel;
        flush();
    });
}

} // namespace
} // namespace orlumo::test
