// Reading pulled rows, the watermark in the server's form, and the conflict rules, as data.
#include "services/sync/account_sync_client.h"
#include "services/sync/account_sync_service.h"
#include "services/sync/company_sync_client.h"
#include "services/sync/pull_apply_service.h"
#include "services/sync/pull_reply_reader.h"
#include "services/sync/task_sync_client.h"
#include "sync_client_fixture.h"

#include <gtest/gtest.h>

namespace orlumo::test {
namespace {

using Json = nlohmann::ordered_json;

// Each case pairs one row's JSON with a check on the Company that _companyFromSyncMap builds from
// it. Rows that must be refused can't give a record to check, so they follow the table as
// EXPECT_THROW.
TEST(PullMapping, CompanyRows)
{
    struct Case {
        const char *row;
        std::function<void(const Company &)> check;
    };
    // A camel key that is present hides its snake twin even when it is null, so is_archived 1 is
    // ignored in the first row. For the flag itself, the text "true" and the number 1.0 count as
    // true, while "yes" reads as false instead of being refused.
    const Case cases[] = {
        {R"({"record_id":"r1","isArchived":null,"is_archived":1})",
         [](const Company &c) { EXPECT_FALSE(c.isArchived); }},
        {R"({"record_id":"r1","is_archived":"true"})", [](const Company &c) { EXPECT_TRUE(c.isArchived); }},
        {R"({"record_id":"r1","is_archived":1.0})", [](const Company &c) { EXPECT_TRUE(c.isArchived); }},
        {R"({"record_id":"r1","is_archived":"yes"})", [](const Company &c) { EXPECT_FALSE(c.isArchived); }},
        {R"({"ownerExtra":"[{\"provider\":\"qiwa\",\"pin\":1234,\"note\":null},{}]"})",
         [](const Company &c) {
             // The list arrives here as JSON text inside a string, and its empty map is dropped,
             // so two entries become one. ASSERT guards the indexing below; in a lambda it leaves
             // just the lambda, so the remaining cases still run.
             ASSERT_EQ(c.ownerExtra.size(), 1u);
             // Values inside such maps are kept as text: the number 1234 becomes "1234", and null
             // becomes an empty text, not a missing key.
             EXPECT_EQ(c.ownerExtra[0].value("pin"), kovra::Value("1234"));
             EXPECT_EQ(c.ownerExtra[0].value("note"), kovra::Value(""));
         }},
        {R"({"owner_extra":[{"provider":"absher"}],"company_data":"not json","workers":[{"name":"A"},3,{}]})",
         [](const Company &c) {
             ASSERT_EQ(c.ownerExtra.size(), 1u);
             // Text that doesn't parse as a list gives an empty list and leaves the rest of the
             // row readable.
             EXPECT_TRUE(c.companyData.empty());
             // Of the three entries, the number 3 and the empty map are skipped; the one filled
             // map stays.
             ASSERT_EQ(c.workers.size(), 1u);
             EXPECT_EQ(c.workers[0].value("name"), kovra::Value("A"));
         }},
        {R"({"row_version":"7"})", [](const Company &c) { EXPECT_EQ(c.rowVersion, 7); }},
        {R"({"row_version":7.0})", [](const Company &c) { EXPECT_EQ(c.rowVersion, 1); }},
        {R"({"rowVersion":4})", [](const Company &c) { EXPECT_EQ(c.rowVersion, 4); }},
        {R"({})",
         [](const Company &c) {
             // A row without keys still makes a record. A missing version counts as 1, a missing
             // id is empty and a missing time stays unset.
             EXPECT_EQ(c.rowVersion, 1);
             EXPECT_TRUE(c.recordId.isEmpty());
             EXPECT_FALSE(c.updatedAt);
         }},
        {R"({"updated_at":"2026-12-31 23:59:59","deleted_at":"garbage"})",
         [](const Company &c) {
             EXPECT_EQ(c.updatedAt, at(2026, 12, 31, 23, 59, 59));
             // An unreadable deletion time reads as none, so this row gives a record that is not
             // deleted.
             EXPECT_FALSE(c.deletedAt);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        // The record is a temporary that lives until the end of this statement, so a check may use
        // its reference but must not keep it.
        c.check(*CompanySyncClient::_companyFromSyncMap(Json::parse(c.row)));
    }
    // A top-level name must be text: the number 12 throws, unlike the pin above, which is turned
    // into text.
    EXPECT_THROW(CompanySyncClient::_companyFromSyncMap(Json::parse(R"({"name":12})")), std::exception);
    // A version that is present but unusable refuses the whole row instead of falling back to 1:
    // the largest 64-bit value, a fraction, a negative number, plain words and zero.
    for (const char *row : {R"({"row_version":9223372036854775807})", R"({"row_version":2.5})", R"({"row_version":-1})",
                            R"({"row_version":"x"})", R"({"rowVersion":0})"}) {
        SCOPED_TRACE(row);
        EXPECT_THROW(CompanySyncClient::_companyFromSyncMap(Json::parse(row)), sync_rows::RowRefused);
    }
}

TEST(PullMapping, AccountAndTaskRows)
{
    // The reader takes the current time as an argument, so the fallback for unreadable times can
    // be compared exactly.
    const kovra::DateTime now = at(2026, 1, 1, 9);
    struct AccountCase {
        const char *row;
        std::function<void(const AccountModel &)> check;
    };
    // The daily flag is read from its snake key, and the camel key alone leaves it unset. The
    // number 1 is true, but the text "1" leaves it unset, which the optional keeps apart from
    // false.
    const AccountCase accounts[] = {
        {R"({"isDailyAccount":true})", [](const AccountModel &a) { EXPECT_FALSE(a.isDailyAccount.has_value()); }},
        {R"({"is_daily_account":1})", [](const AccountModel &a) { EXPECT_EQ(a.isDailyAccount, true); }},
        {R"({"is_daily_account":"1"})", [](const AccountModel &a) { EXPECT_FALSE(a.isDailyAccount.has_value()); }},
        {R"({"total_due":"12.5","totalPaid":3,"totalDue":"x"})",
         [](const AccountModel &a) {
             // Falling through to total_due would have given 12.5.
             EXPECT_EQ(a.totalDue, 0); // the camel key is present and unreadable
             EXPECT_EQ(a.totalPaid, 3);
         }},
        {R"({"dueDate":"2026-05-01","due_date":"2026-06-01 10:00:00","lastModified":"bad"})",
         [&](const AccountModel &a) {
             // Here the camel key does not hide the snake one: the date-only dueDate is passed
             // over and due_date supplies 1 June, 10:00.
             EXPECT_EQ(a.dueDate, at(2026, 6, 1, 10));
             EXPECT_EQ(a.lastModified, now);
         }},
        {R"({"items":[{"dueDate":"2026-07-01 00:00:00"}],"documents":[{}]})",
         [&](const AccountModel &a) {
             ASSERT_EQ(a.items.size(), 1u);
             // Dates inside items stay the text they came as; they are not turned into date
             // values.
             EXPECT_EQ(a.items[0].value("dueDate"), kovra::Value("2026-07-01 00:00:00"));
             // An empty document object is kept as a document with an empty name, whereas empty
             // maps in a company's lists are dropped.
             ASSERT_EQ(a.documents.size(), 1u);
             EXPECT_TRUE(a.documents[0].name.isEmpty());
         }},
    };
    for (const AccountCase &c : accounts) {
        SCOPED_TRACE(c.row);
        c.check(*AccountSyncClient::_accountFromSyncMap(Json::parse(c.row), now));
    }
    // A bad date inside a document throws and loses the whole account, while a bad lastModified on
    // the account itself falls back to now.
    EXPECT_THROW(
        AccountSyncClient::_accountFromSyncMap(Json::parse(R"({"documents":[{"expiryDate":"someday"}]})"), now),
        std::exception);

    auto task =
        TaskSyncClient::_taskFromSyncMap(Json::parse(R"({"createdAt":"2025-01-01","isDone":null,"is_done":1})"), now);
    // The camel createdAt doesn't count here, so the task gets now. The null isDone, though, does
    // hide is_done 1, and the task reads as not done.
    EXPECT_EQ(task->createdAt, now);
    EXPECT_FALSE(task->isDone);
    task =
        TaskSyncClient::_taskFromSyncMap(Json::parse(R"({"created_at":"2025-01-01 08:00:00","is_done":"TRUE"})"), now);
    EXPECT_EQ(task->createdAt, at(2025, 1, 1, 8));
    // The text form of the flag is matched whatever its letter case.
    EXPECT_TRUE(task->isDone);
}

// The reader of large pulls hands on exactly the elements of data.<rows>, in order, and keeps the rest
// of the envelope whatever order its keys come in; a list of that name anywhere else is plain data.
TEST(PullReplyReader, RowsLeaveAsTheyAreReadAndTheEnvelopeStays)
{
    struct Case {
        const char *what;
        std::string body;
        std::vector<std::string> rows; // each row as JSON text
        std::string envelope;          // what is kept, as JSON text
    };
    // Expected values are compact JSON text because dump() is called without indentation. With
    // ordered_json the keys keep their arrival order, so comparing text checks key order as well.
    // The rows' key remains in the envelope with an empty list.
    const Case cases[] = {
        {"rows then time",
         R"({"success":true,"data":{"companies":[{"record_id":"a","workers":[{"n":1}]},{"record_id":"b"}],"server_time":"t"}})",
         {R"({"record_id":"a","workers":[{"n":1}]})", R"({"record_id":"b"})"},
         R"({"success":true,"data":{"companies":[],"server_time":"t"}})"},
        {"time then rows, a scalar row",
         R"({"data":{"server_time":"t","companies":[7,{"companies":[1]}]},"status":"success"})",
         {"7", R"({"companies":[1]})"},
         R"({"data":{"server_time":"t","companies":[]},"status":"success"})"},
        {"a list of that name elsewhere is kept",
         R"({"companies":[1],"data":{"accounts":[2],"x":{"companies":[3]}}})",
         {},
         R"({"companies":[1],"data":{"accounts":[2],"x":{"companies":[3]}}})"},
        {"no data", R"([1,2])", {}, R"([1,2])"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> rows;
        // The callback gets each row as its own value and stores its text, so the comparison below
        // covers content, number and order of the rows.
        const Json kept = readPullReply(c.body, "companies", 40, [&](Json &&row) { rows.push_back(row.dump()); });
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(kept.dump(), c.envelope);
    }
    // A body cut off after a complete row, an empty body, a key without a value and two documents
    // in a row must all throw, not return a partial envelope.
    for (const std::string bad : {R"({"data":{"companies":[{"a":1},)", "", R"({"data":})", "{} {}"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(readPullReply(bad, "companies", 40, [](Json &&) {}), std::runtime_error);
    }
    // The limit counts every level, the envelope's included, and acts before going deeper.
    const std::string deep = R"({"data":{"companies":[{"w":[[[1]]]}]}})"; // seven levels
    // Counted from outside: the envelope, data, the rows list, the row, then the three nested
    // lists make seven. A limit equal to the depth passes, and one less throws.
    EXPECT_NO_THROW(readPullReply(deep, "companies", 7, [](Json &&) {}));
    EXPECT_THROW(readPullReply(deep, "companies", 6, [](Json &&) {}), std::runtime_error);
}

// Records of a large pull stay in memory as the store's own: while a pull reads, maps of one shape
// share one key list, across rows too, and read the same as without sharing.
TEST(PullMapping, RowsReadDuringAPullShareTheirKeyLists)
{
    const Json row =
        Json::parse(R"({"record_id":"c1","workers":[{"name":"سالم","iqama":"2431"},{"name":"Ravi","iqama":"2432"}]})");
    // This read must come before shapes exists, or it would share keys too and be no baseline.
    const auto plain = CompanySyncClient::_companyFromSyncMap(row);
    EXPECT_FALSE(plain->workers[0].sharesKeysWith(plain->workers[1]));
    // Nothing is passed to the reader: sharing is on because this object is alive, and it covers
    // the reads that follow in this scope.
    const sync_rows::SharedShapes shapes;
    const auto first = CompanySyncClient::_companyFromSyncMap(row);
    const auto second = CompanySyncClient::_companyFromSyncMap(row);
    EXPECT_TRUE(first->workers[0].sharesKeysWith(first->workers[1]));
    EXPECT_TRUE(first->workers[0].sharesKeysWith(second->workers[0]));
    // Equality looks at the keys and values, not at whether the key lists are shared.
    EXPECT_EQ(first->workers, plain->workers);
}

// While a pull reads, a row's lists are read whole, their texts in one buffer: every kind of list a row
// may carry reads as without sharing, and a change to one pulled record reaches no other.
TEST(PullMapping, RowsReadDuringAPullReadAsWithoutSharing)
{
    // The row mixes what a list may hold: filled maps with nested lists and maps, entries that are
    // not maps, a list sent as text, text that is no list, and Arabic beside Latin, where bytes
    // and characters differ in number.
    const Json row = Json::parse(R"({"record_id":"c1","name":"مؤسسة النور للمقاولات العامة",
        "workers":[{"name":"عبدالرحمن بن سعيد القحطاني","iqama":"2431000001","docs":[],"files":{}},
                   3, {}, "text", [1],
                   {"name":"Ravi Kumar Subramanian Iyer","iqama":"2431000002","docs":[{"no":"P1","expiry":null}],"files":{}}],
        "companyData":"[{\"licence\":\"سجل تجاري رقم ١٠١٠\",\"n\":1.5},{}]",
        "companyAttachments":"not json","ownerExtra":[{"provider":"qiwa","pin":1234}]})");
    const auto plain = CompanySyncClient::_companyFromSyncMap(row);
    // The baseline is checked first, since three equally wrong reads would still compare equal.
    // Six worker entries leave two, and the two in companyData leave one.
    ASSERT_EQ(plain->workers.size(), 2u);
    ASSERT_EQ(plain->companyData.size(), 1u);
    const sync_rows::SharedShapes shapes;
    const auto first = CompanySyncClient::_companyFromSyncMap(row);
    const auto second = CompanySyncClient::_companyFromSyncMap(row);
    EXPECT_EQ(*first, *plain);
    EXPECT_EQ(*second, *plain);

    // Three kinds of change are tried on the first record: replacing a text, clearing a filled
    // nested list and adding to an empty one. Both workers must carry docs, as the result of find
    // is used unchecked.
    first->workers.edit()[0].insert("name", QStringLiteral("changed"));
    first->workers.edit()[1].find("docs")->asList().clear();
    first->workers.edit()[0].find("docs")->asList().push_back(1);
    EXPECT_EQ(*second, *plain);
    // Comparing with plain would miss a change that reached plain and second alike, so the empty
    // list is also checked against a fresh one.
    EXPECT_EQ(second->workers[0].value("docs"), kovra::Value(kovra::Value::List{}));
}

TEST(Watermark, NormalisedTwoSecondsEarlierInTheServerForm)
{
    // Two seconds off 00:00:01 on New Year's Day lands in the old year, and off midnight on 1
    // March on 28 February. The T becomes a space and the fraction is cut: 10:00:00.900 gives
    // 09:59:58. Text that is no time comes back unchanged.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("2027-01-01 00:00:01"), QStringLiteral("2026-12-31 23:59:59")},
        {QStringLiteral("2026-03-01 00:00:00"), QStringLiteral("2026-02-28 23:59:58")},
        {QStringLiteral("2026-05-05T10:00:00.900"), QStringLiteral("2026-05-05 09:59:58")},
        {QStringLiteral("yesterday"), QStringLiteral("yesterday")},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(SyncClient::_normalizeSyncWatermark(in), out) << in.toStdString();
}

// Adds nothing to OrlumoTest. It has its own name because GoogleTest doesn't allow TEST and TEST_F
// in one suite, and Watermark already uses TEST.
class WatermarkTest : public OrlumoTest {};

TEST_F(WatermarkTest, ThePullReadsOnlyTheUsersOwnWatermark)
{
    // The client is given the addresses of user and workspace, so both are declared before it and
    // outlive it.
    std::optional<User> user = testUser(QStringLiteral("u1"));
    FixedWorkspace workspace;
    CompanySyncClient client(clientEnv(ctx(), QUrl(QStringLiteral("http://127.0.0.1:9")), &user, &workspace));
    // One call with a user sets two watermarks, the user's own and the one read without a user.
    // Both read back two seconds earlier.
    client.setLastSyncTime(QStringLiteral("2026-04-01 10:00:02"), QStringLiteral("u1"));
    EXPECT_EQ(client.getLastSyncTime(QStringLiteral("u1")), QStringLiteral("2026-04-01 10:00:00"));
    EXPECT_EQ(client.getLastSyncTime(), QStringLiteral("2026-04-01 10:00:00"));
    // Another workspace's global key never stands in for a user who has none.
    EXPECT_EQ(client.getLastSyncTime(QStringLiteral("u2")), std::nullopt);
    // Neither a null time for u1 nor a reset without a user removes u1's own watermark; the one
    // read without a user is gone afterwards.
    client.setLastSyncTime(QString(), QStringLiteral("u1"));
    client.resetSyncTime();
    EXPECT_EQ(client.getLastSyncTime(), std::nullopt);
    EXPECT_EQ(client.getLastSyncTime(QStringLiteral("u1")), QStringLiteral("2026-04-01 10:00:00"));
}

TEST(ConflictRules, CompaniesAndTasks)
{
    struct Side {
        qint64 version;
        std::optional<kovra::DateTime> updated;
        bool deleted = false;
    };
    struct Case {
        const char *what;
        Side local, server;
        bool serverWins;
    };
    const auto t1 = at(2026, 1, 1, 10), t2 = at(2026, 1, 1, 11);
    // Deletion is weighed before versions: a deleted server row at version 1 beats a local 5, and
    // a local deletion holds against a server 5. When both are deleted, the versions decide again,
    // and 2 beats 1.
    const Case cases[] = {
        {"server deleted", {5, t2}, {1, t1, true}, true},
        {"local deleted", {1, t1, true}, {5, t2}, false},
        {"both deleted, higher server version", {1, t1, true}, {2, t1, true}, true},
        {"server version higher", {1, t2}, {2, t1}, true},
        {"server version lower", {3, t1}, {2, t2}, false},
        // At one version the server's row is the record as the server holds it: device clocks decide
        // nothing (an unsent local change is put together with it, not weighed against it).
        {"later server time", {2, t1}, {2, t2}, true},
        {"later local time", {2, t2}, {2, t1}, true},
        {"equal times", {2, t1}, {2, t1}, true},
        {"server time missing", {2, t2}, {2, std::nullopt}, true},
        {"local time missing", {2, std::nullopt}, {2, t1}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Company local, server;
        local.rowVersion = c.local.version;
        local.updatedAt = c.local.updated;
        // Both sides get the same deletion time, so it can't tip the case where both are deleted.
        if (c.local.deleted)
            local.deletedAt = t1;
        server.rowVersion = c.server.version;
        server.updatedAt = c.server.updated;
        if (c.server.deleted)
            server.deletedAt = t1;
        EXPECT_EQ(serverRowWins(local, server), c.serverWins);
    }
}

TEST(ConflictRules, AccountTies)
{
    struct Side {
        std::optional<kovra::DateTime> updated;
        kovra::DateTime lastModified;
        int items;
        double due, paid;
    };
    struct Case {
        const char *what;
        Side local, server;
        bool serverWins;
    };
    const auto t1 = at(2026, 1, 1, 10), t2 = at(2026, 1, 1, 11);
    // The sums are chosen around a tie: 100 + 50 against 50 + 100 is 150 on both sides, and the
    // last case has 149.5 on the server. A rule that preferred the larger sum would fail there.
    const Case cases[] = {
        // At one version the server's row stands whatever the clocks, the item counts and the sums say;
        // an unsent local change is put together with it item by item.
        {"later server time", {t1, t2, 0, 0, 0}, {t2, t1, 0, 0, 0}, true},
        {"later local last change", {std::nullopt, t2, 0, 0, 0}, {t1, t1, 5, 9, 9}, true},
        {"more items on the server", {t1, t1, 1, 500, 500}, {t1, t1, 2, 0, 0}, true},
        {"more items locally", {t1, t1, 3, 0, 0}, {t1, t1, 2, 900, 0}, true},
        {"equal items, equal sums", {t1, t1, 2, 100, 50}, {t1, t1, 2, 50, 100}, true},
        {"equal items, smaller server sum", {t1, t1, 2, 100, 50}, {t1, t1, 2, 100, 49.5}, true},
    };
    // Both sides get version 2, so every case is a tie on version, and the items are copies of one
    // map, so they differ in number alone.
    auto make = [](const Side &s) {
        AccountModel a;
        a.rowVersion = 2;
        a.updatedAt = s.updated;
        a.lastModified = s.lastModified;
        a.items.assign(std::size_t(s.items), kovra::Value::Map{{"id", "x"}});
        a.totalDue = s.due;
        a.totalPaid = s.paid;
        return a;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AccountSyncService::_resolveConflict(make(c.local), make(c.server)), c.serverWins);
    }
}

} // namespace
} // namespace orlumo::test
