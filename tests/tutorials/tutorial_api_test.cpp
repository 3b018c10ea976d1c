// The tutorial JSON record and the server client's tutorial operations against scripted replies.
#include "support/log_capture.h"
#include "support/scripted_server.h"
#include "tutorial_fixture.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace orlumo::test {
namespace {

// ---- Tutorial.fromJson

struct FromJsonCase {
    // GoogleTest builds the test's name from this text, so no two cases may come out the same once
    // their punctuation is replaced.
    const char *name;
    // Raw JSON text, parsed inside the test body, so a typing mistake here fails that one case and
    // not the start of the whole program.
    const char *json;
    // Receives the record that was read and holds that case's own expectations. An ASSERT inside
    // it leaves the lambda alone, which is enough because the test body does nothing after calling
    // it.
    std::function<void(const Tutorial &)> check;
};
// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter. Without
// it a failing case would be shown as the raw bytes of the struct, since the struct has no stream
// operator.
void PrintTo(const FromJsonCase &c, std::ostream *os)
{
    *os << c.name;
}

// The tutorial fixture supplies the environment and WithParamInterface supplies GetParam(), so
// each row of the table runs as a separate test with its own SetUp and TearDown.
class TutorialFromJsonTest : public TutorialTest, public ::testing::WithParamInterface<FromJsonCase> {};

TEST_P(TutorialFromJsonTest, ReadsTheServersFormLeniently)
{
    const FromJsonCase &c = GetParam();
    const auto t = Tutorial::fromJson(Json::parse(c.json));
    // fromJson() returns a pointer, so it is checked before the dereference below. A null would
    // otherwise crash the run instead of failing one case.
    ASSERT_TRUE(t);
    c.check(*t);
}

// The instant that the time cases share: 07:00 UTC, which is also 10:00 at an offset of +03:00.
const QDateTime kUtc0700(QDate(2026, 3, 15), QTime(7, 0), Qt::UTC);

INSTANTIATE_TEST_SUITE_P(
    Fields, TutorialFromJsonTest,
    ::testing::Values(
        FromJsonCase{"published without status", R"({"is_published": 1})",
                     [](const Tutorial &t) {
                         // With no status in the reply, the flag decides: is_published 1 gives
                         // "approved", and isPublished agrees with it.
                         EXPECT_EQ(t.status, "approved");
                         EXPECT_TRUE(t.isPublished);
                     }},
        FromJsonCase{"published as true, status null", R"({"is_published": true, "status": null})",
                     [](const Tutorial &t) { EXPECT_EQ(t.status, "approved"); }},
        FromJsonCase{"published as the text 1", R"({"is_published": "1"})",
                     [](const Tutorial &t) {
                         // The flag counts as a JSON number or a JSON true. The text "1" is
                         // neither, so the record falls back to "pending" and is not published.
                         EXPECT_EQ(t.status, "pending");
                         EXPECT_FALSE(t.isPublished);
                     }},
        FromJsonCase{"status wins over is_published", R"({"status": "pending", "is_published": 1})",
                     [](const Tutorial &t) {
                         // When both keys are present and disagree, isPublished follows the status
                         // and not the flag: "pending" with is_published 1 is still unpublished.
                         EXPECT_EQ(t.status, "pending");
                         EXPECT_FALSE(t.isPublished);
                     }},
        FromJsonCase{"comma tags keep their blanks", R"({"tags": " a, b,,c"})",
                     [](const Tutorial &t) {
                         // The text is split at the commas into " a", " b", "" and "c". The empty
                         // piece is dropped but the others are not trimmed, so the leading blanks
                         // survive.
                         EXPECT_EQ(t.tags, QStringList({" a", " b", "c"}));
                     }},
        FromJsonCase{"list tags lose the empty ones", R"({"tags": ["a", "", "b"]})",
                     [](const Tutorial &t) {
                         // The server may send tags as a list as well as comma text. Empty entries
                         // are dropped in both forms.
                         EXPECT_EQ(t.tags, QStringList({"a", "b"}));
                     }},
        FromJsonCase{"view count as text", R"({"view_count": "12", "total_ratings": 3})",
                     [](const Tutorial &t) {
                         // A count may arrive as whole-number text or as a number. Compare the
                         // cases below: the real 12.9 is cut to 12, while the text "12.9" does not
                         // read as a whole number and gives 0.
                         EXPECT_EQ(t.viewCount, 12);
                         EXPECT_EQ(t.totalRatings, 3);
                     }},
        FromJsonCase{"view count as a real", R"({"view_count": 12.9})",
                     [](const Tutorial &t) { EXPECT_EQ(t.viewCount, 12); }},
        FromJsonCase{"view count as decimal text", R"({"view_count": "12.9"})",
                     [](const Tutorial &t) { EXPECT_EQ(t.viewCount, 0); }},
        FromJsonCase{"view count as a flag", R"({"view_count": true, "average_rating": "4.5"})",
                     [](const Tutorial &t) {
                         // A JSON true is not taken as 1 for a count. The rating is more generous
                         // than the count, since its decimal text "4.5" is read as 4.5.
                         EXPECT_EQ(t.viewCount, 0);
                         EXPECT_DOUBLE_EQ(t.averageRating, 4.5);
                     }},
        FromJsonCase{"Z is UTC", R"({"created_at": "2026-03-15T07:00:00Z", "updated_at": "2026-03-15 07:00:00.000Z"})",
                     [](const Tutorial &t) {
                         // Both spellings are covered here, with a T or a blank between date and
                         // time and with or without milliseconds. The Z marks the value as UTC in
                         // either one.
                         EXPECT_TRUE(t.createdAt.isUtc());
                         EXPECT_EQ(t.createdAt.toQDateTime(), kUtc0700);
                         EXPECT_EQ(t.updatedAt, t.createdAt);
                     }},
        FromJsonCase{"an offset is that instant",
                     R"({"created_at": "2026-03-15 10:00:00+03:00", "updated_at": "2026-03-15T10:00:00+0300"})",
                     [](const Tutorial &t) {
                         // The offset is applied and then not kept: 10:00 at +03:00 becomes 07:00
                         // marked as UTC. The offset may be written +03:00 or +0300.
                         EXPECT_TRUE(t.createdAt.isUtc());
                         EXPECT_EQ(t.createdAt.toQDateTime(), kUtc0700);
                         EXPECT_EQ(t.updatedAt.toQDateTime(), kUtc0700);
                     }},
        FromJsonCase{"no zone is local time", R"({"created_at": "2026-03-15 10:00:00"})",
                     [](const Tutorial &t) {
                         // The expected QDateTime is built without a zone and is therefore local
                         // as well, so the comparison holds whatever zone the machine running the
                         // test is set to.
                         EXPECT_FALSE(t.createdAt.isUtc());
                         EXPECT_EQ(t.createdAt.toQDateTime(), QDateTime(QDate(2026, 3, 15), QTime(10, 0)));
                     }},
        FromJsonCase{"pinned as the text 1", R"({"is_pinned": "1", "is_official": 1})",
                     [](const Tutorial &t) {
                         // Flags follow the same rule as is_published: the number 1 sets the flag
                         // and the text "1" does not.
                         EXPECT_FALSE(t.isPinned);
                         EXPECT_TRUE(t.isOfficial);
                     }},
        FromJsonCase{"content makes one page", R"({"id": 42, "title": "T", "content": "نص"})",
                     [](const Tutorial &t) {
                         // A numeric id is turned into text, so 42 from the server and "42" from
                         // elsewhere name the same tutorial.
                         EXPECT_EQ(t.id, "42");
                         EXPECT_EQ(t.title, "T");
                         // ASSERT and not EXPECT, because the next line indexes pages[0] and must
                         // not run on an empty list.
                         ASSERT_EQ(t.pages.size(), 1u);
                         // The page is dereferenced so that the contents are compared and not the
                         // pointers. The server's single content field becomes page "1", numbered
                         // 1 and carrying the tutorial's own title.
                         EXPECT_EQ(*t.pages[0], TutorialPage("1", "T", QStringLiteral("نص"), 1));
                     }},
        FromJsonCase{"content of another kind in its text form", R"({"content": true})",
                     [](const Tutorial &t) {
                         // Content that is not text is not refused as a wrong title is. It is
                         // written out in its JSON form, so true becomes the page text "true".
                         ASSERT_EQ(t.pages.size(), 1u);
                         EXPECT_EQ(t.pages[0]->content, "true");
                     }},
        FromJsonCase{"no content, no pages", R"({"title": "T"})",
                     [](const Tutorial &t) { EXPECT_TRUE(t.pages.empty()); }},
        FromJsonCase{"images when attached_images is null",
                     R"({"attached_images": null, "images": ["a.png", ""], "approved_at": "soon"})",
                     [](const Tutorial &t) {
                         // A null attached_images counts as absent, so the images key is used in
                         // its place, and the empty name in that list is dropped.
                         EXPECT_EQ(t.attachedImages, QStringList({"a.png"}));
                         // An unreadable approval time leaves the field empty. An unreadable
                         // created_at or updated_at refuses the whole record, as the test after
                         // this table shows.
                         EXPECT_FALSE(t.approvedAt);
                     }}),
    [](const auto &info) {
        // GoogleTest accepts only letters, digits and underscores in these names. "published as
        // the text 1" becomes "published_as_the_text_1".
        std::string name;
        // The cast matters because std::isalnum has undefined behaviour for a negative value,
        // which a plain char can hold.
        for (const char ch : std::string(info.param.name))
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST_F(TutorialTest, ARecordThatCannotBeReadIsRefused)
{
    // Leniency has limits: a number where text is expected, a time that cannot be read, and a list
    // entry that is not text each make fromJson() throw. Callers that read several records depend
    // on this to notice a bad one.
    for (const char *json : {R"({"title": 5})", R"({"author_id": 7})", R"({"status": 1})", R"({"approved_by": 3})",
                             R"({"created_at": 1765000000})", R"({"updated_at": "yesterday"})", R"({"tags": ["a", 2]})",
                             R"({"images": [true]})"})
        EXPECT_THROW(Tutorial::fromJson(Json::parse(json)), std::exception) << json;
}

TEST_F(TutorialTest, AbsentTimesAreNow)
{
    // An empty object is a valid record. The exact comparison with nowDateTime() below needs a
    // clock that stands still between the read and the check.
    const auto t = Tutorial::fromJson(Json::object());
    EXPECT_EQ(t->createdAt, nowDateTime());
    EXPECT_EQ(t->updatedAt, nowDateTime());
    // A missing id gives an empty text and not an error, so code that needs an id has to test for
    // it.
    EXPECT_EQ(t->id, "");
}

// ---- Tutorial.toJson

TEST_F(TutorialTest, ToJsonWritesTheServersKeysInOrder)
{
    // The milliseconds are given on purpose: created_at is checked further down to be written with
    // its .123 intact.
    auto t = tutorial(QStringLiteral("9"), "2026-03-15T10:00:00.123");
    t->tags = {QStringLiteral("a"), QStringLiteral("b")};
    t->attachedImages = {QStringLiteral("x.png"), QStringLiteral("y.png")};
    t->isPinned = true;
    const Json j = t->toJson();
    // The keys are gathered by iteration because the order itself is under test. The expected list
    // is not alphabetical, so it also depends on Json keeping its keys in the order of insertion.
    std::vector<std::string> keys;
    for (const auto &item : j.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id",
                                              "title",
                                              "description",
                                              "content",
                                              "category",
                                              "author_id",
                                              "author_name",
                                              "created_at",
                                              "updated_at",
                                              "is_published",
                                              "is_official",
                                              "status",
                                              "rejected_reason",
                                              "approved_by",
                                              "approved_at",
                                              "thumbnail_url",
                                              "tags",
                                              "view_count",
                                              "average_rating",
                                              "total_ratings",
                                              "is_pinned",
                                              "images",
                                              "attached_images"}));
    EXPECT_EQ(j["content"], "وصف"); // no pages: the description
    EXPECT_EQ(j["created_at"], "2026-03-15T10:00:00.123");
    // Flags are written as the numbers 1 and 0 and not as true and false, and fromJson() accepts
    // that form.
    EXPECT_EQ(j["is_published"], 1);
    EXPECT_EQ(j["is_official"], 0);
    EXPECT_EQ(j["is_pinned"], 1);
    EXPECT_TRUE(j["approved_by"].is_null());
    EXPECT_TRUE(j["approved_at"].is_null());
    // Joined with commas here, while an update sends the tags as a list. A tag that itself holds a
    // comma would therefore read back as two.
    EXPECT_EQ(j["tags"], "a,b");
    // The same pictures leave under two keys in two shapes, a list under images and comma text
    // under attached_images. When reading, attached_images is used unless it is null or absent.
    EXPECT_EQ(j["images"], Json::array({"x.png", "y.png"}));
    EXPECT_EQ(j["attached_images"], "x.png,y.png");
    // The kind of number is checked as well as its presence, because an equality test would not
    // tell them apart: the JSON library treats 0 and 0.0 as equal.
    EXPECT_TRUE(j["view_count"].is_number_integer());
    EXPECT_TRUE(j["average_rating"].is_number_float());

    // What it writes, it reads back.
    t->pages.push_back(std::make_shared<TutorialPage>("1", t->title, QStringLiteral("الصفحة"), 1));
    t->approvedAt = at("2026-03-16T09:00:00Z");
    t->approvedBy = QStringLiteral("admin");
    // The full circle is compared by value, so a field that one side writes and the other reads
    // differently shows up here even if no line above names it.
    const auto back = Tutorial::fromJson(t->toJson());
    EXPECT_EQ(*back, *t);
}

// ---- the operations

class TutorialApiTest : public TutorialTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, and the scripted server must exist before useServer()
        // can be given its address.
        TutorialTest::SetUp();
        server = std::make_unique<ScriptedServer>(true);
        useServer(server->url(), "app-key");
    }
    // Sets the reply for every request that follows, until the next call replaces it. The lambda
    // keeps the body pointer and not a copy of the text, so the body must outlive the requests;
    // the string literals used in these tests do.
    void answer(int status, const char *body)
    {
        server->answer = [status, body](const SeenRequest &) {
            return ScriptedAnswer{status, "application/json", body, {}};
        };
    }
    // Made anew for each test, so the requests counted and indexed through seen belong to that
    // test alone.
    std::unique_ptr<ScriptedServer> server;
};

