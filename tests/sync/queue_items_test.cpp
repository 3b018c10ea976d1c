// Queued items: their stored form, the reading rules, the user key and the merging of changes.
#include "sync_fixture.h"

#include "support/file_size_limit.h"
#include "support/log_capture.h"

#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace orlumo;
using namespace orlumo::test;
using kovra::Value;

namespace {

// Round trips are checked by comparing the optional that fromJsonText returns with the item
// itself, so a read that fails gives an empty optional and fails the comparison too.
TEST(SyncQueueItemForm, StoredFormHasTheKeysInOrderAndReadsBackUnchanged)
{
    SyncQueueItem item;
    item.id = "company_r1_x";
    item.changeId = "c1";
    item.type = "company";
    item.action = "update";
    item.recordId = "r1";
    // The same number goes in as an integer and as a decimal, so a writer that shortened 3.0 to 3
    // would lose the difference on reading back.
    item.data = Value::Map{{"name", "مؤسسة"}, {"n", 3}, {"d", 3.0}};
    // The 250 ms matter: a stored form that stopped at whole seconds would read back as another
    // time and break the equality below.
    item.createdAt = QDateTime(QDate(2026, 3, 15), QTime(10, 0, 0, 250));
    item.retryCount = 2;
    item.lastRetryAt = QDateTime(QDate(2026, 3, 15), QTime(10, 1));
    item.lastError = "HTTP 500: x";

    const Value stored = Value::fromJsonText(item.toJsonText());
    QStringList keys;
    for (const auto &[k, v] : stored.toMap())
        keys << k.toString();
    // Ten keys only: workspaceOwnerId, restored and fingerprint are still unset at this point and
    // must leave no trace in the text.
    EXPECT_EQ(keys, QStringList({"id", "changeId", "type", "action", "recordId", "data", "createdAt", "retryCount",
                                 "lastRetryAt", "lastError"}));
    EXPECT_EQ(stored.value("createdAt").toString(), "2026-03-15T10:00:00.250");
    EXPECT_TRUE(stored.value("data").value("d").isDouble()) << "3.0 must stay a decimal";
    EXPECT_EQ(SyncQueueItem::fromJsonText(QString::fromStdString(item.toJsonText())), item);

    // Emptied optionals have to survive the trip as well, coming back as empty rather than as a
    // zero time or an empty text.
    item.lastRetryAt.reset();
    item.lastError.reset();
    item.workspaceOwnerId = "owner-7";
    const Value tagged = Value::fromJsonText(item.toJsonText());
    EXPECT_TRUE(tagged.value("lastRetryAt").isNull());
    EXPECT_TRUE(tagged.value("lastError").isNull());
    EXPECT_EQ(tagged.value("workspaceOwnerId").toString(), "owner-7");
    EXPECT_EQ(SyncQueueItem::fromJsonText(QString::fromStdString(item.toJsonText())), item);

    // Added fields come last, and only when set: an entry without them keeps the older form.
    item.restored = true;
    item.fingerprint = "n4bQgYhMfWWaL+qgxVrQFaO/TxsrC4Is0V1sFbDwCgg=";
    const Value marked = Value::fromJsonText(item.toJsonText());
    QStringList tail;
    for (const auto &[k, v] : marked.toMap())
        tail << k.toString();
    // Only the last three keys are compared, since the order of those before them was settled by
    // the first list.
    EXPECT_EQ(tail.mid(tail.size() - 3), QStringList({"workspaceOwnerId", "restored", "fingerprint"}));
    EXPECT_EQ(SyncQueueItem::fromJsonText(QString::fromStdString(item.toJsonText())), item);
}

// A missing or null field falls back to its default, while a field of the wrong kind or an
// unreadable time rejects the entire entry instead of being replaced by a default.
TEST(SyncQueueItemForm, ReadingRules)
{
    struct Case {
        const char *what;
        const char *json;
        bool readable;
    };
    const Case cases[] = {
        {"all missing gives defaults", R"({})", true},
        {"nulls give defaults", R"({"id":null,"data":null,"retryCount":null,"lastRetryAt":null})", true},
        {"not an object", R"(["a"])", false},
        {"not JSON", R"({"id":)", false},
        {"number for text", R"({"id":5})", false},
        {"text for integer", R"({"retryCount":"3"})", false},
        {"data not an object", R"({"data":[1]})", false},
        {"time does not parse", R"({"createdAt":"yesterday"})", false},
        {"retry time does not parse", R"({"lastRetryAt":"2026-13-40"})", false},
        {"number for fingerprint", R"({"fingerprint":5})", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SyncQueueItem::fromJsonText(c.json).has_value(), c.readable);
    }
    // An empty object is a readable entry, but its change id is made up during the read. Two reads
    // of the same text therefore differ in that field, which is why code that needs a lasting
    // change id must have it stored.
    const auto empty = SyncQueueItem::fromJsonText("{}");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->id.isEmpty());
    EXPECT_EQ(empty->retryCount, 0);
    EXPECT_FALSE(empty->lastRetryAt);
    EXPECT_FALSE(empty->changeId.isEmpty());
    EXPECT_NE(empty->changeId, SyncQueueItem::fromJsonText("{}")->changeId) << "a fresh change id on every read";
}

