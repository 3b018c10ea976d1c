/*
 * Checks that nextMonotonicId gives decimal text that rises from call to call, stays level with or
 * ahead of the clock, and does not repeat across two threads.
 */
#include "utils/monotonic_id.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QtConcurrent/QtConcurrent>

#include <set>

using namespace orlumo;

TEST(MonotonicIdTest, IdsMadeInATightLoopAreDistinctAndRising)
{
    // Read before the first id, so it is a floor for all 1000.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    qint64 previous = 0;
    std::set<QString> seen;
    for (int i = 0; i < 1000; ++i) {
        const QString id = nextMonotonicId();
        bool ok = false;
        const qint64 value = id.toLongLong(&ok);
        ASSERT_TRUE(ok) << id.toStdString();
        EXPECT_GT(value, previous);
        EXPECT_GE(value, before); // never behind the clock
        previous = value;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(MonotonicIdTest, TwoThreadsNeverShareAnId)
{
    auto make = [] {
        QStringList ids;
        for (int i = 0; i < 2000; ++i)
            ids << nextMonotonicId();
        return ids;
    };
    QFuture<QStringList> a = QtConcurrent::run(make);
    QFuture<QStringList> b = QtConcurrent::run(make);
    std::set<QString> all;
    // result() waits for its thread; one shared id would leave the set at 3999.
    for (const QString &id : a.result() + b.result())
        all.insert(id);
    EXPECT_EQ(all.size(), 4000u);
}