TEST_F(TutorialApiTest, AListIsNothingUnlessTheServerSaidTrueAndEveryRecordReads)
{
    struct Case {
        int status;
        const char *body;
        // Empty means the call must give no list at all, which differs from 0, a list that was
        // read and holds nothing.
        std::optional<std::size_t> size;
    };
    // Three things must all hold: status 200, a success that is the JSON true (1 and "true" are
    // not enough), and a tutorials list in which each record reads. One bad record, such as the
    // title 5, discards its good neighbour too, so a shortened list is never taken for the full
    // one.
    const Case cases[] = {
        {200, R"({"success": true, "data": {"tutorials": [{"id": "1"}, {"id": "2"}]}})", 2},
        {200, R"({"success": true, "data": {"tutorials": []}})", 0},
        {200, R"({"success": 1, "data": {"tutorials": [{"id": "1"}]}})", std::nullopt},
        {200, R"({"success": "true", "data": {"tutorials": [{"id": "1"}]}})", std::nullopt},
        {200, R"({"success": true, "data": {"tutorials": [{"id": "1"}, {"title": 5}]}})", std::nullopt},
        {200, R"({"success": true, "data": {}})", std::nullopt},
        {200, R"({"success": true, "data": {"tutorials": {"id": "1"}}})", std::nullopt},
        {500, R"({"success": true, "data": {"tutorials": []}})", std::nullopt},
        {200, "<html>", std::nullopt},
    };
    for (const Case &c : cases) {
        answer(c.status, c.body);
        const auto list = run(api->getTutorials());
        // Presence is compared before size, so that "no list" and "empty list" cannot pass for one
        // another. The sizes are compared only when both sides have one.
        EXPECT_EQ(list.has_value(), c.size.has_value()) << c.body;
        if (list && c.size)
            EXPECT_EQ(list->size(), *c.size) << c.body;
    }
    // getTutorials() was called without arguments, so this query also pins its defaults: 200
    // records from the start, newest first by creation time.
    EXPECT_EQ(server->seen.last().query, "action=list&limit=200&offset=0&sort=created_at&order=DESC");
}

