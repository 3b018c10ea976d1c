// Archives enciphered by older versions, and where their key is found and kept.
#include "backup_fixture.h"

#include "services/secrets/sealed_settings_secret_store.h"
#include "utils/settings_store.h"

#include <QFile>
#include <QProcess>

using namespace orlumo;
using namespace orlumo::test;
using kovra::Value;

namespace {

// The 32 bytes run from 0xA0 to 0xBF, the key length of AES-256. No two are alike, so a key that
// was cut, reversed or shifted on its way through hex or base64 would not compare equal.
QByteArray testKey()
{
    QByteArray key;
    for (int i = 0; i < 32; ++i)
        key.append(char(0xA0 + i));
    return key;
}

// Enciphers as the older versions did, with the openssl tool, so the reader is checked against it.
QString encipher(const QString &plain, const QString &out, const QByteArray &key)
{
    QProcess openssl;
    // With -K and -iv the tool takes the raw key and vector in hex and derives nothing from a
    // password, so the output is bare CBC blocks with no salt header. Its default padding fills
    // the last block: 33 bytes of input become 48.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("enc"), QStringLiteral("-aes-256-cbc"), QStringLiteral("-K"),
                   QString::fromLatin1(key.toHex()), QStringLiteral("-iv"),
                   QString::fromLatin1(EncryptionService::initialisationVector().toHex()), QStringLiteral("-in"), plain,
                   QStringLiteral("-out"), out});
    EXPECT_TRUE(openssl.waitForFinished(30000));
    EXPECT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    return out;
}

// Secrets held in memory. The map is public so that a test can put a key in before the load and
// look at what the key source left there afterwards.
class FakeSecrets : public SecretStore {
public:
    std::map<QString, QByteArray> kept;
    std::optional<QByteArray> readSecret(const QString &name) override
    {
        auto it = kept.find(name);
        // An absent name gives nullopt, which is not the same answer as a secret that is present
        // but empty.
        return it == kept.end() ? std::nullopt : std::optional<QByteArray>(it->second);
    }
    bool writeSecret(const QString &name, const QByteArray &value) override
    {
        kept[name] = value;
        return true;
    }
};

class LegacyCipherTest : public BackupTest {};

