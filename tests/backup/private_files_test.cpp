// The folders and files backups pass through outside the home: the temporary folder every local user
// shares, names someone prepared in it, and files that must be owner-only from their first byte.
#include "support/fixture.h"
#include "utils/paths.h"
#include "utils/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace orlumo;
using namespace orlumo::test;

namespace {

mode_t modeOf(const QString &path)
{
    // lstat looks at the name itself and does not follow a link, so a link cannot pass with its
    // target's mode. If the call fails, the zeroed struct gives mode 0, which none of the expected
    // modes equals.
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

class PrivateFilesTest : public OrlumoTest {
protected:
    void SetUp() override
    {
        OrlumoTest::SetUp();
        _oldTmp = qgetenv("TMPDIR");
        _oldHome = qgetenv("ORLUMO_HOME");
        tmp = home() + QStringLiteral("/shared-tmp");
        QDir().mkpath(tmp);
        // Qt's flags use one hex digit each for owner, user, group and others, so 0x7777 is mode
        // 0777 in octal.
        QFile::setPermissions(tmp, QFileDevice::Permissions(0x7777)); // everyone may make names here
        // Both variables are set before a test asks for Paths::fromEnvironment(), so that the
        // temporary folder is looked for below this test's own shared folder.
        qputenv("TMPDIR", tmp.toUtf8());
        qunsetenv("ORLUMO_HOME");
    }
    void TearDown() override
    {
        qputenv("TMPDIR", _oldTmp);
        qputenv("ORLUMO_HOME", _oldHome);
        OrlumoTest::TearDown();
    }

    // The name the application is expected to try first, worked out here separately so that a case
    // can occupy it beforehand: for user 1000 it ends in /orlumo-1000.
    QString usual() const { return QStringLiteral("%1/orlumo-%2").arg(tmp).arg(::geteuid()); }

    QString tmp;

private:
    // The environment belongs to the whole process, so TearDown puts these values back for the
    // tests that follow.
    QByteArray _oldTmp;
    QByteArray _oldHome;
};

TEST_F(PrivateFilesTest, TheTemporaryFolderIsThisUsersOwnWhateverWasPreparedAtItsName)
{
    const QString elsewhere = home() + QStringLiteral("/elsewhere");
    QDir().mkpath(elsewhere);
    struct Case {
        const char *what;
        std::function<void()> prepare;
        bool usualKept; // the usual name is used (made or tightened)
    };
    const Case cases[] = {
        {"nothing there", [] {}, true},
        {"our own folder left open to all",
         [this] {
             QDir().mkdir(usual());
             ::chmod(QFile::encodeName(usual()).constData(), 0777);
         },
         true},
        {"a link to a folder someone else reads", [&] { QFile::link(elsewhere, usual()); }, false},
        {"a file at the name",
         [this] {
             QFile f(usual());
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         },
         false},
        {"another user's folder",
         [this] {
             QDir().mkdir(usual());
             // A failed ASSERT inside a lambda leaves the lambda and not the test, so the loop
             // would still go on to its checks.
             ASSERT_EQ(::chown(QFile::encodeName(usual()).constData(), 65534, 65534), 0) << "needs root";
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left. A link or file is removed by its name;
        // removeRecursively on a link would work through the folder it points to.
        if (QFileInfo(usual()).isSymLink() || QFileInfo(usual()).isFile())
            QFile::remove(usual());
        else
            QDir(usual()).removeRecursively();
        // Compared as a std::string, since two char pointers would be compared by address.
        if (std::string(c.what) == "another user's folder" && ::geteuid() != 0)
            continue; // only root can give a folder away
        c.prepare();

        const QString folder = Paths::fromEnvironment().temporary();
        // Where the usual name cannot be used, the folder must have another name, yet still lie
        // below the same temporary folder and meet the same demands on owner and mode.
        EXPECT_EQ(folder == usual(), c.usualKept) << folder.toStdString();
        EXPECT_TRUE(folder.startsWith(tmp + QLatin1Char('/')));
        const QFileInfo info(folder);
        EXPECT_TRUE(info.isDir() && !info.isSymLink());
        EXPECT_EQ(info.ownerId(), ::geteuid());
        EXPECT_EQ(modeOf(folder), 0700u);
        // Nothing may have been written through the prepared link.
        EXPECT_TRUE(QDir(elsewhere).isEmpty());
        EXPECT_EQ(Paths::fromEnvironment().temporary(), folder) << "the same folder for the whole run";
    }
}

TEST_F(PrivateFilesTest, ANewPrivateFileIsOwnerOnlyAndNeverTakesAPreparedName)
{
    const QString folder = home() + QStringLiteral("/files");
    QDir().mkpath(folder);
    const QString fresh = folder + QStringLiteral("/fresh.zip");
    // With no mask, the mode comes from the creating call alone. Under a mask of 077, a file
    // opened with 0666 would also end as 0600 and the check would prove nothing.
    const mode_t oldMask = ::umask(0);
    writeNewPrivateFile(fresh, "archive");
    ::umask(oldMask);
    EXPECT_EQ(modeOf(fresh), 0600u);
    QFile f(fresh);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "archive");

    const QString victim = home() + QStringLiteral("/victim.txt");
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::WriteOnly));
    v.write("victim");
    v.close();
    ASSERT_TRUE(QFile::link(victim, folder + QStringLiteral("/link.zip")));
    // The link's target does not exist, so a plain existence check would call the name free, while
    // an ordinary open for writing would create the file at the target.
    ASSERT_TRUE(QFile::link(home() + QStringLiteral("/made-elsewhere"), folder + QStringLiteral("/dangling.zip")));
    // Three ways a name can be taken: a regular file, a link to a file and a link to nothing. Each
    // must throw, leaving the victim's text as it was and the missing target unmade.
    for (const char *name : {"fresh.zip", "link.zip", "dangling.zip"})
        EXPECT_THROW(writeNewPrivateFile(folder + QLatin1Char('/') + QLatin1String(name), "other"), PrivateFileError)
            << name;
    QFile after(victim);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), "victim");
    EXPECT_FALSE(QFileInfo::exists(home() + QStringLiteral("/made-elsewhere")));
}

} // namespace

