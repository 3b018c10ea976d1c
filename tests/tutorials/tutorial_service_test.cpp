// The tutorial service over its boxes and a scripted server: opening, de-duplication, the refreshes
// and their gating, comments, ratings and the delete of a tutorial the server no longer has.
#include "kovra/errors.h"
#include "support/log_capture.h"
#include "support/scripted_server.h"
#include "tutorial_fixture.h"

#include <QSignalSpy>
#include <QUrlQuery>

namespace orlumo::test {
namespace {

// Ids come out in list order and with their blanks, so the tests check the order and the exact
// stored spelling.
QStringList ids(const TutorialService::Tutorials &list)
{
    QStringList out;
    for (const auto &t : list)
        out << t->id;
    return out;
}

QStringList commentIds(const std::vector<TutorialService::CommentPtr> &list)
{
    QStringList out;
    for (const auto &c : list)
        out << c->id;
    return out;
}

// Wraps records the way the server answers a list request. An empty vector gives a successful
// answer with an empty list, which is not the same as a failure.
std::string listBody(const std::vector<Json> &tutorials)
{
    return Json{{"success", true}, {"data", {{"tutorials", tutorials}}}}.dump();
}

// A record as the server sends it. Without an update time the creation time is used for both, so
// the creation date then decides how recent it is.
Json server(const char *id, const char *created, const char *updated = nullptr, const char *status = "approved")
{
    return Json{{"id", id},
                {"title", std::string("T") + id},
                {"status", status},
                {"created_at", created},
                {"updated_at", updated ? updated : created}};
}

// ---- de-duplication

struct DedupeCase {
    const char *name;
    std::vector<std::tuple<const char *, const char *, const char *, const char *>> list; // id, created, updated, title
    QStringList keptTitles;
};
// The test library calls this to name a case in its messages, which would otherwise show the raw
// bytes of the struct.
void PrintTo(const DedupeCase &c, std::ostream *os)
{
    *os << c.name;
}

class TutorialDedupeTest : public ::testing::TestWithParam<DedupeCase> {};

TEST_P(TutorialDedupeTest, KeepsOnePerTrimmedIdInFirstSeenOrder)
{
    TutorialService::Tutorials list;
    for (const auto &[id, created, updated, title] : GetParam().list) {
        auto t = std::make_shared<Tutorial>();
        t->id = QString::fromUtf8(id);
        t->title = QString::fromUtf8(title);
        // Both dates are used without asking whether they could be read, so each case has to give
        // valid ISO dates.
        t->createdAt = *parseIsoDateTime(QString::fromLatin1(created));
        t->updatedAt = *parseIsoDateTime(QString::fromLatin1(updated));
        list.push_back(t);
    }
    QStringList titles;
    // Titles are compared because duplicates share their id: only the title tells which of them
    // was kept.
    for (const auto &t : TutorialService::dedupeById(list))
        titles << t->title;
    EXPECT_EQ(titles, GetParam().keptTitles);
}

// The activity of a record is the later of its two dates. In "equal activity" the first is updated
// on the 3rd and the second created on the 3rd, so it is a tie and the first stays. In the case
// after it, creation on the 4th outweighs the other record's update on the 3rd. A later winner
// takes the place of the one it replaces, which is why "edited" comes before "b".
INSTANTIATE_TEST_SUITE_P(
    Lists, TutorialDedupeTest,
    ::testing::Values(
        DedupeCase{"distinct ids",
                   {{"1", "2026-01-01", "2026-01-01", "a"}, {"2", "2026-01-02", "2026-01-02", "b"}},
                   {"a", "b"}},
        DedupeCase{"blanks around an id: the later activity wins, in the first place",
                   {{" 1", "2026-01-01", "2026-01-01", "old"},
                    {"2", "2026-01-01", "2026-01-01", "b"},
                    {"1 ", "2026-01-01", "2026-01-05", "edited"}},
                   {"edited", "b"}},
        DedupeCase{"equal activity keeps the first",
                   {{"1", "2026-01-01", "2026-01-03", "first"}, {"1", "2026-01-03", "2026-01-02", "second"}},
                   {"first"}},
        DedupeCase{"an update before creation counts as the creation",
                   {{"1", "2026-01-04", "2026-01-01", "created later"}, {"1", "2026-01-01", "2026-01-03", "updated"}},
                   {"created later"}},
        DedupeCase{"empty and blank ids are dropped",
                   {{"", "2026-01-01", "2026-01-01", "x"},
                    {"  ", "2026-01-01", "2026-01-01", "y"},
                    {"3", "2026-01-01", "2026-01-01", "z"}},
                   {"z"}}),
    [](const auto &info) {
        // Test names may hold only letters, digits and underscores, so the other characters of the
        // readable name are replaced. Two case names must still differ afterwards.
        std::string name;
        // The cast is needed because std::isalnum() is undefined for negative values, which a
        // plain char can have.
        for (const char ch : std::string(info.param.name))
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// ---- against a scripted server

class TutorialServiceTest : public TutorialTest {
protected:
    void SetUp() override
    {
        TutorialTest::SetUp();
        scripted = std::make_unique<ScriptedServer>(true);
        useServer(scripted->url());
        // The table is looked up at each request, so a test can change a reply between two calls.
        // A request nobody scripted gets a 404 with a refusal and does not leave the service
        // waiting.
        scripted->answer = [this](const SeenRequest &r) {
            // The key is the last part of the path plus the first part of the query.
            // "action=list&limit=200" on tutorials.php becomes "tutorials.php?action=list", so the
            // action has to come first in the query and later parameters don't count.
            const auto found = replies.find(r.path.section('/', -1) + '?' + r.query.section('&', 0, 0));
            if (found == replies.end())
                return ScriptedAnswer{404, "application/json", R"({"success": false})", {}};
            return found->second;
        };
    }
    // Sets or replaces the answer for one key. It stays in force for each later request until it
    // is replaced.
    void reply(const QString &key, const std::string &body, int status = 200)
    {
        replies[key] = ScriptedAnswer{status, "application/json", QByteArray::fromStdString(body), {}};
    }
    // Counts the requests made so far under the same kind of key. The whole first parameter is
    // compared, so "action=list" does not count "action=list_mine".
    int seen(const QString &fileAndAction) const
    {
        int n = 0;
        for (const SeenRequest &r : scripted->seen)
            n += (r.path.section('/', -1) + '?' + r.query.section('&', 0, 0)) == fileAndAction;
        return n;
    }
    void initialize(TutorialService &s) { run(s.initialize()); }

    // Its list of seen requests covers the whole test, unless a test clears it in between.
    std::unique_ptr<ScriptedServer> scripted;
    // The scripted answers by key, filled by reply() and read while the server answers.
    std::map<QString, ScriptedAnswer> replies;
};

TEST_F(TutorialServiceTest, InitializeLoadsTheServersListsDedupedAndCachesThePublishedOnes)
{
    // " 1" and "1" are the same id once trimmed. The one updated a day later wins and keeps its
    // own spelling, and the record with an empty id is dropped.
    reply("tutorials.php?action=list",
          listBody({server("1", "2026-01-01T08:00:00Z"), server(" 1", "2026-01-01T08:00:00Z", "2026-01-02T08:00:00Z"),
                    server("2", "2026-01-03T08:00:00Z", nullptr, "pending"), server("", "2026-01-03T08:00:00Z")}));
    // The list of the user's own tutorials is a separate request and ends up in a separate field.
    reply("tutorials.php?action=list_mine", listBody({server("2", "2026-01-03T08:00:00Z", nullptr, "pending")}));
    reply("tutorials.php?action=list_pending", listBody({}));
    TutorialService &s = freshService();
    QSignalSpy changes(&s, &TutorialService::changed);
    initialize(s);
    EXPECT_TRUE(s.initialized);
    EXPECT_EQ(ids(s.tutorials), QStringList({" 1", "2"}));
    // The pending "2" stays in the main list but is filtered out of the published ones.
    EXPECT_EQ(ids(s.publishedTutorials()), QStringList({" 1"}));
    EXPECT_EQ(ids(s.myTutorials), QStringList({"2"}));
    // Opening refreshes several lists, so at least one signal is expected rather than an exact
    // number.
    EXPECT_GE(changes.count(), 1);

    // A new service on the same boxes starts from the cache while the server is away.
    settings().remove(ApiService::serverBaseUrlKey);
    // The new service has no address to ask, so what it shows can only come from the boxes the
    // first one wrote.
    TutorialService &again = freshService();
    initialize(again);
    EXPECT_EQ(ids(again.tutorials), QStringList({"2", " 1"})); // newest created first
}

TEST_F(TutorialServiceTest, AFailedRefreshKeepsTheCacheAndOnlyASuccessfulEmptyAnswerEmptiesIt)
{
    reply("tutorials.php?action=list", listBody({server("1", "2026-01-01T08:00:00Z")}));
    TutorialService &s = freshService();
    initialize(s);
    ASSERT_EQ(ids(s.tutorials), QStringList({"1"}));

    // Four ways an answer can fail: an error status, a refusal, a record with a number for its
    // title, and text that is not JSON. The first two carry a well-formed empty list, which would
    // wipe the cache if the status or the success flag were ignored. The third shows that one
    // unreadable record discards the whole answer.
    for (const auto &[status, body] : std::vector<std::pair<int, std::string>>{
             {500, R"({"success": true, "data": {"tutorials": []}})"},
             {200, R"({"success": false, "data": {"tutorials": []}})"},
             {200, R"({"success": true, "data": {"tutorials": [{"id": "2", "title": 3}]}})"},
             {200, "not json"}}) {
        reply("tutorials.php?action=list", body, status);
        run(s.refreshPublishedTutorials());
        EXPECT_EQ(ids(s.tutorials), QStringList({"1"})) << body;
    }
    // Nor does a restart without the server lose it.
    settings().remove(ApiService::serverBaseUrlKey);
    TutorialService &offline = freshService();
    initialize(offline);
    EXPECT_EQ(ids(offline.tutorials), QStringList({"1"}));

    useServer(scripted->url());
    reply("tutorials.php?action=list", listBody({}));
    // The spy is made after opening, so it counts the signal of this refresh alone.
    QSignalSpy changes(&offline, &TutorialService::changed);
    run(offline.refreshPublishedTutorials());
    EXPECT_TRUE(offline.tutorials.empty());
    EXPECT_EQ(changes.count(), 1);
    TutorialService &after = freshService();
    // The address is removed before the service opens, so the empty list has to come from the box:
    // emptying it was stored too, not just done in memory.
    settings().remove(ApiService::serverBaseUrlKey);
    initialize(after);
    EXPECT_TRUE(after.tutorials.empty());
}

struct GateCase {
    const char *name;
    // Whether somebody is signed in when the refresh is called.
    bool signedIn;
    // False stands for an app without a roles service, where there is no role to check.
    bool serviceExists;
    // No value means the roles service is there but knows no permission record for this user.
    std::optional<QString> role;
    // Whether a request is expected to reach the server.
    bool fetched;
};
void PrintTo(const GateCase &c, std::ostream *os)
{
    *os << c.name;
}

// Joins the scripted server of the service tests with the table of cases.
class TutorialRequestGateTest : public TutorialServiceTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(TutorialRequestGateTest, RequestsAreFetchedOnlyForModeratorsAndAdministrators)
{
    const GateCase &c = GetParam();
    // The server would answer in all cases, so a missing request is the doing of the gate and not
    // of the server.
    reply("tutorial_requests.php?action=list",
          Json{{"success", true}, {"data", {{"requests", {{{"id", 4}, {"title", "طلب"}}}}}}}.dump());
    TutorialService &s = freshService();
    // Starting with one old entry keeps the outcomes apart: it can stay, be replaced by id 4, or
    // be cleared.
    s.tutorialRequests = {Json{{"id", 1}}}; // what an earlier user saw
    roles.serviceExists = c.serviceExists;
    roles.role = c.role;
    if (!c.signedIn)
        user.reset();
    QSignalSpy changes(&s, &TutorialService::changed);
    run(s.refreshTutorialRequests());
    // Counting requests shows that the gate works before sending, not by throwing the answer away.
    EXPECT_EQ(seen("tutorial_requests.php?action=list"), c.fetched ? 1 : 0);
    // Without a user the refresh returns at once and leaves the list alone. With permission it
    // replaces the list and tells the listeners once. Without permission it clears the old
    // entries, so they are not left for someone who may not see them, but emits nothing.
    if (!c.signedIn) {
        EXPECT_EQ(s.tutorialRequests.size(), 1u);
        EXPECT_EQ(changes.count(), 0);
    } else if (c.fetched) {
        ASSERT_EQ(s.tutorialRequests.size(), 1u);
        EXPECT_EQ(s.tutorialRequests[0]["id"], 4);
        EXPECT_EQ(changes.count(), 1);
    } else {
        EXPECT_TRUE(s.tutorialRequests.empty());
        EXPECT_EQ(changes.count(), 0);
    }
}

// Without a roles service the request goes out, although the role is empty; without a permission
// record it does not. The last case has the admin role on purpose: a role counts for nothing while
// nobody is signed in.
INSTANTIATE_TEST_SUITE_P(Roles, TutorialRequestGateTest,
                         ::testing::Values(GateCase{"admin", true, true, QStringLiteral("admin"), true},
                                           GateCase{"moderator", true, true, QStringLiteral("moderator"), true},
                                           GateCase{"plain user", true, true, QStringLiteral("user"), false},
                                           GateCase{"no permission record", true, true, std::nullopt, false},
                                           GateCase{"no roles service", true, false, std::nullopt, true},
                                           GateCase{"nobody signed in", false, true, QStringLiteral("admin"), false}),
                         [](const auto &info) {
                             std::string name;
                             for (const char ch : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

TEST_F(TutorialServiceTest, CategoriesAreTheRolesOnesElseTheSixteenBuiltIn)
{
    TutorialService &s = freshService();
    // The roles service offers no categories at this point, so the built-in list steps in. Its
    // first and last entries are checked to pin the order.
    EXPECT_EQ(s.categories().size(), 16);
    EXPECT_EQ(s.categories().first(), QStringLiteral("الإقامات"));
    EXPECT_EQ(s.categories().last(), QStringLiteral("أخرى"));
    // The categories change after the service was made and still take effect, so they are read on
    // each call. They replace the built-in ones entirely instead of being added to them.
    roles.categories = {QStringLiteral("إعلانات"), QStringLiteral("أخبار")};
    EXPECT_EQ(s.categories(), roles.categories);
}

TEST_F(TutorialServiceTest, PopularTutorialsAreTheFiveMostViewedPublishedOnes)
{
    TutorialService &s = freshService();
    for (int i = 0; i < 7; ++i) {
        // The views run from 0 to 60. Number 6 has the most but is pending, so it is left out, and
        // number 0 falls off the end of the five.
        auto t = tutorial(QString::number(i), "2026-01-01T09:00:00", i == 6 ? "pending" : "approved");
        t->viewCount = i * 10;
        s.tutorials.push_back(t);
    }
    EXPECT_EQ(ids(s.getPopularTutorials()), QStringList({"5", "4", "3", "2", "1"}));
    // With fewer than five published tutorials all of them are returned, still ordered by views.
    s.tutorials.resize(3);
    EXPECT_EQ(ids(s.getPopularTutorials()), QStringList({"2", "1", "0"}));
}

// ---- comments

TEST_F(TutorialServiceTest, CommentsMergeTheServersFirstThenTheOnesKeptHere)
{
    TutorialService &s = openedService();
    // Puts a comment into the list in memory only. Nothing is written to a box, which matters for
    // the restart at the end of this test.
    auto cached = [&](const char *id, const char *tutorialId, const char *text) {
        auto c = std::make_shared<TutorialComment>();
        c->id = QString::fromLatin1(id);
        c->tutorialId = QString::fromLatin1(tutorialId);
        c->comment = QString::fromLatin1(text);
        c->createdAt = nowDateTime();
        s.comments.push_back(c);
    };
    // Comments of another tutorial stand before and after those of "t1", so the test sees whether
    // a refresh of one tutorial disturbs the others.
    cached("o1", "t2", "other tutorial");
    cached("l1", "t1", "refused by the server");
    cached("5", "t1", "old text");
    cached("o2", "t2", "other tutorial too");

    // The steps run one after another on the same service, so each starts from what the one before
    // it left.
    struct Step {
        const char *name;
        int status;
        std::string body;
        QStringList order;   // of all cached comments afterwards
        const char *textOf5; // the text comment 5 then has
        bool notifies;
    };
    // A failure and an empty list both leave everything as it is, unlike the tutorial list, which
    // an empty answer does empty. When the server sends 5 and 6, the other tutorials' comments
    // come first, then the server's in its order, then "l1", which the server does not know.
    // Comment 5 is held once, with the new text.
    const Step steps[] = {
        {"a failed fetch", 500, "{}", {"o1", "l1", "5", "o2"}, "old text", false},
        {"an empty list",
         200,
         R"({"success": true, "data": {"comments": []}})",
         {"o1", "l1", "5", "o2"},
         "old text",
         false},
        {"the server's versions first",
         200,
         R"({"success": true, "data": {"comments": [
              {"id": 5, "tutorial_id": "t1", "user_id": "u-2", "user_name": "سعيد", "comment": "new text",
               "created_at": "2026-01-01 08:00:00", "parent_id": null},
              {"id": 6, "comment": "reply", "parent_id": 5}]}})",
         {"o1", "o2", "5", "6", "l1"},
         "new text",
         true},
    };
    for (const Step &step : steps) {
        reply("tutorials.php?action=comments", step.body, step.status);
        // A new spy for each step starts its count at zero.
        QSignalSpy changes(&s, &TutorialService::commentsChanged);
        run(s.refreshComments(QStringLiteral("t1")));
        EXPECT_EQ(commentIds(s.comments), step.order) << step.name;
        for (const auto &c : s.comments) {
            if (c->id == "5")
                EXPECT_EQ(c->comment, QString::fromLatin1(step.textOf5)) << step.name;
        }
        EXPECT_EQ(changes.count(), step.notifies ? 1 : 0) << step.name;
    }
    const auto replyComment = s.getComments(QStringLiteral("t1"));
    // The server sent comment 6 with just an id, a text and a parent. The tutorial comes from the
    // request, the writer becomes a guest with a default name, approval is assumed, and the
    // numeric ids are turned into text.
    const auto six = std::find_if(replyComment.begin(), replyComment.end(), [](const auto &c) { return c->id == "6"; });
    ASSERT_NE(six, replyComment.end());
    EXPECT_EQ((*six)->tutorialId, "t1");
    EXPECT_EQ((*six)->userId, "guest");
    EXPECT_EQ((*six)->userName, QStringLiteral("مستخدم"));
    EXPECT_EQ((*six)->parentCommentId, QStringLiteral("5"));
    EXPECT_TRUE((*six)->isApproved);

    // The merged list is what a restart reads.
    TutorialService &again = openedService();
    // "l1" was placed in memory by the test and never stored, so it is not among the comments read
    // back.
    EXPECT_EQ(commentIds(again.getComments(QStringLiteral("t1"))).size(), 2); // 5 and 6
}

TEST_F(TutorialServiceTest, ACommentTheServerRefusesIsKeptHereAndAReplySendsItsParentAsANumber)
{
    TutorialService &s = openedService();
    // The refusal stays in force for both comments that follow, until an accepting reply replaces
    // it.
    reply("tutorials.php?action=comment", R"({"success": false, "message": "no"})", 400);
    auto comment = std::make_shared<TutorialComment>();
    comment->id = TutorialRating::generateId();
    comment->tutorialId = QStringLiteral("t1");
    comment->userId = QStringLiteral("u-1");
    comment->userName = QStringLiteral("Huda");
    comment->comment = QStringLiteral("سؤال");
    comment->createdAt = nowDateTime();
    // The parent id is all digits but too large for 32 bits, so it has to be converted with a
    // 64-bit integer to arrive unchanged.
    comment->parentCommentId = QStringLiteral("1765000000123");
    // The result is false, yet the comment is kept in the list: the writer doesn't lose the text,
    // and the caller still learns that it was not sent.
    EXPECT_FALSE(run(s.addComment(comment))) << "a refused comment is reported as sent";
    EXPECT_EQ(commentIds(s.comments), QStringList({comment->id}));
    EXPECT_EQ(Json::parse(scripted->seen.last().body.toStdString())["parent_id"], 1765000000123LL);

    // A copy, so that only the id and the parent differ from the first comment.
    auto other = std::make_shared<TutorialComment>(*comment);
    other->id = TutorialRating::generateId();
    // An id that is not a number can't be sent as one, so the server gets null for the parent.
    other->parentCommentId = QStringLiteral("c-abc");
    run(s.addComment(other));
    EXPECT_TRUE(Json::parse(scripted->seen.last().body.toStdString())["parent_id"].is_null());

    // Accepted: the server's list brings it; nothing is stored from the record itself.
    reply("tutorials.php?action=comment", R"({"success": true})");
    // After an accepted comment the service fetches the list, so this answer has to be ready
    // before addComment() is called.
    reply("tutorials.php?action=comments",
          R"({"success": true, "data": {"comments": [{"id": 9, "comment": "سؤال"}]}})");
    auto third = std::make_shared<TutorialComment>(*comment);
    // A recognisable id, to show that the local record is dropped in favour of the server's own,
    // which has id 9.
    third->id = QStringLiteral("local-3");
    third->parentCommentId.reset();
    EXPECT_TRUE(run(s.addComment(third)));
    EXPECT_EQ(commentIds(s.getComments(QStringLiteral("t1"))).contains(QStringLiteral("local-3")), false);
    EXPECT_TRUE(commentIds(s.comments).contains(QStringLiteral("9")));
}

TEST_F(TutorialServiceTest, DeletingACommentHidesItOnThisDeviceAndTheServerDoesNotBringItBack)
{
    TutorialService &s = openedService();
    const char *list =
        R"({"success": true, "data": {"comments": [{"id": 1, "comment": "a"}, {"id": 2, "comment": "b"}]}})";
    reply("tutorials.php?action=comments", list);
    run(s.refreshComments(QStringLiteral("t1")));
    ASSERT_EQ(commentIds(s.comments), QStringList({"1", "2"}));
    // The number of requests so far. The deletion must not add to it.
    const int requestsBefore = scripted->seen.size();
    const QString said = s.deleteComment(QStringLiteral("1"));
    EXPECT_FALSE(said.isEmpty());
    EXPECT_EQ(scripted->seen.size(), requestsBefore); // nothing to tell the server
    EXPECT_EQ(commentIds(s.comments), QStringList({"2"}));
    // The server still sends comment 1, so the refresh has to filter it out by the stored list of
    // hidden ids.
    run(s.refreshComments(QStringLiteral("t1")));
    EXPECT_EQ(commentIds(s.comments), QStringList({"2"}));
    // A new service hides it too, since the hidden ids are kept outside the service object.
    TutorialService &again = openedService();
    run(again.refreshComments(QStringLiteral("t1")));
    EXPECT_EQ(commentIds(again.comments), QStringList({"2"}));
}

// ---- lists longer than a page

// One page of n tutorials from offset on, of a list of total (said only when given).
std::string pageBody(const QString &prefix, int offset, int n, std::optional<int> total)
{
    std::vector<Json> items;
    // The ids are numbered from the offset, so the second page starts at 200. Pages then never
    // share an id, and joining them loses nothing to de-duplication.
    for (int i = offset; i < offset + n; ++i)
        items.push_back(Json{{"id", (prefix + QString::number(i)).toStdString()},
                             {"title", "T"},
                             {"status", "pending"},
                             {"created_at", "2026-01-01T08:00:00Z"}});
    Json data{{"tutorials", items}};
    if (total)
        data["total"] = *total;
    return Json{{"success", true}, {"data", data}}.dump();
}

TEST_F(TutorialServiceTest, TheReviewQueueComesWholePageByPageAndAServerThatCannotPageSaysItIsIncomplete)
{
    struct Case {
        const char *name;
        bool pages;       // the server reads limit and offset and says the total
        std::size_t held; // what the service holds then
        bool complete;    // whether it says it holds all
        int requests;     // list_pending requests made
    };
    // With paging the offsets 0, 200 and 400 bring 200, 200 and 50 records, which makes 450 in
    // three requests. The older server ignores the offset, so the second request repeats the first
    // 200. The service stops there because nothing new came, and says that its list is incomplete.
    const Case cases[] = {
        {"a server that pages: 450 in three pages", true, 450, true, 3},
        {"an older server: its first 200 again and again", false, 200, false, 2},
    };
    for (const Case &c : cases) {
        // The server is shared by both cases, so the requests of the first are cleared before the
        // second is counted.
        scripted->seen.clear();
        // This replaces the fixture's table, which can't tell pages apart because its key ignores
        // the offset.
        scripted->answer = [&](const SeenRequest &r) {
            const QUrlQuery q(r.query);
            // Opening the service may ask for other lists too. They get an empty one, so just the
            // queue under test holds anything.
            if (q.queryItemValue(QStringLiteral("action")) != QLatin1String("list_pending"))
                return ScriptedAnswer{200, "application/json", QByteArray::fromStdString(listBody({})), {}};
            const int offset = c.pages ? q.queryItemValue(QStringLiteral("offset")).toInt() : 0;
            // The last page is short: at offset 400 only 50 of the 450 records are left.
            const int n = std::min(200, 450 - offset);
            return ScriptedAnswer{200,
                                  "application/json",
                                  QByteArray::fromStdString(pageBody(QStringLiteral("p"), offset, n,
                                                                     c.pages ? std::optional<int>(450) : std::nullopt)),
                                  {}};
        };
        TutorialService &s = openedService();
        run(s.refreshPendingModeration());
        EXPECT_EQ(s.pendingModeration.size(), c.held) << c.name;
        EXPECT_EQ(s.extent(QStringLiteral("pending")).complete, c.complete) << c.name;
        // The total the server gave is used where there is one. Otherwise the count is the number
        // of records held, passed in as the second argument.
        EXPECT_EQ(s.realCount(QStringLiteral("pending"), s.pendingModeration.size()), qint64(c.pages ? 450 : 200))
            << c.name;
        EXPECT_EQ(seen("tutorials.php?action=list_pending"), c.requests) << c.name;
    }
}

TEST_F(TutorialServiceTest, ARatingMadeHereOutlivesTheNextRefreshOfTheLists)
{
    TutorialService &s = openedService();
    // The server's record says nothing about ratings, so each refresh brings it in with none.
    reply("tutorials.php?action=list", listBody({server("t1", "2026-01-01T08:00:00Z")}));
    run(s.refreshPublishedTutorials());
    auto r = std::make_shared<TutorialRating>();
    r->id = TutorialRating::generateId();
    r->tutorialId = QStringLiteral("t1");
    r->userId = QStringLiteral("u-1");
    r->userName = QStringLiteral("Huda");
    r->rating = 4;
    r->createdAt = nowDateTime();
    // The rating is stored on the device only. After the refresh the average has to be worked out
    // again from the stored ratings, or it would fall back to zero.
    s.addRating(r);
    run(s.refreshPublishedTutorials());
    ASSERT_EQ(s.tutorials.size(), 1u);
    EXPECT_DOUBLE_EQ(s.tutorials[0]->averageRating, 4.0) << "the refresh dropped the rating made here";
    EXPECT_EQ(s.tutorials[0]->totalRatings, 1);
    EXPECT_EQ(s.getUserRating(QStringLiteral("t1"), QStringLiteral("u-1"))->rating, 4);
}

TEST_F(TutorialServiceTest, ACreateWhoseReplyWasLostIsLookedForBeforeItIsCalledAFailure)
{
    struct Case {
        const char *name;
        bool arrived; // the server has it when asked
    };
    for (const Case c : {Case{"it arrived", true}, Case{"it did not", false}}) {
        // Each case has its own id, "c-1" or "c-0". The boxes outlive the first round, and a
        // shared id could make its tutorial pass for the second one.
        auto t = tutorial(QStringLiteral("c-") + QString::number(c.arrived));
        t->authorId = QStringLiteral("u-1");
        // The record claims to be approved, while the server will say pending, so the check at the
        // end can tell whose status was taken.
        t->status = QStringLiteral("approved");
        // The answer to "create" is one byte longer than the client accepts, so the service can't
        // know whether the tutorial was stored. It then asks for the tutorial by "get", and that
        // answer decides between success and failure.
        scripted->answer = [&](const SeenRequest &r) {
            const QUrlQuery q(r.query);
            const QString action = q.queryItemValue(QStringLiteral("action"));
            // A reply that never comes whole: the client gives it up.
            if (action == QLatin1String("create"))
                return ScriptedAnswer{200, "application/json", QByteArray(ApiService::kMaxReplyBytes + 1, ' '), {}};
            // The server returns the same record with its own status, as it would had the create
            // gone through.
            if (action == QLatin1String("get") && c.arrived) {
                Json found = t->toJson();
                found["status"] = "pending";
                return ScriptedAnswer{200,
                                      "application/json",
                                      QByteArray::fromStdString(Json{{"success", true}, {"data", found}}.dump()),
                                      {}};
            }
            if (action == QLatin1String("get"))
                return ScriptedAnswer{404, "application/json", R"({"success": false})", {}};
            return ScriptedAnswer{200, "application/json", QByteArray::fromStdString(listBody({})), {}};
        };
        TutorialService &s = openedService();
        const bool saved = run(s.createTutorial(t));
        EXPECT_EQ(saved, c.arrived) << c.name;
        EXPECT_EQ(ids(s.tutorials).contains(t->id), c.arrived) << c.name;
        if (c.arrived) {
            // The status is written into the record the caller passed in, not just into a copy in
            // the list.
            EXPECT_EQ(t->status, "pending") << "the server's status is not taken";
        }
    }
}

// ---- ratings

TEST_F(TutorialServiceTest, ASecondRatingByTheSameUserReplacesTheFirstAndTheAverageFollows)
{
    TutorialService &s = openedService();
    // The tutorial as the cache holds it.
    reply("tutorials.php?action=list", listBody({server("t1", "2026-01-01T08:00:00Z")}));
    run(s.refreshPublishedTutorials());
    // Each call hands in a new record with a new id, the way a rating screen would, and returns
    // that id so the test can see which one survives.
    auto rate = [&](const char *userId, qint64 stars, const char *review) {
        auto r = std::make_shared<TutorialRating>();
        r->id = TutorialRating::generateId();
        r->tutorialId = QStringLiteral("t1");
        r->userId = QString::fromLatin1(userId);
        r->userName = r->userId;
        r->rating = stars;
        r->review = QString::fromLatin1(review);
        r->createdAt = nowDateTime();
        s.addRating(r);
        return r->id;
    };
    // The only rating so far, so the average equals it.
    const QString first = rate("u-1", 2, "so so");
    ASSERT_EQ(s.tutorials.size(), 1u);
    EXPECT_DOUBLE_EQ(s.tutorials[0]->averageRating, 2.0);
    EXPECT_EQ(s.tutorials[0]->totalRatings, 1);
    // A minute passes, so the time of the second rating differs from that of the first and the
    // check below can tell them apart.
    clock().advance(60'000);
    rate("u-1", 5, "better now");
    rate("u-2", 4, "");
    // Three ratings were given but two are held: the second by "u-1" took the place of the first.
    ASSERT_EQ(s.ratings.size(), 2u);
    const auto mine = s.getUserRating(QStringLiteral("t1"), QStringLiteral("u-1"));
    ASSERT_TRUE(mine);
    // The entry keeps the id of the first rating, while stars, text and time are those of the
    // second.
    EXPECT_EQ(mine->id, first);
    EXPECT_EQ(mine->rating, 5);
    EXPECT_EQ(mine->review, "better now");
    EXPECT_EQ(mine->createdAt, nowDateTime());
    // (5 + 4) / 2 = 4.5. Had the replaced rating still counted, it would be (2 + 5 + 4) / 3.
    EXPECT_DOUBLE_EQ(s.tutorials[0]->averageRating, 4.5);
    EXPECT_EQ(s.tutorials[0]->totalRatings, 2);

    // The user's own list holds a record of its own; it follows too, since a page may show that one.
    auto own = std::make_shared<Tutorial>(*s.tutorials[0]);
    // The copy is set to 0 so that the average found in it later must have been written by
    // addRating().
    own->averageRating = 0;
    s.myTutorials = {own};
    rate("u-3", 3, "");
    // (5 + 4 + 3) / 3 = 4.0, written into the separate record of the user's own list as well.
    EXPECT_DOUBLE_EQ(own->averageRating, 4.0);
    EXPECT_EQ(own->totalRatings, 3);

    TutorialService &again = openedService();
    // Ratings and average are there after a restart without another fetch, so both were stored.
    EXPECT_EQ(again.ratings.size(), 3u);
    EXPECT_DOUBLE_EQ(again.tutorials.at(0)->averageRating, 4.0);
    EXPECT_EQ(scripted->seen.size(), 1); // the list fetch: ratings never travel
}

TEST_F(TutorialServiceTest, WithoutOpenedBoxesTheLocalStepsFailWithTheEnginesError)
{
    // A fresh service has not opened its boxes yet; initialize() does that. Both steps have to
    // write to a box, and the engine's error reaches the caller instead of being swallowed.
    TutorialService &s = freshService();
    auto r = std::make_shared<TutorialRating>();
    r->id = QStringLiteral("r");
    EXPECT_THROW(s.addRating(r), kovra::KovraError);
    EXPECT_THROW(s.deleteComment(QStringLiteral("c")), kovra::KovraError);
}

// ---- opening

TEST_F(TutorialServiceTest, AnUnreadableBoxIsMadeAnewAndTheOthersKeepWhatTheyHold)
{
    // A rating made on this device.
    {
        TutorialService &s = openedService();
        auto r = std::make_shared<TutorialRating>();
        r->id = QStringLiteral("r1");
        r->tutorialId = QStringLiteral("t1");
        r->createdAt = nowDateTime();
        s.addRating(r);
        // The service is let go here so that it no longer holds the boxes when a second engine
        // opens the same folder.
        service.reset();
    }
    // Beside it, a tutorial of an older layout: without its pinned flag (field 21).
    {
        // A separate engine on the service's own folder, because the service's engine would write
        // the current layout.
        kovra::KovraImpl older;
        older.init(home() + QStringLiteral("/boxes"));
        // Writes prepared bytes under the type id of a real tutorial. The service will therefore
        // pick its normal adapter for them and find a layout it can't read. Nothing is read
        // through this adapter, so read() returns an empty value.
        struct OldTutorialAdapter final : kovra::TypeAdapter {
            QByteArray body;
            int typeId() const override { return Tutorial::kTypeId; }
            kovra::Value read(kovra::BinaryReader &) override { return {}; }
            void write(kovra::BinaryWriter &writer, const kovra::Value &) override
            {
                for (const char byte : body)
                    writer.writeByte(static_cast<unsigned char>(byte));
            }
        };
        // This engine opens no folder. It just lends its adapters to turn a current tutorial into
        // bytes.
        kovra::KovraImpl scratch;
        registerTutorialAdapters(scratch);
        kovra::BinaryWriter full(scratch);
        TutorialAdapter().writeObject(full, *tutorial(QStringLiteral("old")));
        auto adapter = std::make_shared<OldTutorialAdapter>();
        adapter->body = full.toBytes().toByteArray();
        // The first byte is the number of fields. It has to match what is left after the cut:
        // fields count from 0, so 21 of them end with field 20, and field 21 is gone.
        adapter->body[0] = 21;
        adapter->body.chop(3); // field 21: its number, the flag's tag and the flag
        // An empty type to tie the adapter to. The engine chooses an adapter by the type of the
        // object, and a real Tutorial is not needed, since the bytes are already prepared.
        struct Marker : kovra::Object {};
        older.registerAdapter<Marker>(adapter);
        auto box = older.openBox(QStringLiteral("tutorials"));
        box.put(QStringLiteral("old"), kovra::Value(std::make_shared<Marker>()));
        // Closing the box ends this engine's hold on it before the service opens it.
        box.close();
    }
    reply("tutorials.php?action=list", listBody({server("1", "2026-01-01T08:00:00Z")}));
    // The capture starts before the service is made, so messages from opening the boxes are
    // caught.
    LogCapture log;
    TutorialService &recovered = freshService();
    initialize(recovered);
    EXPECT_TRUE(recovered.initialized);
    // The old record is given up with its box. The new box starts empty and is filled from the
    // server's list.
    EXPECT_EQ(ids(recovered.tutorials), QStringList({"1"}));
    EXPECT_EQ(recovered.ratings.size(), 1u) << "a readable box is not given up";
    // The log has to name both the box and the field that could not be read, so that the cause can
    // be found after the box has been replaced.
    EXPECT_TRUE(log.contains(QStringLiteral("خطأ في فتح صناديق الشروحات: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("the unreadable box \"tutorials\"")))
        << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("isPinned"))) << log.lines().join('\n').toStdString();

    // What was made anew reads on the next start.
    settings().remove(ApiService::serverBaseUrlKey);
    TutorialService &again = freshService();
    initialize(again);
    EXPECT_EQ(ids(again.tutorials), QStringList({"1"}));
}

// ---- the delete of a tutorial the server no longer has

TEST_F(TutorialServiceTest, ADeleteAnswered404RemovesItHereAndNeverCreatesItAgain)
{
    reply("tutorials.php?action=list",
          listBody({server("1", "2026-01-01T08:00:00Z"), server("2", "2026-01-02T08:00:00Z")}));
    reply("tutorials.php?action=list_mine", listBody({server("1", "2026-01-01T08:00:00Z")}));
    TutorialService &s = freshService();
    initialize(s);
    ASSERT_EQ(ids(s.tutorials), QStringList({"1", "2"}));
    // The same tutorial is now in the main list, the user's own list and the review queue, and the
    // deletion has to clear all three.
    s.pendingModeration = {s.tutorials[0]};

    reply("tutorials.php?action=delete", R"({"success": false})", 404);
    // The refreshed lists no longer hold it either.
    reply("tutorials.php?action=list", listBody({server("2", "2026-01-02T08:00:00Z")}));
    // The refresh after the delete must not bring the tutorial back, so the scripted lists are
    // changed before it is called.
    reply("tutorials.php?action=list_mine", listBody({}));
    QSignalSpy changes(&s, &TutorialService::changed);
    // A 404 counts as success: the tutorial is gone from the server, which is what the user
    // wanted.
    EXPECT_TRUE(run(s.deleteTutorial(QStringLiteral("1"))));
    EXPECT_EQ(ids(s.tutorials), QStringList({"2"}));
    EXPECT_TRUE(s.myTutorials.empty());
    EXPECT_TRUE(s.pendingModeration.empty());
    EXPECT_GE(changes.count(), 1);
    // The service must not take the 404 as a sign that the tutorial was never uploaded and send it
    // again.
    EXPECT_EQ(seen("tutorials.php?action=create"), 0);
    EXPECT_EQ(seen("tutorials.php?action=delete"), 1);

    // A refused delete changes nothing.
    reply("tutorials.php?action=delete", R"({"success": false})", 403);
    // Unlike 404, a 403 means the server still has the tutorial, so it stays in the list and the
    // call reports failure.
    EXPECT_FALSE(run(s.deleteTutorial(QStringLiteral("2"))));
    EXPECT_EQ(ids(s.tutorials), QStringList({"2"}));
    user.reset();
    // Without a signed-in user the delete fails as well.
    EXPECT_FALSE(run(s.deleteTutorial(QStringLiteral("2"))));
}

TEST_F(TutorialServiceTest, ACreateRefusedWithoutMessageSaysSoAndStoresNothing)
{
    TutorialService &s = openedService();
    // The status is 200, so the refusal lies in the success flag alone. The message is empty, so
    // the service supplies a text of its own.
    reply("tutorials.php?action=create", R"({"success": false, "message": ""})");
    EXPECT_FALSE(run(s.createTutorial(tutorial(QStringLiteral("n1")))));
    EXPECT_EQ(s.lastMessage, QStringLiteral("فشل إنشاء الشرح على السيرفر"));
    EXPECT_TRUE(s.tutorials.empty());

    // The server gives the tutorial its own id and status, and both replace those sent with "n1".
    reply("tutorials.php?action=create", R"({"success": true, "data": {"id": "srv-9", "status": "pending"}})");
    reply("tutorials.php?action=list_mine", listBody({server("srv-9", "2026-01-01T08:00:00Z", nullptr, "pending")}));
    // An entry that is already there shows where the new one goes: to the front.
    s.tutorials.push_back(tutorial(QStringLiteral("older")));
    EXPECT_TRUE(run(s.createTutorial(tutorial(QStringLiteral("n1")))));
    // The message of the earlier failure is cleared by a success, so it can't be shown for the
    // wrong attempt.
    EXPECT_TRUE(s.lastMessage.isEmpty());
    EXPECT_EQ(ids(s.tutorials), QStringList({"srv-9", "older"}));
    EXPECT_EQ(s.tutorials[0]->status, "pending"); // the server's decision
    // Just "older" counts as published; the new one is waiting for a decision.
    EXPECT_TRUE(s.publishedTutorials().size() == 1);
    EXPECT_EQ(ids(s.myTutorials), QStringList({"srv-9"}));
}

TEST_F(TutorialServiceTest, ToggleSendsHideForAnApprovedTutorialAndApproveOtherwise)
{
    TutorialService &s = openedService();
    reply("tutorials.php?action=approve", R"({"success": true})");
    // Both directions use the same request, "action=approve", and the body says which one is
    // meant. Only an approved tutorial is hidden; hidden and pending ones are approved.
    for (const auto &[status, action] : std::vector<std::pair<QString, std::string>>{
             {"approved", "hide"}, {"hidden", "approve"}, {"pending", "approve"}}) {
        s.tutorials = {tutorial(QStringLiteral("t"), "2026-01-01T09:00:00", status)};
        run(s.toggleTutorialPublished(QStringLiteral("t")));
        // The toggle may be followed by other requests, so the list is searched from its end for
        // the last request of this kind.
        const auto sent = std::find_if(scripted->seen.rbegin(), scripted->seen.rend(),
                                       [](const SeenRequest &r) { return r.query == "action=approve"; });
        ASSERT_NE(sent, scripted->seen.rend());
        EXPECT_EQ(Json::parse(sent->body.toStdString())["action"], action) << status.toStdString();
        // Clearing keeps the next round from finding the request of this one.
        scripted->seen.clear();
    }
}

} // namespace
} // namespace orlumo::test

