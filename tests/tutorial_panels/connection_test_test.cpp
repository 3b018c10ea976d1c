// An administrator tests the server connection from the admin panel against the stand-in office
// server: a working server, one that is told to be slow, and one whose certificate the application
// does not trust though the system would.
#include "panel_fixture.h"
#include "screens/tutorial_panels/tutorial_admin_screen.h"
#include "support/office_server_process.h"
#include "widgets/dialog_overlay.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QToolButton>

namespace orlumo::test {
namespace {

// Runs the panel's connection test against a real server process and checks the dialog it ends in.
// One server and its data folder serve the whole suite, and each test points the application at
// it, while the certificate test starts a second one. Slowness is set on the server by a control
// request, but the time limit runs on the test clock, so a time-out needs no real waiting. A reply
// or time-out ends in the dialog connectionResult, a refused certificate in connectionError.
class ConnectionTestTest : public PanelTest {
protected:
    static void SetUpTestSuite()
    {
        s_data = new QTemporaryDir;
        s_server = new OfficeServerProcess;
        s_server->start(s_data->path(), TestCa::get().serverCert, TestCa::get().serverKey);
    }
    static void TearDownTestSuite()
    {
        // The server goes first because it was started on the folder's path.
        delete s_server;
        delete s_data;
        s_server = nullptr;
        s_data = nullptr;
    }
    void SetUp() override
    {
        // The base set-up has to come first, as it prepares what useServer() then changes.
        PanelTest::SetUp();
        useServer(s_server->officeUrl(), s_server->applicationKey());
        // The test's one request only: a list reload held back by the slow server would still be on its
        // way when the test ends.
        tutorialPanelSeams().tutorials = [] { return nullptr; };
    }
    void TearDown() override
    {
        // A test may have switched to another server, so the shared one is selected again before
        // its delay is reset. Left in place, the delay would slow the next test. Both steps need
        // the API object, so they precede the base tear-down.
        useServer(s_server->officeUrl(), s_server->applicationKey());
        slowDown(0);
        PanelTest::TearDown();
    }
    void slowDown(int ms)
    {
        // The delay is in milliseconds, and 0 removes it.
        const Json body{{"delay_ms", ms}};
        const auto reply = runTask(api->_post(api->endpoint(QStringLiteral("stand_in/tutorials_control.php")),
                                              QString::fromStdString(body.dump())));
        ASSERT_TRUE(reply && reply->status == 200) << (reply ? reply->body.toStdString() : "no reply");
    }
    void startTest(TutorialAdminScreen *screen)
    {
        screen->findChild<QToolButton *>(QStringLiteral("adminTestConnection"))->click();
        settle();
    }
    // The label is named after its dialog: connectionResult has connectionResultText. A dialog
    // that is not there gives an empty text, which lets tests wait for one to appear.
    QString dialogText(const QString &name) const
    {
        auto *label = window()->findChild<QLabel *>(name + QStringLiteral("Text"));
        return label ? label->text() : QString();
    }
    QString dialogTitle(const QString &name) const
    {
        auto *dialog = window()->findChild<DialogOverlay *>(name);
        return dialog ? dialog->titleLabel()->text() : QString();
    }

