#include "utils/first_frame.h"

#include "utils/async_steps.h"

#include <QTimer>

#include <memory>
#include <utility>

namespace orlumo {

namespace {
std::shared_ptr<Latch> &pendingFrame()
{
    static std::shared_ptr<Latch> latch;
    return latch;
}
} // namespace

void FirstFrame::expect()
{
    if (!pendingFrame())
        pendingFrame() = std::make_shared<Latch>();
}

void FirstFrame::drawn()
{
    // After the paint that told it: the rest of that frame (the ring) is drawn first.
    if (auto latch = std::exchange(pendingFrame(), nullptr))
        QTimer::singleShot(0, [latch] { latch->set(); });
}

bool FirstFrame::isPending()
{
    return pendingFrame() != nullptr;
}

QCoro::Task<> FirstFrame::waitAtMost(Clock &clock, qint64 ms)
{
    const std::shared_ptr<Latch> latch = pendingFrame();
    if (!latch)
        co_return;
    co_await latch->waitAtMost(clock, ms);
}

} // namespace orlumo
