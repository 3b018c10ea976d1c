// The team workspaces screen on the offscreen platform against a scripted team endpoint.
#include "screens/team/team_workspaces_screen.h"
#include "services/server/api_service.h"
#include "services/server/certificate_pinning_service.h"
#include "services/team/workspace_service.h"
#include "support/fixture.h"
#include "support/looks.h"
#include "support/scripted_server.h"
#include "support/shots.h"
#include "support/test_ca.h"
#include "utils/async_steps.h"
#include "widgets/snack_message.h"

#include <QCoreApplication>
#include <QHash>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <cmath>

namespace orlumo::test {
namespace {

// Drives the team page through its buttons and fields, with real workspace and API services
// talking to a scripted server. SetUp points the settings at that server and installs an answer
// function that reads three JSON lists at each request. A test fills the lists, opens or reloads
// the screen, waits in loaded(), then reads back visible labels, buttons, the snack text and the
// requests seen. The later tests grab the page as an image and measure colour distance and
// contrast on it. The services must outlive the screen and any reload still running, which sets
// the order in TearDown.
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
        // There is no record store in this fixture, so reopening it does nothing and a switch can
        // run to its end.
        n.reopenStore = [](std::optional<QString>) -> QCoro::Task<> { co_return; };
        workspace = std::make_unique<WorkspaceService>(n);
        // The lists are read when a request arrives, not when this is installed, so a test may
        // change them at any time and see the change at the next load. Any other action, an invite
        // included, gets a plain success with empty data.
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
        // The screen goes first because it was built on references to the workspace and API
        // services.
        screen.reset();
        // A reload the last action started may still be on its way; its reply must land while the
        // services it resumes in are alive.
        waitUntil([] { return false; }, 300);
        OrlumoTest::TearDown();
    }
    void openScreen()
    {
        // When a test opens the screen again, the new one is built before the assignment destroys
        // the old one.
        screen = std::make_unique<TeamWorkspacesScreen>(*workspace, *api,
                                                        [] { return std::optional<QString>(QStringLiteral("u-me")); });
        screen->resize(480, 900);
        screen->show();
        loaded();
    }
    // Waits for the lists the screen asked for, then for its redraw.
    void loaded()
    {
        // One load asks for three lists: workspaces, pending invitations and members. Running out
        // of time is not reported here; the expectations that follow in the test would show it.
        const qsizetype before = server.seen.size();
        waitUntil([&] { return server.seen.size() >= before + 3; }, 5000);
        // A condition that never holds turns waitUntil into a plain pause, here 100 ms in which
        // the page can redraw after the last reply.
        waitUntil([] { return false; }, 100);
    }
    QStringList texts() const
    {
        QStringList out;
        // isVisibleTo asks whether a label would show if the screen did, so text scrolled out of
        // view still counts, while explicitly hidden labels are left out.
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
        // The coroutine gets what it needs as parameters, not captures: parameters are kept in its
        // frame, whereas captures would die with this temporary lambda at the first suspension. A
        // QCoro task starts at once, and dropping the returned object does not stop it. If no
        // answer comes within 5 seconds the result stays empty, which compares unequal to both
        // true and false.
        [](WorkspaceService &w, QJsonObject e, std::optional<bool> &r) -> QCoro::Task<> {
            r = co_await w.switchTo(e);
        }(*workspace, object, out);
        waitUntil([&] { return out.has_value(); }, 5000);
        return out;
    }
    QString snack() const { return SnackHost::of(screen.get())->currentText(); }

    // Members are destroyed in reverse order of declaration, so the server, declared first, is
    // still there when the API client goes.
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
    // The role is chosen before sending, so the checks at the end can tell whether the invitation
    // or the reload after it put the choice back.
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
    // Three ways to have no usable address: text without the sign, only spaces, which trim to
    // nothing, and an empty field.
    for (const char *typed : {"ab.com", "   ", ""}) {
        screen->emailField()->setText(QString::fromUtf8(typed));
        screen->findChild<QPushButton *>(QStringLiteral("teamSendInvite"))->click();
        // That nothing was sent cannot be waited for, so the test gives a request 200 ms to show
        // up before it looks.
        waitUntil([] { return false; }, 200);
        EXPECT_TRUE(invitesSent().isEmpty()) << typed;
        EXPECT_EQ(snack(), QStringLiteral("أدخل بريداً صالحاً"));
    }
}

