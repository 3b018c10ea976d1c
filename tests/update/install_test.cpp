// Download with its hash check, the ZIP and EXE hand-overs and their scripts, the automatic pipeline
// and the install from the pending record.

#include "update_fixture.h"

#include "services/update/update_feed.h"
#include "services/update/update_scripts.h"
#include "support/hostile_server.h"
#include "support/task_result.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

using namespace orlumo;
using namespace orlumo::test;

namespace {

// A file that cannot be opened reads as empty bytes, the same as an empty file, so a comparison
// with non-empty content also fails when the file is missing.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the parent folders first, so callers can name files in folders that do not exist yet,
// and truncates whatever was there. ASSERT_TRUE leaves only this helper on failure; the calling
// test records the failure but carries on.
void writeFile(const QString &path, const QByteArray &bytes, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    // Adds the owner's execute bit to the permissions the file already has, so the read and write
    // bits stay as they were.
    if (executable)
        f.setPermissions(f.permissions() | QFile::ExeOwner);
}

// A program that leaves a marker in its own folder when started.
QByteArray markerProgram(const QByteArray &tag)
{
    // The marker goes next to the program through $0, whatever the working directory was, so it
    // shows which folder the program was started from. With the tag "new" the file "started" holds
    // "new" and a line feed.
    return "#!/bin/sh\necho " + tag + " > \"$(dirname \"$0\")/started\"\n";
}

// Only the address, hash and type vary between offers. The version 1.1.0 and build 11 are fixed,
// and no signature is filled in, so the downloads made with it turn on the address and the hash.
UpdateInfo offer(const QString &url, const QString &sha256, const QString &type = QStringLiteral("zip"))
{
    UpdateInfo info;
    info.version = QStringLiteral("1.1.0");
    info.versionCode = 11;
    info.downloadUrl = url;
    info.installerType = type;
    info.sha256 = sha256;
    return info;
}

} // namespace

