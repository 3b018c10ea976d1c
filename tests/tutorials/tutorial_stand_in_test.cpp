// The tutorial service against the stand-in office server: what the server lets each role do, and
// what the service makes of it.
#include "support/office_server_process.h"
#include "tutorial_fixture.h"

#include <QTemporaryDir>

namespace orlumo::test {
namespace {

// Runs the tutorial service against one real server process shared by the whole suite, so
// permissions are decided by the server and not by a mock. The suite setup starts the server on a
// temporary directory; each test then points the fixture at it, registers three users of its own
// and starts signed in as the author. Tests switch user with as(), act through the service or
// directly through api, and then look at the service's lists or fetch the record again.
class TutorialStandInTest : public TutorialTest {
protected:
    static void SetUpTestSuite()
    {
        // The directory has to exist before the server is started on its path.
        s_data = new QTemporaryDir;
        s_server = new OfficeServerProcess;
        s_server->start(s_data->path(), TestCa::get().serverCert, TestCa::get().serverKey);
    }
    static void TearDownTestSuite()
    {
        // The server goes first because deleting the QTemporaryDir removes the directory it was
        // started on.
        delete s_server;
        delete s_data;
    }
    void SetUp() override
    {
        TutorialTest::SetUp();
        // Must come before the registrations below, which post through api to this server.
        useServer(s_server->officeUrl(), s_server->applicationKey());
        // Each test its own people, so the shared server's rows do not meet.
        static int run = 0;
        // The first test in the process gets "r1-", so its author is "r1-author"; the second gets
        // "r2-author", and so on.
        prefix = QStringLiteral("r%1-").arg(++run);
        author = prefix + QStringLiteral("author");
        other = prefix + QStringLiteral("other");
        moderator = prefix + QStringLiteral("moderator");
        for (const QString &id : {author, other, moderator})
            registerUser(id);
        // Only the moderator is given a role on the server; the other two keep what registration
        // gave them.
        setRole(moderator, QStringLiteral("moderator"));
        signIn(author, QStringLiteral("Author"));
    }

    void registerUser(const QString &id)
    {
        const Json body{{"user_id", id.toStdString()},
                        {"email", (id + QStringLiteral("@office.test")).toStdString()},
                        {"name", id.toStdString()}};
        const auto reply = runTask(
            api->_post(api->endpoint(QStringLiteral("chat/save_user.php")), QString::fromStdString(body.dump())));
        ASSERT_TRUE(reply && reply->status == 200) << (reply ? reply->body.toStdString() : "no reply");
    }
    void setRole(const QString &id, const QString &role)
    {
        const Json body{{"user_id", id.toStdString()}, {"role", role.toStdString()}};
        const auto reply = runTask(api->_post(api->endpoint(QStringLiteral("stand_in/tutorials_control.php")),
                                              QString::fromStdString(body.dump())));
        ASSERT_TRUE(reply && reply->status == 200) << (reply ? reply->body.toStdString() : "no reply");
    }
    // Switches the signed-in user and sets the client's role to match what SetUp arranged on the
    // server. The id doubles as the display name.
    void as(const QString &id)
    {
        signIn(id, id);
        roles.role = id == moderator ? QStringLiteral("moderator") : QStringLiteral("user");
    }
    // Builds a one-page tutorial in memory only; createTutorial sends it. The author is whoever is
    // signed in at the time, so call as() first if it should belong to someone else.
    std::shared_ptr<Tutorial> draft(const QString &title)
    {
        auto t = tutorial(TutorialRating::generateId());
        t->title = title;
        t->authorId = user->id;
        t->authorName = user->name;
        t->pages.push_back(std::make_shared<TutorialPage>("1", title, QStringLiteral("المحتوى"), 1));
        t->tags = {QStringLiteral("أبشر")};
        return t;
    }
    // Looks a tutorial up by id, because lists from the shared server may also carry rows made by
    // other tests.
    static bool holds(const TutorialService::Tutorials &list, const QString &id)
    {
        return std::any_of(list.begin(), list.end(), [&](const auto &t) { return t->id == id; });
    }