TEST_F(TeamScreenTest, SectionsFollowTheLists)
{
    openScreen();
    QStringList shown = texts();
    // contains() on the list wants a whole label text; joining the labels first makes it a search
    // for a part of one.
    EXPECT_FALSE(shown.join('|').contains(QStringLiteral("دعوات وصلتك")));
    EXPECT_TRUE(shown.contains(QStringLiteral("لا توجد مساحات مشتركة — عندما يدعوك صاحب عمل ستظهر هنا")));
    EXPECT_TRUE(shown.contains(QStringLiteral("لا يوجد أعضاء بعد — ادعُ أول عضو أعلاه")));
    EXPECT_TRUE(shown.contains(QStringLiteral("مساحتي الشخصية")));

    invites = R"([{"owner_name":"مكتب النور","owner_email":"n@x.sa","role":"manager","member_id":4}])";
    workspaces = R"([{"owner_id":"u-a","owner_name":"مكتب الأفق","owner_email":"a@x.sa","role":"viewer","member_id":2},
                     {"owner_id":"u-b","owner_name":"مكتب الريم","owner_email":"b@x.sa","role":"editor","member_id":3}])";
    members = R"([{"email":"m@x.sa","role":"viewer","status":"pending","member_id":5}])";
    // The service enters u-a before the page reloads, so the new drawing has both a shared
    // workspace in use and another one on offer.
    ASSERT_EQ(runSwitch(R"({"owner_id":"u-a","owner_name":"مكتب الأفق","role":"viewer","member_id":2})"), true);
    startDetached(TeamWorkspacesScreen::load(screen.get()), QStringLiteral("reload"));
    loaded();
    shown = texts();
    EXPECT_TRUE(shown.join('|').contains(QStringLiteral("دعوات وصلتك")));
    EXPECT_TRUE(shown.contains(QStringLiteral("يدعوك كـ مدير فريق")));
    EXPECT_TRUE(shown.contains(QStringLiteral("مساحة: مكتب الأفق")));
    EXPECT_TRUE(shown.contains(QStringLiteral("صلاحيتك: عرض فقط")));
    EXPECT_TRUE(shown.contains(QStringLiteral("دعوة معلّقة — عرض فقط")));
    // One mark for three places, the personal one, u-a and u-b: only the workspace in use may
    // carry it.
    EXPECT_EQ(shown.count(QStringLiteral("نشطة")), 1);
    EXPECT_EQ(visibleButtons("teamEnterWorkspace"), 1); // only the other workspace
    EXPECT_EQ(visibleButtons("teamBackToMine"), 1);
    EXPECT_FALSE(shown.contains(QStringLiteral("لا يوجد أعضاء بعد — ادعُ أول عضو أعلاه")));
}

// A list the page could not fetch says so, in the person's words; it never says there is none.
TEST_F(TeamScreenTest, AListThatCouldNotBeFetchedSaysSoAndNeverNone)
{
    // Replaces the answers from SetUp with two kinds of failure: a well-formed reply that says
    // success is false and gives a message, and a 500 whose body is HTML instead of JSON.
    server.answer = [](const SeenRequest &r) {
        const QString action = QUrlQuery(r.query).queryItemValue(QStringLiteral("action"));
        if (action == QLatin1String("workspaces"))
            return ScriptedAnswer{
                200, "application/json", R"({"success":false,"message":"Database connection failed"})", {}};
        return ScriptedAnswer{500, "text/html", "<html><head><title>500 Internal Server Error</title></head>", {}};
    };
    openScreen();
    const QString shown = texts().join('|');
    EXPECT_FALSE(shown.contains(QStringLiteral("لا توجد مساحات مشتركة")));
    EXPECT_FALSE(shown.contains(QStringLiteral("لا يوجد أعضاء بعد")));
    // The message the server gave is shown after the prefix. For the two HTML replies only the
    // prefix is checked, and the page must not show their markup.
    EXPECT_TRUE(shown.contains(QStringLiteral("تعذر جلب المساحات المشتركة: Database connection failed")));
    EXPECT_TRUE(shown.contains(QStringLiteral("تعذر جلب الدعوات: "))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("تعذر جلب أعضاء الفريق: "))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("<html"))) << shown.toStdString();
    saveShot(screen.get(), QStringLiteral("team_lists_unfetched_ar_light"));
    applyLook(true);
    screen->redraw();
    waitUntil([] { return false; }, 100);
    saveShot(screen.get(), QStringLiteral("team_lists_unfetched_ar_dark"));
    applyLook(false);
    screen->redraw();

    // Once the server answers, the lists are the server's, "none" included.
    server.answer = [](const SeenRequest &r) {
        const QString action = QUrlQuery(r.query).queryItemValue(QStringLiteral("action"));
        if (action == QLatin1String("list"))
            return ScriptedAnswer{200, "application/json", R"({"success":true,"data":{"members":[]}})", {}};
        // This success carries no workspaces or invites key at all. It must read as an empty list
        // and not as a failed fetch, which the last check confirms for all three lists.
        return ScriptedAnswer{200, "application/json", R"({"success":true,"data":{}})", {}};
    };
    startDetached(TeamWorkspacesScreen::load(screen.get()), QStringLiteral("reload"));
    loaded();
    const QString after = texts().join('|');
    EXPECT_TRUE(after.contains(QStringLiteral("لا توجد مساحات مشتركة")));
    EXPECT_TRUE(after.contains(QStringLiteral("لا يوجد أعضاء بعد")));
    EXPECT_FALSE(after.contains(QStringLiteral("تعذر")));
}

