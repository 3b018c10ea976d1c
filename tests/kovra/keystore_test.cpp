// Key order, counters and write-batch undo of the in-memory index.
#include "kovra/box/keystore.h"

#include <gtest/gtest.h>

using namespace kovra;

namespace {

// Wraps a key and value in a frame, the unit that insert and beginTransaction take.
FramePtr put(Key k, Value v)
{
    return std::make_shared<Frame>(std::move(k), std::move(v));
}

// A missing key comes back as the text "<absent>", so one comparison tells a missing entry from a
// wrong value.
Value valueOf(const Keystore &ks, const Key &k)
{
    FramePtr f = ks.get(k);
    return f ? f->value() : Value("<absent>");
}

TEST(Keystore, IntegerKeysSortBeforeTextsInCodeUnitOrder)
{
    Keystore ks;
    // Inserted out of order, so the sorted result can't come from insertion. "B" (0x42) precedes
    // "a" (0x61) because case isn't folded; the emoji starts with the surrogate 0xD83D, which is
    // below 0xFF21.
    for (Key k : {Key(10), Key("b"), Key(3), Key("B"), Key("a"), Key(QString::fromUtf8("\xEF\xBC\xA1")),
                  Key(QString::fromUtf8("😀"))})
        ks.insert(put(k, 1));
    // U+FF21 sorts after the surrogate pair of U+1F600 in UTF-16 code-unit order.
    const std::vector<Key> expected{3, 10, "B", "a", "b", QString::fromUtf8("😀"), QString::fromUtf8("\xEF\xBC\xA1")};
    EXPECT_EQ(ks.getKeys(), expected);
}

TEST(Keystore, CountersFollowWrites)
{
    Keystore ks;
    EXPECT_EQ(ks.autoIncrement(), 0);
    EXPECT_EQ(ks.autoIncrement(), 1);
    ks.insert(put(4, "a"));
    ks.insert(put(4, "b"));
    // An overwrite leaves the replaced frame dead, so it counts as a deleted entry just as a
    // deletion does.
    EXPECT_EQ(ks.deletedEntries(), 1);
    ks.insert(Frame::deletion(4));
    EXPECT_EQ(ks.deletedEntries(), 2);
    ks.insert(Frame::deletion(4)); // absent: nothing
    EXPECT_EQ(ks.deletedEntries(), 2);
    ks.insert(put(100, "c"));
    // An explicit integer key pushes the counter past itself: after 100 the next is 101, although
    // only 0 and 1 were handed out before.
    EXPECT_EQ(ks.autoIncrement(), 101);
    ks.insert(put("text", 1));
    // Two entries are left to clear, 100 and "text", since key 4 was deleted above. Clearing also
    // starts both counters again at 0.
    EXPECT_EQ(ks.clear(), 2);
    EXPECT_EQ(ks.length(), 0);
    EXPECT_EQ(ks.deletedEntries(), 0);
    EXPECT_EQ(ks.autoIncrement(), 0);
}

TEST(Keystore, BatchThatChangesNothingIsNotQueued)
{
    Keystore ks;
    // False means nothing was queued, so no commit or cancel may follow for this batch.
    EXPECT_FALSE(ks.beginTransaction(std::vector{Frame::deletion(1)}));
    EXPECT_EQ(ks.pendingTransactions(), 0);
    EXPECT_TRUE(ks.beginTransaction(std::vector{put(1, 1)}));
    EXPECT_EQ(ks.pendingTransactions(), 1);
    ks.commitTransaction();
    EXPECT_EQ(ks.pendingTransactions(), 0);
}

TEST(Keystore, FailedOverwriteRestoresThePreviousValue)
{
    Keystore ks;
    ks.insert(put("k", "old"));
    std::vector<BoxEvent> events;
    // Subscribed after the first insert, so events 0 and 1 come from the batch and 2 and 3 from
    // its undo: the old value again for "k", an empty value with the flag set for "fresh".
    ks.changeNotifier().subscribe([&](const BoxEvent &e) { events.push_back(e); });
    ASSERT_TRUE(ks.beginTransaction(std::vector{put("k", "new"), put("fresh", 1)}));
    EXPECT_EQ(valueOf(ks, "k"), Value("new"));
    ks.cancelTransaction();
    EXPECT_EQ(valueOf(ks, "k"), Value("old"));
    EXPECT_FALSE(ks.containsKey("fresh"));
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2], (BoxEvent{"k", "old"}));
    EXPECT_EQ(events[3], (BoxEvent{"fresh", Value(), true}));
}

TEST(Keystore, FailedDeleteRestoresTheEntry)
{
    Keystore ks;
    ks.insert(put(1, "one"));
    ASSERT_TRUE(ks.beginTransaction(std::vector{Frame::deletion(1)}));
    EXPECT_FALSE(ks.containsKey(1));
    ks.cancelTransaction();
    EXPECT_EQ(valueOf(ks, 1), Value("one"));
}

TEST(Keystore, UndoWithTwoPendingBatches)
{
    struct Case {
        const char *what;
        bool keyExistedBefore;
        bool firstFails;
        bool secondFails;
        Value expected;
    };
    const Case cases[] = {
        {"first fails, second holds", true, true, false, "second"},
        {"both fail: the value before both comes back", true, true, true, "before"},
        {"second fails: the first batch's value stays", true, false, true, "first"},
        {"new key, first fails, second holds", false, true, false, "second"},
        {"new key, both fail: the key is gone", false, true, true, Value("<absent>")},
        {"new key, second fails", false, false, true, "first"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Keystore ks;
        if (c.keyExistedBefore)
            ks.insert(put("k", "before"));
        ASSERT_TRUE(ks.beginTransaction(std::vector{put("k", "first")}));
        ASSERT_TRUE(ks.beginTransaction(std::vector{put("k", "second")}));
        EXPECT_EQ(valueOf(ks, "k"), Value("second")); // reads see the latest write at once
        // Both calls act on the oldest pending batch. When the first is cancelled, "second" must
        // stay visible; if the second then fails too, the key goes back to "before", not to
        // "first", which never held.
        c.firstFails ? ks.cancelTransaction() : ks.commitTransaction();
        c.secondFails ? ks.cancelTransaction() : ks.commitTransaction();
        EXPECT_EQ(valueOf(ks, "k"), c.expected);
        EXPECT_EQ(ks.pendingTransactions(), 0);
    }
}

// The put was made while the key was absent, yet undoing both must bring back the value from
// before the delete.
TEST(Keystore, UndoOfADeleteFollowedByAPut)
{
    Keystore ks;
    ks.insert(put(7, "before"));
    ASSERT_TRUE(ks.beginTransaction(std::vector{Frame::deletion(7)}));
    ASSERT_TRUE(ks.beginTransaction(std::vector{put(7, "again")}));
    ks.cancelTransaction(); // the delete failed; the put still stands
    EXPECT_EQ(valueOf(ks, 7), Value("again"));
    ks.cancelTransaction(); // the put failed too: back to before
    EXPECT_EQ(valueOf(ks, 7), Value("before"));
}

} // namespace