TEST_F(TutorialApiTest, CommentsAndRequestsTreatAMissingListAsEmpty)
{
    // Unlike the tutorial list, which gives nothing when its key is missing, comments and requests
    // come back as an empty list. A null and an absent key are each tried once.
    answer(200, R"({"success": true, "data": {"comments": null}})");
    const auto comments = run(api->getTutorialComments(QStringLiteral("t1")));
    ASSERT_TRUE(comments);
    EXPECT_TRUE(comments->empty());
    answer(200, R"({"success": true, "data": {}})");
    const auto requests = run(api->getTutorialRequests(QStringLiteral("u-1")));
    ASSERT_TRUE(requests);
    EXPECT_TRUE(requests->empty());
    EXPECT_EQ(server->seen.last().path, "/orlumo-api/api/tutorial_requests.php");
    // The caller named just the user; asking for pending requests is the default.
    EXPECT_EQ(server->seen.last().query, "action=list&user_id=u-1&status=pending");
}

// The connection outlives the client (a screen that closes takes its client with it): comments asked for
// just before the client went come back to nobody, and nothing is read into the client that went.
TEST_F(TutorialApiTest, CommentsThatComeAfterTheClientWentGoNowhere)
{
    // The reply is a good one with two comments, so an empty result below can only come from the
    // client having gone and not from a failed read.
    answer(200, R"({"success": true, "data": {"comments": [{"id": "c1"}, {"id": "c2"}]}})");
    using Comments = std::optional<ApiService::JsonMaps>;
    // Two levels of optional: the outer one says that the coroutine has finished, the inner one is
    // what the call returned. It is shared because the coroutine and this test both hold it.
    auto got = std::make_shared<std::optional<Comments>>();
    // The lambda captures nothing and takes what it needs as parameters. Parameters are copied
    // into the coroutine's frame, while captures would die with the temporary lambda at the end of
    // this statement, with the coroutine still waiting.
    [](QCoro::Task<Comments> asking, std::shared_ptr<std::optional<Comments>> out) -> QCoro::Task<> {
        *out = co_await std::move(asking);
    }(api->getTutorialComments(QStringLiteral("t1")), got);
    // The instance pointers are set to null before the objects are released, so that nothing can
    // reach a destroyed client through them while the reply is still on its way.
    AttachmentSyncService::setInstance(nullptr);
    ApiService::setInstance(nullptr);
    transfer.reset();
    api.reset();
    ASSERT_TRUE(waitUntil([&] { return got->has_value(); }));
    // The waiting caller is resumed and not left hanging, but it receives nothing.
    EXPECT_FALSE(got->value());
    // Shows that the request really reached the server, so the test did exercise a reply to a
    // client that had gone.
    EXPECT_EQ(server->seen.size(), 1);
}