// A switch that has to wait (an upload that cannot be stopped at once) is shown with its way out; a
// second press meanwhile asks for nothing; leaving it keeps the workspace as it was.
TEST_F(TeamScreenTest, ASwitchThatWaitsIsShownCanBeLeftAndIsNeverAskedForTwice)
{
    // The latch holds the switch in its waiting state until the test sets it. settles counts how
    // often the wait was asked for and goesOn how often afterSwitch ran. The latch is shared
    // because the waiting coroutine may still need it after the switch has been left.
    auto settled = std::make_shared<Latch>();
    int settles = 0, goesOn = 0;
    WorkspaceNeighbours n;
    n.settings = &settings();
    n.api = api.get();
    n.userId = [] { return std::optional<QString>(QStringLiteral("u-me")); };
    n.reopenStore = [](std::optional<QString>) -> QCoro::Task<> { co_return; };
    n.beforeSwitch = [&settles, settled]() -> QCoro::Task<> {
        // Counted before suspending, so a second request would show even while the first one still
        // waits.
        ++settles;
        co_await *settled;
    };
    n.afterSwitch = [&goesOn] { ++goesOn; };
    workspace->setNeighbours(n);
    workspaces =
        R"([{"owner_id":"u-a","owner_name":"مكتب الأفق","owner_email":"a@x.sa","role":"editor","member_id":2}])";
    openScreen();
    ASSERT_EQ(visibleButtons("teamEnterWorkspace"), 1);
    QPushButton *enter = screen->findChild<QPushButton *>(QStringLiteral("teamEnterWorkspace"));
    enter->click();
    waitUntil([] { return false; }, 50);
    EXPECT_TRUE(workspace->isSwitching());
    EXPECT_EQ(visibleButtons("teamCancelSwitch"), 1);
    EXPECT_TRUE(texts().join('|').contains(QStringLiteral("جاري الدخول إلى مساحة: مكتب الأفق")));
    // The page may hold more than one button of this name, so each visible one is checked.
    for (QPushButton *b : screen->findChildren<QPushButton *>(QStringLiteral("teamEnterWorkspace")))
        if (b->isVisibleTo(screen.get()))
            EXPECT_FALSE(b->isEnabled());
    saveShot(screen.get(), QStringLiteral("team_switch_waits_ar_light"));
    // Pressed again all the same (the flow itself): nothing more is asked of the queues.
    startDetached(TeamWorkspacesScreen::switchWorkspace(
                      screen.get(), QJsonDocument::fromJson(R"({"owner_id":"u-a","owner_name":"x"})").object()),
                  QStringLiteral("second press"));
    waitUntil([] { return false; }, 50);
    // The second request went straight to the flow, past the disabled button, so the refusal has
    // to come from the flow or the service and not from the button.
    EXPECT_EQ(settles, 1);

    screen->findChild<QPushButton *>(QStringLiteral("teamCancelSwitch"))->click();
    waitUntil([] { return false; }, 100);
    EXPECT_FALSE(workspace->isSwitching());
    EXPECT_FALSE(workspace->isSharedWorkspace());
    // The owner key must not be left in the settings, or the abandoned workspace would be on
    // record as entered.
    EXPECT_FALSE(settings().contains(QString::fromLatin1(WorkspaceService::ownerIdKey)));
    // Leaving the wait also runs afterSwitch: what was paused for the switch has to go on although
    // the workspace did not change.
    EXPECT_EQ(goesOn, 1) << "the queues go on in the workspace kept";
    EXPECT_EQ(snack(), QStringLiteral("لم يتم الدخول إلى مساحة: مكتب الأفق"));
    EXPECT_EQ(visibleButtons("teamCancelSwitch"), 0);
    // Only now does the old wait end. The coroutine that wakes up belongs to a switch already
    // left, and it must not complete that switch late.
    settled->set();
    waitUntil([] { return false; }, 50);
    EXPECT_FALSE(workspace->isSharedWorkspace());

    // Without a wait the switch is made.
    n.beforeSwitch = {};
    workspace->setNeighbours(n);
    screen->findChild<QPushButton *>(QStringLiteral("teamEnterWorkspace"))->click();
    waitUntil([&] { return workspace->isSharedWorkspace() && !workspace->isSwitching(); }, 5000);
    EXPECT_TRUE(workspace->isSharedWorkspace());
    // One run from the switch that was left and one from the switch that was made.
    EXPECT_EQ(goesOn, 2);
}

