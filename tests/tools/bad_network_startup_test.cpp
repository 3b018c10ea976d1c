// The application started as a person starts it, on an office's home with a remembered session, while
// the office server is silent, slow, answers garbage or is not there: the window reaches the dashboard
// with its figures, and no request start-up made was waited for.
#include "support/fixture.h"
#include "support/misbehaving_server.h"

#include "office_home/office_shape.h"
#include "services/server/api_service.h"
#include "utils/settings_store.h"

#include <QFile>
#include <QProcess>

#include <map>

using namespace orlumo;

namespace {

using Mode = test::MisbehavingServer::Mode;

std::map<QString, double> measuresIn(const QString &file)
{
    std::map<QString, double> m;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return m;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (const QList<QByteArray> parts = line.split(' '); parts.size() == 2)
            m[QString::fromUtf8(parts[0])] = parts[1].toDouble();
    return m;
}

} // namespace

class BadNetworkStartupTest : public test::OrlumoTest {};

TEST_F(BadNetworkStartupTest, TheDashboardComesWithItsFiguresWhateverTheServerDoes)
{
    office::Layout layout;
    layout.companies = 40;
    layout.largeCompany = 10;
    layout.largeCompanyWorkers = 20;
    layout.accounts = 20;
    layout.tasks = 20;
    const office::Generator gen(layout, 11, QDate::currentDate());
    office::writeHome(home(), gen, office::Shape::Office);

    for (const Mode mode : test::MisbehavingServer::kAllModes) {
        SCOPED_TRACE(test::MisbehavingServer::nameOf(mode));
        test::MisbehavingServer server(mode);
        settings().reload();
        settings().setString(QString::fromLatin1(ApiService::serverBaseUrlKey), server.url().toString());
        settings().setString(QString::fromLatin1(ApiService::applicationKeyKey), QStringLiteral("office-key"));

        const QString measures = home() + QStringLiteral("/measure_%1.txt").arg(test::MisbehavingServer::nameOf(mode));
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORLUMO_HOME"), home());
        env.insert(QStringLiteral("ORLUMO_MEASURE"), measures);
        env.insert(QStringLiteral("ORLUMO_MEASURE_EXIT"), QStringLiteral("1"));
        env.insert(QStringLiteral("ORLUMO_MEASURE_SECTIONS"), QStringLiteral("0"));
        env.insert(QStringLiteral("ORLUMO_MEASURE_SETTLE_MS"), QStringLiteral("50"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(ORLUMO_BINARY_DIR "/orlumo"), {});
        // The servers in this process answer only while its events run.
        const bool ended = waitUntil([&] { return app.state() == QProcess::NotRunning; }, 300'000);
        if (!ended) {
            app.kill();
            app.waitForFinished();
        }
        ASSERT_TRUE(ended) << "the application never reached its dashboard";
        EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().toStdString();

        const std::map<QString, double> m = measuresIn(measures);
        ASSERT_TRUE(m.count(QStringLiteral("dashboard"))) << "no dashboard with its figures";
        for (const auto &[key, value] : m)
            EXPECT_FALSE(key.endsWith(QLatin1String(".timeout")) || key.endsWith(QLatin1String(".missing")))
                << qPrintable(key);
        const double dashboard = m.at(QStringLiteral("dashboard"));
        if (mode == Mode::Silent || mode == Mode::Slow) {
            // Requests went out before the dashboard showed and were still unanswered then: the
            // dashboard did not wait for them, nor for a time limit to give any of them up.
            const auto asked = std::count_if(server.seenAtMs().begin(), server.seenAtMs().end(),
                                             [&](double at) { return at < dashboard; });
            EXPECT_GT(asked, 0) << "start-up asked the server nothing";
            for (const double at : server.abandonedAtMs())
                EXPECT_GT(at, dashboard) << "a request was given up before the dashboard showed";
        }
    }
}
