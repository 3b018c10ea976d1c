// What a box says it wrote is where the next start finds it: a write into a home folder deleted or
// moved under the open box is refused, and forcing puts exactly the written boxes on the disk.
#include "kovra_fixture.h"

#include "kovra/backend/storage_backend.h"
#include "kovra/durability.h"

#include <QDir>

#include <map>

namespace kovra::test {
namespace {

class DurableWrites : public KovraTest {
protected:
    void SetUp() override
    {
        KovraTest::SetUp();
        StorageBackendVm::setForceObserver([this](const QString &path, qint64 length) { forced[path] = length; });
    }
    void TearDown() override
    {
        StorageBackendVm::setForceObserver({});
        KovraTest::TearDown();
    }

    std::map<QString, qint64> forced; // box file -> the length last known to be on the disk
};

TEST_F(DurableWrites, AWriteIntoAHomeThatIsGoneIsRefusedAndUndone)
{
    struct Case {
        const char *what;
        std::function<void(const QString &home)> takeAway;
    };
    const Case cases[] = {
        {"the folder deleted", [](const QString &home) { ASSERT_TRUE(QDir(home).removeRecursively()); }},
        {"the folder moved", [](const QString &home) { ASSERT_TRUE(QDir().rename(home, home + "-moved")); }},
        {"the folder deleted and made again empty",
         [](const QString &home) {
             ASSERT_TRUE(QDir(home).removeRecursively());
             ASSERT_TRUE(QDir().mkpath(home));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        restartEngine();
        QDir(home() + "-moved").removeRecursively();
        auto box = engine().openBox("notes");
        box.put("kept", Value("saved before"));
        const qint64 written = size(file("notes.kovra"));
        c.takeAway(home());

        EXPECT_THROW(box.put("late", Value("saved after")), BoxFileGoneError);
        EXPECT_TRUE(box.get("late").isNull()) << "a refused write is undone";
        EXPECT_EQ(box.get("kept"), Value("saved before"));
        EXPECT_THROW(box.deleteKey("kept"), BoxFileGoneError);
        EXPECT_TRUE(box.containsKey("kept"));
        EXPECT_THROW(box.clear(), BoxFileGoneError);
        EXPECT_THROW(forceAllWritten(), BoxFileGoneError) << "nothing may say the box is on the disk";
        if (exists(home() + "-moved/notes.kovra"))
            EXPECT_EQ(size(home() + "-moved/notes.kovra"), written) << "nothing went into the moved file";
        box.close();
    }
}

TEST_F(DurableWrites, ForcingPutsEveryWrittenBoxOnTheDiskOnce)
{
    auto written = engine().openBox("written");
    auto alsoWritten = engine().openBox("also_written", home() + "/new/folder");
    auto untouched = engine().openBox("untouched");
    forceAllWritten(); // the new files' folder entries
    forced.clear();

    for (int i = 0; i < 40; ++i)
        written.put(QStringLiteral("n%1").arg(i), Value(QStringLiteral("note %1").arg(i)));
    alsoWritten.add(Value("one"));
    forceAllWritten();
    const std::map<QString, qint64> expected{
        {written.impl()->path(), size(written.impl()->path())},
        {alsoWritten.impl()->path(), size(alsoWritten.impl()->path())},
    };
    EXPECT_EQ(forced, expected) << "each written box once, at its whole length; the untouched one not at all";

    forced.clear();
    forceAllWritten();
    EXPECT_TRUE(forced.empty()) << "nothing written since: nothing to force";

    // A compaction's copy is forced before it takes the box file's place.
    for (int i = 0; i < 40; ++i)
        written.deleteKey(QStringLiteral("n%1").arg(i));
    written.put("last", Value("note"));
    written.compact();
    EXPECT_EQ(forced[written.impl()->path()], size(written.impl()->path()));
    forced.clear();
    forceAllWritten();
    EXPECT_TRUE(forced.empty());
    EXPECT_TRUE(untouched.isOpen());
}

} // namespace
} // namespace kovra::test