TEST_F(TutorialApiTest, GettingOneTutorialSendsTheViewerOnlyWhenThereIsOne)
{
    answer(200, R"({"success": true, "data": {"id": "7", "title": "T"}})");
    const auto seen = run(api->getTutorial(QStringLiteral("7")));
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->title, "T");
    // Without a viewer the parameter is left out altogether and not sent empty; the second call,
    // with u-1, adds it at the end.
    EXPECT_EQ(server->seen.last().query, "action=get&id=7");
    run(api->getTutorial(QStringLiteral("7"), QStringLiteral("u-1")));
    EXPECT_EQ(server->seen.last().query, "action=get&id=7&viewer_id=u-1");
}

TEST_F(TutorialApiTest, EveryWriteGoesThroughThePinnedClientWithTheCommonHeaders)
{
    // The server's authority is known only to the pinned client: a plain client would not get through.
    answer(200, R"({"success": true, "data": {"id": "5"}})");
    // One id, one user and one reply serve for all the writes, so the differences checked below
    // come from the calls themselves.
    const auto t = tutorial(QStringLiteral("5"));
    EXPECT_TRUE(run(api->createTutorial(t)).success);
    EXPECT_TRUE(run(api->updateTutorialDetailed(t, QStringLiteral("u-1"))).success);
    EXPECT_TRUE(run(api->deleteTutorial(QStringLiteral("5"), QStringLiteral("u-1"))).success);
    EXPECT_TRUE(run(api->moderateTutorial(QStringLiteral("hide"), QStringLiteral("5"), QStringLiteral("u-1"))));
    EXPECT_TRUE(run(api->pinTutorial(true, QStringLiteral("5"), QStringLiteral("u-1"))));
    EXPECT_TRUE(run(api->createComment(QStringLiteral("c"), std::nullopt, QStringLiteral("5"), QStringLiteral("u-1"),
                                       QStringLiteral("Huda"))));
    EXPECT_TRUE(
        run(api->updateTutorialRequest(3, QStringLiteral(""), QStringLiteral("approved"), QStringLiteral("u-1"))));
    // An ASSERT, since the loop and the body checks index seen up to 6. The count also shows that
    // each call made exactly one request.
    ASSERT_EQ(server->seen.size(), 7);
    // In the order of the calls above. The update is the one PUT and the one with the id in its
    // query; for the others the id travels in the body. Hiding goes to action=approve, where the
    // body's own action says what is meant.
    const QStringList expected{"POST action=create",  "PUT action=update&id=5", "POST action=delete",
                               "POST action=approve", "POST action=pin",        "POST action=comment",
                               "POST action=update"};
    for (int i = 0; i < 7; ++i) {
        const SeenRequest &r = server->seen[i];
        EXPECT_EQ(QString::fromLatin1(r.method) + ' ' + r.query, expected[i]);
        EXPECT_EQ(r.header("X-API-Key"), "app-key");
        EXPECT_EQ(r.header("Content-Type"), "application/json; charset=UTF-8");
        EXPECT_EQ(r.header("Accept"), "application/json");
    }
    const Json created = Json::parse(server->seen[0].body.toStdString());
    // createTutorial() takes no user argument, yet the body carries a user_id next to the record's
    // own keys, which still begin with id.
    EXPECT_EQ(created["user_id"], "u-1");
    EXPECT_EQ(created.begin().key(), "id");
    const Json moderated = Json::parse(server->seen[3].body.toStdString());
    // No reason was given to moderateTutorial(), and the key is still sent with an empty text.
    EXPECT_EQ(moderated, Json({{"tutorial_id", "5"}, {"user_id", "u-1"}, {"action", "hide"}, {"reason", ""}}));
    // The bool argument is sent as the number 1, the same form toJson() uses for this flag.
    EXPECT_EQ(Json::parse(server->seen[4].body.toStdString())["is_pinned"], 1);
    EXPECT_TRUE(Json::parse(server->seen[5].body.toStdString())["parent_id"].is_null());
    EXPECT_EQ(Json::parse(server->seen[6].body.toStdString())["request_id"], 3);
}

