// A box file found damaged when it opens: the person is told what was kept and lost, the status log
// says it, and a company, task or account box makes that user's next pull ask for everything.
#include "status_fixture.h"

#include "kovra/kovra.h"
#include "services/status/box_recovery_service.h"
#include "utils/settings_store.h"
#include "utils/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace orlumo;
using namespace orlumo::test;

namespace {

class BoxRecoveryTest : public StatusTest {
protected:
    void SetUp() override
    {
        StatusTest::SetUp();
        folder = home() + QStringLiteral("/boxes");
        engine = std::make_unique<kovra::KovraImpl>();
        engine->init(folder);
        recoveries = std::make_unique<BoxRecoveryService>(ctx(), *engine, status.get());
    }
    void TearDown() override
    {
        recoveries.reset();
        engine.reset();
        setCurrentLanguageCode(QStringLiteral("ar"));
        StatusTest::TearDown();
    }

    // Five records in box, then one byte flipped inside the one at index hit (the last: a torn last write
    // as far as the file can tell).
    void writeDamaged(const QString &box, int hit)
    {
        std::vector<qint64> starts;
        const QString path = folder + u'/' + box + QStringLiteral(".kovra");
        {
            auto b = engine->openBox(box);
            for (int i = 0; i < 5; ++i) {
                starts.push_back(QFileInfo(path).size());
                b.put(i, QStringLiteral("record %1").arg(i));
            }
            b.close();
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        bytes[starts[std::size_t(hit)] + 9] = char(bytes[starts[std::size_t(hit)] + 9] ^ 0x20);
        file.seek(0);
        file.write(bytes);
    }

    QString folder;
    std::unique_ptr<kovra::KovraImpl> engine;
    std::unique_ptr<BoxRecoveryService> recoveries;
};

TEST_F(BoxRecoveryTest, DamageInTheMiddleIsToldLoggedAndTheUsersPullsStartOver)
{
    settings().setString(QStringLiteral("companies_last_sync_time_u-7"), QStringLiteral("2026-03-01 10:00:00"));
    settings().setString(QStringLiteral("companies_last_sync_time"), QStringLiteral("2026-03-01 10:00:00"));
    settings().setString(QStringLiteral("companies_last_sync_time_someone_else"),
                         QStringLiteral("2026-03-02 10:00:00"));
    settings().setString(QStringLiteral("tasks_last_sync_time_u-7"), QStringLiteral("2026-03-01 10:00:00"));
    writeDamaged(QStringLiteral("companies_u-7"), 1);
    int noticed = 0;
    QObject::connect(recoveries.get(), &BoxRecoveryService::noticed, [&] { ++noticed; });

    auto box = engine->openBox(QStringLiteral("companies_u-7"));
    EXPECT_EQ(box.length(), 4);
    EXPECT_EQ(noticed, 1);

    // The pulls of that user's companies start from nothing; others' and that user's tasks stay.
    EXPECT_FALSE(settings().getString(QStringLiteral("companies_last_sync_time_u-7")));
    EXPECT_FALSE(settings().getString(QStringLiteral("companies_last_sync_time")));
    EXPECT_TRUE(settings().getString(QStringLiteral("companies_last_sync_time_someone_else")));
    EXPECT_TRUE(settings().getString(QStringLiteral("tasks_last_sync_time_u-7")));

    // The status log has it, in Arabic as its other events.
    waitUntil([&] { return !storedMessages().empty(); });
    const auto events = finish(status->loadRecentEvents(5));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].category, "system");
    EXPECT_EQ(events[0].level, "warning");
    EXPECT_TRUE(events[0].message.contains(QStringLiteral("companies_u-7"))) << events[0].message.toStdString();
    EXPECT_TRUE(events[0].message.contains(QStringLiteral("السجلات السليمة 4"))) << events[0].message.toStdString();

    // The person is told once, in the language of the moment.
    ASSERT_TRUE(recoveries->hasNotices());
    setCurrentLanguageCode(QStringLiteral("en"));
    const QStringList english = recoveries->takeNotices();
    ASSERT_EQ(english.size(), 1);
    EXPECT_TRUE(english[0].startsWith(
        QStringLiteral("A damaged part was found in the companies records file. Records intact: 4; lost: about 1.")))
        << english[0].toStdString();
    EXPECT_TRUE(english[0].contains(QStringLiteral("come back with the next sync")));
    EXPECT_TRUE(english[0].contains(QStringLiteral("companies_u-7.kovra.damaged")));
    EXPECT_TRUE(recoveries->takeNotices().isEmpty());
    const std::optional<kovra::RecoveryReport> report = box.recovery();
    ASSERT_TRUE(report);
    setCurrentLanguageCode(QStringLiteral("ar"));
    EXPECT_TRUE(BoxRecoveryService::messageFor(*report).startsWith(
        QStringLiteral("وُجد تلف في ملف سجلات الشركات. السجلات السليمة: 4، والمفقودة: نحو 1.")));
}

TEST_F(BoxRecoveryTest, ATornLastWriteIsCutWithoutAWord)
{
    settings().setString(QStringLiteral("accounts_last_sync_time_u7"), QStringLiteral("2026-03-01 10:00:00"));
    writeDamaged(QStringLiteral("accounts_u7"), 4);
    int noticed = 0;
    QObject::connect(recoveries.get(), &BoxRecoveryService::noticed, [&] { ++noticed; });
    auto box = engine->openBox(QStringLiteral("accounts_u7"));
    EXPECT_EQ(box.length(), 4);
    ASSERT_TRUE(box.recovery());
    EXPECT_TRUE(box.recovery()->cutEnd);
    EXPECT_EQ(noticed, 0);
    EXPECT_FALSE(recoveries->hasNotices());
    EXPECT_TRUE(settings().getString(QStringLiteral("accounts_last_sync_time_u7")));
    EXPECT_TRUE(storedMessages().empty());
}

// Other boxes (the change queue, tutorials) are told and logged; no pull stands for them.
TEST_F(BoxRecoveryTest, OtherBoxesAreToldButTouchNoPull)
{
    settings().setString(QStringLiteral("companies_last_sync_time_u7"), QStringLiteral("2026-03-01 10:00:00"));
    writeDamaged(QStringLiteral("sync_queue_u7"), 2);
    auto box = engine->openBox(QStringLiteral("sync_queue_u7"));
    EXPECT_EQ(box.length(), 4);
    EXPECT_TRUE(settings().getString(QStringLiteral("companies_last_sync_time_u7")));
    setCurrentLanguageCode(QStringLiteral("en"));
    const QStringList notices = recoveries->takeNotices();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains(QStringLiteral("sync_queue_u7")));
    EXPECT_FALSE(notices[0].contains(QStringLiteral("next sync")));
    EXPECT_FALSE(BoxRecoveryService::pulledEntityOf(QStringLiteral("sync_queue_u7")));
    const auto entity = BoxRecoveryService::pulledEntityOf(QStringLiteral("transactions_guest"));
    ASSERT_TRUE(entity);
    EXPECT_EQ(entity->watermarkKey, QStringLiteral("tasks_last_sync_time"));
    EXPECT_EQ(entity->userKey, QStringLiteral("guest"));
}

} // namespace