// The queue reads its entries without their data; that read must agree with the whole one on every
// entry, and the data text it finds must be exactly the stored data.
TEST(SyncQueueItemForm, ReadingWithoutTheDataAgreesWithTheWholeRead)
{
    // This item is built to mislead a reader that finds the data by scanning text: closing
    // brackets, quotes, a backslash and even a "data" key sit inside strings, where they must not
    // count as structure.
    SyncQueueItem tricky;
    tricky.id = "task_r9_x";
    tricky.changeId = "c9";
    tricky.type = "task";
    tricky.action = "create";
    tricky.recordId = "r9";
    Value::Map inner;
    inner.insert("a", "}");
    Value::List list{Value("]"), Value(inner)};
    tricky.data.insert("content", R"(قفل "}" و \ و {"data":1} ])");
    tricky.data.insert("list", list);
    tricky.data.insert("n", 1.5);
    tricky.createdAt = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6));
    // The error text holds its own "data" key outside the data object, so taking any textual match
    // for the key would pick the wrong place.
    tricky.lastError = R"(HTTP 500: {"data":"x"})";
    tricky.fingerprint = "Zm9v/YmFy+c2hhMjU2="; // the queue compares it from the entry read without its data
    // Kept in a named string that is not changed afterwards, because the table below holds a bare
    // pointer into it.
    const std::string written = tricky.toJsonText();

    // The texts mix readable and rejected entries, and include odd spacing, data placed before
    // other keys, an escaped quote followed by a brace, and text after the closing brace.
    const char *texts[] = {
        R"({})",
        R"({"id":null,"data":null,"retryCount":null,"lastRetryAt":null})",
        R"(["a"])",
        R"({"id":)",
        R"({"id":5})",
        R"({"retryCount":"3"})",
        R"({"data":[1]})",
        R"({"data":"{}"})",
        R"({"createdAt":"yesterday"})",
        R"({"data":{"a":1}} trailing)",
        R"( { "id" : "a" , "data" : { "x" : [ 1 , 2 ] } , "changeId" : "c" , "createdAt" : "2026-01-01T00:00:00.000" } )",
        R"({"data":{"a":"\"}"},"id":"b","changeId":"c","createdAt":"2026-01-01T00:00:00.000","retryCount":2})",
        written.c_str(),
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        const QString t = QString::fromUtf8(text);
        const auto whole = SyncQueueItem::fromJsonText(t);
        const auto head = SyncQueueItem::headFromJsonText(t);
        // Skipping the data does not excuse the short read from judging it: an entry whose data is
        // a list must be refused by both reads.
        ASSERT_EQ(head.has_value(), whole.has_value());
        // Both reads refused the text, so there is nothing to compare, and parsing it as JSON
        // below might not be possible at all.
        if (!whole)
            continue;
        const Value stored = Value::fromJsonText(text);
        const bool hasChangeId = !stored.value("changeId").isNull();
        // An entry counts as complete only if both its change id and its queue time are stored.
        // For {} it is false; for the entry with odd spacing, which has both, it is true.
        EXPECT_EQ(head->complete, hasChangeId && !stored.value("createdAt").isNull());
        // The expected head is the whole item with the known differences taken out: no data, and
        // no invented values for the fields the text lacks.
        SyncQueueItem expected = *whole;
        expected.data = {};
        // The whole read makes up a change id when none is stored, whereas the head leaves it
        // empty, so the invented one is cleared before comparing.
        if (!hasChangeId)
            expected.changeId.clear();
        // Without a stored time each read supplies its own, and the two need not match, so the
        // head's value is accepted here.
        if (stored.value("createdAt").isNull())
            expected.createdAt = head->item.createdAt;
        EXPECT_EQ(head->item, expected);
        const auto data = SyncQueueItem::dataJsonOf(t);
        // Data text is found exactly when the entry stores an object there. With {} or a null
        // data, the result is empty even though the entry itself is readable.
        ASSERT_EQ(data.has_value(), stored.value("data").isMap());
        if (data)
            EXPECT_EQ(Value::fromJsonText(data->toString().toStdString()), Value(whole->data));
    }
    // Compared as text, not as parsed values, so a slice that is one character too long or too
    // short, or is written differently, fails.
    EXPECT_EQ(SyncQueueItem::dataJsonOf(QString::fromStdString(written))->toString().toStdString(),
              Value(tricky.data).toJsonText());
}