// Each case downloads the same package and varies only the expected hash, so the result depends on
// how that hash is compared and not on the bytes received.
TEST_F(UpdateTest, DownloadAcceptsTheHashInAnyCaseAndBlanksAndDeletesAMismatch)
{
    const QByteArray package = zipOf({{QStringLiteral("orlumo"), markerProgram("new")}});
    const QString url = publishPackage(QStringLiteral("orlumo-1.1.0.zip"), package);
    const QString hash = sha256Hex(package);
    // The local name comes from the offer's version and type, "1.1.0" and "zip", and not from the
    // last part of the address, which is orlumo-1.1.0.zip.
    const QString target = service->downloadsFolder() + QStringLiteral("/orlumo_update_v1.1.0.zip");
    struct Case {
        const char *name;
        QString expected;
        bool accepted;
    };
    // A hash copied out of a file often ends in a line feed, hence the blanks case. The mismatch
    // is a well-formed hash of other bytes, so it has to be refused by comparison and not for its
    // shape.
    const Case cases[] = {
        {"same", hash, true},
        {"upper case", hash.toUpper(), true},
        {"blanks around", QStringLiteral("  ") + hash + QStringLiteral("\n"), true},
        {"mismatch", sha256Hex("other"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A file of the same name is already there in each case. An accepted download has to
        // replace it in full, and a refused one must leave neither the new bytes nor the older
        // ones under that name.
        writeFile(target, "an older download");
        // Keeps the last progress value reported. An accepted download has to end on exactly 1.0,
        // the full share.
        double last = 0;
        const std::optional<QString> file =
            run(service->downloadUpdate(offer(url, c.expected), [&last](double p) { last = p; }));
        EXPECT_EQ(file.has_value(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(*file, target);
            EXPECT_EQ(readFile(target), package);
            EXPECT_DOUBLE_EQ(last, 1.0);
        } else {
            EXPECT_FALSE(QFile::exists(target)) << "a file that fails its hash is deleted";
        }
    }
    // Both of these offers carry the right hash, so the address alone makes them fail: nothing was
    // published under the first one.
    EXPECT_FALSE(run(service->downloadUpdate(offer(url + QStringLiteral("-missing"), hash))));
    EXPECT_FALSE(run(service->downloadUpdate(offer(QStringLiteral("http://example.org/o.zip"), hash))))
        << "plain http off this machine";
}

// Each case builds a package, hands it over with a correct hash and signature, and then checks the
// recorded start and the script on disk. The recorder stands in for the process start, so no
// script is run here.
TEST_F(UpdateTest, ZipHandOverStartsTheCopyScriptFromThePackagesProgramFolder)
{
    struct Case {
        const char *name;
        std::vector<std::pair<QString, QByteArray>> entries;
        // Relative to the folder the package is unpacked into; "." means the program lies at its
        // root.
        QString programFolderInPackage; // empty: refused
    };
    // The last package holds a program, but only under a path that climbs out of the folder. Once
    // that entry is skipped no program is left, so the result is the same refusal as for a package
    // without one.
    const Case cases[] = {
        {"program at the root", {{"orlumo", markerProgram("new")}, {"lib/a.txt", "a"}}, QStringLiteral(".")},
        {"program in a sub-folder", {{"Orlumo-1.1.0/orlumo", markerProgram("new")}}, QStringLiteral("Orlumo-1.1.0")},
        {"no program", {{"readme.txt", "x"}}, QString()},
        {"entry leading outside skipped", {{"../orlumo", markerProgram("evil")}}, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder is shared by all cases, so starts from the case before must go or the count
        // of one below would not hold.
        process.started.clear();
        // The unpack folder and the script are named after the clock's milliseconds. A step of one
        // second gives each case its own names, so leftovers of an earlier case cannot satisfy the
        // checks of a later one.
        clock().setNow(clock().now().addSecs(1));
        const QByteArray package = zipOf(c.entries);
        const QString path = home() + QStringLiteral("/package.zip");
        writeFile(path, package);
        const bool ok = run(service->installUpdate(path, sha256Hex(package), signatureOf(package)));
        EXPECT_EQ(ok, !c.programFolderInPackage.isEmpty());
        // The package is unpacked into a v_ folder directly under the hand-over folder, so
        // "../orlumo" would land at exactly this path.
        EXPECT_FALSE(QFile::exists(service->handOverFolder() + QStringLiteral("/orlumo"))) << "nothing outside";
        if (!ok) {
            EXPECT_TRUE(process.started.empty());
            continue;
        }
        ASSERT_EQ(process.started.size(), 1u);
        const RecordingProcess::Start &s = process.started.front();
        EXPECT_EQ(s.program, "/bin/sh");
        ASSERT_EQ(s.arguments.size(), 1);
        EXPECT_EQ(s.workingDirectory, service->handOverFolder());
        // The clock moves only when the test moves it, so reading it after the install yields the
        // same stamp that went into the names.
        const QString unpacked = service->handOverFolder() + QStringLiteral("/v_") + QString::number(clock().nowMs());
        // cleanPath drops the trailing "/." of the root case, so "v_N/." becomes "v_N"; the
        // sub-folder case stays "v_N/Orlumo-1.1.0".
        const QString src = QDir::cleanPath(unpacked + u'/' + c.programFolderInPackage);
        EXPECT_EQ(s.arguments.front(),
                  service->handOverFolder() + QStringLiteral("/apply_update_%1.sh").arg(clock().nowMs()));
        // The expected text comes from the same generator, so this checks the arguments the
        // service passes: source, installation folder, program name and this process's own id.
        // What the script does is tested by running it further down.
        EXPECT_EQ(QString::fromUtf8(readFile(s.arguments.front())),
                  posixZipScript(src, installDir(), QStringLiteral("orlumo"), QCoreApplication::applicationPid()));
    }
    // The file is the package the last case left behind. Its bytes are intact and only the
    // expected hash differs, which shows that the hash is checked again at install time.
    EXPECT_FALSE(run(service->installUpdate(home() + QStringLiteral("/package.zip"), sha256Hex("other"))))
        << "a hash mismatch at install time";
}

// The package, its hash and its signature are all valid, so the double quote in the installation
// folder's name is the one reason left to refuse. The refusal has to come before a script file
// exists and before anything is started.
TEST_F(UpdateTest, PathsThatWouldBreakAScriptAreRefusedBeforeWriting)
{
    const QString odd = home() + QStringLiteral("/in\"stall");
    QDir().mkpath(odd);
    setup.executablePath = odd + QStringLiteral("/orlumo");
    // The service is built from setup, so a change to setup counts only once the service has been
    // made again.
    remakeService();
    const QByteArray package = zipOf({{"orlumo", markerProgram("new")}});
    const QString path = home() + QStringLiteral("/package.zip");
    writeFile(path, package);
    EXPECT_FALSE(run(service->installUpdate(path, sha256Hex(package), signatureOf(package))));
    EXPECT_TRUE(process.started.empty());
    // Looks on disk as well as at the recorder: a script written but not started would be caught
    // here.
    EXPECT_TRUE(QDir(service->handOverFolder()).entryList({"apply_update_*"}, QDir::Files).isEmpty());
    // A line break inside a path would end the command and turn "exit" into a line of its own. The
    // generator throws instead of returning a text.
    EXPECT_THROW(windowsZipScript("C:\\a\r\nexit", "C:\\b", "orlumo.exe"), UpdateScriptError);
}

// The Windows branch is chosen by setup.windows and not by the platform the test runs on, so the
// scripts can be checked as text on a POSIX machine.
TEST_F(UpdateTest, WindowsHandOversWriteCommandScripts)
{
    setup.windows = true;
    setup.executablePath = installDir() + QStringLiteral("/orlumo.exe");
    setup.localAppData = home() + QStringLiteral("/local app data");
    remakeService();

    // The package spells the program "Orlumo.exe" while the installed one is "orlumo.exe". The
    // hand-over must find it despite the case, and the script carries the installed spelling.
    const QByteArray package = zipOf({{"Orlumo.exe", "MZ new"}});
    const QString zip = home() + QStringLiteral("/package.zip");
    writeFile(zip, package);
    ASSERT_TRUE(run(service->installUpdate(zip, sha256Hex(package), signatureOf(package))));
    ASSERT_EQ(process.started.size(), 1u);
    // The clock is not moved in this test, so one stamp serves both hand-overs. The ZIP and EXE
    // scripts still do not collide, because their prefixes differ: apply_update_ and
    // apply_exe_update_.
    const QString stamp = QString::number(clock().nowMs());
    const QString zipScript =
        service->handOverFolder() + QStringLiteral("/apply_update_") + stamp + QStringLiteral(".cmd");
    // The .cmd file is itself the program started, with no arguments, whereas the POSIX hand-over
    // starts /bin/sh with the script as its argument.
    EXPECT_EQ(process.started[0].program, zipScript);
    EXPECT_TRUE(process.started[0].arguments.isEmpty());
    EXPECT_EQ(QString::fromUtf8(readFile(zipScript)),
              windowsZipScript(QDir::toNativeSeparators(service->handOverFolder() + "/v_" + stamp),
                               QDir::toNativeSeparators(installDir()), QStringLiteral("orlumo.exe")));

    // installUpdate is given no installer type, only the path, hash and signature, so the kind of
    // hand-over has to follow from the file itself.
    const QString exe = home() + QStringLiteral("/setup.exe");
    writeFile(exe, "MZ installer");
    ASSERT_TRUE(run(service->installUpdate(exe, sha256Hex("MZ installer"), signatureOf("MZ installer"))));
    // The recorder is not cleared after the ZIP hand-over, so this start is the second entry.
    ASSERT_EQ(process.started.size(), 2u);
    const QString exeScript =
        service->handOverFolder() + QStringLiteral("/apply_exe_update_") + stamp + QStringLiteral(".cmd");
    EXPECT_EQ(process.started[1].program, exeScript);
    // The folder passed for an installer is built from localAppData and not from the running
    // program's folder, unlike the ZIP script. The blanks in "local app data" come through
    // unchanged.
    EXPECT_EQ(QString::fromUtf8(readFile(exeScript)),
              windowsExeScript(QDir::toNativeSeparators(exe),
                               QDir::toNativeSeparators(home() + QStringLiteral("/local app data/OrlumoKestrin")),
                               QStringLiteral("orlumo.exe")));
    EXPECT_TRUE(process.exits.empty()) << "an EXE hand-over leaves the application running";
    EXPECT_TRUE(service->getLastAutoBackupInfo().has_value()) << "an installer is preceded by a backup";
}

// Profile and folder names reach the scripts as they are: Arabic and blanks, and the marks cmd reads
// as commands, blocks or variables ("R&D", "Ali (Office)", "100%", "!"), which the golden files show
// escaped as cmd needs them.
TEST(UpdateScripts, WindowsScriptsMatchTheirGoldenFiles)
{
    // A golden file that cannot be opened gives a failure with its name and an empty text, so the
    // comparison that follows fails too and does not pass by accident.
    const auto golden = [](const QString &name) {
        QFile f(QDir::cleanPath(QStringLiteral(ORLUMO_AREA_DATA "/../golden/") + name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        return QString::fromUtf8(f.readAll());
    };
    struct Case {
        const char *name;
        QString first, second; // SRC and DST, or the installer and the install folder
    };
    // The stamp in these paths is a fixed number, not a clock reading, so the generated text is
    // the same on each run and can be compared with a stored file in full.
    const std::vector<Case> zipCases = {
        {"zip_arabic_blanks.cmd",
         QStringLiteral("C:\\Users\\أحمد علي\\AppData\\Roaming\\Orlumo\\updates\\windows\\v_1767250800000"),
         QStringLiteral("C:\\Program Files\\أورلومو للمكاتب")},
        {"zip_cmd_specials.cmd",
         QStringLiteral("C:\\Users\\Ali (Office)\\AppData\\Roaming\\Orlumo\\updates\\windows\\v_1767250800000"),
         QStringLiteral("C:\\Programs\\R&D 100%\\Orlumo!")},
    };
    for (const Case &c : zipCases)
        EXPECT_EQ(windowsZipScript(c.first, c.second, QStringLiteral("orlumo.exe")),
                  golden(QString::fromLatin1(c.name)))
            << c.name;
    // The second case also puts a caret, cmd's own escape character, directly before the
    // exclamation mark, so the escaping has to treat the caret as text as well.
    const std::vector<Case> exeCases = {
        {"exe_arabic_blanks.cmd",
         QStringLiteral("C:\\Users\\أحمد علي\\AppData\\Roaming\\Orlumo\\updates\\downloads\\orlumo_update_v2.1.0.exe"),
         QStringLiteral("C:\\Users\\أحمد علي\\AppData\\Local\\OrlumoKestrin")},
        {"exe_cmd_specials.cmd",
         QStringLiteral("C:\\Users\\R&D!\\AppData\\Roaming\\Orlumo\\updates\\downloads\\orlumo_update_v2.1.0.exe"),
         QStringLiteral("C:\\Users\\Ali (Office) 100%^!\\AppData\\Local\\OrlumoKestrin")},
    };
    for (const Case &c : exeCases)
        EXPECT_EQ(windowsExeScript(c.first, c.second, QStringLiteral("orlumo.exe")),
                  golden(QString::fromLatin1(c.name)))
            << c.name;
}

// The POSIX hand-over run for real on a temporary installation whose folder names have Arabic
// letters, blanks and a quote.
TEST_F(UpdateTest, PosixCopyScriptReplacesTheInstallationAndStartsTheNewProgram)
{
    // A blank would split an unquoted shell word and the apostrophe would close a single-quoted
    // one, so this name fails if the generated script quotes paths carelessly in either way.
    const QString dst = home() + QStringLiteral("/برنامج أورلومو's");
    const QString src = home() + QStringLiteral("/v_1 جديد");
    // The old program is executable and leaves a marker too. Had it not been replaced, "started"
    // would read "old" and not be missing, which tells a failed copy from a failed start.
    writeFile(dst + "/orlumo", markerProgram("old"), true);
    writeFile(dst + "/data.txt", "old data");
    // Exists only in the installation, not in the package, to show what happens to files the
    // update does not mention.
    writeFile(dst + "/kept.txt", "kept");
    writeFile(src + "/orlumo", markerProgram("new"), true);
    writeFile(src + "/data.txt", "new data");
    writeFile(src + "/lib/extra.txt", "extra");

    // The script takes the id of the application it follows. A process that has already ended
    // supplies one, so the script is not held up by a running program.
    QProcess ended;
    ended.start(QStringLiteral("true"));
    ASSERT_TRUE(ended.waitForStarted());
    // The id must be read between the start and the end: QProcess reports 0 when no process is
    // running.
    const qint64 pid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());

    const QString script = home() + QStringLiteral("/apply_update.sh");
    writeFile(script, posixZipScript(src, dst, QStringLiteral("orlumo"), pid).toUtf8());
    QProcess sh;
    sh.start(QStringLiteral("/bin/sh"), {script});
    ASSERT_TRUE(sh.waitForFinished(20000));
    EXPECT_EQ(sh.exitCode(), 0) << sh.readAllStandardError().toStdString();
    // The new program may still be starting when the script returns, so the marker is polled.
    // Waiting for the line feed matters because the shell creates the file before echo writes to
    // it, and a read in between would see it empty.
    ASSERT_TRUE(waitUntil([&] { return readFile(dst + "/started").endsWith('\n'); }, 10000))
        << "the program was started";
    EXPECT_EQ(readFile(dst + "/started"), "new\n");
    EXPECT_EQ(readFile(dst + "/data.txt"), "new data");
    EXPECT_EQ(readFile(dst + "/lib/extra.txt"), "extra");
    EXPECT_EQ(readFile(dst + "/kept.txt"), "kept") << "files are added or replaced, none removed";
}

// Runs the whole chain from one scheduled check: feed, backup, download, hand-over, tidying of the
// settings and the end of the process. The package is real, while the process start and the exit
// are recorded.
TEST_F(UpdateTest, AutomaticPipelineHandsOverAndEndsTheProcessAfterAPause)
{
    const QByteArray package = zipOf({{"orlumo", markerProgram("new")}});
    publishFeed(feedFor(publishPackage(QStringLiteral("auto.zip"), package), sha256Hex(package), 11, true));
    // The task is tracked and not run to its end, because it completes only after the pause before
    // the exit, and the clock has to be moved from here for that.
    const auto check = trackTask(service->scheduleUpdateCheck(QStringLiteral("auto"), true));
    ASSERT_TRUE(
        waitUntil([&] { return status.messages().contains(QStringLiteral("نجح تثبيت التحديث v1.1.0")); }, 30000))
        << status.messages().join(" | ").toStdString();
    // The list fixes the order as well as the texts: the backup is reported after the update is
    // found and before its download is complete.
    EXPECT_EQ(status.messages(), QStringList({"جاري فحص التحديثات...", "تم اكتشاف تحديث جديد v1.1.0",
                                              "تم إنشاء نسخة محلية قبل التحديث v1.0.0", "اكتمل تنزيل التحديث v1.1.0",
                                              "نجح تثبيت التحديث v1.1.0"}));
    EXPECT_EQ(process.started.size(), 1u);
    // A successful hand-over clears the pending record, the progress flag and the backup version
    // and leaves the mark of success. These are checked before the clock moves, so they have to be
    // settled before the process may end.
    EXPECT_FALSE(settings().contains(QStringLiteral("pending_update_info")));
    EXPECT_FALSE(settings().contains(QStringLiteral("update_in_progress")));
    EXPECT_FALSE(settings().contains(QStringLiteral("backup_version")));
    EXPECT_TRUE(settings().contains(QStringLiteral("last_successful_update")));
    // The pause is 300 on this clock. At 299 nothing may have ended yet; the further step of 1
    // reaches the limit.
    clock().advance(299);
    // Lets a timer that was already due fire, so that the empty list below means the pause still
    // holds and not that events were waiting.
    QCoreApplication::processEvents();
    EXPECT_TRUE(process.exits.empty());
    clock().advance(1);
    ASSERT_TRUE(waitUntil([&] { return check->done; }));
    // Exactly one exit, with code 0.
    EXPECT_EQ(process.exits, std::vector<int>{0});
}

// Two stages: an automatic update whose last step fails, then an install from the record it left.
// The second stage works on the file already downloaded.
TEST_F(UpdateTest, FailedHandOverLeavesARecordToInstallFromWithoutNetwork)
{
    const QByteArray package = zipOf({{"orlumo", markerProgram("new")}});
    publishFeed(feedFor(publishPackage(QStringLiteral("manual.zip"), package), sha256Hex(package), 11, true));
    // The recorder refuses the start, so the pipeline gets as far as the hand-over and fails
    // there. No exit pause follows, which is why the check can be run to its end without moving
    // the clock.
    process.startSucceeds = false;
    run(service->scheduleUpdateCheck(QStringLiteral("auto"), true));
    auto record = pendingRecord();
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->value("manual_install_required").toBool());
    EXPECT_EQ(record->value("manual_install_reason").toString(), QStringLiteral("فشل تثبيت التحديث"));
    // The record names the downloaded package, and that file must outlive the failure, or the
    // second stage would need the network.
    const QString file = record->value("filePath").toString();
    EXPECT_TRUE(QFileInfo(file).isFile());
    EXPECT_FALSE(settings().contains(QStringLiteral("update_in_progress")));
    EXPECT_EQ(status.events.back().level, "error");

    process.startSucceeds = true;
    // A refused start is recorded as well, so without this the wait for a non-empty list below
    // would be met by the failed attempt.
    process.started.clear();
    removeFeed();
    // Counts the requests so far under the updates address; the same count at the end proves that
    // neither the feed nor the package was fetched again.
    const int requests = server().log().count(QStringLiteral("/orlumo-api/updates/"));
    // The service and the record are parameters and not captures: the lambda object is gone after
    // this statement while the coroutine is still suspended, and parameters are kept in the
    // coroutine's own frame. A false result is thrown so that it shows up in install->error.
    const auto install = trackTask([](UpdateService *s, QJsonObject r) -> QCoro::Task<> {
        const bool ok = co_await s->installPendingUpdate(r);
        if (!ok)
            throw std::runtime_error("install from the record failed");
    }(service.get(), *record));
    ASSERT_TRUE(waitUntil([&] { return !process.started.empty(); }));
    // Checked before the clock moves: the record is dropped once the hand-over has started, not
    // when the process ends.
    EXPECT_FALSE(settings().contains(QStringLiteral("pending_update_info")));
    clock().advance(300);
    ASSERT_TRUE(waitUntil([&] { return install->done; }));
    EXPECT_EQ(install->error, QString());
    EXPECT_EQ(process.exits, std::vector<int>{0});
    EXPECT_EQ(server().log().count(QStringLiteral("/orlumo-api/updates/")), requests);
}

TEST_F(UpdateTest, InstallFromARecordDownloadsAgainOnlyWhenItCan)
{
    const QByteArray package = zipOf({{"orlumo", markerProgram("new")}});
    const QString url = publishPackage(QStringLiteral("again.zip"), package);
    process.startSucceeds = false; // nothing ends the process here
    // A complete record except that its filePath names a file that does not exist, so an install
    // has to download or give up.
    const QJsonObject gone{{"version", "1.1.0"},
                           {"version_code", 11},
                           {"download_url", url},
                           {"installer_type", "zip"},
                           {"sha256", sha256Hex(package)},
                           {"signature", signatureOf(package)},
                           {"filePath", home() + QStringLiteral("/gone.zip")}};
    struct Case {
        const char *name;
        std::function<void(QJsonObject &)> edit;
        bool downloads;
    };
    // Each refused record spoils a single field of the good one, so that field alone explains why
    // no download is tried. An empty edit leaves the record as it is.
    const Case cases[] = {
        {"file gone: downloaded again", {}, true},
        {"no address", [](QJsonObject &r) { r.remove("download_url"); }, false},
        {"build below 1", [](QJsonObject &r) { r["version_code"] = 0; }, false},
        {"changelog not an array", [](QJsonObject &r) { r["changelog"] = "x"; }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject record = gone;
        // Calling an empty std::function would throw, and the first case has none.
        if (c.edit)
            c.edit(record);
        // The server's log grows across the cases, so each one compares with its own starting
        // count.
        const int before = server().log().count(QStringLiteral("/orlumo-api/updates/again.zip"));
        // All four installs return false, so the result alone says nothing; the request count and
        // the recorded start attempt tell a refused record from one that got as far as the
        // hand-over.
        EXPECT_FALSE(run(service->installPendingUpdate(record))) << "the hand-over is refused by the seam";
        EXPECT_EQ(server().log().count(QStringLiteral("/orlumo-api/updates/again.zip")) > before, c.downloads);
        EXPECT_EQ(process.started.size() == 1, c.downloads);
        process.started.clear();
    }
}

// The second call has to be turned away because the first is still under way, not because its
// record is bad: both use the same one.
TEST_F(UpdateTest, OneInstallAtATime)
{
    const QByteArray package = zipOf({{"orlumo", markerProgram("new")}});
    const QString url = publishPackage(QStringLiteral("once.zip"), package);
    process.startSucceeds = false;
    // There is no filePath, so the first install must download. That keeps it suspended on the
    // network while the second call is made.
    const QJsonObject record{{"version", "1.1.0"},           {"version_code", 11},
                             {"download_url", url},          {"installer_type", "zip"},
                             {"sha256", sha256Hex(package)}, {"signature", signatureOf(package)}};
    const auto first = trackTask([](UpdateService *s, QJsonObject r) -> QCoro::Task<> {
        co_await s->installPendingUpdate(r);
    }(service.get(), record));
    // Holds as soon as the task is launched, before the event loop runs, so there is no gap in
    // which a second call could slip in.
    EXPECT_TRUE(service->isInstalling());
    EXPECT_FALSE(run(service->installPendingUpdate(record)));
    ASSERT_TRUE(waitUntil([&] { return first->done; }));
    // One request proves that the second call ended before its download.
    EXPECT_EQ(server().log().count(QStringLiteral("/orlumo-api/updates/once.zip")), 1);
    // The first install fails because its start is refused, and the flag must be released on that
    // path too, or no later install could begin.
    EXPECT_FALSE(service->isInstalling());
}

// Covers the two kinds of file that are not ZIP packages: an EXE handed over through a command
// script, and another type that is run directly.
TEST_F(UpdateTest, InstallerOffersLeaveTheApplicationRunning)
{
    setup.windows = true;
    setup.executablePath = installDir() + QStringLiteral("/orlumo.exe");
    remakeService();
    const QByteArray installer = "MZ installer";
    auto feed = feedFor(publishPackage(QStringLiteral("setup.exe"), installer), sha256Hex(installer), 11, true);
    publishFeed(feed);
    // Runs to its end without the clock being moved, unlike the ZIP pipeline, because no exit
    // pause follows an installer.
    run(service->scheduleUpdateCheck(QStringLiteral("auto"), true));
    EXPECT_EQ(status.messages().back(), QStringLiteral("نجح تثبيت التحديث v1.1.0"));
    ASSERT_EQ(process.started.size(), 1u);
    EXPECT_TRUE(process.started[0].program.endsWith(QLatin1String(".cmd")));
    // Well past the 300 after which a ZIP hand-over ends the process, so an exit that was wrongly
    // scheduled would show here.
    clock().advance(1000);
    QCoreApplication::processEvents();
    EXPECT_TRUE(process.exits.empty());

    // Any other kind of file is run and waited for; its exit code decides.
    const QString other = home() + QStringLiteral("/setup.msi");
    writeFile(other, "msi");
    // Same file, hash and signature both times: 0 has to give true and 1 false, so the exit code
    // alone decides.
    for (const int code : {0, 1}) {
        SCOPED_TRACE(code);
        process.runExitCode = code;
        EXPECT_EQ(run(service->installUpdate(other, sha256Hex("msi"), signatureOf("msi"))), code == 0);
        // The file itself is what was run, with no script in between, and it is recorded in "ran"
        // and not in "started".
        EXPECT_EQ(process.ran.last(), other);
    }
}

// A package past the largest taken, announced or not, is refused as it arrives and nothing is kept.
TEST_F(UpdateTest, APackagePastItsLimitIsRefusedAsItArrives)
{
    // A limit of 65,536 bytes keeps the test small; the package below is one byte longer, the
    // smallest size that must be refused.
    setup.maxPackageBytes = 64 * 1024;
    remakeService();
    HostileServer hostile;
    // Supplies the size and the expected hash. With the hash of 65,537 z's, a body of just those
    // bytes would pass the hash check, leaving the limit as the reason to refuse.
    const QByteArray package = QByteArray(64 * 1024 + 1, 'z');
    struct Case {
        const char *name;
        HostileAnswer answer;
    };
    // The last argument says whether the size is announced. Without it the excess can be noticed
    // only by counting what arrives, and an endless answer also requires the transfer to be broken
    // off.
    const Case cases[] = {
        {"announced", HostileAnswer::oversized({}, package.size(), "z", {}, true)},
        {"not announced", HostileAnswer::oversized({}, package.size(), "z", {}, false)},
        {"without end", HostileAnswer::endless({}, "z")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        hostile.answer(QStringLiteral("/p.zip"), c.answer);
        const std::optional<QString> file = run(
            service->downloadUpdate(offer(hostile.url().toString() + QStringLiteral("/p.zip"), sha256Hex(package))));
        EXPECT_FALSE(file.has_value());
        // Covers partial files as well: whatever was written before the limit was reached has to
        // be gone, under whichever name.
        EXPECT_TRUE(QDir(service->downloadsFolder()).entryList(QDir::Files).isEmpty()) << "nothing kept";
    }
    // The bound is 1,024 times the limit. It is loose on purpose, since a sender can fill socket
    // buffers before it notices that the receiver has stopped.
    EXPECT_LT(hostile.bytesSent(QStringLiteral("/p.zip")), 64LL * 1024 * 1024) << "the endless one was cut off";
}
