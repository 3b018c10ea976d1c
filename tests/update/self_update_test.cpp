// An installed copy of the application finds a newer build on the stand-in office server at start-up,
// backs up, downloads and verifies it, hands over and ends; the script puts the new build in place and
// starts it.

#include "update_fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>

using namespace orlumo;
using namespace orlumo::test;

TEST_F(UpdateTest, AnInstalledBuildUpdatesItselfFromTheStandIn)
{
    const QString install = home() + QStringLiteral("/installed program");
    const QString appHome = home() + QStringLiteral("/app home");
    ASSERT_TRUE(QDir().mkpath(install));
    ASSERT_TRUE(QDir().mkpath(appHome + QStringLiteral("/support")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORLUMO_BINARY_DIR "/orlumo"), install + QStringLiteral("/orlumo")));

    const QByteArray newProgram = "#!/bin/sh\necho new > \"$(dirname \"$0\")/started\"\n";
    const QByteArray package = zipOf({{"orlumo", newProgram}, {"notes.txt", "new build"}});
    auto feed = feedFor(publishPackage(QStringLiteral("self.zip"), package), sha256Hex(package), 999'999, true);
    feed["latest_version"] = "9.0.0";
    publishFeed(feed);
    QFile settingsFile(appHome + QStringLiteral("/support/settings.json"));
    ASSERT_TRUE(settingsFile.open(QIODevice::WriteOnly));
    settingsFile.write(QByteArray::fromStdString(nlohmann::json{
        {"serverBaseUrl", server().officeUrl().toString().toStdString()},
        {"update_signing_public_key",
         trustedPublicKey().toStdString()}}.dump()));
    settingsFile.close();

    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORLUMO_HOME"), appHome);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    app.setProcessEnvironment(env);
    app.start(install + QStringLiteral("/orlumo"), {});
    ASSERT_TRUE(app.waitForFinished(120'000)) << "the application did not end after handing over";
    EXPECT_EQ(app.exitCode(), 0);
    const QString log = QString::fromUtf8(app.readAllStandardError());
    EXPECT_TRUE(log.contains(QStringLiteral("نجح تثبيت التحديث v9.0.0"))) << log.toStdString();

    const auto read = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    ASSERT_TRUE(waitUntil([&] { return read(install + QStringLiteral("/started")) == "new\n"; }, 30'000))
        << "the new build was not started";
    EXPECT_EQ(read(install + QStringLiteral("/orlumo")), newProgram);
    EXPECT_EQ(read(install + QStringLiteral("/notes.txt")), "new build");
    EXPECT_EQ(QDir(appHome + QStringLiteral("/documents/orlumo_pre_update_backups")).entryList(QDir::Files).size(), 1)
        << "a backup was made first";
}
