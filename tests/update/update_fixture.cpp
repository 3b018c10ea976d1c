/*
 * Runs the updater against a real server process and a real record store, while the platform,
 * status log and process start are replaced by recorders. One server and its data folder serve the
 * whole suite, and each test gets a new database, backup manager and service on top of them.
 * Publishing a package writes it into the server's folder and remembers its signature by address,
 * and the feed builder looks that address up, so a package must be published before its feed is
 * built. Two key pairs are made in memory on first use: the service is set to trust one, and the
 * other signs what it must turn down.
 */
#include "update_fixture.h"

#include "formats/backup_archive.h"
#include "services/server/api_service.h"
#include "support/task_result.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace orlumo::test {

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// The context is freed on every way out. EVP_PKEY_keygen allocates the key because made starts as
// null, and the returned KeyPtr becomes its owner.
KeyPtr newKey()
{
    EVP_PKEY *made = nullptr;
    const std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
    // OpenSSL reports failure here as zero or a negative number, so anything but 1 counts as
    // failed.
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &made) != 1)
        throw std::runtime_error("no Ed25519 key");
    return KeyPtr(made, &EVP_PKEY_free);
}

// The pair is made on the first call and kept until the process ends, so signatures, public key
// and PEM all belong together. The static owns it; callers must not free the pointer.
EVP_PKEY *trustedKey()
{
    static KeyPtr key = newKey();
    return key.get();
}

EVP_PKEY *otherKey()
{
    static KeyPtr key = newKey();
    return key.get();
}

// Ed25519 does its own hashing and signs in one call, so the digest argument stays null. size goes
// in as the room available, 64, and comes out as the length written.
QString sign(EVP_PKEY *key, const QByteArray &bytes)
{
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char signature[64];
    std::size_t size = sizeof signature;
    // Signing an empty package is a tested case; this gives OpenSSL a valid address to go with the
    // length 0.
    static const unsigned char empty = 0;
    const auto *data = bytes.isEmpty() ? &empty : reinterpret_cast<const unsigned char *>(bytes.constData());
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key) != 1 ||
        EVP_DigestSign(ctx.get(), signature, &size, data, std::size_t(bytes.size())) != 1)
        throw std::runtime_error("cannot sign");
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(signature), int(size)).toBase64());
}

// Package address -> the trusted signature of what was published there.
QHash<QString, QString> &publishedSignatures()
{
    // The map outlives the single test. Publishing again under the same address replaces the
    // signature, in step with the file.
    static QHash<QString, QString> signatures;
    return signatures;
}

} // namespace

QString UpdateTest::signatureOf(const QByteArray &bytes)
{
    return sign(trustedKey(), bytes);
}

QString UpdateTest::otherKeySignatureOf(const QByteArray &bytes)
{
    return sign(otherKey(), bytes);
}

QString UpdateTest::trustedPublicKey()
{
    unsigned char raw[32];
    std::size_t size = sizeof raw;
    EVP_PKEY_get_raw_public_key(trustedKey(), raw, &size);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(raw), int(size)).toBase64());
}

// No cipher and no passphrase are given, so the PEM is not encrypted. The data pointer belongs to
// the BIO, so the bytes are copied into the QByteArray before the BIO is freed.
QByteArray UpdateTest::signingKeyPem()
{
    const std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    PEM_write_bio_PrivateKey(bio.get(), trustedKey(), nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, int(size));
}

QStringList RecordingStatus::messages() const
{
    QStringList out;
    for (const StatusEvent &e : events)
        out << e.message;
    return out;
}

void UpdateTest::SetUpTestSuite()
{
    s_data = new QTemporaryDir;
    s_server = new OfficeServerProcess;
    s_server->start(s_data->path() + QStringLiteral("/office"));
}

void UpdateTest::TearDownTestSuite()
{
    // The server goes before the folder it serves from.
    delete s_server;
    delete s_data;
    s_server = nullptr;
    s_data = nullptr;
}

