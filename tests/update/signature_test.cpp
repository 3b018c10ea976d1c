// Update packages are signed with the maker's Ed25519 key: only a package whose signature holds over its
// bytes is installed without asking; an unsigned one, one signed by another key and one whose bytes
// differ from what was signed are never installed silently, and the person is told why.

#include "update_fixture.h"

#include "services/server/api_service.h"
#include "services/update/update_feed.h"
#include "services/update/update_signature.h"
#include "state/home_rules.h"
#include "state/settings_health.h"
#include "support/task_result.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace orlumo;
using namespace orlumo::test;

namespace {

// The tag goes into the script's text, so packages with different tags differ in their bytes, and
// therefore in their hash and signature.
QByteArray markerPackage(const QByteArray &tag)
{
    return UpdateTest::zipOf({{QStringLiteral("orlumo"), "#!/bin/sh\necho " + tag + "\n"}});
}

} // namespace

// Each case goes through both entry points, the one taking bytes and the one reading a file, and
// must give the same verdict in each.
TEST_F(UpdateTest, SignatureHoldsOnlyForTheKeysSignatureOverTheSameBytes)
{
    const QByteArray bytes = "the package's bytes";
    const auto key = decodeSigningKey(UpdateTest::trustedPublicKey());
    ASSERT_TRUE(key);
    QByteArray altered = bytes;
    // One byte is replaced and the length stays the same, so only the content can give the change
    // away. QByteArray detaches on writing, which leaves bytes as it was.
    altered[3] = 'X';
    struct Case {
        const char *name;
        QByteArray bytes;
        QString signature;
        std::optional<QByteArray> key;
        PackageSignature expected;
    };
    // The verdicts keep apart what the person is told: an empty or blank signature is Missing,
    // while text that is present but unusable DoesNotHold. The short one decodes to 32 bytes where
    // an Ed25519 signature has 64. Without a key even a good signature gives NoKey.
    const Case cases[] = {
        {"signed", bytes, UpdateTest::signatureOf(bytes), key, PackageSignature::Holds},
        {"empty package signed", QByteArray(), UpdateTest::signatureOf(QByteArray()), key, PackageSignature::Holds},
        {"another key", bytes, UpdateTest::otherKeySignatureOf(bytes), key, PackageSignature::DoesNotHold},
        {"altered bytes", altered, UpdateTest::signatureOf(bytes), key, PackageSignature::DoesNotHold},
        {"no signature", bytes, QString(), key, PackageSignature::Missing},
        {"blank signature", bytes, QStringLiteral("  "), key, PackageSignature::Missing},
        {"not base64", bytes, QStringLiteral("!!not base64!!"), key, PackageSignature::DoesNotHold},
        {"short signature", bytes, QString::fromLatin1(QByteArray(32, 'a').toBase64()), key,
         PackageSignature::DoesNotHold},
        {"no usable key", bytes, UpdateTest::signatureOf(bytes), std::nullopt, PackageSignature::NoKey},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checkSignature(c.bytes, c.signature, c.key), c.expected);
        const QString path = dir.filePath(QStringLiteral("package"));
        // The same path serves every case, so Truncate is needed to drop the previous bytes, and
        // close() to flush the new ones before they are read back.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        EXPECT_EQ(checkPackageSignature(path, c.signature, c.key), c.expected) << "read from the file";
    }
    // The signature and key are good here, so the verdict can only come from the file that is not
    // there; it must not be mistaken for a bad signature.
    EXPECT_EQ(checkPackageSignature(dir.filePath(QStringLiteral("missing")), UpdateTest::signatureOf(bytes), key),
              PackageSignature::Unreadable);
    // Eight base64 characters hold at most six bytes, while an Ed25519 public key has 32.
    EXPECT_FALSE(decodeSigningKey(QStringLiteral("c2hvcnQ="))) << "a key of the wrong length is no key";
}

