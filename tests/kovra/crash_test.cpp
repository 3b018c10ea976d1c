// A writer killed at random moments: every batch it finished must be there when the box reopens.
#include "kovra_fixture.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <cstdio>

using namespace kovra;

namespace {

constexpr int kKeep = 50; // the writer deletes what it wrote 50 batches ago, so the box compacts now and then

Value payload(qint64 i)
{
    return Value::Map{{"batch", i}, {"text", QStringLiteral("payload %1 ").arg(i).repeated(12)}, {"ratio", i / 7.0}};
}

// The child side: runs only when started by the test below, and writes until it is killed.
TEST(CrashChild, WriteUntilKilled)
{
    const QString dir = qEnvironmentVariable("KOVRA_CRASH_CHILD");
    if (dir.isEmpty())
        GTEST_SKIP() << "started by BoxCrash only";
    KovraImpl engine;
    engine.init(dir);
    auto box = engine.openBox("crash");
    const Value next = box.get("next");
    for (qint64 i = next.isNull() ? 0 : next.toInt();; ++i) {
        box.putAll({{QStringLiteral("b%1").arg(i), payload(i)}, {"next", i + 1}});
        if (i >= kKeep)
            box.deleteKey(QStringLiteral("b%1").arg(i - kKeep));
        std::printf("%lld\n", static_cast<long long>(i));
        std::fflush(stdout);
    }
}

TEST(BoxCrash, KilledWriterLosesNoFinishedBatch)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int rounds =
        qEnvironmentVariableIsSet("KOVRA_CRASH_ROUNDS") ? qEnvironmentVariableIntValue("KOVRA_CRASH_ROUNDS") : 20;
    qint64 lastDone = -1;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KOVRA_CRASH_CHILD", dir.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=CrashChild.WriteUntilKilled"});
        ASSERT_TRUE(child.waitForStarted());
        // Let it finish at least one batch of its own, then kill it (SIGKILL) at a random moment.
        QByteArray out;
        auto lastReported = [&out] {
            qint64 last = -1;
            for (const QByteArray &line : out.left(out.lastIndexOf('\n') + 1).split('\n')) {
                bool ok = false;
                const qint64 n = line.toLongLong(&ok);
                if (ok)
                    last = n;
            }
            return last;
        };
        const qint64 before = lastDone;
        while (lastReported() <= before && child.state() == QProcess::Running) {
            child.waitForReadyRead(5000);
            out += child.readAllStandardOutput();
        }
        QThread::msleep(QRandomGenerator::global()->bounded(40));
        child.kill();
        child.waitForFinished();
        out += child.readAllStandardOutput();
        ASSERT_GT(lastReported(), before) << child.readAllStandardError().toStdString();
        lastDone = lastReported();

        KovraImpl engine;
        engine.init(dir.path());
        auto box = engine.openBox("crash");
        ASSERT_GE(box.get("next").toInt(), lastDone + 1);
        for (qint64 j = std::max<qint64>(0, lastDone - kKeep + 2); j <= lastDone; ++j)
            ASSERT_EQ(box.get(QStringLiteral("b%1").arg(j)), payload(j)) << "batch " << j;
        for (const Key &k : box.keys()) {
            if (k.toString().startsWith(u'b')) {
                ASSERT_EQ(box.get(k), payload(k.toString().mid(1).toLongLong()));
            }
        }
        box.close();
    }
    EXPECT_GT(lastDone, 0);
}

} // namespace