// What a person sees of the page: the role about to be granted, texts that read on their backgrounds,
// in the light and the dark look.

// Puts the light Arabic look back however a test that changed it ends.
struct LookReset {
    ~LookReset()
    {
        applyLook(false);
        applyLanguage(QStringLiteral("ar"));
    }
};

// Undoes the sRGB curve for each channel and weighs the results by how bright the eye finds them;
// the weights add up to 1. Black gives 0 and white 1, but the scale is far from linear: the grey
// 128, 128, 128 gives about 0.22.
double relativeLuminance(QRgb rgb)
{
    auto channel = [](int v) {
        const double c = v / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

// The lighter colour goes on top, so the order of the arguments does not matter and the result
// runs from 1 to 21. Black on white is 1.05 / 0.05 = 21; the grey 128 on white is about 1.05 /
// 0.266 = 3.9, too little for the 4.5 asked for below.
double contrastRatio(QRgb a, QRgb b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of the text drawn in area against the colour most of area shows (its background): the
// strongest contrast any pixel reaches, which a glyph's stroke does.
double textContrast(const QImage &image, const QRect &area)
{
    // Counts every colour in the area, with alpha forced to opaque so that one colour is not split
    // into several entries. The area must lie inside the image, and background must fill more of
    // it than any single text colour. QRect's bottom() and right() are the last row and column
    // themselves, hence the <= in the loops.
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000u];
    QRgb background = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            most = it.value(), background = it.key();
    // 1 is the contrast of a colour with itself, so an empty area or one in a single colour
    // returns 1 and fails the check instead of passing unseen.
    double best = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, contrastRatio(it.key(), background));
    return best;
}

double colourDistance(QRgb a, QRgb b)
{
    return std::hypot(qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b));
}

TEST_F(TeamScreenTest, TheChosenRoleStandsOutFromTheOthersInBothLooks)
{
    LookReset reset;
    ApplicationFont font;
    const QStringList roles{QStringLiteral("viewer"), QStringLiteral("editor"), QStringLiteral("manager")};
    for (const bool dark : {false, true}) {
        // Set before the screen is built, so the page is drawn in this look from the start.
        applyLook(dark);
        openScreen();
        for (const QString &role : roles) {
            SCOPED_TRACE(testing::Message() << (dark ? "dark, " : "light, ") << role.toStdString());
            auto *clicked = screen->findChild<QPushButton *>(QStringLiteral("teamRole_") + role);
            // The grab shows only what the scroll area has in view, so the row of roles has to be
            // scrolled there before its pixels are read.
            screen->findChild<QScrollArea *>()->ensureWidgetVisible(clicked);
            clicked->click();
            EXPECT_EQ(screen->inviteRole(), role);
            // Where a person looks: the fill beside each segment's label, as the page draws it.
            const QImage page = screen->grab().toImage();
            QHash<QString, QRgb> fills;
            for (const QString &each : roles) {
                auto *button = screen->findChild<QPushButton *>(QStringLiteral("teamRole_") + each);
                // Exactly the chosen role is checked and carries the tick, so the choice can be
                // told without relying on colour.
                EXPECT_EQ(button->isChecked(), each == role);
                EXPECT_EQ(button->text().startsWith(QStringLiteral("✓")), each == role) << button->text().toStdString();
                // Samples 6 pixels in from the left edge at half height, mapped to the screen's
                // coordinates because the grab covers the whole screen. Using widget coordinates
                // as pixel positions holds at a device pixel ratio of 1.
                fills[each] = page.pixel(button->mapTo(screen.get(), QPoint(6, button->height() / 2)));
            }
            // Only the chosen role is compared with the others; the two left over may look the
            // same.
            for (const QString &other : roles)
                if (other != role)
                    EXPECT_GT(colourDistance(fills[role], fills[other]), 25.0)
                        << "the chosen " << role.toStdString() << " looks like " << other.toStdString();
        }
    }
}

