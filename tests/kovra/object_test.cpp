// Box-bound records and record lists.
#include "kovra_fixture.h"

#include "kovra/object/kovra_list.h"

using namespace kovra;
using namespace kovra::test;

namespace {

using ObjectTest = KovraTest;

TEST_F(ObjectTest, StoredRecordSavesAndDeletesItself)
{
    auto notes = engine().openBox<Note>("notes");
    auto note = std::make_shared<Note>("draft");
    // save() and remove() find their box through the record itself, so both are refused until
    // add() or put() has bound it.
    expectThrowContaining<KovraError>([&] { note->save(); }, "This object is currently not in a box.");
    expectThrowContaining<KovraError>([&] { note->remove(); }, "not in a box");
    const qint64 key = notes.add(note);
    EXPECT_EQ(note->key(), Key(key));
    EXPECT_EQ(note->box(), notes.impl());
    // Changing a field writes nothing by itself. save() stores the record again under the key it
    // is bound to, and the reopened box below shows that the new text reached the file.
    note->text = "final";
    note->save();
    notes.close();
    restartEngine();
    auto reopened = engine().openBox<Note>("notes");
    auto loaded = reopened.get(key);
    EXPECT_EQ(loaded->text, "final");
    EXPECT_EQ(loaded->key(), Key(key)); // bound while loading
    // Removing goes both ways: the box loses the key and the record loses its box and key, after
    // which it is refused like one never stored.
    loaded->remove();
    EXPECT_FALSE(reopened.containsKey(key));
    EXPECT_EQ(loaded->box(), nullptr);
    EXPECT_EQ(loaded->key(), std::nullopt);
    expectThrowContaining<KovraError>([&] { loaded->save(); }, "This object is currently not in a box.");
}

TEST_F(ObjectTest, OneRecordOneBoxOneKey)
{
    auto notes = engine().openBox<Note>("notes");
    auto others = engine().openBox<Note>("others");
    auto note = std::make_shared<Note>("n");
    notes.put(5, note);
    // The second put writes a new entry and makes the earlier one obsolete, hence one deleted
    // entry although no key was removed.
    notes.put(5, note); // same key again: stays stored
    EXPECT_EQ(note->key(), Key(5));
    EXPECT_EQ(notes.impl()->keystore().deletedEntries(), 1);
    expectThrowContaining<KovraError>(
        [&] { notes.put(6, note); },
        "The same instance of an KovraObject cannot be stored with two different keys (\"5\" and \"6\").");
    expectThrowContaining<KovraError>([&] { others.put(5, note); },
                                      "The same instance of an KovraObject cannot be stored in two different boxes.");
    auto twice = std::make_shared<Note>("t");
    // Neither key conflicts with the box, only with the other one in the batch, so the whole batch
    // has to be checked before its first entry is stored.
    expectThrowContaining<KovraError>([&] { notes.putAll({{7, twice}, {8, twice}}); }, "two different keys");
    EXPECT_FALSE(notes.containsKey(7)); // refused before anything changed
    EXPECT_FALSE(twice->isInBox());
    // add() picks a new key, which would be a second one for a record already bound to 5.
    expectThrowContaining<KovraError>([&] { notes.add(note); }, "two different keys");
    EXPECT_EQ(notes.keys(), (std::vector<Key>{5}));
}

TEST_F(ObjectTest, ReplacedOrClearedRecordsAreDetached)
{
    auto notes = engine().openBox<Note>("notes");
    auto a = std::make_shared<Note>("a");
    auto b = std::make_shared<Note>("b");
    notes.put(1, a);
    // Storing b under the same key pushes a out, and a must be detached at that moment or the put
    // under key 2 would be refused.
    notes.put(1, b);
    EXPECT_FALSE(a->isInBox());
    EXPECT_TRUE(b->isInBox());
    a->text = "stored elsewhere"; // a detached record may be stored again anywhere
    notes.put(2, a);
    notes.clear();
    EXPECT_FALSE(a->isInBox());
    EXPECT_FALSE(b->isInBox());
}

TEST_F(ObjectTest, SaveOnAClosedBoxFailsCleanly)
{
    auto notes = engine().openBox<Note>("notes");
    auto note = std::make_shared<Note>("x");
    notes.put(1, note);
    notes.close();
    expectThrowContaining<KovraError>([&] { note->save(); }, "Box has already been closed.");
    // Lets go of the handle held here, so that it does not keep the box object alive through the
    // restart. The note has to report the closed box without being able to ask it.
    notes = Box<Note>();
    restartEngine(); // the box object itself is gone now
    expectThrowContaining<KovraError>([&] { note->save(); }, "Box has already been closed.");
    expectThrowContaining<KovraError>([&] { note->remove(); }, "Box has already been closed.");
}

// The list holds a box name and keys, not records, so it can be made before the box is open. The
// name is written "Notes" while the tests open "notes", so the lookup must not depend on case.
std::shared_ptr<KovraListImpl> listOf(KovraImpl &engine, std::vector<Key> keys)
{
    return std::make_shared<KovraListImpl>(&engine, QStringLiteral("Notes"), std::move(keys));
}

TEST_F(ObjectTest, RecordListResolvesAndForgetsDeletedRecords)
{
    auto list = listOf(engine(), {1, 2, 3, 9});
    expectThrowContaining<KovraError>([&] { list->length(); },
                                      "To use this list, you have to open the box \"Notes\" first.");
    auto notes = engine().openBox<Note>("notes");
    for (int i = 1; i <= 3; ++i)
        notes.put(i, std::make_shared<Note>(QString::number(i)));
    // Keys are matched with the box on use: 1, 2, 3, 9 becomes 1, 2, 3, and the key without an
    // entry is dropped from keys() too.
    ASSERT_EQ(list->length(), 3); // key 9 has no entry
    EXPECT_EQ(list->keys(), (std::vector<Key>{1, 2, 3}));
    // A deletion in the box shortens a list already resolved. The later record moves up, so
    // position 1 now gives "3".
    notes.deleteKey(2);
    ASSERT_EQ(list->length(), 2);
    EXPECT_EQ(std::static_pointer_cast<Note>(list->at(0))->text, "1");
    EXPECT_EQ(std::static_pointer_cast<Note>(list->at(1))->text, "3");

    // A list with no keys needs no box at all.
    auto empty = listOf(engine(), {});
    notes.close();
    EXPECT_TRUE(empty->isEmpty());
}

TEST_F(ObjectTest, RecordListLinks)
{
    auto notes = engine().openBox<Note>("notes");
    auto others = engine().openBox<Note>("others");
    for (int i = 1; i <= 3; ++i)
        notes.put(i, std::make_shared<Note>(QString::number(i)));
    auto list = listOf(engine(), {1, 2, 3});
    const auto first = list->at(0);
    const auto second = list->at(1);
    const auto third = list->at(2);
    // The list is now 1, 2, 3, 1. Links are counted by position, so cutting it to one drops one of
    // the two links of the first record and the only link of the others.
    list->add(first); // linked twice now
    EXPECT_EQ(list->length(), 4);
    list->setLength(1);
    EXPECT_TRUE(first->isInKovraList(list.get())); // one position still holds it
    EXPECT_FALSE(second->isInKovraList(list.get()));
    EXPECT_FALSE(third->isInKovraList(list.get()));
    // Replaces the last position that held the first record, which ends its link.
    list->set(0, second);
    EXPECT_FALSE(first->isInKovraList(list.get()));
    auto stranger = std::make_shared<Note>("s");
    others.put(1, stranger);
    // Being in some box is not enough: a record from "others" is refused just like one that is in
    // no box.
    expectThrowContaining<KovraError>([&] { list->add(stranger); }, "KovraObjects needs to be in the box \"Notes\".");
    expectThrowContaining<KovraError>([&] { list->add(std::make_shared<Note>()); }, "needs to be in the box");

    // Stored inside another box, the list keeps its box name and keys.
    auto lists = engine().openBox("lists");
    // Only the box name and the key 2 need to survive the round trip. "notes" is still open, so
    // the loaded list resolves to the very instance that second points to.
    lists.put("l", Value(list));
    lists.close();
    auto loaded = engine().openBox("lists").get("l").toKovraList();
    EXPECT_EQ(loaded->keys(), (std::vector<Key>{2}));
    EXPECT_EQ(loaded->at(0), second);
}

} // namespace