TEST_F(TutorialApiTest, TheUpdateSendsThePagesImagesAndTheTagsAsAList)
{
    auto t = tutorial(QStringLiteral("5"));
    t->tags = {QStringLiteral("a"), QStringLiteral("b")};
    // The two image names test what counts as a picture: " x.png" has a blank in front but is a
    // name, while the second page's name is nothing but blanks.
    t->pages.push_back(std::make_shared<TutorialPage>("1", "p1", "one", 1, QStringLiteral(" x.png")));
    t->pages.push_back(std::make_shared<TutorialPage>("2", "p2", "two", 2, QStringLiteral("  ")));
    answer(403, R"({"success": false, "message": "ممنوع"})");
    const TutorialWriteResult refused = run(api->updateTutorialDetailed(t, QStringLiteral("u-1")));
    // A refusal with a readable body keeps both the HTTP status and the server's own message.
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.statusCode, 403);
    EXPECT_EQ(refused.message, QStringLiteral("ممنوع"));
    const Json body = Json::parse(server->seen.last().body.toStdString());
    // The content is the first page's text alone, so "two" is not sent. The images come from the
    // pages: the blank name is dropped, and " x.png" goes out untrimmed because trimming is used
    // only to decide.
    EXPECT_EQ(body, Json({{"id", "5"},
                          {"user_id", "u-1"},
                          {"title", t->title.toStdString()},
                          {"description", "وصف"},
                          {"content", "one"},
                          {"category", "الإقامات"},
                          {"tags", {"a", "b"}},
                          {"images", {" x.png"}}}));
    // A body that is not JSON has no message to show, so the text is made from the status.
    answer(502, "bad gateway");
    EXPECT_EQ(run(api->updateTutorialDetailed(t, QStringLiteral("u-1"))).message, "HTTP 502");
}

