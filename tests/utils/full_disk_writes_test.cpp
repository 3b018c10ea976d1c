// Files written outside the record boxes, on a small disk that fills: every one is written whole or not
// at all, the file it would replace stays as it was, and the caller hears why in the person's language.
#include "support/fixture.h"
#include "support/full_disk.h"
#include "utils/private_files.h"
#include "utils/settings_store.h"
#include "utils/text.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <functional>
#include <memory>

using namespace orlumo;
using orlumo::test::FullDisk;
using orlumo::test::OrlumoTest;

namespace {

// A file that cannot be opened gives "<missing>", so a file that has vanished is not mistaken for
// an empty one.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// ASSERT_* returns from this helper alone: a failed write marks the test as failed, but the
// calling test goes on.
void put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Well below a file buffer's 16 KB, as a small office's files are.
QByteArray someText(int bytes, char c)
{
    return QByteArray(bytes, c);
}

// Each test gets its own small disk under home(), so the disk is made after the base set-up and
// let go before the base tear-down.
class FullDiskWritesTest : public OrlumoTest {
protected:
    void SetUp() override
    {
        OrlumoTest::SetUp();
        disk = std::make_unique<FullDisk>(home() + QStringLiteral("/disk"));
        language = currentLanguageCode();
    }
    void TearDown() override
    {
        setCurrentLanguageCode(language);
        disk.reset();
        OrlumoTest::TearDown();
    }
    // Everything in the disk's folder but the filler: no half-written copy may stay behind.
    QStringList filesOnDisk() const
    {
        // Hidden is needed because a temporary copy with a dot name would otherwise go unlisted.
        // The filler has such a name itself and is taken out.
        QStringList names = QDir(disk->path()).entryList(QDir::Files | QDir::Hidden);
        names.removeAll(QStringLiteral(".filler"));
        return names;
    }

