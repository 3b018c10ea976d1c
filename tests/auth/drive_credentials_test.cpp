// The Drive credentials the sign-in keeps: when they are handed out, renewed, removed or kept, whose
// they are, and how they lie in the settings file.
#include "auth_fixture.h"
#include "services/auth/google_endpoints.h"
#include "services/secrets/secret_protection.h"
#include "support/run_task.h"

#include <QFile>
#include <QUrlQuery>

namespace orlumo::test {
namespace {

// Gives each test a signed-in user with a stored record, which the test then rewrites through
// store or ages through expiresIn before it asks for credentials again.
class DriveCredentialsTest : public AuthTest {
protected:
    // Signs in and gives the credentials the sign-in stored.
    DriveCredentials signedInWithDrive()
    {
        user = signIn();
        EXPECT_TRUE(user.has_value());
        // Asks without permission to open a browser, so the answer has to come from what the
        // sign-in left in the settings.
        const std::optional<DriveCredentials> c = driveCredentials(false);
        EXPECT_TRUE(c.has_value() && c->refreshToken.has_value());
        // An empty result has already failed the test above; the blank record only avoids reading
        // an empty optional.
        return c.value_or(DriveCredentials{});
    }
    void store(const DriveCredentials &c, bool sealed = true)
    {
        const QString text = c.toJsonText();
        // Sealing uses the key in this home's application support folder, so the service can open
        // the record. With sealed false the bare JSON goes in, as in an old settings file.
        settings().setString(QStringLiteral("drive_credentials"),
                             sealed ? *SecretProtection(paths().applicationSupport()).protect(text) : text);
    }
    // Moves the clock so that c expires in secondsLeft.
    void expiresIn(const DriveCredentials &c, qint64 secondsLeft)
    {
        // Moves the clock and leaves the record alone: with 360 seconds left, now becomes the
        // expiry minus six minutes.
        clock().setNow(c.expiry.addSecs(-secondsLeft).toLocalTime());
    }
    std::optional<User> user;
};

TEST_F(DriveCredentialsTest, HandedOutWhileMoreThanFiveMinutesLeftThenRenewedKeepingTheRefreshToken)
{
    const DriveCredentials signedIn = signedInWithDrive();

    // 360 seconds is above the five-minute limit, so the same access token comes back.
    expiresIn(signedIn, 6 * 60);
    const std::optional<DriveCredentials> fresh = driveCredentials(false);
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(fresh->accessToken, signedIn.accessToken);

    // Exactly 300 seconds already counts as too little; a limit tested with "at least" instead of
    // "more than" would fail here.
    expiresIn(signedIn, 5 * 60);
    const std::optional<DriveCredentials> renewed = driveCredentials(false);
    ASSERT_TRUE(renewed.has_value());
    EXPECT_NE(renewed->accessToken, signedIn.accessToken);
    EXPECT_EQ(renewed->refreshToken, signedIn.refreshToken) << "the reply carries none; the old one stays";
    EXPECT_EQ(renewed->expiry, clock().now().toUTC().addSecs(3599));
    EXPECT_EQ(renewed->userId, user->id);
    // A further call returns an equal record, access token included, so the renewal was written
    // back and not merely returned.
    EXPECT_EQ(driveCredentials(false), renewed) << "the renewed record is the stored one";
    EXPECT_FALSE(settingsFileText().contains(renewed->accessToken.toUtf8()));
    // The one opening counted is that of the sign-in itself.
    EXPECT_EQ(browser->opened.size(), 1) << "no browser for a renewal";
}

TEST_F(DriveCredentialsTest, OnlyARefusalRemovesTheRecord)
{
    const DriveCredentials signedIn = signedInWithDrive();
    const QString google = server.googleUrl().toString();
    struct Case {
        const char *name;
        QString refreshToken;
        QString tokenUrl;
        bool kept;
    };
    // All three cases return no credentials, so only the record's presence afterwards tells them
    // apart. A passing network failure must not cost the user the refresh token; a revoked token
    // is useless and goes.
    const Case cases[] = {
        {"revoked: invalid_grant", QStringLiteral("1//revoked"), google + QStringLiteral("/token"), false},
        {"Google unreachable", *signedIn.refreshToken, QStringLiteral("http://127.0.0.1:1/token"), true},
        {"an answer that is no refusal", *signedIn.refreshToken, google + QStringLiteral("/missing"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the original credentials each time, because the first case removes the
        // stored record.
        DriveCredentials expired = signedIn;
        expired.refreshToken = c.refreshToken;
        // A minute past expiry, so the access token cannot be handed out and the token address has
        // to be asked.
        expired.expiry = clock().now().toUTC().addSecs(-60);
        store(expired);
        settings().setString(QString::fromLatin1(GoogleEndpoints::tokenUrlKey), c.tokenUrl);
        EXPECT_FALSE(driveCredentials(false).has_value());
        EXPECT_EQ(settings().contains(QStringLiteral("drive_credentials")), c.kept);
    }

    // With a browser allowed, a refusal leads to the Drive consent page and a new record.
    DriveCredentials revoked = signedIn;
    revoked.refreshToken = QStringLiteral("1//revoked");
    revoked.expiry = clock().now().toUTC().addSecs(-60);
    store(revoked);
    // The last case left the token address on a path that gives no tokens. The refusal and the
    // later exchange both need the real one.
    settings().setString(QString::fromLatin1(GoogleEndpoints::tokenUrlKey), google + QStringLiteral("/token"));
    const std::optional<DriveCredentials> again = driveCredentials(true);
    ASSERT_TRUE(again.has_value());
    // The first opening belongs to the sign-in, the second to the consent page examined below as
    // opened[1].
    ASSERT_EQ(browser->opened.size(), 2);
    const QUrlQuery consent(browser->opened[1]);
    EXPECT_EQ(consent.queryItemValue(QStringLiteral("prompt")), QStringLiteral("consent"));
    EXPECT_TRUE(
        consent.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded).endsWith(QLatin1String("drive.file")));
    EXPECT_EQ(again->userId, user->id);
    EXPECT_EQ(auth->currentUser(), user) << "the Drive flow leaves the signed-in user alone";
}

TEST_F(DriveCredentialsTest, AnExpiredRecordWithoutRefreshTokenStaysButIsNotHandedOut)
{
    DriveCredentials c = signedInWithDrive();
    // Without a refresh token there is nothing to renew with, and without a refusal there is no
    // reason to delete the record.
    c.refreshToken.reset();
    c.expiry = clock().now().toUTC().addSecs(-1);
    store(c);
    EXPECT_FALSE(driveCredentials(false).has_value());
    EXPECT_TRUE(settings().contains(QStringLiteral("drive_credentials")));
}

TEST_F(DriveCredentialsTest, AnotherUsersCredentialsAreNeverHandedOut)
{
    DriveCredentials theirs = signedInWithDrive();
    theirs.userId = QStringLiteral("someone-else");
    // 3000 seconds is well above the five-minute limit, so only the foreign user id can hold the
    // record back.
    theirs.expiry = clock().now().toUTC().addSecs(3000);
    store(theirs);
    EXPECT_FALSE(driveCredentials(false).has_value());
    EXPECT_TRUE(settings().contains(QStringLiteral("drive_credentials")));

    // With no current user there is no owner to compare with, so the same record that was withheld
    // above is now returned. It also shows that signing out leaves the record stored.
    finish(auth->signOut());
    ASSERT_TRUE(driveCredentials(false).has_value()) << "nobody signed in: the stored record";
}

TEST_F(DriveCredentialsTest, UnreadableRecordsCountAsAbsentAndAnOldPlainOneIsSealedAtTheNextWrite)
{
    const DriveCredentials signedIn = signedInWithDrive();
    // Signed out, so that a mismatch of owner cannot be the reason for the refusals below.
    finish(auth->signOut());

    struct Case {
        const char *name;
        QString stored;
    };
    // Each value breaks at a different stage: two are valid JSON with one bad field, one does not
    // parse, and one carries the seal prefix but was not sealed with this home's key.
    const Case cases[] = {
        {"expiry without the UTC designator",
         QStringLiteral(
             R"({"access_token":"a","token_type":"Bearer","expiry":"2026-03-15T12:00:00","refresh_token":null,"scopes":[]})")},
        {"scopes not a list",
         QStringLiteral(R"({"access_token":"a","token_type":"Bearer","expiry":"2026-03-15T12:00:00Z","scopes":"x"})")},
        {"not JSON", QStringLiteral("{broken")},
        {"sealed under another key", QStringLiteral("aesgcm1:") + QString(QByteArray(40, 'x').toBase64())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings().setString(QStringLiteral("drive_credentials"), c.stored);
        EXPECT_FALSE(driveCredentials(false).has_value());
        EXPECT_EQ(settings().getString(QStringLiteral("drive_credentials")), c.stored) << "left in place";
    }

    // A plain record of an older version is read, renewed and then stored sealed.
    DriveCredentials old = signedIn;
    // An empty user id imitates a record without an owner, and 60 seconds left is under the
    // five-minute limit, so reading it forces a renewal and with it a write.
    old.userId.clear();
    old.expiry = clock().now().toUTC().addSecs(60);
    store(old, false);
    const std::optional<DriveCredentials> renewed = driveCredentials(false);
    ASSERT_TRUE(renewed.has_value());
    EXPECT_TRUE(SecretProtection::isProtected(*settings().getString(QStringLiteral("drive_credentials"))));
    EXPECT_FALSE(settingsFileText().contains("access_token"));
}

using SecretProtectionTest = OrlumoTest;

// Uses OrlumoTest through the alias, not AuthTest, because sealing needs only a folder and no
// sign-in setup.
TEST_F(SecretProtectionTest, SealsUnderAPrivateKeyAndOpensOnlyWithIt)
{
    const SecretProtection protection(paths().applicationSupport());
    // The letters outside ASCII check that the text encoding survives the round trip.
    const QString secret = QStringLiteral(R"({"access_token":"ya29.سر"})");
    const std::optional<QString> sealed = protection.protect(secret);
    ASSERT_TRUE(sealed.has_value());
    EXPECT_FALSE(sealed->contains(QLatin1String("ya29")));
    EXPECT_NE(protection.protect(secret), sealed) << "a fresh nonce every time";
    EXPECT_EQ(protection.unprotect(*sealed), secret);
    // Text without the seal passes through unchanged, which is what lets a plain record still be
    // read.
    EXPECT_EQ(protection.unprotect(QStringLiteral("plain")), QStringLiteral("plain"));

    const QString keyPath = paths().applicationSupport() + QStringLiteral("/secrets.key");
    // Masks out the owner's read and write bits; any bit that remains, for the group, for others
    // or for execution, fails the check.
    EXPECT_EQ(QFile::permissions(keyPath) &
                  ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFile::Permissions());

    QString tampered = *sealed;
    // Writes A, or B where an A already stands, so the text is sure to differ.
    tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(protection.unprotect(tampered).has_value());
    // The same object fails once the file is gone, so it does not go on opening secrets with a
    // remembered key.
    ASSERT_TRUE(QFile::remove(keyPath));
    EXPECT_FALSE(protection.unprotect(*sealed).has_value());
}

} // namespace
} // namespace orlumo::test