TEST_F(TutorialApiTest, ACreateTellsTheStatusAndTheServersMessage)
{
    const auto t = tutorial(QStringLiteral("5"));
    answer(201, R"({"success": true, "data": {"id": 77}, "message": "ok"})");
    const TutorialWriteResult made = run(api->createTutorial(t));
    EXPECT_TRUE(made.success);
    EXPECT_EQ(made.statusCode, 201);
    // The data is handed on as the server sent it: the id stays the number 77 and is not turned
    // into text as fromJson() would do.
    EXPECT_EQ(made.data["id"], 77);
    EXPECT_EQ(made.message, "ok");
    answer(500, "oops");
    const TutorialWriteResult failed = run(api->createTutorial(t));
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.message, "HTTP 500");
    // The raw body is kept on failure, which leaves something to look at when it could not be
    // parsed.
    EXPECT_EQ(failed.body, "oops");
}

TEST_F(TutorialApiTest, TheDeleteMapsEachStatusToItsMessage)
{
    struct Case {
        int status;
        const char *body;
        bool success;
        const char *message;
    };
    // Success needs the JSON true, so 200 with success 1 fails but still shows the server's
    // message. For 403 and 404 the client's own wording replaces the server's text, and the empty
    // 500 reply gets a general sentence with its status in it.
    const Case cases[] = {
        {200, R"({"success": true, "message": "تم"})", true, "تم"},
        {200, R"({"success": 1, "message": "تم"})", false, "تم"},
        {403, R"({"success": false, "message": "server text"})", false,
         "ليس لديك صلاحيات لحذف هذا الشرح. تأكد من أنك مؤلف الشرح أو مدير أو مشرف على القسم"},
        {404, R"({"success": false, "message": "server text"})", false, "الشرح غير موجود"},
        {500, "", false, "خطأ في السيرفر (HTTP 500)"},
    };
    for (const Case &c : cases) {
        answer(c.status, c.body);
        const TutorialWriteResult r = run(api->deleteTutorial(QStringLiteral("5"), QStringLiteral("u-1")));
        EXPECT_EQ(r.success, c.success) << c.status;
        EXPECT_EQ(r.statusCode, c.status);
        EXPECT_EQ(r.message, QString::fromUtf8(c.message));
    }
    EXPECT_EQ(Json::parse(server->seen.last().body.toStdString()), Json({{"id", "5"}, {"user_id", "u-1"}}));

    // Nobody listening: a connection failure.
    QTcpServer closed;
    // Listening without naming a port lets the system pick a free one. Closing the listener right
    // after gives an address at which a connection is refused.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    useServer(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
    const TutorialWriteResult unreachable = run(api->deleteTutorial(QStringLiteral("5"), QStringLiteral("u-1")));
    // No HTTP reply came at all, yet the result carries 500. Callers must tell a connection
    // failure from a server error by the message and not by the code.
    EXPECT_EQ(unreachable.statusCode, 500);
    // Just the start is compared, because the rest is the network layer's own error text, which
    // differs between systems.
    EXPECT_TRUE(unreachable.message.startsWith(QStringLiteral("خطأ في الاتصال: ")))
        << unreachable.message.toStdString();
}

