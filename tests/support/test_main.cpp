// Shared entry point of every test program: an offscreen QApplication, Saudi time.
#include "widgets/card_keys.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <ctime>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Dates in records are local text; pin the zone so results do not depend on the machine.
    // ORLUMO_TEST_TZ runs the suite in another zone (for example America/New_York).
    const QByteArray zone = qgetenv("ORLUMO_TEST_TZ");
    qputenv("TZ", zone.isEmpty() ? QByteArray("Asia/Riyadh") : zone);
    tzset();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OrlumoTests"));
    orlumo::installEnterOnButtons(); // as the application does
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