TEST_F(UpdateTest, TheKeyIsASettingWithABuiltInDefault)
{
    // SetUp() stores the test's key, so the setting has to be removed before the default can show.
    // The three states follow in order: absent gives the built-in key, a valid value replaces it,
    // and an invalid value gives no key at all.
    settings().remove(QString::fromLatin1(kUpdateSigningKeySetting));
    EXPECT_EQ(updateSigningKey(settings()), decodeSigningKey(QString::fromLatin1(kBuiltInUpdateSigningKey)));
    settings().setString(QString::fromLatin1(kUpdateSigningKeySetting), trustedPublicKey());
    EXPECT_EQ(updateSigningKey(settings()), decodeSigningKey(trustedPublicKey()));
    settings().setString(QString::fromLatin1(kUpdateSigningKeySetting), QStringLiteral("not a key"));
    EXPECT_FALSE(updateSigningKey(settings())) << "a broken setting trusts nothing, not the default";
}

TEST_F(UpdateTest, OnlyASignedPackageIsInstalledWithoutAsking)
{
    struct Case {
        const char *name;
        // The feed's signature for the package published.
        std::function<QString(const QByteArray &package)> signature;
        bool installed;
        const char *check; // the record's signature_check when not installed
        bool fetched;      // the package was downloaded
    };
    // An unsigned offer is turned down from the feed alone, so its package is never requested. A
    // signature that is present can only be judged against the bytes, so those packages are
    // downloaded first. The altered case uses the trusted key, but over a package with another
    // tag.
    const Case cases[] = {
        {"signed", [](const QByteArray &p) { return signatureOf(p); }, true, nullptr, true},
        {"unsigned", [](const QByteArray &) { return QString(); }, false, kUnsignedPackage, false},
        {"another key", [](const QByteArray &p) { return otherKeySignatureOf(p); }, false, kSignatureDoesNotHold, true},
        {"altered bytes", [](const QByteArray &) { return signatureOf(markerPackage("what was signed")); }, false,
         kSignatureDoesNotHold, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so the recorders and the stored record are emptied;
        // otherwise a hand-over or refusal from the case before would count for this one.
        process.started.clear();
        process.exits.clear();
        status.events.clear();
        settings().remove(QStringLiteral("pending_update_info"));
        const QByteArray package = markerPackage(c.name);
        const QString name = QStringLiteral("signed_%1.zip").arg(++n);
        // The hash is right in all the cases and build 11 is above the installed 10, so nothing
        // but the signature can cause a refusal.
        auto feed = feedFor(publishPackage(name, package), sha256Hex(package), 11, true);
        // feedFor() has already put in the trusted signature of the published package; this has to
        // come after it to replace it.
        feed["windows"]["signature"] = c.signature(package).toStdString();
        publishFeed(feed);
        const int before = server().log().count(QStringLiteral("/orlumo-api/updates/") + name);

        // The task is tracked and not passed to run(), because the clock has to be moved while it
        // is still going.
        const auto check = trackTask(service->scheduleUpdateCheck(QStringLiteral("auto"), true));
        ASSERT_TRUE(waitUntil(
            [&] {
                // Only once handed over: the clock also limits the requests before it.
                if (!process.started.empty())
                    clock().advance(UpdateService::kExitDelayMs);
                return check->done;
            },
            30000));
        EXPECT_EQ(server().log().count(QStringLiteral("/orlumo-api/updates/") + name) > before, c.fetched);
        if (c.installed) {
            EXPECT_EQ(process.started.size(), 1u);
            // The recording seam does not end the test process, so an orderly end shows as one
            // recorded exit with code 0.
            EXPECT_EQ(process.exits, std::vector<int>{0});
            EXPECT_TRUE(status.messages().contains(QStringLiteral("نجح تثبيت التحديث v1.1.0")));
            continue;
        }
        EXPECT_TRUE(process.started.empty()) << "nothing runs";
        EXPECT_TRUE(process.exits.empty());
        EXPECT_FALSE(status.messages().contains(QStringLiteral("نجح تثبيت التحديث v1.1.0")));
        const auto record = pendingRecord();
        ASSERT_TRUE(record) << "the offer stays for the person to see";
        EXPECT_EQ(record->value("signature_check").toString(), QString::fromLatin1(c.check));
        EXPECT_TRUE(record->value("manual_install_required").toBool());
        // The record names the server as host and port, which lets the person see who made the
        // offer.
        EXPECT_EQ(record->value("offered_by").toString(),
                  server().officeUrl().host() + u':' + QString::number(server().officeUrl().port()));
        // The two refusals differ in weight: a signature that does not hold is logged as an error
        // and kept as the reason, while a missing one is a warning that names the offering server.
        // The text is compared through Qt strings because comparing the char pointers would
        // compare addresses.
        if (QString::fromLatin1(c.check) == QLatin1String(kSignatureDoesNotHold)) {
            EXPECT_EQ(record->value("manual_install_reason").toString(), QStringLiteral("توقيع التحديث لا يصح"));
            EXPECT_EQ(status.events.back().level, QStringLiteral("error"));
            EXPECT_EQ(service->lastInstallRefusal(), QStringLiteral("توقيع التحديث لا يصح"));
        } else {
            EXPECT_EQ(status.events.back().level, QStringLiteral("warning"));
            EXPECT_TRUE(status.events.back().message.contains(record->value("offered_by").toString()));
        }
    }
}

// The same record goes first to the ordinary install and then to the one for an unverified
// package, so the only difference between refusal and hand-over is which method was called.
TEST_F(UpdateTest, AnUnverifiedPackageRunsOnlyOnThePersonsExplicitChoice)
{
    process.startSucceeds = false; // nothing ends the process here
    struct Case {
        const char *name;
        std::function<QString(const QByteArray &package)> signature;
        QString refusal;
    };
    const Case cases[] = {
        {"unsigned", [](const QByteArray &) { return QString(); }, packageSignatureText(PackageSignature::Missing)},
        {"another key", [](const QByteArray &p) { return otherKeySignatureOf(p); },
         packageSignatureText(PackageSignature::DoesNotHold)},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        process.started.clear();
        const QByteArray package = markerPackage(c.name);
        const QString name = QStringLiteral("chosen_%1.zip").arg(++n);
        const QString url = publishPackage(name, package);
        // The record is built by hand and no feed is published, so the outcome rests on these
        // fields and the package at the address.
        const QJsonObject record{{"version", "1.1.0"},           {"version_code", 11},
                                 {"download_url", url},          {"installer_type", "zip"},
                                 {"sha256", sha256Hex(package)}, {"signature", c.signature(package)}};
        EXPECT_FALSE(run(service->installPendingUpdate(record)));
        EXPECT_EQ(service->lastInstallRefusal(), c.refusal);
        EXPECT_TRUE(process.started.empty()) << "refused without the person's choice";
        // The result is false only because the seam reports a failed start. The one recorded start
        // shows that the package got that far, and the refusal left by the call before must be
        // gone afterwards.
        EXPECT_FALSE(run(service->installUnverifiedUpdate(record))) << "the hand-over is refused by the seam";
        EXPECT_EQ(process.started.size(), 1u) << "the person chose: it is handed over";
        EXPECT_EQ(service->lastInstallRefusal(), QString());
    }
}

TEST_F(UpdateTest, TheStandInSignsThePackagesItOffers)
{
    QTemporaryDir dir;
    const QString keyPath = dir.filePath(QStringLiteral("signing.pem"));
    QFile key(keyPath);
    ASSERT_TRUE(key.open(QIODevice::WriteOnly));
    key.write(signingKeyPem());
    key.close();
    OfficeServerProcess signing;
    // The key is passed on the command line, so it has to be set before start().
    signing.setExtraArguments({QStringLiteral("--update-signing-key"), keyPath});
    ASSERT_TRUE(signing.start(dir.filePath(QStringLiteral("office"))));
    const QByteArray package = markerPackage("stand-in");
    // The package is written straight into this server's folder and not through publishPackage(),
    // which would put it on the suite's shared server.
    const QString updates = dir.filePath(QStringLiteral("office/updates"));
    QDir().mkpath(updates);
    QFile file(updates + QStringLiteral("/p.zip"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(package);
    file.close();
    const QString url = signing.officeUrl().toString() + QStringLiteral("/orlumo-api/updates/p.zip");
    auto feed = feedFor(url, sha256Hex(package), 11);
    // feedFor() knows no signature for this address and leaves the field empty. It is taken out
    // altogether, so a signature in the offer can only have come from the server.
    feed["windows"].erase("signature");
    QFile feedFile(updates + QStringLiteral("/update_info.json"));
    ASSERT_TRUE(feedFile.open(QIODevice::WriteOnly));
    feedFile.write(QByteArray::fromStdString(feed.dump()));
    feedFile.close();

    settings().setString(ApiService::serverBaseUrlKey, signing.officeUrl().toString());
    const UpdateCheck check = run(service->readFeed());
    ASSERT_TRUE(check.offer) << check.detail.toStdString();
    // Ed25519 signing is deterministic: the same key and bytes give the same 64 bytes, so the two
    // signatures can be compared as text.
    EXPECT_EQ(check.offer->signature, signatureOf(package));
    EXPECT_EQ(checkSignature(package, check.offer->signature, decodeSigningKey(trustedPublicKey())),
              PackageSignature::Holds);
}

TEST_F(UpdateTest, AnUnverifiedOfferIsNeverReadyToRunAndSaysWhyAndByWhom)
{
    struct Case {
        const char *check;
        QString english;
        QString arabic;
    };
    const Case cases[] = {
        {kUnsignedPackage, QStringLiteral("not signed by the program's maker"), QStringLiteral("غير موقّع")},
        {kSignatureDoesNotHold, QStringLiteral("the signature does not hold"), QStringLiteral("توقيعه لا يصح")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.check);
        // The record has a downloaded file like one that is ready, so it is the manual and
        // signature fields that hold it back.
        const QJsonObject record{{"version", "1.1.0"},
                                 {"filePath", home() + QStringLiteral("/downloaded.zip")},
                                 {"manual_install_required", true},
                                 {"signature_check", QString::fromLatin1(c.check)},
                                 {"offered_by", "office.example:8443"}};
        EXPECT_FALSE(updateIsReady(record)) << "the home page never installs it";
        EXPECT_TRUE(updateStatusLine(record).contains(QStringLiteral("v1.1.0")));
        // The flag picks the language: true gives the English text here, and false the Arabic
        // question below.
        const UpdateBlock block = updateBlockOf(record, true);
        EXPECT_TRUE(block.unverified);
        EXPECT_TRUE(block.installEnabled) << "the person may choose to";
        EXPECT_TRUE(block.warning.contains(c.english)) << block.warning.toStdString();
        EXPECT_TRUE(block.warning.contains(QStringLiteral("office.example:8443")));
        const QString arabic = unverifiedUpdateQuestion(record, false);
        EXPECT_TRUE(arabic.contains(c.arabic)) << arabic.toStdString();
        EXPECT_TRUE(arabic.contains(QStringLiteral("office.example:8443")));
    }
    // The counterpart without the refusal fields is ready and not unverified. No file is created
    // at filePath, so both answers come from the record alone.
    const QJsonObject signedRecord{{"version", "1.1.0"}, {"filePath", home() + QStringLiteral("/downloaded.zip")}};
    EXPECT_TRUE(updateIsReady(signedRecord));
    EXPECT_FALSE(updateBlockOf(signedRecord, true).unverified);
}