TEST_F(TutorialApiTest, ADeleteWithoutAReplyWithinItsLimitIs408)
{
    // A server that takes the request and never answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> held;
    QByteArray received;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        // One newConnection signal can stand for several waiting connections, so the queue is
        // emptied each time.
        while (QTcpSocket *s = silent.nextPendingConnection()) {
            held << s;
            QObject::connect(s, &QTcpSocket::readyRead, [s, &received] { received += s->readAll(); });
        }
    });
    useServer(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort())));
    auto result = std::make_shared<std::optional<TutorialWriteResult>>();
    // Started without run(), which would wait for a result that cannot come until this test moves
    // the clock. As above, the client and the result are passed as parameters because a lambda's
    // captures would not last.
    [](ApiService &a, std::shared_ptr<std::optional<TutorialWriteResult>> r) -> QCoro::Task<> {
        *r = co_await a.deleteTutorial(QStringLiteral("5"), QStringLiteral("u-1"));
    }(*api, result);
    // Waits for the blank line that ends the headers and the first brace of the body. Moving the
    // clock before the request is under way would not measure the limit from its start.
    ASSERT_TRUE(waitUntil([&] { return received.contains("\r\n\r\n{"); }));
    // One millisecond short of the limit. The events are then processed so that a timer firing too
    // early would have its chance to show.
    clock().advance(ApiService::kTutorialDeleteLimitMs - 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(result->has_value());
    // This last millisecond reaches the limit exactly, so the limit itself already counts as too
    // late.
    clock().advance(1);
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_FALSE((*result)->success);
    // The server sent nothing, so this 408 is set by the client. It then passes through the same
    // general sentence as a real error status.
    EXPECT_EQ((*result)->statusCode, 408);
    EXPECT_EQ((*result)->message, QStringLiteral("خطأ في السيرفر (HTTP 408)"));
}

} // namespace
} // namespace orlumo::test