    std::unique_ptr<FullDisk> disk;
    // The language in force before the test. Tests here switch it to read the messages, and
    // TearDown puts it back even when an assertion ends a test early.
    QString language;
};

// Takes three ways of writing kept.json through the same two rounds. On the full disk each must
// report a failure and leave the old bytes; after free() the very same call must succeed, which
// ties the failure to the lack of room.
TEST_F(FullDiskWritesTest, AFileReplacedOrCopiedOnAFullDiskStaysAsItWasAndTheFailureSaysTheDiskIsFull)
{
    const QString target = disk->path() + QStringLiteral("/kept.json");
    const QString source = home() + QStringLiteral("/picked.pdf");
    put(target, "the old file, whole");
    put(source, someText(10106, 'p'));
    const QByteArray fresh = someText(6031, 'n');
    struct Case {
        const char *what;
        // Called twice for each case, so it must be repeatable. An empty result means the file was
        // written.
        std::function<std::optional<WriteFailure>()> write;
        QByteArray written; // what target holds once there is room
    };
    const Case cases[] = {
        {"bytes replacing a file", [&] { return writeFileWhole(target, fresh); }, fresh},
        {"a copy over a file", [&] { return copyFileWhole(source, target); }, bytesOf(source)},
        {"a file written a piece at a time",
         [&]() -> std::optional<WriteFailure> {
             // The four pieces make 6000 bytes, less than a 16 KB buffer, so the lack of room may
             // show only at commit(). That is why open, each write and commit are all checked. An
             // early return destroys the object uncommitted, which must leave neither a changed
             // target nor a partial copy.
             ReplacingFile out(target);
             if (!out.open())
                 return out.failure();
             for (int i = 0; i < 4; ++i)
                 if (!out.write(fresh.left(1500)))
                     return out.failure();
             if (!out.commit())
                 return out.failure();
             return std::nullopt;
         },
         fresh.left(1500).repeated(4)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The case before ended with its new bytes in the target, so the old ones are put back,
        // and this has to happen before the disk is filled.
        put(target, "the old file, whole");
        disk->fill();
        const std::optional<WriteFailure> failure = c.write();
        ASSERT_TRUE(failure.has_value());
        EXPECT_TRUE(failure->diskFull()) << failure->detail().toStdString();
        EXPECT_TRUE(failure->detail().contains(QStringLiteral("kept.json")));
        EXPECT_EQ(bytesOf(target), QByteArray("the old file, whole"));
        EXPECT_EQ(filesOnDisk(), QStringList{QStringLiteral("kept.json")});

        disk->free();
        EXPECT_FALSE(c.write().has_value());
        EXPECT_EQ(bytesOf(target), c.written);
    }
    // What the person reads, in each language.
    const WriteFailure full{target, ENOSPC, QStringLiteral("No space left on device")};
    setCurrentLanguageCode(QStringLiteral("en"));
    EXPECT_EQ(full.message(), QStringLiteral("the disk is full — free some space; nothing was changed"));
    setCurrentLanguageCode(QStringLiteral("ar"));
    EXPECT_EQ(full.message(), QStringLiteral("القرص ممتلئ — أفرغ بعض المساحة؛ لم يتغير شيء"));
    // EROFS, a read-only file system, is another cause and must not be told as a full disk. Both
    // messages are in Arabic here, so the difference is not one of language.
    EXPECT_NE(WriteFailure({target, EROFS, {}}).message(), full.message());
}

TEST_F(FullDiskWritesTest, ASettingOnAFullDiskIsRefusedAndTheFileKeepsEveryOtherSetting)
{
    const QString file = disk->path() + QStringLiteral("/settings.json");
    {
        // The inner scope ends this store before the bytes are read for comparison and a second
        // store opens the same file.
        SettingsStore seed(file);
        ASSERT_TRUE(seed.setString("selected_language", "en"));
        ASSERT_TRUE(seed.setString("server_url", "https://office.example"));
        ASSERT_TRUE(seed.setBool("dark_mode", false));
    }
    const QByteArray before = bytesOf(file);
    ASSERT_LT(before.size(), 16 * 1024);
    SettingsStore store(file);
    disk->fill();
    // No write-behind is set on this store, so the call itself returns the refusal, and the value
    // in memory must stay at the stored false.
    EXPECT_FALSE(store.setBool("dark_mode", true));
    EXPECT_EQ(store.getBool("dark_mode"), false) << "what is shown must be what is stored";
    ASSERT_TRUE(store.lastWriteFailure().has_value());
    EXPECT_TRUE(store.lastWriteFailure()->diskFull());
    EXPECT_EQ(bytesOf(file), before);

    disk->free();
    EXPECT_TRUE(store.setBool("dark_mode", true));
    // A write that succeeds clears the failure recorded by the one before.
    EXPECT_FALSE(store.lastWriteFailure().has_value());
    // A fresh store reads the file, so these values come from the disk and not from the first
    // store's memory. The untouched server_url shows that the rewrite kept the other settings.
    const SettingsStore reread(file);
    EXPECT_EQ(reread.getBool("dark_mode"), true);
    EXPECT_EQ(reread.getString("server_url"), "https://office.example");
}

// The application's store writes behind on a pool thread: the failure comes later, as a signal with the
// words to show, and what was set is written once there is room (or at the end, by the flush).
TEST_F(FullDiskWritesTest, AWriteBehindThatFindsTheDiskFullSaysSoAndIsWrittenOnceThereIsRoom)
{
    // Set before the write fails, as the signal carries a finished text and not a code to be
    // translated later.
    setCurrentLanguageCode(QStringLiteral("ar"));
    const QString file = disk->path() + QStringLiteral("/settings.json");
    {
        SettingsStore seed(file);
        ASSERT_TRUE(seed.setString("selected_language", "ar"));
        ASSERT_TRUE(seed.setString("theme", "light"));
    }
    const QByteArray before = bytesOf(file);
    SettingsStore store(file);
    store.setWriteBehind(clock(), 500);
    QSignalSpy failed(&store, &SettingsStore::writeFailed);
    disk->fill();
    // With write-behind on, true means only that the value was taken; the write falls due 500 ms
    // later on the test clock.
    EXPECT_TRUE(store.setString("theme", "dark"));
    clock().advance(500);
    // Advancing the clock makes the write due but does not wait for its outcome, so the test waits
    // for the signal before it looks at the file.
    ASSERT_TRUE(waitUntil([&] { return failed.count() > 0; }));
    EXPECT_EQ(failed.first().at(0).toString(), QStringLiteral("القرص ممتلئ — أفرغ بعض المساحة؛ لم يتغير شيء"));
    EXPECT_TRUE(failed.first().at(1).toString().contains(QStringLiteral("settings.json")));
    EXPECT_EQ(bytesOf(file), before);
    // The failed write stays pending, so "dark" is not lost: flush() tries again, returns false
    // while the disk is full and true once there is room.
    EXPECT_TRUE(store.hasPendingWrites());
    EXPECT_FALSE(store.flush()) << "the end of the application must hear that the file is not written";
    EXPECT_EQ(bytesOf(file), before);
    EXPECT_EQ(filesOnDisk(), QStringList{QStringLiteral("settings.json")});

    disk->free();
    EXPECT_TRUE(store.flush());
    EXPECT_EQ(SettingsStore(file).getString("theme"), "dark");
}

} // namespace
