// The assistant's client against the stand-in's AI proxy: what it sends, what it keeps and what the
// user reads for every kind of reply.
#include "assistant_fixture.h"
#include "services/auth/auth_service.h"
#include "support/hostile_server.h"
#include "support/log_capture.h"
#include "support/misbehaving_server.h"
#include "support/run_task.h"
#include "support/test_ca.h"

#include <QSet>

namespace orlumo::test {
namespace {

using nlohmann::json;

// Converts the recorded history to the service's own type, so it compares directly with history().
// A turn without a role or content throws in at() and fails the test instead of passing as an
// empty turn.
std::vector<ChatTurn> turnsOf(const json &history)
{
    std::vector<ChatTurn> turns;
    for (const json &t : history)
        turns.push_back({QString::fromStdString(t.at("role").get<std::string>()),
                         QString::fromStdString(t.at("content").get<std::string>())});
    return turns;
}

// The headers the application chose, without those the HTTP layer adds to every request.
QSet<QString> applicationHeaders(const json &request)
{
    // Written in lower case because each received name is lowered before the lookup: X-API-Key
    // becomes x-api-key and counts as the application's, while Host becomes host and is dropped.
    static const QSet<QString> transport{
        "host", "content-length", "connection", "accept-encoding", "accept-language", "user-agent"};
    QSet<QString> names;
    for (const json &name : request.at("headers")) {
        const QString n = QString::fromStdString(name.get<std::string>()).toLower();
        if (!transport.contains(n))
            names.insert(n);
    }
    return names;
}

User userWithId(const QString &id)
{
    User user;
    user.id = id;
    user.email = id + QStringLiteral("@office.sa");
    return user;
}

using AIServiceTest = AssistantTest;

TEST_F(AIServiceTest, SendsTheQuestionWithTheAnsweredTurnsOnly)
{
    // The blanks at both ends must survive: the service sends and keeps the text untrimmed, and
    // trimming is left to the screen.
    const QString first = QStringLiteral("  شروط تجديد الإقامة؟ ");
    const QString answer1 = askAndWait(first);
    EXPECT_TRUE(answer1.contains(QStringLiteral("https://www.absher.sa"))) << answer1.toStdString();

    json got = received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(applicationHeaders(got[0]), (QSet<QString>{"content-type", "x-api-key"}));
    EXPECT_EQ(got[0].at("content_type"), "application/json");
    // The question exactly as typed, and no earlier turns.
    EXPECT_EQ(got[0].at("body"), (json{{"message", first.toStdString()}, {"history", json::array()}}));

    // A failed attempt in between changes nothing.
    setProxy(QStringLiteral("fail"));
    EXPECT_EQ(askAndWait(QStringLiteral("سؤال لا يُجاب")), AIService::connectionFailedText);

    setProxy(QStringLiteral("answer"));
    const QString answer2 = askAndWait(QStringLiteral("نقل الكفالة في قوى"));
    got = received();
    ASSERT_EQ(got.size(), 1u);
    const std::vector<ChatTurn> expected{{"user", first}, {"assistant", answer1}};
    EXPECT_EQ(turnsOf(got[0].at("body").at("history")), expected);
    // Two answered questions make four turns; the failed one between them left neither its
    // question nor the text shown for it.
    EXPECT_EQ(service().history(),
              (std::vector<ChatTurn>{
                  expected[0], expected[1], {"user", QStringLiteral("نقل الكفالة في قوى")}, {"assistant", answer2}}));
}

TEST_F(AIServiceTest, QuestionsOutsideTheOfficeTableAreToldNoModelIsConnected)
{
    const QString answer = askAndWait(QStringLiteral("What is the capital of France?"));
    EXPECT_TRUE(answer.contains(QStringLiteral("لا يتصل هذا الخادم التجريبي بأي نموذج"))) << answer.toStdString();
}

// One kind of failed reply: mode goes to setProxy(), shown must equal the returned text, and
// logged need only occur somewhere in the captured log, so a case may give just the start of a
// line.
struct FailureCase {
    const char *name;
    const char *mode;
    QString shown;
    const char *logged;
};
// GoogleTest finds this by argument-dependent lookup and prints the case by its name instead of
// the bytes of the struct.
void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class FailedReplyTest : public AssistantTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailedReplyTest, ShowsItsTextAndKeepsTheHistory)
{
    const FailureCase &c = GetParam();
    askAndWait(QStringLiteral("شروط تجديد الإقامة"));
    const std::vector<ChatTurn> before = service().history();
    // The history must not be empty at this point: with nothing in it, a failure that wiped the
    // conversation would go unnoticed.
    ASSERT_EQ(before.size(), 2u);

    setProxy(QString::fromLatin1(c.mode));
    LogCapture log;
    EXPECT_EQ(askAndWait(QStringLiteral("طريقة سداد الرسوم")), c.shown);
    EXPECT_TRUE(log.contains(QString::fromUtf8(c.logged))) << log.lines().join('\n').toStdString();
    EXPECT_EQ(service().history(), before);

    // The next question goes out with the history as it was before the failed one.
    setProxy(QStringLiteral("answer"));
    askAndWait(QStringLiteral("استعلام عن تأشيرة"));
    const json got = received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(turnsOf(got[0].at("body").at("history")), before);
}

// The two 500 cases differ in the body: a JSON message is shown behind serverErrorPrefix, while a
// page offers no such message and the status is filled into the text instead.
INSTANTIATE_TEST_SUITE_P(
    Replies, FailedReplyTest,
    ::testing::Values(
        // 200 without success: the connection text, not the server's own message.
        FailureCase{"ok_without_success", "fail", AIService::connectionFailedText,
                    "❌ استثناء: تعذر الحصول على إجابة من النموذج"},
        FailureCase{"error_with_json_message", "error500", AIService::serverErrorPrefix + "خطأ داخلي في الخادم",
                    "❌ خطأ الخادم (500): خطأ داخلي في الخادم"},
        // A 500 page: the server failed, said with its status, never "no connection".
        FailureCase{"error_with_page", "text500", AIService::serverFailedText.arg(500), "❌ استثناء: "}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(AIServiceTest, NoReplyWithinTheLimitSaysTheServerDidNotAnswer)
{
    setProxy(QStringLiteral("answer"), 60'000);
    std::optional<QString> result;
    // Parameters are kept in the coroutine's own frame, whereas captures would live in the lambda
    // object. Both are references into the test, so the test must wait for the result before it
    // returns.
    auto ask = [](AIService &s, std::optional<QString> &out) -> QCoro::Task<> {
        out = co_await s.sendMessage(QStringLiteral("شروط تجديد الإقامة"));
    };
    ask(service(), result);
    // The clock moves only once the request has arrived, so the limit is tested on a request under
    // way. received() polls on the system clock and works while the test clock stands still.
    ASSERT_TRUE(waitUntil([&] { return received().size() == 1; }));

    // One millisecond short of the limit nothing may be said yet; the last millisecond must end
    // the wait. Processing events in between lets a result that came too early show itself.
    clock().advance(AIService::replyLimitMs - 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(result.has_value());
    clock().advance(1);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, AIService::noAnswerText);
    EXPECT_TRUE(service().history().empty());
}

struct NothingSentCase {
    const char *name;
    bool withKey;
    QString question;
    QString shown;
};
void PrintTo(const NothingSentCase &c, std::ostream *os)
{
    *os << c.name;
}

class NothingSentTest : public AssistantTest, public ::testing::WithParamInterface<NothingSentCase> {};

TEST_P(NothingSentTest, AnswersAtOnceWithoutARequest)
{
    const NothingSentCase &c = GetParam();
    // SetUp() has stored the key, so it is blanked here, before askAndWait() builds the service on
    // its first use.
    if (!c.withKey)
        settings().setString(ApiService::applicationKeyKey, QString());
    EXPECT_EQ(askAndWait(c.question), c.shown);
    EXPECT_TRUE(received().empty());
    EXPECT_TRUE(service().history().empty());
}

// no_key_blank fixes the order of the two checks: with neither a key nor a question, the missing
// key is what the user reads.
INSTANTIATE_TEST_SUITE_P(
    Refusals, NothingSentTest,
    ::testing::Values(NothingSentCase{"no_key", false, QStringLiteral("سؤال"), AIService::noKeyText},
                      NothingSentCase{"no_key_blank", false, QStringLiteral("  "), AIService::noKeyText},
                      NothingSentCase{"blanks", true, QStringLiteral(" \t\n "), AIService::blankQuestionText},
                      NothingSentCase{"empty", true, QString(), AIService::blankQuestionText}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(AIServiceTest, TheKeyNeverReachesTheLog)
{
    const QString key = QString::fromLatin1(server().applicationKey());
    // An empty key would be found in every string, and the checks below would then fail for the
    // wrong reason.
    ASSERT_FALSE(key.isEmpty());
    LogCapture log;
    askAndWait(QStringLiteral("شروط تجديد الإقامة"));
    setProxy(QStringLiteral("error500"));
    askAndWait(QStringLiteral("سؤال"));
    setProxy(QStringLiteral("text500"));
    askAndWait(QStringLiteral("سؤال"));
    // Loopback port 1 stands for a server that cannot be reached, the last of four outcomes whose
    // log lines are searched: answered, JSON error, error page and no connection.
    settings().setString(ApiService::serverBaseUrlKey, QStringLiteral("http://127.0.0.1:1"));
    askAndWait(QStringLiteral("سؤال"));
    ASSERT_FALSE(log.lines().isEmpty());
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(key)) << line.toStdString();
    EXPECT_FALSE(server().log().contains(key));
}

TEST_F(AIServiceTest, OnlyTheLatestTwentyTurnsTravel)
{
    // Eleven answered questions make 22 turns; with a limit of 20 the first question and its
    // answer fall out, leaving questions 2 to 11.
    for (int i = 1; i <= 11; ++i)
        askAndWait(QStringLiteral("سؤال %1").arg(i));
    ASSERT_EQ(service().history().size(), std::size_t(AIService::historyLimit));
    askAndWait(QStringLiteral("سؤال 12"));
    const json got = received();
    const std::vector<ChatTurn> sent = turnsOf(got.back().at("body").at("history"));
    ASSERT_EQ(sent.size(), std::size_t(AIService::historyLimit));
    EXPECT_EQ(sent.front(), (ChatTurn{"user", QStringLiteral("سؤال 2")}));
    // The history ends with the answer to question 11; question 12 itself travels as the message
    // and not as a turn.
    EXPECT_EQ(sent.back().role, QStringLiteral("assistant"));
}

TEST_F(AIServiceTest, AnotherUsersQuestionsNeverTravel)
{
    // The service learns of sign-in and sign-out from this object; a switch of workspace reaches
    // it only through the fixture's owner callback.
    AuthService auth(ctx());
    service().followSignIn(auth);
    auth.setAuthState(userWithId(QStringLiteral("u1")));
    askAndWait(QStringLiteral("شروط تجديد الإقامة"));
    ASSERT_EQ(service().history().size(), 2u);

    // Sign-out, another user, a switch of workspace: each starts the conversation afresh.
    auth.setAuthState(std::nullopt);
    EXPECT_TRUE(service().history().empty());

    askAndWait(QStringLiteral("شروط تجديد الإقامة"));
    // Two turns are kept for the old owner by now. No sign-in event goes with this change, so the
    // service has to notice it when the next question is asked.
    owner = QStringLiteral("u1|owner-2");
    askAndWait(QStringLiteral("نقل الكفالة"));
    EXPECT_EQ(received().back().at("body").at("history"), json::array());

    // An answer still on its way when the user changes is not kept for the next one.
    setProxy(QStringLiteral("answer"), 400);
    std::optional<QString> late;
    auto ask = [](AIService &s, std::optional<QString> &out) -> QCoro::Task<> {
        out = co_await s.sendMessage(QStringLiteral("طريقة سداد الرسوم"));
    };
    ask(service(), late);
    auth.setAuthState(userWithId(QStringLiteral("u2")));
    ASSERT_TRUE(waitUntil([&] { return late.has_value(); }));
    // The caller still gets the answer itself and not an apology; only the history refuses it.
    EXPECT_FALSE(late->startsWith(QStringLiteral("عذراً")));
    EXPECT_TRUE(service().history().empty());
}

// The proxy is reached with the system's trusted authorities, never the pinned set alone.
class AIServiceTrustTest : public OrlumoTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AIServiceTrustTest, AnswersOnlyWhenTheSystemTrustsTheServer)
{
    const bool systemTrusts = GetParam();
    const TestCa &ca = TestCa::get();
    QTemporaryDir data;
    OfficeServerProcess tls;
    ASSERT_TRUE(tls.start(data.path() + QStringLiteral("/tls"), ca.serverCert, ca.serverKey));
    settings().setString(ApiService::serverBaseUrlKey, tls.officeUrl().toString());
    settings().setString(ApiService::applicationKeyKey, QString::fromLatin1(tls.applicationKey()));
    // Set in both cases, so the false case shows that a pinned certificate alone does not win an
    // answer.
    settings().setString(CertificatePinningService::pinnedCertificatesFolderKey, ca.pinnedFolder);
    std::unique_ptr<SystemTrust> trust;
    if (systemTrusts)
        trust = std::make_unique<SystemTrust>(ca.authority);

    CertificatePinningService pinning(ctx());
    ApiService api(ctx(), pinning);
    AIService service(&ctx(), &api);
    // An empty string stands for a question that gave no result. It would pass the prefix check
    // below, but the last check would then miss the two turns it expects in the history.
    const QString answer = runTask(service.sendMessage(QStringLiteral("شروط تجديد الإقامة"))).value_or(QString());
    // A certificate of an authority the system does not trust is said as that, not as "no connection".
    if (systemTrusts)
        EXPECT_FALSE(answer.startsWith(QStringLiteral("عذراً"))) << answer.toStdString();
    else
        EXPECT_EQ(answer, AIService::certificateRefusedText);
    EXPECT_EQ(service.history().size(), systemTrusts ? 2u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Authorities, AIServiceTrustTest, ::testing::Values(false, true), [](const auto &info) {
    return info.param ? std::string("system") : std::string("pinned_only");
});

} // namespace
} // namespace orlumo::test

namespace orlumo::test {
namespace {

// A server that answers without end, or with an answer nested 100,000 deep: refused as it arrives or
// before it is read, said as an answer that could not be read, and nothing kept.
TEST_F(AIServiceTest, AnAnswerWithoutEndOrNestedTooDeepIsSaidUnreadable)
{
    HostileServer hostile;
    const QString proxy = QStringLiteral("/orlumo-api/api/gemini_proxy.php");
    settings().setString(ApiService::serverBaseUrlKey, hostile.url().toString());
    // The first opens a string that is never closed. The second has success and a message in
    // place, so only the depth of the extra field can be the reason to refuse it.
    const HostileAnswer answers[] = {
        HostileAnswer::endless(R"({"success":true,"message":")", "جواب "),
        HostileAnswer::nested(R"({"success":true,"message":"x","extra":)", 100'000, "}"),
    };
    for (const HostileAnswer &answer : answers) {
        hostile.answer(proxy, answer);
        EXPECT_EQ(askAndWait(QStringLiteral("شروط تجديد الإقامة")), AIService::unreadableAnswerText);
        EXPECT_TRUE(service().history().empty());
    }
    EXPECT_EQ(hostile.requests(proxy), 2);
    // This counts what the server sent, which can run ahead of what the client read, so the bound
    // is several times the reply limit and not the limit itself.
    EXPECT_LT(hostile.bytesSent(proxy), 8 * AIService::kMaxReplyBytes) << "the endless answer was cut off";
}

// The proxy behind a server that answers a web page, a 500 page or garbage, or never answers: each is
// said as what happened, none as "could not connect", and nothing is kept.
TEST_F(AIServiceTest, EachBadAnswerIsSaidAsWhatHappened)
{
    HostileServer hostile;
    const QString proxy = QStringLiteral("/orlumo-api/api/gemini_proxy.php");
    auto page = [](int status) {
        HostileAnswer a =
            HostileAnswer::json("<html><head><title>Sign in to the hotel Wi-Fi</title></head></html>", status);
        a.contentType = "text/html";
        return a;
    };
    struct Case {
        const char *name;
        HostileAnswer answer;
        QString shown;
    };
    // With status 200 the body decides, and both such bodies are unreadable. With 500 or 502 the
    // status is what is said, even where the body parses, as the empty JSON object does.
    const Case cases[] = {
        {"a web page", page(200), AIService::unreadableAnswerText},
        {"a 500 page", page(500), AIService::serverFailedText.arg(500)},
        {"a 502 with an empty JSON", HostileAnswer::json("{}", 502), AIService::serverFailedText.arg(502)},
        {"garbage", HostileAnswer::json(MisbehavingServer::kGarbage), AIService::unreadableAnswerText},
    };
    settings().setString(ApiService::serverBaseUrlKey, hostile.url().toString());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        hostile.answer(proxy, c.answer);
        const QString said = askAndWait(QStringLiteral("شروط تجديد الإقامة"));
        EXPECT_EQ(said, c.shown);
        EXPECT_NE(said, AIService::connectionFailedText);
        EXPECT_FALSE(said.contains(QStringLiteral("<html")));
        EXPECT_TRUE(service().history().empty());
    }

    // Silent: the wait ends at the limit on the clock, and says the server did not answer.
    MisbehavingServer silent(MisbehavingServer::Mode::Silent);
    // The service stays the same one throughout: a changed address setting takes effect with the
    // next question, without building a new client.
    settings().setString(ApiService::serverBaseUrlKey, silent.url().toString());
    auto asking = startTask(service().sendMessage(QStringLiteral("شروط تجديد الإقامة")));
    // The clock has to wait for the request to arrive; moved earlier, it could pass the limit
    // before there was a wait to end.
    ASSERT_TRUE(waitUntil([&] { return silent.seen().size() == 1; }));
    clock().advance(AIService::replyLimitMs);
    ASSERT_TRUE(waitUntil([&] { return asking.done(); }));
    EXPECT_EQ(asking.value(), AIService::noAnswerText);

    // Nothing listening is what "could not connect" is for.
    MisbehavingServer refusing(MisbehavingServer::Mode::Refusing);
    settings().setString(ApiService::serverBaseUrlKey, refusing.url().toString());
    EXPECT_EQ(askAndWait(QStringLiteral("شروط تجديد الإقامة")), AIService::connectionFailedText);
}

} // namespace
} // namespace orlumo::test
