/*
 * Checks the helpers that pace work around the window: the creeping progress bar, the serial
 * chain, the latch, the callback awaiter, the first-frame wait and work in slices. Time comes from
 * the test clock, which moves only when a test advances it, so a limit can be checked a
 * millisecond before it and exactly on it. Coroutines start at once and run to their first wait,
 * so their early effects are visible before the clock moves. Tracked tasks show whether they ended
 * and with what error.
 */
#include "support/fixture.h"
#include "support/task_result.h"
#include "utils/async_steps.h"
#include "utils/first_frame.h"
#include "utils/loading_progress.h"
#include "utils/slices.h"

#include <QCoreApplication>

#include <memory>
#include <optional>
#include <stdexcept>

using namespace orlumo;
using orlumo::test::OrlumoTest;
using orlumo::test::trackTask;

TEST(LoadingProgress, CreepsAFractionOfTheGapWithinItsBounds)
{
    struct Case {
        double current, start, end;
        std::optional<double> next;
    };
    const Case cases[] = {
        // 18 % of the gap, between 0.004 and 0.02.
        {0.12, 0.12, 0.35, 0.14},                                            // gap 0.23 -> 0.0414 -> capped at 0.02
        {0.36, 0.36, 0.82, 0.38},                                            // capped at 0.02
        {0.30, 0.12, 0.35, 0.309},                                           // gap 0.05 -> 0.009
        {0.33, 0.12, 0.35, 0.334},                                           // gap 0.02 -> 0.0036 -> at least 0.004
        {0.335, 0.12, 0.35, 0.339},                                          // gap 0.015 -> 0.0027 -> at least 0.004
        {0.342, 0.12, 0.35, std::nullopt},                                   // within 0.01 of the end: no creep
        {0.35, 0.12, 0.35, std::nullopt},  {0.90, 0.12, 0.35, std::nullopt}, // past the end: gap 0
        {0.05, 0.12, 0.35, 0.12},                                            // below the step's start: lifted to it
    };
    for (const Case &c : cases) {
        const std::optional<double> next = creepLoadingProgress(c.current, c.start, c.end);
        // Asserted and not merely expected, because the values are read from both optionals next.
        ASSERT_EQ(next.has_value(), c.next.has_value()) << c.current;
        if (next) {
            EXPECT_NEAR(*next, *c.next, 1e-9) << c.current;
        }
    }
}

// From 0.83 the gap is 0.13, 18 % of it is 0.0234, and the cap makes that 0.02, giving 0.85. Every
// value is fed back in until there is no next one.
TEST(LoadingProgress, NeverPassesTheStepsEndWhileTheTaskRuns)
{
    double p = 0.83;
    int creeps = 0;
    while (auto next = creepLoadingProgress(p, 0.83, 0.96)) {
        EXPECT_GE(*next - p, 0.004 - 1e-12);
        EXPECT_LE(*next - p, 0.02 + 1e-12);
        p = *next;
        // Ends a creep that would never stop. With at least 0.004 a step, the gap of 0.13 is used
        // up in 33 steps at most.
        ASSERT_LT(++creeps, 100);
    }
    // The last creep starts more than 0.01 before the end and is then the minimum of 0.004, so
    // more than 0.006 is left; the check asks for 0.005.
    EXPECT_LE(p, 0.96 - 0.005 + 1e-12);
    EXPECT_GT(p, 0.94);
}

class AsyncStepsTest : public OrlumoTest {};

namespace {

// The name is taken by value and so lives in the coroutine across the wait; the clock and the log
// are only referred to and must outlive it.
QCoro::Task<> slowStep(Clock &clock, QStringList *log, QString name, qint64 ms, bool fail)
{
    log->append(name + QStringLiteral(" start"));
    auto waiting = clock.wait(ms);
    co_await std::move(waiting);
    log->append(name + QStringLiteral(" end"));
    if (fail)
        throw std::runtime_error(name.toStdString());
}

} // namespace

TEST_F(AsyncStepsTest, ChainRunsJobsOneAfterAnotherAndKeepsFailuresToTheirCallers)
{
    SerialChain chain;
    QStringList log;
    Clock &c = clock();
    auto first = trackTask(chain.enqueue([&c, &log] { return slowStep(c, &log, "first", 500, true); }));
    auto second = trackTask(chain.enqueue([&c, &log] { return slowStep(c, &log, "second", 100, false); }));
    EXPECT_EQ(log, QStringList{"first start"});
    clock().advance(499);
    EXPECT_EQ(log, QStringList{"first start"});
    // The first job's end and the second's start fall in the same step, although the first one
    // throws. The second's 100 ms count from here, so it ends at 600.
    clock().advance(1);
    EXPECT_EQ(log, (QStringList{"first start", "first end", "second start"}));
    EXPECT_TRUE(first->done);
    EXPECT_EQ(first->error, "first");
    // The failure reaches only the caller of the job that threw.
    EXPECT_FALSE(second->done);
    clock().advance(100);
    EXPECT_TRUE(second->done);
    EXPECT_TRUE(second->error.isEmpty());
}

