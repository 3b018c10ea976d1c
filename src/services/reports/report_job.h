#pragma once
// A long report's progress and its stop, shared between the window that follows it and the threads
// that make it.

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>

namespace orlumo {

// What a report stopped by its job's cancel() throws.
class ReportCancelled : public std::runtime_error {
public:
    ReportCancelled() : std::runtime_error("the report was cancelled") {}
};

class ReportJob {
public:
    static std::shared_ptr<ReportJob> create() { return std::make_shared<ReportJob>(); }

    // Rows of the report handled so far, of all its rows; the total is 0 until the rows are known.
    qint64 done() const { return _done.load(std::memory_order_relaxed); }
    qint64 total() const { return _total.load(std::memory_order_relaxed); }
    void setTotal(qint64 total) { _total.store(std::max<qint64>(0, total), std::memory_order_relaxed); }
    void setDone(qint64 done) { _done.store(std::clamp<qint64>(done, 0, total()), std::memory_order_relaxed); }

    // Asks the work to stop; it stops at its next row and leaves nothing behind.
    void cancel() { _cancelled.store(true); }
    bool isCancelled() const { return _cancelled.load(); }
    void throwIfCancelled() const
    {
        if (isCancelled())
            throw ReportCancelled();
    }

    // Set by whoever runs the work once it has ended, whatever the outcome.
    void finish() { _finished.store(true); }
    bool isFinished() const { return _finished.load(); }

private:
    std::atomic<qint64> _done{0};
    std::atomic<qint64> _total{0};
    std::atomic<bool> _cancelled{false};
    std::atomic<bool> _finished{false};
};

using ReportJobPtr = std::shared_ptr<ReportJob>;

} // namespace orlumo