// The wait grows with the number of tries and levels off: 0 tries wait nothing, 3 wait 30 seconds,
// and both 6 and 14 wait 300.
TEST(SyncQueueItemForm, BackoffWaits)
{
    const std::pair<int, int> table[] = {{0, 0}, {1, 5}, {2, 15}, {3, 30}, {4, 60}, {5, 120}, {6, 300}, {14, 300}};
    for (const auto &[tries, seconds] : table)
        EXPECT_EQ(SyncQueueItem::backoffSeconds(tries), seconds) << tries;
}

TEST(SyncQueueItemForm, NormalisationMakesDataJsonSafe)
{
    // The time is given without milliseconds, yet the expected text ends in .000, so the written
    // form has a fixed width.
    const kovra::DateTime when = kovra::DateTime::fromQDateTime(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    Value::Map inner;
    // A JSON key must be text, so the integer key 7 is looked up as "7" afterwards, and the time
    // stored under it must have been converted as well.
    inner.insert(Value(qint64(7)), when);
    const Value::Map data{{"when", when},
                          {"list", Value::List{Value(when), Value(1)}},
                          {"ints", Value::IntList{1, 2}},
                          {"inner", inner},
                          {"text", "t"},
                          {"none", nullptr}};
    const Value::Map out = normalizeMapForJson(data);
    EXPECT_EQ(out.value("when").toString(), "2026-01-02T03:04:05.000");
    EXPECT_EQ(out.value("list").at(0).toString(), "2026-01-02T03:04:05.000");
    EXPECT_EQ(out.value("ints").at(1).toInt(), 2);
    EXPECT_EQ(out.value("inner").value("7").toString(), "2026-01-02T03:04:05.000");
    EXPECT_TRUE(out.value("none").isNull());

    // JSON has no way to write NaN or infinity. The bad number sits in a map inside a list inside
    // a map, so the refusal has to reach every depth and not just the top level.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        const Value::Map nested{{"items", Value::List{Value(Value::Map{{"amount", bad}})}}};
        EXPECT_THROW(normalizeMapForJson(nested), std::invalid_argument);
    }
}

// Blank or absent ids share the guest key. Others are trimmed first and then have unsuitable
// characters replaced one for one: " Ab.c@d " becomes "Ab.c@d" and then "Ab_c_d", and "../x"
// becomes "___x". Letter case, hyphens and underscores stay.
TEST(SyncQueueUserKey, FollowsTheSignedInId)
{
    const std::pair<std::optional<QString>, QString> table[] = {
        {std::nullopt, "guest"},         {QString("   "), "guest"}, {QString(""), "guest"},
        {QString(" Ab.c@d "), "Ab_c_d"}, {QString("../x"), "___x"}, {QString("u-1_Z"), "u-1_Z"},
    };
    for (const auto &[id, key] : table)
        EXPECT_EQ(SyncQueueService::userKey(id), key) << id.value_or("<none>").toStdString();
}

// Adds nothing to the shared fixture; it gives the merge tests a suite name of their own, since
// TEST_F takes the suite from the class name.
class QueueMergeTest : public SyncQueueTest {};