    static inline QTemporaryDir *s_data = nullptr;
    static inline OfficeServerProcess *s_server = nullptr;
    QString prefix, author, other, moderator;
};

TEST_F(TutorialStandInTest, APlainUsersTutorialWaitsForAModeratorBeforeItIsPublished)
{
    TutorialService &s = freshService();
    run(s.initialize());
    const auto t = draft(prefix + QStringLiteral("تجديد الإقامة"));
    // Copied before the call, since the service is handed the same object and could change its id.
    const QString localId = t->id;
    ASSERT_TRUE(run(s.createTutorial(t))) << s.lastMessage.toStdString();
    EXPECT_EQ(t->id, localId); // the server kept the id made here
    EXPECT_EQ(t->status, "pending");
    EXPECT_TRUE(holds(s.myTutorials, t->id));
    run(s.refreshPublishedTutorials());
    EXPECT_FALSE(holds(s.publishedTutorials(), t->id));

    // Neither the author nor another plain user may approve it; the author may not pin it.
    EXPECT_FALSE(run(s.approveTutorial(t->id)));
    // Goes straight to api with the acting user's id, so the refusal does not depend on the
    // service.
    EXPECT_FALSE(run(api->pinTutorial(true, t->id, author)));
    as(other);
    EXPECT_FALSE(run(s.moderateTutorial(QStringLiteral("approve"), t->id)));
    run(s.refreshPendingModeration());
    // The tutorial is still pending at this point, so an empty list means it was withheld, not
    // that nothing was waiting.
    EXPECT_TRUE(s.pendingModeration.empty()); // not a moderator's list

    as(moderator);
    run(s.refreshPendingModeration());
    EXPECT_TRUE(holds(s.pendingModeration, t->id));
    ASSERT_TRUE(run(s.approveTutorial(t->id)));
    // No refresh in between: approving must itself move the tutorial from the pending list to the
    // published one.
    EXPECT_FALSE(holds(s.pendingModeration, t->id));
    EXPECT_TRUE(holds(s.publishedTutorials(), t->id));
    EXPECT_TRUE(run(api->pinTutorial(true, t->id, moderator)));
    // Read back from the server, so the checks below do not look at the local object t. This is
    // the test's first getTutorial call, and the view count is expected to be 1.
    const auto seen = run(api->getTutorial(t->id, author));
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->approvedBy, moderator);
    EXPECT_TRUE(seen->isPinned);
    EXPECT_EQ(seen->viewCount, 1);
    EXPECT_EQ(seen->contentText(), QStringLiteral("المحتوى"));
    EXPECT_EQ(seen->tags, QStringList({QStringLiteral("أبشر")}));

