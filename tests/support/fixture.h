#pragma once

#include "utils/app_context.h"
#include "utils/clock.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

namespace orlumo::test {

// Each test gets its own ORLUMO_HOME under a temporary folder and a manual clock
// standing at a fixed local time; the previous context comes back afterwards.
class OrlumoTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    AppContext &ctx() { return *_ctxRaw; }
    ManualClock &clock() { return *_clock; }
    SettingsStore &settings() { return _ctxRaw->settings(); }
    const Paths &paths() const { return _ctxRaw->paths(); }
    QString home() const { return _dir.path(); }

public:
    // Runs the event loop until pred holds or ms of real time pass; for real I/O only,
    // never for waits that the clock controls.
    static bool waitUntil(const std::function<bool()> &pred, int ms = 5000);

private:
    QTemporaryDir _dir;
    QByteArray _oldHome;
    bool _hadHome = false;
    ManualClock *_clock = nullptr;
    AppContext *_ctxRaw = nullptr;
    std::unique_ptr<AppContext> _previous;
};

} // namespace orlumo::test