// The sign-in pass queues every unacknowledged record again at each start: a change that repeats the
// queued one leaves it exactly as it was, while one with other data still replaces it.
TEST_F(QueueMergeTest, RepeatingTheQueuedDataChangesNothing)
{
    const Value::Map data{{"recordId", "r1"}, {"name", "مؤسسة الندى"}, {"workers", qint64(3)}};
    for (const char *first : {"create", "update"}) {
        SCOPED_TRACE(first);
        // Both rounds run on the same fixture, so the item left by the previous round has to go
        // first.
        runNow(queue->clearQueue());
        add(first, "company", "r1", data);
        const std::vector<SyncQueueItem> before = items();
        ASSERT_EQ(before.size(), 1u);
        add("update", "company", "r1", data);
        const std::vector<SyncQueueItem> after = items();
        ASSERT_EQ(after.size(), 1u);
        // The whole stored text is compared, so a repeat may not touch the change id, the queue
        // time or the retry state either.
        EXPECT_EQ(after[0].toJsonText(), before[0].toJsonText());

        // Read back from the box by a new run, the repeat is still seen.
        rebuild();
        add("update", "company", "r1", data);
        ASSERT_EQ(items().size(), 1u);
        EXPECT_EQ(items()[0].toJsonText(), before[0].toJsonText());

        Value::Map changed = data;
        changed["workers"] = qint64(4);
        add("update", "company", "r1", changed);
        const std::vector<SyncQueueItem> last = items();
        ASSERT_EQ(last.size(), 1u);
        // An update to a queued create stays a create with the newer data, as the action of the
        // first add is the one that remains.
        EXPECT_EQ(last[0].action, first);
        // Other data is another change for the server, which may have stored the queued one already.
        EXPECT_NE(last[0].changeId, before[0].changeId);
        EXPECT_EQ(last[0].data.value("workers").toInt(), 4);
    }
}