TEST_F(PrivateFilesTest, FoldersTheApplicationMakesAreOwnerOnlyAndAChosenOneKeepsItsRights)
{
    // A folder the person chose (shared with the office's group) keeps its rights; what is made
    // below it is the owner's alone, every level of it.
    const QString chosen = home() + QStringLiteral("/office-share");
    QDir().mkpath(chosen);
    QFile::setPermissions(chosen, QFileDevice::Permissions(0x7775));
    // Two levels are missing here, and both are checked below: setting the mode on the last one
    // alone would leave 2026 with whatever the process mask allows.
    ASSERT_TRUE(makeMissingFoldersPrivate(chosen + QStringLiteral("/2026/march")));
    EXPECT_EQ(modeOf(chosen), mode_t(0775));
    EXPECT_EQ(modeOf(chosen + QStringLiteral("/2026")), mode_t(0700));
    EXPECT_EQ(modeOf(chosen + QStringLiteral("/2026/march")), mode_t(0700));
    EXPECT_TRUE(makeMissingFoldersPrivate(chosen + QStringLiteral("/2026"))) << "an existing folder is fine";

    // A file where a folder should be is no folder.
    QFile file(chosen + QStringLiteral("/note"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The path runs through a regular file, so the folder cannot be made; this function reports
    // that by returning false.
    EXPECT_FALSE(makeMissingFoldersPrivate(chosen + QStringLiteral("/note/below")));

    // The application's own folder: its missing parents are owner-only too.
    const QString own = home() + QStringLiteral("/documents-x/orlumo_auto_backups/guest/daily");
    // None of these four levels exists yet. The checks take the topmost, the third and the last,
    // so a parent left with wider rights shows up.
    ensurePrivateFolder(own);
    EXPECT_EQ(modeOf(home() + QStringLiteral("/documents-x")), mode_t(0700));
    EXPECT_EQ(modeOf(home() + QStringLiteral("/documents-x/orlumo_auto_backups/guest")), mode_t(0700));
    EXPECT_EQ(modeOf(own), mode_t(0700));
}