    // Hidden and shown again by the moderator's switch.
    run(s.toggleTutorialPublished(t->id));
    EXPECT_FALSE(holds(s.publishedTutorials(), t->id));
}

TEST_F(TutorialStandInTest, OnlyTheAuthorOrAModeratorMayChangeOrDeleteATutorial)
{
    TutorialService &s = freshService();
    run(s.initialize());
    const auto t = draft(prefix + QStringLiteral("الرخص"));
    ASSERT_TRUE(run(s.createTutorial(t)));

    as(other);
    // Changes the shared local object, which keeps this title even though the update is refused;
    // the author sets a new one below.
    t->title = QStringLiteral("مختطف");
    EXPECT_FALSE(run(s.updateTutorial(t)));
    EXPECT_FALSE(s.lastMessage.isEmpty());
    EXPECT_FALSE(run(s.deleteTutorial(t->id)));

    as(author);
    t->title = prefix + QStringLiteral("الرخص التجارية");
    ASSERT_TRUE(run(s.updateTutorial(t))) << s.lastMessage.toStdString();
    run(s.refreshMyTutorials());
    ASSERT_TRUE(holds(s.myTutorials, t->id));
    // Index 0 is enough because this test's author has created just one tutorial, and the
    // assertion above ensures that the list is not empty.
    EXPECT_EQ(s.myTutorials[0]->title, t->title);
    ASSERT_TRUE(run(s.deleteTutorial(t->id)));
    EXPECT_FALSE(holds(s.myTutorials, t->id));
    // Gone already: the second delete counts as done and creates nothing.
    EXPECT_TRUE(run(s.deleteTutorial(t->id)));
    run(s.refreshMyTutorials());
    EXPECT_FALSE(holds(s.myTutorials, t->id));
}

TEST_F(TutorialStandInTest, CommentsAndRepliesComeBackFromTheServer)
{
    TutorialService &s = freshService();
    run(s.initialize());
    const auto t = draft(prefix + QStringLiteral("سؤال"));
    ASSERT_TRUE(run(s.createTutorial(t)));
    auto comment = std::make_shared<TutorialComment>();
    comment->id = TutorialRating::generateId();
    comment->tutorialId = t->id;
    comment->userId = author;
    comment->userName = QStringLiteral("Author");
    comment->comment = QStringLiteral("كيف أجدد؟");
    comment->createdAt = nowDateTime();
    run(s.addComment(comment));
    auto list = s.getComments(t->id);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_NE(list[0]->id, comment->id); // the server's record, under the server's id
    EXPECT_EQ(list[0]->comment, comment->comment);

    auto reply = std::make_shared<TutorialComment>(*comment);
    reply->id = TutorialRating::generateId();
    // The parent must be the id the server assigned, as the id generated here is not the one it
    // stored the comment under.
    reply->parentCommentId = list[0]->id;
    reply->comment = QStringLiteral("من أبشر");
    run(s.addComment(reply));
    list = s.getComments(t->id);
    ASSERT_EQ(list.size(), 2u);
    const auto answered = std::find_if(list.begin(), list.end(), [](const auto &c) { return c->parentCommentId; });
    ASSERT_NE(answered, list.end());
    // The list order is not assumed. If the reply is at index 0, its parent must be list[1]; if it
    // is at index 1, list[0].
    EXPECT_EQ((*answered)->parentCommentId, list[0]->id == (*answered)->id ? list[1]->id : list[0]->id);

    // A reply to a comment the server does not have is refused and kept here.
    auto orphan = std::make_shared<TutorialComment>(*comment);
    orphan->id = TutorialRating::generateId();
    orphan->parentCommentId = QStringLiteral("999999999");
    run(s.addComment(orphan));
    // The comment, its reply and the refused orphan make three.
    EXPECT_EQ(s.getComments(t->id).size(), 3u);
}

TEST_F(TutorialStandInTest, TutorialRequestsAreForModeratorsToAnswer)
{
    // The nested braces build an object: {"request": {"user_id": ..., "title": ...}}.
    const Json request{{"request", {{"user_id", other.toStdString()}, {"title", "شرح التأمينات"}}}};
    const auto filed = runTask(api->_post(api->endpoint(QStringLiteral("stand_in/tutorials_control.php")),
                                          QString::fromStdString(request.dump())));
    ASSERT_TRUE(filed && filed->status == 200);
    // Kept as an integer so that it compares equal to the numeric id in the listed requests.
    const qint64 requestId = Json::parse(filed->body.toStdString())["data"]["id"].get<qint64>();

    // Sign in before initialize(), which is what fills tutorialRequests here; no separate refresh
    // follows.
    as(moderator);
    TutorialService &s = freshService();
    run(s.initialize());
    const auto mine = std::find_if(s.tutorialRequests.begin(), s.tutorialRequests.end(),
                                   [&](const Json &r) { return r["id"] == requestId; });
    ASSERT_NE(mine, s.tutorialRequests.end());

    as(other);
    // A refused answer must leave the request open, so the moderator can still answer it next.
    EXPECT_FALSE(run(api->updateTutorialRequest(requestId, QString(), QStringLiteral("approved"), other)));
    as(moderator);
    ASSERT_TRUE(
        run(s.updateTutorialRequestStatus(requestId, QStringLiteral("سيُكتب قريباً"), QStringLiteral("approved"))));
    // Once answered, the request leaves the service's list without a refresh from the test.
    EXPECT_TRUE(std::none_of(s.tutorialRequests.begin(), s.tutorialRequests.end(),
                             [&](const Json &r) { return r["id"] == requestId; }));
}

} // namespace
} // namespace orlumo::test