// Each add writes its position into the data as "step", so the data left in the queue tells which
// add it came from. The numbers in Expect are such positions: {"create", 0, 1, 0, 1} means the id
// and queue time of the first add with the change id and data of the second.
TEST_F(QueueMergeTest, MergeTable)
{
    struct Step {
        const char *action;
        const char *type;
    };
    struct Expect {
        const char *action;
        int idFrom;       // the add whose id the item carries
        int changeIdFrom; // ... whose change id
        int createdFrom;  // ... whose queue time
        int dataFrom;     // ... whose data
        const char *type = "company";
    };
    struct Case {
        const char *what;
        std::vector<Step> steps;
        std::vector<Expect> expected;
    };
    const Case cases[] = {
        // New data gets the new change's id: a change id names one content.
        {"create then update keeps the create",
         {{"create", "company"}, {"update", "company"}},
         {{"create", 0, 1, 0, 1}}},
        {"create then delete keeps the delete",
         {{"create", "company"}, {"delete", "company"}},
         {{"delete", 1, 1, 1, 1}}},
        {"delete then update keeps the delete alone",
         {{"delete", "company"}, {"update", "company"}},
         {{"delete", 0, 0, 0, 0}}},
        {"delete then create keeps the delete alone",
         {{"delete", "company"}, {"create", "company"}},
         {{"delete", 0, 0, 0, 0}}},
        {"three updates: last id, change id, time and data",
         {{"update", "company"}, {"update", "company"}, {"update", "company"}},
         {{"update", 2, 2, 2, 2}}},
        {"update then create: the create replaces",
         {{"update", "company"}, {"create", "company"}},
         {{"create", 1, 1, 1, 1}}},
        {"update alone is stored as it is", {{"update", "company"}}, {{"update", 0, 0, 0, 0}}},
        {"types never merge",
         {{"create", "company"}, {"update", "task"}, {"delete", "account"}},
         {{"create", 0, 0, 0, 0, "company"}, {"update", 1, 1, 1, 1, "task"}, {"delete", 2, 2, 2, 2, "account"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        runNow(queue->clearQueue());
        // Holds one entry per step, at the index of that step, so the positions in Expect can be
        // used on it directly.
        std::vector<SyncQueueItem> added;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            // Taken before the add, so that an item the add created can be told from those already
            // queued by its id.
            const auto before = items();
            add(c.steps[i].action, c.steps[i].type, "r1", Value::Map{{"recordId", "r1"}, {"step", qint64(i)}});
            // The add's own item is the one whose id is new.
            for (const SyncQueueItem &now : items()) {
                const bool seen =
                    std::any_of(before.begin(), before.end(), [&](const SyncQueueItem &b) { return b.id == now.id; });
                if (!seen && now.data.value("step").toInt() == qint64(i) && now.action == c.steps[i].action)
                    added.push_back(now);
            }
            // The size still equals i only if the search above stored nothing, as when an update
            // is folded into a queued create and keeps its id. The blank item keeps later steps at
            // their right index.
            if (added.size() == i) // dropped or merged into an older item: take what the add would have made
                added.push_back(SyncQueueItem{});
        }
        const auto result = items();
        // Must stop the test on a mismatch, because the loop below uses the same index for both
        // lists.
        ASSERT_EQ(result.size(), c.expected.size());
        for (std::size_t i = 0; i < result.size(); ++i) {
            const Expect &e = c.expected[i];
            const SyncQueueItem &got = result[i];
            EXPECT_EQ(got.action, e.action);
            EXPECT_EQ(got.type, e.type);
            EXPECT_EQ(got.data.value("step").toInt(), e.dataFrom);
            // An empty id marks a blank placeholder, whose id, change id and time are no measure,
            // so these three comparisons are left out for it. Action, type and data step are
            // compared in any case.
            if (!added[std::size_t(e.idFrom)].id.isEmpty())
                EXPECT_EQ(got.id, added[std::size_t(e.idFrom)].id);
            if (!added[std::size_t(e.changeIdFrom)].id.isEmpty())
                EXPECT_EQ(got.changeId, added[std::size_t(e.changeIdFrom)].changeId);
            if (!added[std::size_t(e.createdFrom)].id.isEmpty())
                EXPECT_EQ(got.createdAt, added[std::size_t(e.createdFrom)].createdAt);
        }
    }
}

TEST_F(QueueMergeTest, BackoffStateCarriesOverIntoMergedChanges)
{
    // Seed failed items through a failing push so the stored back-off is real.
    signIn();
    add("create", "company", "c");
    add("update", "company", "u");
    // The answer refuses each record by name and gives an error, which makes the drain record one
    // failed try on both items.
    remote.answer = [](const RecordingRemote::Push &p) {
        SyncPushResult r;
        r.error = "HTTP 500: down";
        for (const QString &id : p.recordIds)
            r.acknowledged[id] = false;
        return r;
    };
    drainNow();
    const auto failed = items();
    ASSERT_EQ(failed.size(), 2u);
    // One add meets a queued create and the other a queued update, so both kinds of merge are
    // checked for the retry state.
    add("update", "company", "c");
    add("update", "company", "u");
    for (const SyncQueueItem &item : items()) {
        SCOPED_TRACE(item.recordId.toStdString());
        const auto was =
            std::find_if(failed.begin(), failed.end(), [&](const auto &f) { return f.recordId == item.recordId; });
        // A count of 0 here would mean that a new edit wipes the back-off, letting frequent edits
        // cause a push each time while the server is down.
        EXPECT_EQ(item.retryCount, 1);
        EXPECT_EQ(item.lastRetryAt, was->lastRetryAt);
        EXPECT_EQ(item.lastError, std::optional<QString>("HTTP 500: down"));
        EXPECT_EQ(item.changeId, was->changeId);
        // The update added to the failed create must not turn it into an update.
        EXPECT_EQ(item.action, was->action);
    }
}

TEST_F(QueueMergeTest, AChangeThatCannotBeEncodedLeavesTheQueueAsItWas)
{
    add("create", "account", "a1", Value::Map{{"recordId", "a1"}, {"totalDue", 5.0}});
    const auto before = items();
    LogCapture log;
    // Both calls target the record already queued. The update would normally merge into the create
    // and the delete would replace it, so encoding has to fail before either one touches the
    // stored item.
    runNow(queue->addToQueue("update", Value::Map{{"totalDue", std::nan("")}}, "a1", "account", false));
    runNow(queue->addToQueue("delete", Value::Map{{"totalDue", std::numeric_limits<double>::infinity()}}, "a1",
                             "account", false));
    EXPECT_TRUE(log.contains(QStringLiteral("❌ فشل ترميز عنصر المزامنة: ")));
    // Whole items are compared, since a matching count alone would not show that the create had
    // lost its data or change id.
    EXPECT_EQ(items(), before);
    EXPECT_EQ(queue->pendingItemsCount(), 1);
}

// The merged change is written before the changes it replaces are removed: when it cannot be written
// (a full disk that still takes the small removal marks), the queued changes stay as they were.
TEST_F(QueueMergeTest, AMergedChangeThatCannotBeWrittenLosesNothing)
{
    for (const char *queued : {"create", "update"}) {
        SCOPED_TRACE(queued);
        runNow(queue->clearQueue());
        add(queued, "company", "c1", Value::Map{{"recordId", "c1"}, {"name", "first"}});
        // A second record shares the box, so the comparison at the end also shows that a failed
        // write does not disturb its neighbours.
        add("update", "company", "c2", Value::Map{{"recordId", "c2"}, {"name", "other"}});
        const auto before = items();
        QString box;
        // The box is looked up on disk by its name pattern, searching below the home folder,
        // because its full path depends on more than this test knows.
        for (QDirIterator it(home(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            const QString path = it.next();
            const QFileInfo file(path);
            if (file.fileName().startsWith(QStringLiteral("sync_queue_")) && file.suffix() == QLatin1String("kovra"))
                box = path;
        }
        // Without a box file the limit below would be computed from a size that means nothing.
        ASSERT_FALSE(box.isEmpty());
        {
            // Room for 512 bytes beyond the present size is enough for small marks but not for the
            // 20000-character name in the next add. The inner block ends the limit before the
            // queue is read again and before the next round.
            FileSizeLimit limit(QFileInfo(box).size() + 512);
            LogCapture log;
            runNow(queue->addToQueue("update", Value::Map{{"recordId", "c1"}, {"name", QString(20000, u'x')}}, "c1",
                                     "company", false));
        }
        EXPECT_EQ(items(), before);
    }
}

TEST_F(QueueMergeTest, ChangesOfOneWorkspaceNeverMergeWithAnothers)
{
    add("create", "company", "r1");
    workspace.owner = "owner-2";
    // Same type and record as the queued create, which in one workspace would leave the delete
    // alone. The owner is the only difference, so two items must remain, each with the owner that
    // was set when it was added.
    add("delete", "company", "r1");
    const auto result = items();
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].workspaceOwnerId, "");
    EXPECT_EQ(result[1].workspaceOwnerId, "owner-2");
}

} // namespace

// A restored record is the person's newest decision until the server has it: a later edit, a repeat of
// its data by the sign-in pass and a restart all keep it marked, and a pull is told to leave it alone.
TEST_F(QueueMergeTest, ARestoredChangeStaysRestoredUntilPushed)
{
    const Value::Map data{{"recordId", "r1"}, {"name", "مؤسسة الوفاء"}};
    runNow(queue->addRestoredToQueue(data, QStringLiteral("r1"), QStringLiteral("company")));
    // An ordinary change of another type, there to show that restoredPendingIds reports neither
    // unmarked items nor those of other types.
    add("update", "account", "a1");
    ASSERT_EQ(items().size(), 2u);

    add("update", "company", "r1", data); // the sign-in pass repeating it
    // After this the mark can come only from the stored entry, so it must have been written out
    // and not just held in memory.
    rebuild();
    Value::Map edited = data;
    edited["name"] = "مؤسسة الوفاء للتجارة";
    add("update", "company", "r1", edited);

    const std::vector<SyncQueueItem> after = items();
    ASSERT_EQ(after.size(), 2u);
    const auto restored = std::find_if(after.begin(), after.end(), [](const auto &i) { return i.type == "company"; });
    // Mark and new data are checked together: the edit has to replace the name while the mark from
    // the earlier entry is carried over.
    EXPECT_TRUE(restored->restored);
    EXPECT_EQ(restored->data.value("name").toString(), QStringLiteral("مؤسسة الوفاء للتجارة"));
    EXPECT_EQ(queue->restoredPendingIds(QStringLiteral("company")), QSet<QString>{QStringLiteral("r1")});
    EXPECT_TRUE(queue->restoredPendingIds(QStringLiteral("account")).isEmpty());

    // A delete of it goes over the server too, rather than yielding to a newer copy there.
    add("delete", "company", "r1");
    EXPECT_TRUE(queue->restoredPendingIds(QStringLiteral("company")).contains(QStringLiteral("r1")));
}

// A clock put back (by hand, or by a time server after it ran ahead) never queues a change before one
// already queued, before or after a restart: which of two changes is the later follows the queue.
TEST_F(QueueMergeTest, AClockPutBackQueuesAfterWhatIsAlreadyQueued)
{
    signIn();
    add("update", "company", "a");
    clock().setNow(clock().now().addSecs(-600));
    add("update", "company", "b");
    // The rebuilt queue has to learn the latest queue time from its stored items, as a value
    // remembered only by the earlier run would be lost here.
    rebuild();
    // With both steps back, the clock stands about 1200 seconds behind the one that stamped "a",
    // yet "c" must still come last.
    clock().setNow(clock().now().addSecs(-600));
    add("update", "company", "c");
    const auto all = items();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].recordId, QStringLiteral("a"));
    EXPECT_EQ(all[1].recordId, QStringLiteral("b"));
    EXPECT_EQ(all[2].recordId, QStringLiteral("c"));
    // The comparison is strict, so a time equal to the previous one is not enough: a change queued
    // under a clock that went back needs a stamp later than the item before it.
    EXPECT_LT(all[0].createdAt, all[1].createdAt);
    EXPECT_LT(all[1].createdAt, all[2].createdAt);
}