TEST_F(LegacyCipherTest, AnEncipheredArchiveRestoresWithItsKeyOnly)
{
    fillStore(*office, QStringLiteral("قديم"));
    // Taken before the archive is made, as the measure for the restored home further down.
    const std::string records = office->exported();
    const QString plain = finish(office->backups->createBackup(std::nullopt));
    const QString enciphered = encipher(plain, home() + QStringLiteral("/legacy.bak"), testKey());

    struct Case {
        const char *what;
        std::optional<QByteArray> key;
        bool restores;
    };
    // The wrong key has the right length, so it cannot be turned down for its size: the failure
    // has to come from what deciphering with it yields.
    const Case cases[] = {
        {"its key", testKey(), true},
        {"no key", std::nullopt, false},
        {"another key", QByteArray(32, 'k'), false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new home for each case (fresh0, fresh1, fresh2), so that neither the key setting nor
        // the records restored by the first case can help or hide the result of the next.
        Office fresh(home() + QStringLiteral("/fresh%1").arg(n++));
        if (c.key)
            fresh.ctx->settings().setString(kLegacyBackupKeySetting, QString::fromLatin1(c.key->toBase64()));
        EXPECT_EQ(finish(fresh.backups->restoreBackup(enciphered)), c.restores)
            << fresh.backups->lastRestoreError().toStdString();
        if (c.restores) {
            EXPECT_EQ(fresh.exported(), records);
        } else {
            // A failed restore has to report through the validation message and leave the new home
            // as empty as it was, with no company or account from a half-read archive.
            EXPECT_TRUE(fresh.backups->lastRestoreError().startsWith(QStringLiteral("فشل التحقق من النسخة: ")));
            EXPECT_TRUE(fresh.db->getAllCompanies(true).empty());
            EXPECT_TRUE(fresh.db->getAllAccounts().empty());
        }
    }
}

TEST_F(LegacyCipherTest, APlainArchiveIsNeverDeciphered)
{
    // Whatever its length, a plain archive is read as it is, even when a key is at hand; lengths that are
    // multiples of 16 could otherwise "decipher" into garbage.
    office->ctx->settings().setString(kLegacyBackupKeySetting, QString::fromLatin1(testKey().toBase64()));
    const Value::Map data{{"companies", Value::List{}},
                          {"transactions", Value::List{Value(Value::Map{{"content", "x"}})}},
                          {"accounts", Value::List{}}};
    for (int pad = 0; pad < 16; ++pad) {
        SCOPED_TRACE(pad);
        const QByteArray zip =
            rawZip({{"data.json", dataJson(Value(data))}, {"documents/attachments/p", QByteArray(pad, 'p')}});
        const QString path = writeTemp(home(), QStringLiteral("plain.zip"), zip);
        // Validation alone is enough here and restores nothing, so the same office serves for all
        // sixteen attachment sizes, from an empty one to 15 bytes.
        const BackupValidation v = finish(office->backups->validateBackupFile(path));
        EXPECT_TRUE(v.ok) << v.message.toStdString();
    }
}

TEST_F(LegacyCipherTest, TheKeyIsReadMovedOrMadeInTheSecretStore)
{
    const QString name = QString::fromLatin1(kLegacyBackupKeySetting);
    // Secret and setting say where a key lies before the load; nullopt leaves that place empty.
    // With madeNew the key's value cannot be known beforehand, so the test checks its size and
    // where it is kept.
    struct Case {
        const char *what;
        std::optional<QByteArray> secret;
        std::optional<QString> setting;
        bool madeNew;
    };
    const Case cases[] = {
        {"kept in the secret store", testKey(), std::nullopt, false},
        {"only in the plain setting: moved", std::nullopt, QString::fromLatin1(testKey().toBase64()), false},
        {"both: the secret store wins", testKey(), QString::fromLatin1(QByteArray(32, 'z').toBase64()), false},
        {"nowhere: a new one is kept", std::nullopt, std::nullopt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The settings outlive a turn of the loop, while the secrets below are made anew. Without
        // this, the key of 'z' bytes from the third case could still be there in the fourth, which
        // needs both places empty.
        settings().remove(name);
        FakeSecrets secrets;
        if (c.secret)
            secrets.kept[name] = *c.secret;
        if (c.setting)
            settings().setString(name, *c.setting);
        SecretStoreLegacyKeySource source(secrets, settings());
        const std::optional<QByteArray> key = source.loadKey();
        ASSERT_TRUE(key);
        EXPECT_EQ(key->size(), 32);
        // In the case with both, this is what shows the order of the search: taking the setting
        // first would give 32 'z' bytes instead.
        if (!c.madeNew) {
            EXPECT_EQ(*key, testKey());
        }
        // If the load had kept nothing, the map's operator[] would add an empty value here, which
        // differs from a 32-byte key, so the check still fails as it should.
        EXPECT_EQ(secrets.kept[name], *key);
        if (!c.secret) {
            EXPECT_FALSE(settings().contains(name)) << "no key is left in clear";
        }
        // A second load has to find the first one's key. This matters most for a new key: one made
        // afresh on each call would differ here.
        EXPECT_EQ(source.loadKey(), key);
    }

    // A setting that is present but unreadable is an error, not the same as no key: the source
    // must throw and not quietly make a new key in its place.
    settings().setString(name, QStringLiteral("not base64 of a key"));
    FakeSecrets secrets;
    SecretStoreLegacyKeySource broken(secrets, settings());
    EXPECT_THROW(broken.loadKey(), EncryptionError);
    settings().remove(name);
    // This source has the settings alone to look in, so finding nothing is an ordinary empty
    // answer and not a reason to make a key.
    SettingsLegacyKeySource plainOnly(settings());
    EXPECT_FALSE(plainOnly.loadKey());
    EXPECT_FALSE(settings().contains(name)) << "without a secret store no key is written in clear";
}

TEST_F(LegacyCipherTest, DecipheringRefusesWhatTheCipherCannotHaveMade)
{
    settings().setString(kLegacyBackupKeySetting, QString::fromLatin1(testKey().toBase64()));
    EncryptionService service(std::make_shared<SettingsLegacyKeySource>(settings()));
    // 33 bytes are two blocks of 16 and one byte over, a length CBC with padding cannot produce.
    // The comparison after the throw shows that the caller's buffer was not changed by the
    // attempt.
    const QByteArray notBlocks(33, 'a');
    EXPECT_THROW(service.decryptBytes(notBlocks), EncryptionError);
    EXPECT_EQ(notBlocks, QByteArray(33, 'a'));
    // Two whole blocks pass the length test, so the padding found after deciphering has to give
    // these bytes away.
    EXPECT_THROW(service.decryptBytes(QByteArray(32, 'a')), EncryptionError) << "bad padding";
    // Zero is a multiple of 16 too, but padding adds at least one byte, so even an empty text
    // enciphers to one full block. Empty input therefore needs its own refusal.
    EXPECT_THROW(service.decryptBytes(QByteArray()), EncryptionError);

    EncryptionService keyless(std::make_shared<SettingsLegacyKeySource>(office->ctx->settings()));
    EXPECT_THROW(keyless.decryptBytes(QByteArray(32, 'a')), EncryptionError);
}

} // namespace

// The installation's own secret store: what it keeps opens only under this user's key file and never
// shows in the settings file as a readable key.
TEST_F(LegacyCipherTest, TheSealedStoreKeepsTheKeyOutOfTheClear)
{
    AppContext &ctx = *office->ctx;
    const QString name = QString::fromLatin1(kLegacyBackupKeySetting);
    const QString plainKey = QString::fromLatin1(testKey().toBase64());
    ctx.settings().setString(name, plainKey);

    SealedSettingsSecretStore secrets(ctx.settings(), ctx.paths().applicationSupport());
    SecretStoreLegacyKeySource source(secrets, ctx.settings());
    // This load moves the key: it is read from the plain setting, sealed into the store and taken
    // out of the setting, which the next two checks confirm.
    EXPECT_EQ(source.loadKey(), testKey());
    EXPECT_FALSE(ctx.settings().contains(name));
    EXPECT_EQ(secrets.readSecret(name), testKey());

    // The file is read from disk directly, past the settings object, because the promise concerns
    // the bytes that lie there.
    QFile file(ctx.settings().filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    EXPECT_FALSE(stored.contains(plainKey.toLatin1())) << "the key is never written in the clear";
    // Finding the sealed entry's name shows that the file read is the one written after the move;
    // an empty or stale file would pass the check above for the wrong reason.
    EXPECT_TRUE(stored.contains(SealedSettingsSecretStore::settingKey(name).toUtf8()));

    // Another installation's key file cannot open it; a plain value under the store's key is no secret.
    SealedSettingsSecretStore elsewhere(ctx.settings(), home() + QStringLiteral("/other-support"));
    EXPECT_FALSE(elsewhere.readSecret(name));
    // This overwrites the sealed value, so it has to come after the checks that still read it.
    // Text that was not sealed must give no secret, even though it is a valid key in base64.
    ctx.settings().setString(SealedSettingsSecretStore::settingKey(name), plainKey);
    EXPECT_FALSE(secrets.readSecret(name));
}
