#pragma once
// A sync client env aimed at a server on loopback, signed in as a set user.

#include "models/user.h"
#include "services/sync/sync_client.h"
#include "support/fixture.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace orlumo::test {

// A local time of the test's calendar.
inline kovra::DateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return kovra::DateTime::fromQDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s)));
}

class FixedWorkspace final : public SyncWorkspace {
public:
    QString owner;
    QString sharedOwnerId() const override { return owner; }
};

// base: scheme, host and port of the server.
SyncClientEnv clientEnv(AppContext &ctx, const QUrl &base, std::optional<User> *user, SyncWorkspace *workspace);
User testUser(const QString &id);

// Runs task to its end, pumping events and moving the manual clock on by step ms at a time.
// Time runs at about twice the real pace, so real requests stay well inside their time limits.
template <typename T> T finish(QCoro::Task<T> task, ManualClock &clock, qint64 stepMs = 20)
{
    auto result = std::make_shared<std::optional<T>>();
    auto error = std::make_shared<std::exception_ptr>();
    auto done = std::make_shared<bool>(false);
    [](QCoro::Task<T> t, auto r, auto e, auto d) -> QCoro::Task<> {
        try {
            r->emplace(co_await std::move(t));
        } catch (...) {
            *e = std::current_exception();
        }
        *d = true;
    }(std::move(task), result, error, done);
    for (int i = 0; i < 20000 && !*done; ++i) {
        OrlumoTest::waitUntil([&] { return *done; }, 10);
        clock.advance(stepMs);
    }
    if (*error)
        std::rethrow_exception(*error);
    if (!*done)
        throw std::runtime_error("task did not finish");
    return std::move(**result);
}

void finishVoid(QCoro::Task<> task, ManualClock &clock, qint64 stepMs = 20);

} // namespace orlumo::test