TEST_F(AsyncStepsTest, LatchWaitEndsAtTheLatchOrTheTimeoutWhicheverComesFirst)
{
    Latch latch;
    std::vector<bool> outcomes;
    auto waitOnce = [&] {
        // The lambda captures nothing and takes all it needs as parameters: it is a temporary, and
        // captures would be gone by the time the coroutine resumes.
        [](const Latch &l, Clock &c, std::vector<bool> *out) -> QCoro::Task<> {
            auto waiting = l.waitAtMost(c, 120);
            out->push_back(co_await std::move(waiting));
        }(latch, clock(), &outcomes);
    };
    // Three waits in turn: the first runs into its 120 ms and gives false, the second is released
    // after 50 ms and gives true, and the third finds the latch already set and ends without the
    // clock moving.
    waitOnce();
    clock().advance(120);
    ASSERT_EQ(outcomes, std::vector<bool>{false});
    waitOnce();
    clock().advance(50);
    latch.set();
    ASSERT_EQ(outcomes, (std::vector<bool>{false, true}));
    // The timer of the finished wait is gone and resumes nothing later.
    clock().advance(500);
    EXPECT_EQ(outcomes.size(), 2u);
    waitOnce();
    EXPECT_EQ(outcomes, (std::vector<bool>{false, true, true}));
}

TEST_F(AsyncStepsTest, CallbackAwaiterResumesWithTheAnswerGivenLaterOrAtOnce)
{
    std::function<void(std::optional<QString>)> answerLater;
    std::vector<std::optional<QString>> answers;
    auto ask = [&answers](std::function<void(std::function<void(std::optional<QString>)>)> show) {
        [](decltype(show) s, std::vector<std::optional<QString>> *out) -> QCoro::Task<> {
            // The awaiter is a local of the coroutine and so stays alive while it is suspended,
            // however late the answer comes.
            CallbackAwaiter<std::optional<QString>> asking{std::move(s)};
            out->push_back(co_await asking);
        }(std::move(show), &answers);
    };
    ask([&answerLater](auto done) { answerLater = std::move(done); });
    EXPECT_TRUE(answers.empty()) << "it waits for the answer";
    // This one answers from inside the call that shows the question. It finishes while the first
    // is still waiting, which is why its empty answer comes first in the list.
    ask([](auto done) { done(std::nullopt); });
    // The stored callback is emptied before it is called, so it cannot be used a second time.
    std::exchange(answerLater, nullptr)(QStringLiteral("paste"));
    EXPECT_EQ(answers, (std::vector<std::optional<QString>>{std::nullopt, QStringLiteral("paste")}));
}

// Work that would hold the window waits for the loading screen's first frame, but never for long.
TEST_F(OrlumoTest, WorkWaitsForAPendingFirstFrameAtMostItsTime)
{
    FirstFrame::drawn(); // nothing pending from an earlier test
    struct Case {
        const char *what;
        bool expect;      // a loading screen was made
        bool draw;        // and drawn
        qint64 advanceMs; // clock moved after that
        bool done;
    };
    const Case cases[] = {
        {"no loading screen", false, false, 0, true},
        {"not drawn yet", true, false, 149, false},
        {"not drawn in time", true, false, 150, true},
        {"drawn", true, true, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.expect)
            FirstFrame::expect();
        auto waiting = trackTask(FirstFrame::waitAtMost(clock(), 150));
        if (c.draw) {
            FirstFrame::drawn();
            // Drawing only schedules the resumption; the waiting work goes on in the next turn of
            // the event loop, which processEvents() provides.
            EXPECT_FALSE(waiting->done) << "the rest of the frame is drawn first";
            QCoreApplication::processEvents();
        }
        clock().advance(c.advanceMs);
        EXPECT_EQ(waiting->done, c.done);
        // Running out of time ends the wait but not the pending state: in the third case the work
        // has gone on and the frame is still awaited.
        EXPECT_EQ(FirstFrame::isPending(), c.expect && !c.draw);
        // Leaves nothing behind for the next case; the one stopped at 149 ms is still waiting and
        // is released here.
        FirstFrame::drawn();
        QCoreApplication::processEvents();
        clock().advance(150);
        EXPECT_TRUE(waiting->done);
    }
}

// With no time to a slice every piece is followed by a turn of the event loop, which makes the
// slices countable here.
TEST_F(OrlumoTest, WorkInSlicesGivesTheLoopItsTurnAndStopsWhenNoLongerWanted)
{
    struct Case {
        const char *what;
        int stopAfterTurns; // keepGoing turns false after this many turns; -1: never
        bool done;
        int pieces;
    };
    // With two turns allowed, the question after piece 1 sees 0 < 2, after piece 2 sees 1 < 2, and
    // after piece 3 sees 2 < 2 and stops: three pieces and the result false. With none allowed it
    // stops after the first piece. Left alone, the fourth piece reports the end.
    const Case cases[] = {
        {"to the end", -1, true, 4},
        {"dropped after two turns", 2, false, 3},
        {"dropped at the first turn", 0, false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int pieces = 0;
        int turns = 0;
        // Shared with the coroutine, so the place for the result still exists if the test leaves
        // early while the task is suspended.
        auto result = std::make_shared<std::optional<bool>>();
        auto run = [](std::shared_ptr<std::optional<bool>> out, QCoro::Task<bool> task) -> QCoro::Task<> {
            *out = co_await std::move(task);
        };
        auto task = trackTask(run(result, runInSlices(
                                              clock(), 0, [&] { return ++pieces == 4; },
                                              [&] { return c.stopAfterTurns < 0 || turns++ < c.stopAfterTurns; })));
        EXPECT_EQ(pieces, 1) << "one piece, then the loop's turn";
        // Each advance by 0 releases what is due now. The limit of ten turns makes a task that
        // never ends fail below instead of hanging.
        for (int i = 0; i < 10 && !task->done; ++i)
            clock().advance(0);
        ASSERT_TRUE(task->done);
        EXPECT_EQ(*result, c.done);
        EXPECT_EQ(pieces, c.pieces);
    }
}
