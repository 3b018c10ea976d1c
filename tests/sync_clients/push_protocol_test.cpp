// The push half of the three sync clients against a scripted server: request bodies byte for byte,
// headers, the result words and what a push leaves in the last-error text.
#include "services/sync/account_sync_client.h"
#include "services/sync/company_sync_client.h"
#include "services/sync/task_sync_client.h"
#include "support/scripted_server.h"
#include "sync_client_fixture.h"

#include <gtest/gtest.h>

#include <QUuid>

namespace orlumo::test {
namespace {

using Json = nlohmann::ordered_json;

// Builds a fresh record on each call, so a version or time the client writes into one never shows
// up in another. The values are tied to the tests: companyData below spells out the same name,
// owner and workers, and version 3 is what the write-back test expects when nothing is taken over.
std::shared_ptr<Company> company(const QString &id, qint64 version = 3)
{
    auto c = std::make_shared<Company>();
    c->name = QStringLiteral("مؤسسة النور");
    c->ownerId = QStringLiteral("1012345678");
    c->ownerPhone = QStringLiteral("0501234567");
    // The expected body has provider, name, password in this order, which is not alphabetical, so
    // reordering the entries here breaks the byte-for-byte comparison.
    c->ownerExtra = {kovra::Value::Map{{"provider", "qiwa"}, {"name", "noor"}, {"password", "s3cret"}}};
    c->workers = {kovra::Value::Map{{"name", "Ali"}, {"iqama", "2456789012"}}};
    c->recordId = id;
    c->rowVersion = version;
    // Goes out as client_updated_at "2026-03-04T10:05:06.000", and the write-back test repeats it
    // as the time a record keeps when the reply's time is not taken.
    c->updatedAt = at(2026, 3, 4, 10, 5, 6);
    return c;
}

// Fixture for pushes against a scripted server. A test first sets what the server will answer,
// then pushes through one of the clients, then looks at the result, the client's last error and
// the requests in server.seen.
class PushTest : public OrlumoTest {
protected:
    void SetUp() override
    {
        OrlumoTest::SetUp();
        user = testUser(QStringLiteral("u1"));
        settings().setString(QStringLiteral("sync_client_id"), QStringLiteral("client-1"));
        settings().setString(QStringLiteral("applicationKey"), QStringLiteral("key-1"));
        // The environment gets the addresses of user and workspace, not their values. Tests rely
        // on this: they clear the user or change the workspace owner after this line, and the
        // clients act on the new state.
        env = clientEnv(ctx(), server.url(), &user, &workspace);
        // Reads the reply member when a request comes in, so a test changes the answer between two
        // pushes by assigning reply, without installing a new handler.
        server.answer = [this](const SeenRequest &) { return reply; };
    }
    // The answer stays in force for every later request until reply is assigned again.
    void answerJson(const Json &body, int status = 200)
    {
        reply = ScriptedAnswer{status, "application/json", QByteArray::fromStdString(body.dump()), {}};
    }
    // Sees the push through to its end before returning, so a test can check the result, the last
    // error and server.seen right after the call. Taking the base class lets the company, account
    // and task clients share it.
    SyncPushResult push(SyncClient &client, std::vector<SyncChange> changes)
    {
        return finish(client.pushBatch(std::move(changes)), clock());
    }

