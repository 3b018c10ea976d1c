/*
 * Gives each test an application context of its own, bound to a temporary folder and a manual
 * clock. SetUp saves ORLUMO_HOME and the context it replaces, and TearDown puts both back.
 * waitUntil lets a test wait for real work while events keep being delivered.
 */
#include "support/fixture.h"

#include "utils/system_color_scheme.h"
#include "utils/text.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QThread>

namespace orlumo::test {

void OrlumoTest::SetUp()
{
    ASSERT_TRUE(_dir.isValid());
    _hadHome = qEnvironmentVariableIsSet("ORLUMO_HOME");
    _oldHome = qgetenv("ORLUMO_HOME");
    qputenv("ORLUMO_HOME", _dir.path().toUtf8());
    auto clock = std::make_unique<ManualClock>(QDateTime(QDate(2026, 3, 15), QTime(10, 0)));
    // The context takes the clock over below, so this pointer is good only as long as that context
    // lives.
    _clock = clock.get();
    auto context = std::make_unique<AppContext>(Paths(_dir.path()), std::move(clock));
    _ctxRaw = context.get();
    _previous = AppContext::install(std::move(context));
    // Every test starts as a fresh start would: Arabic, right to left, a light desktop.
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    setCurrentLanguageCode(QStringLiteral("ar"));
    SystemColorScheme::setOverride(false);
}

void OrlumoTest::TearDown()
{
    SystemColorScheme::setOverride(std::nullopt);
    AppContext::install(std::move(_previous));
    if (_hadHome)
        qputenv("ORLUMO_HOME", _oldHome);
    else
        qunsetenv("ORLUMO_HOME");
}

// pred is tried before the deadline is looked at, so a condition that already holds succeeds even
// with ms at 0.
bool OrlumoTest::waitUntil(const std::function<bool()> &pred, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

} // namespace orlumo::test
