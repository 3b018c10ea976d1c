/*
 * Drives a hand-advanced clock, the folder layout and the two-language text helpers against exact
 * expected values. Time moves only through advance(), so due order, repeats and coroutine
 * resumption are checked to the millisecond without real waiting. The path tests build Paths over
 * folders under the fixture's home(), or from the environment, and look at where folders lie, when
 * they appear and who may read them. The language test changes the shared current language, so it
 * puts the earlier code back at its end.
 */
#include "support/fixture.h"
#include "utils/clock.h"
#include "utils/paths.h"
#include "utils/text.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFileInfo>

using namespace orlumo;
using orlumo::test::OrlumoTest;

class ClockTest : public OrlumoTest {};

TEST_F(ClockTest, TimersFireInDueOrderAndOnlyWhenDue)
{
    ManualClock c(QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
    QStringList fired;
    // The later timer is scheduled first, so due time and not insertion order has to decide which
    // one fires at 100.
    c.schedule(300, nullptr, [&] { fired << "b"; });
    c.schedule(100, nullptr, [&] { fired << "a"; });
    const int cancelled = c.schedule(200, nullptr, [&] { fired << "x"; });
    c.cancel(cancelled);
    c.advance(99);
    EXPECT_TRUE(fired.isEmpty());
    // 99 + 1 lands exactly on 100: a timer due at the new time fires within that same advance.
    c.advance(1);
    EXPECT_EQ(fired, QStringList({"a"}));
    c.advance(1000);
    EXPECT_EQ(fired, QStringList({"a", "b"}));
    EXPECT_EQ(c.now(), QDateTime(QDate(2026, 1, 1), QTime(0, 0, 1, 100)));
}

TEST_F(ClockTest, RepeatingTimerFiresOncePerIntervalAndStopsWithItsContext)
{
    ManualClock c;
    int count = 0;
    auto *ctxObj = new QObject;
    c.scheduleRepeating(1000, ctxObj, [&] { ++count; });
    // Due at 1000, 2000 and 3000 within this single advance; 4000 lies beyond 3500, so the count
    // is 3.
    c.advance(3500);
    EXPECT_EQ(count, 3);
    // The timer must end with its context: the next 5000 ms would otherwise bring five more calls,
    // at 4000 to 8000.
    delete ctxObj;
    c.advance(5000);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(c.pendingCount(), 0);
}

TEST_F(ClockTest, CallbackSeesTheTimeItWasDueAt)
{
    ManualClock c(QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
    QDateTime seen;
    // The advance runs on to 10000, yet the callback must read 250, so the clock has to stand at
    // each due time while it calls.
    c.schedule(250, nullptr, [&] { seen = c.now(); });
    c.advance(10000);
    EXPECT_EQ(seen, QDateTime(QDate(2026, 1, 1), QTime(0, 0, 0, 250)));
}

namespace {
// A QCoro task starts at once and runs to its first wait. The second wait counts from the
// resumption at 200, hence 1200. Clock and log are held by reference and must outlive the task.
QCoro::Task<> twoWaits(Clock &c, QStringList &log)
{
    log << "start";
    co_await c.wait(200);
    log << "after 200";
    co_await c.wait(1000);
    log << "after 1200";
}
} // namespace

TEST_F(ClockTest, CoroutineWaitsAdvanceWithTheClock)
{
    QStringList log;
    auto task = twoWaits(clock(), log);
    EXPECT_EQ(log, QStringList({"start"}));
    clock().advance(199);
    EXPECT_EQ(log.size(), 1);
    clock().advance(1);
    EXPECT_EQ(log.size(), 2);
    clock().advance(1000);
    EXPECT_EQ(log.last(), "after 1200");
}

class PathsTest : public OrlumoTest {};

TEST_F(PathsTest, AllFoldersLiveUnderHomeAndAreCreatedOnDemand)
{
    const QString h = home() + "/portable";
    Paths p(h);
    EXPECT_FALSE(QFileInfo::exists(h + "/support"));
    for (const QString &dir : {p.applicationSupport(), p.documents(), p.temporary()}) {
        // The slash at the end of the prefix keeps a sibling such as "portable2" from passing as a
        // folder inside.
        EXPECT_TRUE(dir.startsWith(h + "/")) << dir.toStdString();
        EXPECT_TRUE(QFileInfo(dir).isDir()) << dir.toStdString();
    }
    EXPECT_NE(p.applicationSupport(), p.documents());
}

TEST_F(PathsTest, FoldersItMakesAreOwnerOnlyAndFoldersThatExistKeepTheirRights)
{
    const QString shared = home() + "/shared";
    ASSERT_TRUE(QDir().mkpath(shared + "/documents"));
    QFile::setPermissions(shared + "/documents",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    // Neither "deep" nor "home" exists yet, so the parents have to be made too, and "deep" is
    // checked with the rest.
    Paths p(shared + "/deep/home");
    // Qt reports the current user's rights beside the owner's, so equality needs both sets of
    // flags.
    const auto ownerOnly =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
    for (const QString &dir : {p.applicationSupport(), p.documents(), p.temporary(), shared + "/deep"})
        EXPECT_EQ(QFileInfo(dir).permissions(), ownerOnly) << dir.toStdString();
    // Not made here, so not narrowed.
    Paths existing(shared);
    existing.documents();
    EXPECT_TRUE(QFileInfo(shared + "/documents").permissions() & QFile::ReadOther);
}

TEST_F(PathsTest, EnvironmentHomeIsHonoured)
{
    const Paths p = Paths::fromEnvironment();
    EXPECT_TRUE(p.applicationSupport().startsWith(QDir(home()).absolutePath()));
}

TEST(TextTest, TwoLanguageHelperFollowsTheLanguageCode)
{
    const QString before = currentLanguageCode();
    setCurrentLanguageCode("ar");
    EXPECT_EQ(_tr("حفظ", "Save"), QString::fromUtf8("حفظ"));
    setCurrentLanguageCode("en");
    EXPECT_EQ(_tr("حفظ", "Save"), "Save");
    setCurrentLanguageCode(before);
}

TEST(TextTest, CountsAgreeWithTheirNounInBothLanguages)
{
    // The Arabic form follows the last two digits: 3 to 10 take the third form, 11 to 99 the
    // fourth, so 103 reads like 3 and 100 like 0. The sign does not change the form, and English
    // takes the singular for -1 as for 1.
    static constexpr CountedNoun day{"يوم", "يومان", "أيام", "يوماً", "day", "days"};
    const struct {
        qint64 n;
        const char *arabic;
        const char *english;
    } cases[] = {
        {0, "0 يوم", "0 days"},     {1, "يوم واحد", "1 day"},     {2, "يومان", "2 days"},
        {3, "3 أيام", "3 days"},    {10, "10 أيام", "10 days"},   {11, "11 يوماً", "11 days"},
        {90, "90 يوماً", "90 days"}, {100, "100 يوم", "100 days"}, {103, "103 أيام", "103 days"},
        {-1, "-1 يوم", "-1 day"},   {-3, "-3 أيام", "-3 days"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(countedText(c.n, day, true), QString::fromUtf8(c.arabic));
        EXPECT_EQ(countedText(c.n, day, false), QString::fromUtf8(c.english));
    }
}