namespace orlumo::test {
namespace {

TEST_F(TutorialServiceTest, AListFetchedForTheUserBeforeASwitchIsNotShownToTheNextOne)
{
    TutorialService &s = openedService();
    // The admin role lets all four refreshes pass their gates, so each one really sends its
    // request.
    roles.role = QStringLiteral("admin");
    const std::string mine = listBody({server("a-own", "2026-01-01T08:00:00Z", nullptr, "pending")});
    const std::string requests = Json{{"success", true}, {"data", {{"requests", {{{"id", 1}}}}}}}.dump();
    // The other user signs in while the server is answering.
    scripted->answer = [&](const SeenRequest &r) {
        // The switch happens while the service waits for this very answer. When the answer
        // arrives, the user it was asked for is no longer the one signed in.
        signIn(QStringLiteral("u-2"), QStringLiteral("Salem"));
        const bool isRequests = r.path.endsWith(QLatin1String("tutorial_requests.php"));
        return ScriptedAnswer{200, "application/json", QByteArray::fromStdString(isRequests ? requests : mine), {}};
    };
    // These are the four refreshes whose result depends on who is asking.
    for (auto refresh : {&TutorialService::refreshMyTutorials, &TutorialService::refreshPendingModeration,
                         &TutorialService::refreshRejectedModeration, &TutorialService::refreshTutorialRequests}) {
        // The previous round ended with the other user signed in, so the first one has to return
        // before the next request.
        signIn(QStringLiteral("u-1"), QStringLiteral("Huda"));
        run((s.*refresh)());
    }
    // Four requests went out, so the empty lists below come from dropped answers and not from
    // requests that were never sent.
    EXPECT_EQ(scripted->seen.size(), 4);
    EXPECT_TRUE(s.myTutorials.empty());
    EXPECT_TRUE(s.pendingModeration.empty());
    EXPECT_TRUE(s.rejectedModeration.empty());
    EXPECT_TRUE(s.tutorialRequests.empty());

    // Without a switch the same replies are taken.
    scripted->answer = [&](const SeenRequest &r) {
        const bool isRequests = r.path.endsWith(QLatin1String("tutorial_requests.php"));
        return ScriptedAnswer{200, "application/json", QByteArray::fromStdString(isRequests ? requests : mine), {}};
    };
    // The same answers with a steady user fill the lists, which shows that the switch was the
    // reason they were dropped.
    signIn(QStringLiteral("u-1"), QStringLiteral("Huda"));
    run(s.refreshMyTutorials());
    run(s.refreshTutorialRequests());
    EXPECT_EQ(ids(s.myTutorials), QStringList({"a-own"}));
    EXPECT_EQ(s.tutorialRequests.size(), 1u);
}

} // namespace
} // namespace orlumo::test
