/*
 * Checks which stored sessions AuthService takes up, when a session lapses, whom it tells and
 * which instance stays installed. The stored session is two settings, the remember_me flag and the
 * user as JSON under current_user, which the tests write before calling restoreSession. Times come
 * from the test clock, so the limit can be checked to the millisecond. What restoreSession returns
 * and what becomes the current user are checked apart, because a lapsed session gives the first
 * without the second.
 */
#include "services/auth/auth_service.h"
#include "support/fixture.h"

#include <QSignalSpy>

#include <optional>

using namespace orlumo;
using orlumo::test::OrlumoTest;

namespace {

// Runs a coroutine that finishes without waiting on the clock and gives its result.
template <typename T> T runNow(QCoro::Task<T> task)
{
    std::optional<T> out;
    // The coroutine writes through a reference to the local out, so the task must end before this
    // function returns. If it has not, the expectation fails and a default T lets the caller carry
    // on.
    [](QCoro::Task<T> t, std::optional<T> &o) -> QCoro::Task<> { o = co_await std::move(t); }(std::move(task), out);
    EXPECT_TRUE(out.has_value()) << "the task did not finish at once";
    return out.value_or(T{});
}

User userLoggedIn(const QDateTime &loginTime)
{
    User u;
    u.id = QStringLiteral("u-42");
    u.email = QStringLiteral("office@example.com");
    u.name = QStringLiteral("مكتب المتابعة");
    u.photoUrl = QString();
    u.loginTime = kovra::DateTime::fromQDateTime(loginTime);
    u.rememberMe = true;
    return u;
}

} // namespace

class AuthServiceTest : public OrlumoTest {
protected:
    // An empty optional leaves its key absent, which is a different case from a stored false or an
    // empty text.
    void remember(std::optional<bool> rememberMe, std::optional<QString> storedUser)
    {
        if (rememberMe)
            settings().setBool(QStringLiteral("remember_me"), *rememberMe);
        if (storedUser)
            settings().setString(QStringLiteral("current_user"), *storedUser);
    }
    static QString jsonOf(const User &u) { return QString::fromStdString(kovra::Value(u.toMap()).toJsonText()); }
};

TEST_F(AuthServiceTest, RestoresOnlyARememberedReadableSession)
{
    const QDateTime now = clock().now();
    const QString yesterday = jsonOf(userLoggedIn(now.addDays(-1)));
    struct Case {
        const char *name;
        std::optional<bool> rememberMe;
        std::optional<QString> stored;
        bool restored;
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, false},
        {"remember-me absent", std::nullopt, yesterday, false},
        {"remember-me off", false, yesterday, false},
        {"no user stored", true, std::nullopt, false},
        {"empty text", true, QString(), false},
        {"not JSON", true, QStringLiteral("{broken"), false},
        {"JSON without a login time", true, QStringLiteral(R"({"id":"u-42","name":"x"})"), false},
        {"a list, not a user", true, QStringLiteral("[1,2]"), false},
        {"remembered yesterday", true, yesterday, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings().clear();
        remember(c.rememberMe, c.stored);
        AuthService auth(ctx());
        // The spy is attached before restoring, so a signal sent during the restore is counted.
        QSignalSpy told(&auth, &AuthService::authStateChanged);
        const std::optional<User> user = runNow(auth.restoreSession());
        EXPECT_EQ(user.has_value(), c.restored);
        EXPECT_EQ(auth.currentUser().has_value(), c.restored);
        EXPECT_EQ(auth.authState().has_value(), c.restored);
        EXPECT_EQ(told.count(), c.restored ? 1 : 0);
        // With nobody signed in the session counts as expired, so this is the exact opposite of
        // restored in every row.
        EXPECT_EQ(auth.isSessionExpired(), !c.restored);
        if (c.restored) {
            EXPECT_EQ(user->id, QStringLiteral("u-42"));
            EXPECT_EQ(user->name, QStringLiteral("مكتب المتابعة"));
            // Handing the user back leaves the signed-in user whole.
            EXPECT_EQ(auth.currentUser(), user);
        }
    }
}

TEST_F(AuthServiceTest, ALapsedSessionIsGivenBackButNeverMadeCurrent)
{
    const User old = userLoggedIn(clock().now().addDays(-8));
    remember(true, jsonOf(old));
    AuthService auth(ctx());
    QSignalSpy told(&auth, &AuthService::authStateChanged);

    const std::optional<User> user = runNow(auth.restoreSession());

    ASSERT_TRUE(user.has_value()); // the daily report still learns who it was
    EXPECT_EQ(user->id, old.id);
    // The user came back from restoreSession, yet nobody is signed in and no listener was told:
    // eight days is past the limit of seven.
    EXPECT_FALSE(auth.currentUser().has_value());
    EXPECT_FALSE(auth.authState().has_value());
    EXPECT_EQ(told.count(), 0);
    EXPECT_TRUE(auth.isSessionExpired());
}

TEST_F(AuthServiceTest, SessionLastsSevenDaysFromTheLoginTime)
{
    AuthService auth(ctx());
    EXPECT_TRUE(auth.isSessionExpired()) << "nobody signed in";
    const QDateTime login = clock().now();
    auth.setAuthState(userLoggedIn(login));
    struct Case {
        qint64 msAfterLogin;
        bool expired;
    };
    // The limit itself still counts as valid: 604800000 ms after login is not expired, 604800001
    // ms is. The LL matters in the last row, where 2592000000 does not fit a 32-bit int.
    const Case cases[] = {
        {0, false},
        {7LL * 24 * 3600 * 1000 - 1, false},
        {7LL * 24 * 3600 * 1000, false},
        {7LL * 24 * 3600 * 1000 + 1, true},
        {30LL * 24 * 3600 * 1000, true},
    };
    for (const Case &c : cases) {
        // Set from the login time and not advanced from the previous row, so the offsets do not
        // add up.
        clock().setNow(login.addMSecs(c.msAfterLogin));
        EXPECT_EQ(auth.isSessionExpired(), c.expired) << c.msAfterLogin;
    }
}

TEST_F(AuthServiceTest, ListenersHearOnlyRealChanges)
{
    AuthService auth(ctx());
    QSignalSpy told(&auth, &AuthService::authStateChanged);
    const User u = userLoggedIn(clock().now());
    auth.setAuthState(u);
    auth.setAuthState(u);
    auth.setAuthState(std::nullopt);
    auth.setAuthState(std::nullopt);
    // Four calls but two changes: nobody to u, then u to nobody. Setting the same state again
    // stays silent.
    EXPECT_EQ(told.count(), 2);
    EXPECT_FALSE(auth.currentUser().has_value());
}

TEST_F(AuthServiceTest, TheInstalledServiceIsForgottenWhenItGoesButNotWhenAnOlderOneDoes)
{
    auto older = std::make_unique<AuthService>(ctx());
    AuthService::setInstance(older.get());
    auto newer = std::make_unique<AuthService>(ctx());
    AuthService::setInstance(newer.get());
    // The older service is no longer the installed one, so its end must leave the pointer alone;
    // clearing it without a comparison would give null in the next check.
    older.reset();
    EXPECT_EQ(AuthService::instance(), newer.get());
    newer.reset();
    EXPECT_EQ(AuthService::instance(), nullptr);
}