TEST_F(TeamScreenTest, TheGuideStripAndTheFootnoteReadOnTheirBackgroundsInBothLooks)
{
    LookReset reset;
    ApplicationFont font;
    applyLook(false);
    openScreen();
    // Light first, then dark while the page is open: it takes the new look's colours.
    for (const bool dark : {false, true}) {
        // No redraw() is called here: the open page has to follow the change of look by itself.
        applyLook(dark);
        // Deferred deletions are sent explicitly, so that widgets of an earlier drawing waiting in
        // deleteLater are gone and the lookup by name finds the current ones. The second round
        // takes up what the first one posted.
        for (int round = 0; round < 2; ++round) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // The strip's icon and arrow sit at its ends: its middle holds only text and background.
        const std::pair<const char *, int> texts[] = {{"teamGuideStrip", 48}, {"teamInviteFootnote", 0}};
        for (const auto &[name, ends] : texts) {
            SCOPED_TRACE(testing::Message() << (dark ? "dark, " : "light, ") << name);
            auto *shown = screen->findChild<QWidget *>(QLatin1String(name));
            ASSERT_TRUE(shown);
            screen->findChild<QScrollArea *>()->ensureWidgetVisible(shown);
            // Cuts the given ends off the left and right and 2 pixels off the top and bottom. A
            // strip 400 wide is measured over its middle 304, while the footnote keeps its full
            // width.
            const QRect area =
                QRect(shown->mapTo(screen.get(), QPoint(0, 0)), shown->size()).adjusted(ends, 2, -ends, -2);
            // 4.5 is the WCAG AA minimum for text of normal size.
            EXPECT_GE(textContrast(screen->grab().toImage(), area), 4.5);
        }
    }
}

// Pictures of the page with its three lists filled and the manager role chosen, in both languages and
// looks, at a small and a large window (ORLUMO_TEST_SHOTS=DIR); nothing may be cut off in either.
TEST_F(TeamScreenTest, PicturesWithARoleChosen)
{
    LookReset reset;
    ApplicationFont font;
    invites = R"([{"owner_name":"مكتب النور","owner_email":"noor@office.sa","role":"manager","member_id":4}])";
    workspaces =
        R"([{"owner_id":"u-a","owner_name":"مكتب الأفق","owner_email":"ofoq@office.sa","role":"viewer","member_id":2},
                     {"owner_id":"u-b","owner_name":"مكتب الريم","owner_email":"reem@office.sa","role":"editor","member_id":3}])";
    members = R"([{"email":"sara@office.sa","role":"editor","status":"accepted","member_id":5},
                  {"email":"omar@office.sa","role":"viewer","status":"pending","member_id":6}])";
    forEachLook([this](const QString &suffix) {
        // A new screen for each look and language, so the role has to be chosen anew each time.
        openScreen();
        auto *manager = screen->findChild<QPushButton *>(QStringLiteral("teamRole_manager"));
        manager->click();
        for (const QSize size : {QSize(1000, 700), QSize(1920, 1080)}) {
            screen->resize(size);
            for (int round = 0; round < 2; ++round) // the layout the resize asked for
                QCoreApplication::processEvents();
            // The vertical margin of 250 asks for room around the button as well, so the picture
            // shows the choice with its surroundings.
            screen->findChild<QScrollArea *>()->ensureWidgetVisible(manager, 0, 250); // the choice in view
            // Compared with an empty list instead of testing for emptiness, so a failure prints
            // the faults found.
            EXPECT_EQ(layoutFaults(screen.get()), QStringList()) << suffix.toStdString() << " " << size.width();
            saveShot(screen.get(), QStringLiteral("team_invite_%1_%2").arg(suffix).arg(size.width()));
        }
    });
}

} // namespace
} // namespace orlumo::test
