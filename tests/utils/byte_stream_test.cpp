// Bytes handed from one thread to a reader on another: every byte arrives once and in order,
// the writer is held back while too much waits and told when there is room again, and a reader that
// stops early neither blocks the writer nor keeps what it no longer reads.
#include "support/fixture.h"
#include "utils/byte_stream.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <iterator>
#include <string>

namespace orlumo::test {
namespace {

TEST(ByteStreamTest, AReaderGetsEveryByteInOrderWhileTheWriterIsHeldBackAndResumed)
{
    ByteStream stream(64);
    QObject context;
    int roomCalls = 0;
    stream.onRoom(&context, [&] { ++roomCalls; });
    std::string expected;
    QFuture<std::string> reading = QtConcurrent::run([&stream] {
        return std::string(std::istreambuf_iterator<char>(stream.reader()), std::istreambuf_iterator<char>());
    });
    int piece = 0;
    while (expected.size() < 10'000) {
        // The writer waits for room as a reply would; the room call comes through the event loop.
        if (!stream.hasRoom()) {
            ASSERT_TRUE(OrlumoTest::waitUntil([&] { return stream.hasRoom(); }, 5000));
            continue;
        }
        const QByteArray chunk = QByteArray::number(piece++).repeated(7) + ';';
        expected += chunk.toStdString();
        stream.push(chunk);
    }
    stream.close();
    reading.waitForFinished();
    EXPECT_EQ(reading.result(), expected);
    EXPECT_TRUE(OrlumoTest::waitUntil([&] { return roomCalls > 0; }, 1000)) << "the writer was told of room";
}

TEST(ByteStreamTest, AReaderThatStopsLetsTheWriterGoOnAndDropsTheRest)
{
    ByteStream stream(16);
    std::atomic<bool> first{false};
    QFuture<void> reading = QtConcurrent::run([&] {
        char c = 0;
        stream.reader().get(c);
        first = c == 'a';
        stream.abandon();
    });
    stream.push("a");
    reading.waitForFinished();
    EXPECT_TRUE(first);
    for (int i = 0; i < 100; ++i)
        stream.push(QByteArray(32, 'x'));
    EXPECT_TRUE(stream.hasRoom());
    EXPECT_TRUE(stream.abandoned());

    // Closed before any byte: the reader sees the end at once, and a first-bytes hook never runs.
    ByteStream empty;
    bool started = false;
    empty.onFirstPush([&] { started = true; });
    empty.close();
    EXPECT_EQ(empty.reader().get(), std::char_traits<char>::eof());
    EXPECT_FALSE(started);
}

// The reader gives up while the writer waits for room: the writer is called as for room, finds the
// reader gone and stops, rather than waiting for room that never comes.
TEST(ByteStreamTest, AWriterHeldBackLearnsThatTheReaderStopped)
{
    ByteStream stream(16);
    QObject context;
    int roomCalls = 0;
    stream.onRoom(&context, [&] { ++roomCalls; });
    stream.push(QByteArray(32, 'x'));
    ASSERT_FALSE(stream.hasRoom());
    QtConcurrent::run([&stream] { stream.abandon(); }).waitForFinished();
    EXPECT_TRUE(OrlumoTest::waitUntil([&] { return roomCalls > 0; }, 2000));
    EXPECT_TRUE(stream.abandoned());
    EXPECT_TRUE(stream.hasRoom());
}

} // namespace
} // namespace orlumo::test
