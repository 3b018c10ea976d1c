// An installed copy of the application finds a newer build on the stand-in office server at start-up,
// backs up, downloads and verifies it, hands over and ends; the script puts the new build in place and
// starts it.

#include "update_fixture.h"

#include "support/hostile_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>

using namespace orlumo;
using namespace orlumo::test;

// The built binary runs here as a separate process, so nothing of the fixture's seams or test
// clock reaches it; what the test wants of it has to go in through files and the environment, and
// results are read back from its exit code, its standard error and the files it leaves.
TEST_F(UpdateTest, AnInstalledBuildUpdatesItselfFromTheStandIn)
{
    // Both folder names hold a space, so a path that lost its quoting anywhere in the hand-over
    // would make the test fail.
    const QString install = home() + QStringLiteral("/installed program");
    const QString appHome = home() + QStringLiteral("/app home");
    ASSERT_TRUE(QDir().mkpath(install));
    ASSERT_TRUE(QDir().mkpath(appHome + QStringLiteral("/support")));
    // QFile::copy carries the permissions over, which keeps the copy executable, and refuses to
    // overwrite an existing target.
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORLUMO_BINARY_DIR "/orlumo"), install + QStringLiteral("/orlumo")));

    // The new build is a shell script that writes "new" into a file called started in its own
    // folder. That file is the proof that it ran, since it runs after the process watched here has
    // ended.
    const QByteArray newProgram = "#!/bin/sh\necho new > \"$(dirname \"$0\")/started\"\n";
    const QByteArray package = zipOf({{"orlumo", newProgram}, {"notes.txt", "new build"}});
    auto feed = feedFor(publishPackage(QStringLiteral("self.zip"), package), sha256Hex(package), 999'999, true);
    // feedFor() names the build 1.1.0; the name is replaced because the log line checked below
    // carries v9.0.0.
    feed["latest_version"] = "9.0.0";
    publishFeed(feed);
    // The child reads its own settings, not the ones SetUp() filled, so the server address and the
    // trusted key are written out again. The file must be closed, and with that flushed, before
    // the start.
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
    // The new build is no child of this QProcess, so its file is polled for. A file not there yet
    // reads as empty, and comparing the whole content also waits out one that is created but not
    // yet written.
    ASSERT_TRUE(waitUntil([&] { return read(install + QStringLiteral("/started")) == "new\n"; }, 30'000))
        << "the new build was not started";
    EXPECT_EQ(read(install + QStringLiteral("/orlumo")), newProgram);
    EXPECT_EQ(read(install + QStringLiteral("/notes.txt")), "new build");
    EXPECT_EQ(QDir(appHome + QStringLiteral("/documents/orlumo_pre_update_backups")).entryList(QDir::Files).size(), 1)
        << "a backup was made first";
}

// The application started against a server whose update feed and tutorials list nest a value 100,000
// deep (which crashed it within a second of every start): it says the check failed and lives on.
TEST_F(UpdateTest, TheApplicationLivesThroughADeeplyNestedFeedAtStart)
{
    HostileServer hostile;
    // The nesting opens as the value of file_size, and the closing "}}" ends the windows object
    // and the feed itself, so the reply is deep without being cut short.
    hostile.answer(QString::fromLatin1(UpdateService::kFeedPath),
                   HostileAnswer::nested(R"({"latest_version":"9.0.0","current_version_code":999999,)"
                                         R"("windows":{"download_url":"https://example.org/o.zip","file_size":)",
                                         100'000, "}}"));
    hostile.answer(QStringLiteral("/orlumo-api/api/tutorials.php"),
                   HostileAnswer::nested(R"({"success":true,"data":{"tutorials":[{"id":1,"title":)", 100'000, "}]}}"));
    const QString appHome = home() + QStringLiteral("/app home");
    ASSERT_TRUE(QDir().mkpath(appHome + QStringLiteral("/support")));
    QFile settingsFile(appHome + QStringLiteral("/support/settings.json"));
    ASSERT_TRUE(settingsFile.open(QIODevice::WriteOnly));
    settingsFile.write(QByteArray::fromStdString(
        nlohmann::json{{"serverBaseUrl", hostile.url().toString().toStdString()}, {"applicationKey", "k"}}.dump()));
    settingsFile.close();

    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORLUMO_HOME"), appHome);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    app.setProcessEnvironment(env);
    // With both channels merged, readAll() returns standard error too, in one log.
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QStringLiteral(ORLUMO_BINARY_DIR "/orlumo"), {});
    ASSERT_TRUE(app.waitForStarted());
    QByteArray log;
    // readAll() hands out each byte once, so the output is gathered and searched as a whole.
    // Decoding it anew each time also keeps an Arabic letter split between two reads from being
    // missed.
    const auto said = [&](const QString &text) {
        log += app.readAll();
        return QString::fromUtf8(log).contains(text);
    };
    // The wait also ends when the process dies, so a crash is reported at once by the state check
    // below instead of after 60 seconds.
    ASSERT_TRUE(waitUntil([&] { return said(QStringLiteral("فشل فحص التحديثات")) || app.state() != QProcess::Running; },
                          60'000))
        << log.toStdString();
    EXPECT_GE(hostile.requests(QString::fromLatin1(UpdateService::kFeedPath)), 1);
    // A moment more for whatever else reads the replies, then it must still be running.
    waitUntil([&] { return app.state() != QProcess::Running; }, 2000);
    EXPECT_EQ(app.state(), QProcess::Running) << log.toStdString();
    EXPECT_TRUE(said(QStringLiteral("تعذرت قراءة ملف التحديثات"))) << "said as what it is";
    // The application is still running at this point and has to be ended by the test; waiting
    // afterwards lets QProcess see the end before it is destroyed.
    app.kill();
    app.waitForFinished();
}
