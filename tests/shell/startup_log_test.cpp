// People read the start-up time from the log: the line that marks the end of loading, under the
// start-up category, with the message pattern's time since launch in front of it.
#include "shell_fixture.h"

#include "screens/shell/app_shell.h"

#include <QRegularExpression>
#include <QStringList>

using orlumo::test::ShellTest;

namespace {

QStringList g_lines;

void keep(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    g_lines << QString::fromLatin1(context.category) + u' ' + message;
}

} // namespace

class StartupLogTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        g_lines.clear();
        _previous = qInstallMessageHandler(&keep);
    }
    void TearDown() override
    {
        qInstallMessageHandler(_previous);
        ShellTest::TearDown();
    }
    int loadingDoneLines() const
    {
        return int(g_lines.filter(QRegularExpression(QStringLiteral("^orlumo\\.startup loading done"))).size());
    }

private:
    QtMessageHandler _previous = nullptr;
};

TEST_F(StartupLogTest, TheEndOfLoadingIsOneLineUnderTheStartupCategory)
{
    for (const bool signedIn : {true, false}) {
        SCOPED_TRACE(signedIn ? "remembered session" : "nobody signed in");
        g_lines.clear();
        if (signedIn)
            rememberSession(user(QStringLiteral("u1")));
        else
            settings().clear();
        orlumo::AppShell *shell = makeShell();
        EXPECT_EQ(loadingDoneLines(), 0) << "logged while still loading";
        finishLoading();
        ASSERT_FALSE(shell->isLoading());
        EXPECT_EQ(loadingDoneLines(), 1) << g_lines.join(u'\n').toStdString();
        delete shell;
    }
}
