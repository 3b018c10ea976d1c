// An office with hundreds of changes waiting and a server it cannot reach: the queue goes on trying
// (every minute, backing off, a full sync every five), and nobody is at the keyboard. Each failed try once
// wrote its whole change again, so the queue filled a small disk by itself; an idle application writes
// nothing.
#include "models/company.h"
#include "office_home.h"
#include "support/misbehaving_server.h"

#include <QDirIterator>

#include <gtest/gtest.h>

#include <map>

namespace orlumo::test {
namespace {

using Mode = MisbehavingServer::Mode;

constexpr int kWaiting = 800;

// Every file under folder with its length.
std::map<QString, qint64> filesIn(const QString &folder)
{
    std::map<QString, qint64> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[path] = QFileInfo(path).size();
    }
    return files;
}

qint64 total(const std::map<QString, qint64> &files)
{
    qint64 sum = 0;
    for (const auto &[path, length] : files)
        sum += length;
    return sum;
}

// An office that worked offline for weeks: a change of each of its companies waits.
QCoro::Task<> queueOfficeChanges(SyncQueueService &queue)
{
    for (int i = 0; i < kWaiting; ++i) {
        Company company;
        company.name = QStringLiteral("مؤسسة الرمال الذهبية للمقاولات %1").arg(i);
        company.ownerId = QStringLiteral("10%1").arg(60000000 + i);
        company.recordId = QStringLiteral("company-%1").arg(i);
        company.ownerPhone = QStringLiteral("05%1").arg(50000000 + i);
        for (int w = 0; w < 6; ++w)
            company.ownerExtra.push_back(kovra::Value::Map{
                {"portal", QStringLiteral("قوى %1").arg(w)},
                {"note", QStringLiteral("تجديد السجل التجاري ورخصة البلدية قبل نهاية الشهر %1").arg(w)}});
        co_await queue.addToQueue(QStringLiteral("update"), company.toMap(), company.recordId,
                                  QStringLiteral("company"), false);
    }
}

class IdleQueueDisk : public OrlumoTest {};

TEST_F(IdleQueueDisk, AQueueThatCannotBePushedWritesNothingWhileItWaits)
{
    for (const Mode mode : {Mode::Refusing, Mode::Silent}) {
        SCOPED_TRACE(MisbehavingServer::nameOf(mode));
        MisbehavingServer server(mode);
        OfficeHome home(server.url(), "key", QStringLiteral("u1"));
        home.run(queueOfficeChanges(*home.queue));
        home.run(home.autoSync->initialize());
        // A minute of the application's clock, a second at a time, the window's events served in between.
        const auto aMinute = [&] {
            for (int s = 0; s < 60; ++s) {
                waitUntil([] { return false; }, 2);
                home.clock->advance(1000);
            }
        };
        // The first push gives this device its id in the settings, once; from then on the home stays as it is.
        aMinute();
        const std::map<QString, qint64> before = filesIn(home.dir.path());
        for (int minute = 2; minute <= 10; ++minute) {
            aMinute();
            EXPECT_LE(total(filesIn(home.dir.path())), total(before)) << "after minute " << minute;
        }
        home.until([&] { return !home.autoSync->isSyncing(); });

        std::map<int, int> tries;
        for (const SyncQueueItem &item : home.queue->readAllItems())
            ++tries[item.retryCount];
        EXPECT_EQ(home.queue->pendingItemsCount(), kWaiting);
        EXPECT_LT(tries[0], kWaiting) << "the queue went on trying";
        if (mode == Mode::Silent)
            EXPECT_GT(server.connections(), 1) << "pushes went to the silent server again and again";
        const std::map<QString, qint64> after = filesIn(home.dir.path());
        for (const auto &[path, length] : after) {
            const auto was = before.find(path);
            EXPECT_EQ(length, was == before.end() ? 0 : was->second) << "written: " << path.toStdString();
        }
    }
}

} // namespace
} // namespace orlumo::test