    // False means plain HTTP, without TLS.
    ScriptedServer server{false};
    ScriptedAnswer reply;
    std::optional<User> user;
    FixedWorkspace workspace;
    SyncClientEnv env;
};

// Compares the bodies as text rather than as parsed JSON, so key order, the way a number is
// written and a key that should be absent all count.
TEST_F(PushTest, RequestBodiesKeepTheirKeyOrderForEveryEntity)
{
    auto account = std::make_shared<AccountModel>();
    account->name = QStringLiteral("حساب سالم");
    // Set from a whole number but expected as 1500.0 in the body: amounts are written as
    // floating-point numbers.
    account->totalDue = 1500;
    account->totalPaid = 250.5;
    account->dueDate = at(2026, 5, 1, 0, 0, 0);
    account->lastModified = at(2026, 3, 1, 8, 0, 0);
    // The date sits inside a free-form map instead of a typed field, and must still come out in
    // the same form as the others, "2026-06-01T00:00:00.000".
    account->items = {
        kovra::Value::Map{{"id", "i1"}, {"dueDate", kovra::Value(at(2026, 6, 1, 0, 0, 0))}, {"requiredAmount", 100.0}}};
    Document doc;
    doc.name = QStringLiteral("سجل");
    doc.number = QStringLiteral("77");
    doc.expiryDate = at(2027, 1, 2, 0, 0, 0);
    doc.createdAt = at(2026, 1, 2, 0, 0, 0);
    account->documents = {doc};
    account->recordId = QStringLiteral("a1");
    auto task = std::make_shared<TransactionModel>();
    task->content = QStringLiteral("تجديد إقامة");
    task->createdAt = at(2026, 2, 2, 9, 30, 0);
    task->recordId = QStringLiteral("t1");
    // With an update time of its own, the task must send this one, even though an earlier case has
    // moved the clock to 1 January. Its row version is not set here, and the expected body shows
    // 1.
    task->updatedAt = at(2026, 2, 3, 9, 30, 0);

    struct Case {
        const char *what;
        std::function<SyncPushResult()> run;
        QString path;
        std::string body;
    };
    CompanySyncClient companies(env);
    AccountSyncClient accounts(env);
    TaskSyncClient tasks(env);
    // Shared by the update and the create case. The record id, row version and update time are not
    // part of it, since they stand beside "data" in each change. Lists the record leaves empty are
    // still sent, as [].
    const std::string companyData =
        R"({"name":"مؤسسة النور","ownerId":"1012345678","ownerPhone":"0501234567","ownerExtra":[{"provider":"qiwa","name":"noor","password":"s3cret"}],"companyData":[],"workers":[{"name":"Ali","iqama":"2456789012"}],"companyAttachments":[],"isArchived":false})";
    const Case cases[] = {
        {"company update",
         [&] {
             return push(companies, {{QStringLiteral("update"), QStringLiteral("c1"), company("r1")}});
         },
         QStringLiteral("/orlumo-api/api/sync/push.php"),
         R"({"user_id":"u1","client_id":"client-1","changes":[{"change_id":"c1","action":"update","record_id":"r1","row_version":3,"client_updated_at":"2026-03-04T10:05:06.000","data":)" +
             companyData + "}]}"},
        {"company delete beside a create, shared workspace",
         [&] {
             // The clients already exist at this point, so the owner must be looked up when the
             // push is made. The expected body carries it as workspace_owner_id after the changes.
             // It also shows that a delete has no "data" while the create beside it does.
             workspace.owner = QStringLiteral("owner-9");
             auto r = push(companies, {{QStringLiteral("delete"), QStringLiteral("c2"), company("r2", 4)},
                                       {QStringLiteral("create"), QStringLiteral("c3"), company("r3", 1)}});
             // The workspace is shared by the cases that follow; without clearing it, the account
             // and task bodies would carry workspace_owner_id too and fail their comparison. The
             // result is kept in r so that this can happen before the return.
             workspace.owner.clear();
             return r;
         },
         QStringLiteral("/orlumo-api/api/sync/push.php"),
         R"({"user_id":"u1","client_id":"client-1","changes":[{"change_id":"c2","action":"delete","record_id":"r2","row_version":4,"client_updated_at":"2026-03-04T10:05:06.000"},{"change_id":"c3","action":"create","record_id":"r3","row_version":1,"client_updated_at":"2026-03-04T10:05:06.000","data":)" +
             companyData + R"(}],"workspace_owner_id":"owner-9"})"},
        {"account create",
         [&] {
             // Must come before the push: the account has no update time, so its expected
             // client_updated_at, 2026-01-01T09:00:00.000, is this very moment.
             clock().setNow(QDateTime(QDate(2026, 1, 1), QTime(9, 0)));
             return push(accounts, {{QStringLiteral("create"), QStringLiteral("c4"), account}});
         },
         QStringLiteral("/orlumo-api/api/sync/accounts_push.php"),
         // No update time yet: the clock's now stands in.
         R"({"user_id":"u1","client_id":"client-1","changes":[{"change_id":"c4","action":"create","record_id":"a1","row_version":1,"client_updated_at":"2026-01-01T09:00:00.000","data":{"name":"حساب سالم","totalDue":1500.0,"totalPaid":250.5,"dueDate":"2026-05-01T00:00:00.000","items":[{"id":"i1","dueDate":"2026-06-01T00:00:00.000","requiredAmount":100.0}],"lastModified":"2026-03-01T08:00:00.000","documents":[{"name":"سجل","number":"77","expiryDate":"2027-01-02T00:00:00.000","createdAt":"2026-01-02T00:00:00.000"}],"isDailyAccount":null}}]})"},
        {"task update",
         [&] {
             return push(tasks, {{QStringLiteral("update"), QStringLiteral("c5"), task}});
         },
         QStringLiteral("/orlumo-api/api/sync/tasks_push.php"),
         R"({"user_id":"u1","client_id":"client-1","changes":[{"change_id":"c5","action":"update","record_id":"t1","row_version":1,"client_updated_at":"2026-02-03T09:30:00.000","data":{"content":"تجديد إقامة","isDone":false,"createdAt":"2026-02-02T09:30:00.000"}}]})"},
    };
    // An empty result list is enough, because only the requests are checked here and what run
    // returns is dropped.
    answerJson(Json{{"success", true}, {"data", {{"results", Json::array()}}}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, seen[0] would still be the first case's request.
        server.seen.clear();
        c.run();
        // Two changes in one batch must also make a single request. It is an ASSERT because the
        // lines below index seen[0].
        ASSERT_EQ(server.seen.size(), 1);
        EXPECT_EQ(server.seen[0].method, "POST");
        EXPECT_EQ(server.seen[0].path, c.path);
        EXPECT_EQ(server.seen[0].body.toStdString(), c.body);
    }
}

TEST_F(PushTest, IdentityHeadersAreSentWithoutLineBreaks)
{
    // A line break inside a header value would start a new header. The client must drop the \r\n
    // and keep the rest, so the text after it ends up as a harmless part of the name.
    user->name = QStringLiteral("سالم\r\nX-Injected: 1");
    // With no role set, the header is expected to fall back to "user".
    user->role.reset();
    CompanySyncClient client(env);
    answerJson(Json{{"status", "success"}, {"data", {{"results", Json::array()}}}});
    push(client, {{QStringLiteral("update"), QStringLiteral("c1"), company("r1")}});
    ASSERT_EQ(server.seen.size(), 1);
    const SeenRequest &r = server.seen[0];
    EXPECT_EQ(r.header("X-API-Key"), "key-1");
    EXPECT_EQ(r.header("X-User-Id"), "u1");
    EXPECT_EQ(r.header("X-User-Email"), "u1@office.example");
    EXPECT_EQ(QString::fromUtf8(r.header("X-User-Name")), QStringLiteral("سالمX-Injected: 1"));
    EXPECT_EQ(r.header("X-User-Role"), "user");
    EXPECT_TRUE(r.header("X-Injected").isEmpty());
}

// Each case pushes twice through one client: the first push fails and leaves "earlier" as the last
// error, the second gets the result under test. An expected nullopt thus means the error was
// cleared, and "earlier" means it was left alone, as with the unknown word "queued" or a result
// with no status.
TEST_F(PushTest, ResultWordsDecideTheAnswerAndTheLastError)
{
    struct Case {
        Json result;
        bool acknowledged;
        std::optional<QString> lastError; // after a push that started with "earlier"
    };
    const Case cases[] = {
        {{{"status", "created"}}, true, std::nullopt},
        {{{"status", "updated"}}, true, std::nullopt},
        {{{"status", "deleted"}}, true, std::nullopt},
        {{{"status", "duplicate"}}, true, std::nullopt},
        {{{"status", "conflict"}, {"server_row_version", 9}},
         false,
         QStringLiteral("Conflict: server has newer version (row_version: 9)")},
        {{{"status", "conflict"}}, false, QStringLiteral("Conflict: server has newer version (row_version: null)")},
        {{{"status", "error"}, {"message", "bad row"}}, false, QStringLiteral("bad row")},
        {{{"status", "error"}}, false, QStringLiteral("Sync push error")},
        {{{"status", "queued"}}, false, QStringLiteral("earlier")},
        {Json::object(), false, QStringLiteral("earlier")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.result.dump());
        // A new client per case keeps the last error of one case out of the next.
        CompanySyncClient client(env);
        // An earlier failed request leaves its text behind.
        answerJson(Json{{"success", false}, {"message", "earlier"}});
        push(client, {{QStringLiteral("update"), QStringLiteral("c0"), company("r1")}});
        // The table leaves out the record id, so it is added to a copy. The last case, an empty
        // object, becomes {"record_id":"r1"}: a result that names its record but says nothing
        // about it.
        Json result = c.result;
        result["record_id"] = "r1";
        answerJson(Json{{"success", true}, {"data", {{"results", Json::array({result})}}}});
        const SyncPushResult r = push(client, {{QStringLiteral("update"), QStringLiteral("c1"), company("r1")}});
        EXPECT_EQ(r.isAcknowledged(QStringLiteral("r1")), c.acknowledged);
        EXPECT_EQ(client.lastError(), c.lastError);
        // Ties the conflict flag to the text: it must be set for the two conflict cases, with or
        // without a server version, and for no other refusal.
        EXPECT_EQ(r.isConflict(QStringLiteral("r1")), c.lastError && c.lastError->startsWith(u"Conflict"));
    }
}

// A successful reply clears the last error only when it settles the records that were pushed. Here
// r2 gets no result, so the text of the first push has to survive.
TEST_F(PushTest, AResultListThatLeavesARecordOutKeepsTheEarlierError)
{
    CompanySyncClient client(env);
    answerJson(Json{{"success", false}});
    push(client, {{QStringLiteral("update"), QStringLiteral("c0"), company("r1")}});
    // The reply gave no message, so the client's default text is used.
    ASSERT_EQ(client.lastError(), QStringLiteral("Sync push failed"));
    // The bare 5 is not an object and names no record; it must be passed over without spoiling the
    // result for r1 before it.
    answerJson(Json{{"success", true},
                    {"data", {{"results", Json::array({Json{{"record_id", "r1"}, {"status", "updated"}}, 5})}}}});
    const SyncPushResult r = push(client, {{QStringLiteral("update"), QStringLiteral("c1"), company("r1")},
                                           {QStringLiteral("update"), QStringLiteral("c2"), company("r2")}});
    EXPECT_TRUE(r.isAcknowledged(QStringLiteral("r1")));
    EXPECT_FALSE(r.isAcknowledged(QStringLiteral("r2")));
    // A record the server did not mention is still listed, with the value false, rather than
    // missing from the map.
    EXPECT_TRUE(r.acknowledged.contains(QStringLiteral("r2")));
    EXPECT_EQ(client.lastError(), QStringLiteral("Sync push failed"));
    EXPECT_TRUE(r.errorFor(QStringLiteral("r2")).isEmpty()); // nothing of the earlier push reaches the drain

    // Now the only record pushed has its result, so the old error goes.
    answerJson(Json{{"success", true},
                    {"data", {{"results", Json::array({Json{{"record_id", "r1"}, {"status", "updated"}}})}}}});
    push(client, {{QStringLiteral("update"), QStringLiteral("c3"), company("r1")}});
    EXPECT_EQ(client.lastError(), std::nullopt);
}

// After an accepted push the client writes the server's version and time into the pushed record.
// Each is taken only if it is well-formed: the string "7" and the float 7.0 both leave version 3
// in place. A delete takes neither, even when both are good.
TEST_F(PushTest, WriteBackTakesOnlyAnIntegerVersionAndAReadableTime)
{
    struct Case {
        Json rowVersion;
        // Null leaves updated_at out of the reply altogether.
        const char *updatedAt;
        QString action;
        qint64 version;
        kovra::DateTime time;
    };
    // Has to match the update time that company() sets, as it stands for "unchanged".
    const kovra::DateTime before = at(2026, 3, 4, 10, 5, 6);
    const Case cases[] = {
        {Json(7), "2026-03-05 11:12:13", QStringLiteral("update"), 7, at(2026, 3, 5, 11, 12, 13)},
        {Json("7"), "not a time", QStringLiteral("update"), 3, before},
        {Json(7.0), nullptr, QStringLiteral("update"), 3, before},
        {Json(7), "2026-03-05 11:12:13", QStringLiteral("delete"), 3, before},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rowVersion.dump() + " " + c.action.toStdString());
        CompanySyncClient client(env);
        Json result{{"record_id", "r1"}, {"status", "updated"}, {"row_version", c.rowVersion}};
        if (c.updatedAt)
            result["updated_at"] = c.updatedAt;
        answerJson(Json{{"success", true}, {"data", {{"results", Json::array({result})}}}});
        // The test keeps its own pointer to the record, because the write-back is seen on this
        // object and not in the push result.
        auto record = company("r1");
        const SyncPushResult r = push(client, {{c.action, QStringLiteral("c1"), record}});
        EXPECT_TRUE(r.isAcknowledged(QStringLiteral("r1")));
        EXPECT_EQ(record->rowVersion, c.version);
        EXPECT_EQ(record->updatedAt, c.time);
    }
}

// When the request itself fails there are no results per record, so both records are refused and
// the same text is reported for each.
TEST_F(PushTest, FailedRequestsRefuseTheWholeBatch)
{
    struct Case {
        int status;
        QByteArray contentType;
        QByteArray body;
        QString lastError;
        bool rateLimited;
    };
    // 503 and 429 set rateLimited and give only the code, dropping the body; other statuses quote
    // the body. In the last case the byte E9 is not valid UTF-8 there and no charset is named, so
    // it must be read as Latin-1, giving "été".
    const Case cases[] = {
        {503, "text/plain", "busy", QStringLiteral("RATE_LIMIT:503"), true},
        {429, "text/plain", "slow down", QStringLiteral("RATE_LIMIT:429"), true},
        {500, "text/plain; charset=utf-8", "عطل", QStringLiteral("HTTP 500: عطل"), false},
        {404, "text/html", "\xe9t\xe9", QStringLiteral("HTTP 404: été"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        CompanySyncClient client(env);
        reply = ScriptedAnswer{c.status, c.contentType, c.body, {}};
        const SyncPushResult r = push(client, {{QStringLiteral("update"), QStringLiteral("c1"), company("r1")},
                                               {QStringLiteral("update"), QStringLiteral("c2"), company("r2")}});
        EXPECT_EQ(r.rateLimited, c.rateLimited);
        EXPECT_FALSE(r.isAcknowledged(QStringLiteral("r1")));
        EXPECT_FALSE(r.isAcknowledged(QStringLiteral("r2")));
        EXPECT_EQ(client.lastError(), c.lastError);
        EXPECT_EQ(r.errorFor(QStringLiteral("r2")), c.lastError);
    }
}

// A reply nested 100,000 deep (a row of a hostile or broken server) fails the request like any other
// unreadable reply, before anything parses or copies it that deep.
TEST_F(PushTest, ARowNestedTooDeeplyFailsTheRequestWithoutCrashing)
{
    // The brackets are balanced, so the text is valid JSON and only its depth can be the reason
    // for refusing it.
    const int depth = 100'000;
    const QByteArray deep = QByteArray(depth, '[') + QByteArray(depth, ']');
    const QByteArray pulled = "{\"success\":true,\"data\":{\"server_time\":\"2026-12-01 10:00:00\",\"companies\":[{"
                              "\"record_id\":\"r1\",\"row_version\":2,\"data\":{\"name\":\"x\",\"workers\":" +
                              deep + "}}]}}";
    reply = ScriptedAnswer{200, "application/json", pulled, {}};
    CompanySyncClient client(env);
    EXPECT_FALSE(finish(client.pullCompanies(), clock()).has_value());
    EXPECT_TRUE(client.lastError().value_or(QString()).contains(QLatin1String("nested")))
        << client.lastError()->toStdString();

    // The same depth in a push reply, this time in the status of a result, with the results at the
    // top level instead of under "data".
    reply = ScriptedAnswer{
        200, "application/json", "{\"success\":true,\"results\":[{\"record_id\":\"r1\",\"status\":" + deep + "}]}", {}};
    const SyncPushResult r = push(client, {{QStringLiteral("update"), QStringLiteral("c1"), company("r1")}});
    EXPECT_FALSE(r.isAcknowledged(QStringLiteral("r1")));
}

// A pull's reply is read as it arrives: one that breaks off, one that is not JSON and one of a failing
// status each fail the pull with their reason, and a large one arrives whole.
TEST_F(PushTest, APullReplyReadAsItArrivesFailsOrArrivesWhole)
{
    // One client serves all the cases and the large reply after them, so a failed pull must leave
    // it fit for the next one.
    CompanySyncClient client(env);
    // Stops inside the companies list: the first case breaks off within a row, and the large reply
    // appends its rows and closes the list and both objects with "]}}".
    const QByteArray head = "{\"success\":true,\"data\":{\"server_time\":\"2026-12-01 10:00:00\",\"companies\":[";
    struct Case {
        const char *what;
        ScriptedAnswer answer;
        const char *error;
    };
    const Case cases[] = {
        {"broken off", {200, "application/json", head + "{\"record_id\":\"r1\",\"data\":{\"na", {}}, "not JSON"},
        {"not JSON", {200, "application/json", "<html>busy</html>", {}}, "not JSON"},
        {"empty", {200, "application/json", "", {}}, "empty"},
        {"a failing status", {500, "text/plain", "database down", {}}, "HTTP 500: database down"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        reply = c.answer;
        EXPECT_FALSE(finish(client.pullCompanies(), clock()).has_value());
        EXPECT_TRUE(client.lastError().value_or(QString()).contains(QLatin1String(c.error)))
            << client.lastError().value_or(QString()).toStdString();
    }

    QByteArray rows;
    // Both %1 take the row number and %2 takes 200 Arabic letters of two bytes each, so a row is
    // over 400 bytes and the reply over 1.2 MB.
    for (int i = 0; i < 3000; ++i)
        rows += (i ? "," : "") + QStringLiteral("{\"record_id\":\"r%1\",\"row_version\":2,\"data\":{\"name\":"
                                                "\"مؤسسة رقم %1\",\"workers\":[{\"name\":\"%2\"}]}}")
                                     .arg(i)
                                     .arg(QString(200, QChar(u'ع')))
                                     .toUtf8();
    reply = ScriptedAnswer{200, "application/json", head + rows + "]}}", {}};
    const auto pulled = finish(client.pullCompanies(), clock());
    ASSERT_TRUE(pulled.has_value()) << client.lastError().value_or(QString()).toStdString();
    // An ASSERT, since back() on an empty list would be undefined.
    ASSERT_EQ(pulled->rows.size(), 3000u);
    EXPECT_EQ(pulled->rows.back()->recordId, QStringLiteral("r2999"));
    EXPECT_EQ(pulled->serverTime, QStringLiteral("2026-12-01 10:00:00"));
}

TEST_F(PushTest, NobodySignedInSendsNothing)
{
    // The environment was built with a user in SetUp; clearing it now is seen through the pointer.
    // The push must be refused before anything is sent, which the empty server.seen confirms.
    user.reset();
    CompanySyncClient client(env);
    EXPECT_FALSE(
        finish(client.pushCompanyChange(company("r1"), QStringLiteral("update"), QStringLiteral("c1")), clock()));
    EXPECT_EQ(client.lastError(), QStringLiteral("Missing user id"));
    EXPECT_TRUE(server.seen.isEmpty());
}

TEST_F(PushTest, TheClientIdIsMadeOnceAndSharedByEveryEntity)
{
    // SetUp stored "client-1"; removing it makes the clients create an id themselves.
    settings().remove(QStringLiteral("sync_client_id"));
    answerJson(Json{{"success", true}, {"data", {{"results", Json::array()}}}});
    CompanySyncClient companies(env);
    TaskSyncClient tasks(env);
    push(companies, {{QStringLiteral("update"), QStringLiteral("c1"), company("r1")}});
    auto task = std::make_shared<TransactionModel>();
    task->recordId = QStringLiteral("t1");
    push(tasks, {{QStringLiteral("update"), QStringLiteral("c2"), task}});
    const QString stored = settings().getString(QStringLiteral("sync_client_id")).value_or(QString());
    // A missing setting gives an empty string, which parses to a null id, so this checks both that
    // an id was stored and that it is a UUID.
    EXPECT_FALSE(QUuid::fromString(stored).isNull());
    ASSERT_EQ(server.seen.size(), 2);
    // Both bodies must carry the stored id, so the second client reused it instead of making its
    // own.
    for (const SeenRequest &r : server.seen)
        EXPECT_EQ(QString::fromStdString(Json::parse(r.body.toStdString())["client_id"].get<std::string>()), stored);
}

} // namespace
} // namespace orlumo::test