void UpdateTest::SetUp()
{
    OrlumoTest::SetUp();
    // A feed published by an earlier test would still be served, as the server is shared.
    removeFeed();
    settings().setString(ApiService::serverBaseUrlKey, s_server->officeUrl().toString());
    settings().setString(QString::fromLatin1(kUpdateSigningKeySetting), trustedPublicKey());
    // Each object is built on the one before: engine, database, store, backup manager, then the
    // service, which gets pointers to them through setup.
    engine = std::make_unique<kovra::KovraImpl>();
    db = std::make_unique<DatabaseService>(ctx(), *engine);
    const auto opened = trackTask(db->initialize());
    // The database must open without waiting; the event loop is not run for it here.
    ASSERT_TRUE(opened->done && opened->error.isEmpty()) << opened->error.toStdString();
    DatabaseService::setInstance(db.get());
    store = std::make_unique<DatabaseBackupStore>(*db);
    backups = std::make_unique<BackupManager>(ctx(), *store);
    QDir().mkpath(installDir());
    setup.platform = &platform;
    setup.status = &status;
    setup.backups = backups.get();
    setup.process = &process;
    setup.executablePath = installDir() + QStringLiteral("/orlumo");
    setup.windows = false;
    remakeService();
}

void UpdateTest::TearDown()
{
    // Taken down in the reverse order, the service first because setup gave it plain pointers. The
    // global instance is cleared while the database still exists, so it never points to a
    // destroyed one.
    service.reset();
    backups.reset();
    store.reset();
    DatabaseService::setInstance(nullptr);
    db.reset();
    engine.reset();
    OrlumoTest::TearDown();
}

void UpdateTest::remakeService()
{
    service = std::make_unique<UpdateService>(ctx(), setup);
}

// For tasks without a value: the event loop is run for up to 30 seconds, and an exception from the
// task shows as a non-empty error that fails the test.
void UpdateTest::run(QCoro::Task<> task)
{
    const auto done = trackTask(std::move(task));
    EXPECT_TRUE(waitUntil([&] { return done->done; }, 30000)) << "the task did not finish";
    EXPECT_EQ(done->error, QString());
}

std::optional<QJsonObject> UpdateTest::pendingRecord()
{
    return run(service->getPendingUpdateInfo());
}

void UpdateTest::publishFeed(const QByteArray &text)
{
    const QString dir = s_data->path() + QStringLiteral("/office/updates");
    QDir().mkpath(dir);
    QFile file(dir + QStringLiteral("/update_info.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file is flushed and closed when it goes out of scope, so the feed is complete once this
    // returns.
    file.write(text);
}

void UpdateTest::removeFeed()
{
    QFile::remove(s_data->path() + QStringLiteral("/office/updates/update_info.json"));
}

QString UpdateTest::publishPackage(const QString &name, const QByteArray &bytes)
{
    const QString dir = s_data->path() + QStringLiteral("/office/updates");
    QDir().mkpath(dir);
    QFile file(dir + u'/' + name);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    const QString url = s_server->officeUrl().toString() + QStringLiteral("/orlumo-api/updates/") + name;
    // The full address is the key, so feedFor() finds the signature only when given exactly the
    // string returned here.
    publishedSignatures().insert(url, signatureOf(bytes));
    return url;
}

// An address that was not published gives an empty signature, not an error.
nlohmann::ordered_json UpdateTest::feedFor(const QString &url, const QString &sha256, qint64 code, bool autoUpdate)
{
    return {{"latest_version", "1.1.0"},
            {"current_version_code", code},
            {"changelog", {{"ar", {"إصلاحات", "تحسينات"}}}},
            {"is_critical", false},
            {"auto_update_enabled", autoUpdate},
            {"windows",
             {{"download_url", url.toStdString()},
              {"file_size", 2048},
              {"sha256", sha256.toStdString()},
              {"signature", publishedSignatures().value(url).toStdString()}}}};
}

QByteArray UpdateTest::zipOf(const std::vector<std::pair<QString, QByteArray>> &entries)
{
    ZipWriter writer;
    for (const auto &[name, bytes] : entries)
        writer.add(name, bytes, QDateTime(QDate(2026, 1, 1), QTime(9, 0)));
    return writer.finish();
}

QString UpdateTest::sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace orlumo::test