    // Static because the suite's set-up runs before any test object exists.
    static QTemporaryDir *s_data;
    static OfficeServerProcess *s_server;
};

QTemporaryDir *ConnectionTestTest::s_data = nullptr;
OfficeServerProcess *ConnectionTestTest::s_server = nullptr;

TEST_F(ConnectionTestTest, AWorkingServerShowsItsStatusAndTheDetails)
{
    useLanguage(QStringLiteral("en"));
    auto *screen = show<TutorialAdminScreen>();
    startTest(screen);
    EXPECT_TRUE(window()->findChild<QWidget *>(QStringLiteral("progressOverlay")));
    ASSERT_TRUE(waitUntil([&] { return !dialogTitle(QStringLiteral("connectionResult")).isEmpty(); }));
    auto *progress = window()->findChild<QWidget *>(QStringLiteral("progressOverlay"));
    // The overlay may be deleted or just hidden once the result is there, and both are accepted.
    EXPECT_TRUE(!progress || !progress->isVisible());
    EXPECT_EQ(dialogTitle(QStringLiteral("connectionResult")), QStringLiteral("Test succeeded"));
    EXPECT_EQ(dialogText(QStringLiteral("connectionResult")),
              QStringLiteral("✅ Server connection is working\n\nHTTP status: 200"));
    window()->findChild<QPushButton *>(QStringLiteral("connectionResultDetails"))->click();
    settle();
    EXPECT_TRUE(dialogText(QStringLiteral("connectionDetails")).contains(QStringLiteral("\"success\"")));
    EXPECT_TRUE(window()->findChild<QLabel *>(QStringLiteral("connectionDetailsText"))->textInteractionFlags() &
                Qt::TextSelectableByMouse);
}

TEST_F(ConnectionTestTest, ASlowServerIsReportedAsATimeOut)
{
    useLanguage(QStringLiteral("en"));
    // The server holds replies for 60 seconds of real time, far longer than the test takes, so
    // only the test clock can end the request.
    slowDown(60'000);
    auto *screen = show<TutorialAdminScreen>();
    startTest(screen);
    waitUntil([] { return false; }, 300); // the request reaches the server, which holds its reply
    // One millisecond short of the limit nothing may show. The last millisecond then brings the
    // time-out, which pins the limit exactly.
    clock().advance(ApiService::kConnectionTestLimitMs - 1);
    settle();
    EXPECT_TRUE(dialogTitle(QStringLiteral("connectionResult")).isEmpty());
    clock().advance(1);
    ASSERT_TRUE(waitUntil([&] { return !dialogTitle(QStringLiteral("connectionResult")).isEmpty(); }));
    EXPECT_EQ(dialogTitle(QStringLiteral("connectionResult")), QStringLiteral("Test failed"));
    // The server is still holding its reply, so the 408 and its body come from the application
    // itself.
    EXPECT_EQ(dialogText(QStringLiteral("connectionResult")),
              QStringLiteral("❌ Failed to connect to server\n\nHTTP status: 408\n\n"
                             "{\"success\": false, \"message\": \"Connection timeout\"}"));
    EXPECT_FALSE(window()->findChild<QPushButton *>(QStringLiteral("connectionResultDetails")));
}

TEST_F(ConnectionTestTest, APanelClosedDuringTheTestShowsNoResultAndFreesTheWindow)
{
    slowDown(60'000);
    auto *screen = show<TutorialAdminScreen>();
    startTest(screen);
    auto *progress = window()->findChild<QWidget *>(QStringLiteral("progressOverlay"));
    ASSERT_TRUE(progress && progress->isVisible());
    // QPointer turns null when the overlay is deleted, so the wait below can look at it after the
    // panel is gone.
    QPointer<QWidget> ring(progress);
    closeScreen();
    // Closing does not end the held request. Running out the limit does, and the overlay that
    // blocks the window has to go with it.
    clock().advance(ApiService::kConnectionTestLimitMs);
    ASSERT_TRUE(waitUntil([&] { return !ring || !ring->isVisible(); }));
    settle();
    EXPECT_TRUE(dialogTitle(QStringLiteral("connectionResult")).isEmpty());
    EXPECT_TRUE(dialogTitle(QStringLiteral("connectionError")).isEmpty());
}

TEST_F(ConnectionTestTest, ACertificateTheApplicationRefusesIsReportedAsSuch)
{
    // A server whose authority the system trusts but the application does not pin.
    QTemporaryDir data;
    // Declared after its folder, so the process is destroyed before the folder is removed.
    OfficeServerProcess foreign;
    ASSERT_TRUE(foreign.start(data.path(), TestCa::get().foreignServerCert, TestCa::get().foreignServerKey));
    // With the system trusting this authority, a refusal can only come from the application's own
    // check.
    SystemTrust systemTrustsIt(TestCa::get().foreignAuthority);
    useServer(foreign.officeUrl(), foreign.applicationKey());
    useLanguage(QStringLiteral("en"));
    auto *screen = show<TutorialAdminScreen>();
    startTest(screen);
    ASSERT_TRUE(waitUntil([&] { return !dialogTitle(QStringLiteral("connectionError")).isEmpty(); }));
    EXPECT_EQ(dialogTitle(QStringLiteral("connectionError")), QStringLiteral("Connection error"));
    // Only the fixed beginning is compared, as the reason after it comes from the failed
    // connection.
    EXPECT_TRUE(dialogText(QStringLiteral("connectionError"))
                    .startsWith(QStringLiteral("❌ Error: The server's certificate was refused: ")))
        << dialogText(QStringLiteral("connectionError")).toStdString();
    EXPECT_TRUE(dialogTitle(QStringLiteral("connectionResult")).isEmpty()) << "never reported as working";
}

} // namespace
} // namespace orlumo::test
