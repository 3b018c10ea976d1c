#pragma once
// Running chat operations in the tests: every operation's result as JSON (records through toJson),
// or the message it raised.

#include "services/chat/chat_error.h"
#include "services/chat/chat_service.h"
#include "support/fixture.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace orlumo::test {

using Json = nlohmann::ordered_json;

struct ChatOutcome {
    bool done = false;
    Json value;                   // null for operations that give nothing
    std::optional<QString> error; // what was raised
};

template <typename R> Json listJson(const QList<R> &records)
{
    Json list = Json::array();
    for (const R &r : records)
        list.push_back(r.toJson());
    return list;
}

inline Json listJson(const QList<Json> &maps)
{
    Json list = Json::array();
    for (const Json &m : maps)
        list.push_back(m);
    return list;
}

// Runs the task on the event loop; while it has not ended, moves the clock on by stepMs every 20 ms of
// real time (0: never), for at most about maxRealMs.
inline ChatOutcome driveChat(QCoro::Task<Json> task, ManualClock *clock = nullptr, qint64 stepMs = 0,
                             int maxRealMs = 20000)
{
    auto out = std::make_shared<ChatOutcome>();
    [](QCoro::Task<Json> t, std::shared_ptr<ChatOutcome> o) -> QCoro::Task<> {
        try {
            o->value = co_await std::move(t);
        } catch (const ChatError &e) {
            o->error = e.message();
        } catch (const std::exception &e) {
            o->error = QString::fromUtf8(e.what());
        }
        o->done = true;
    }(std::move(task), out);
    for (int waited = 0; !out->done && waited < maxRealMs; waited += 20) {
        OrlumoTest::waitUntil([&] { return out->done; }, 20);
        if (!out->done && clock && stepMs > 0)
            clock->advance(stepMs);
    }
    EXPECT_TRUE(out->done) << "the operation did not end";
    return *out;
}

} // namespace orlumo::test
