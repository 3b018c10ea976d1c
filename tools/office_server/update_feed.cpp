/*
 * Answers GET requests for the update feed and the packages beside it, reading both from disk at
 * each request. updateFeed picks the file; feed text then passes through signedFeed, which finds
 * the package the feed names and adds a signature from signUpdatePackage. Both share the one key
 * held by signingKey, which stays null until setUpdateSigningKey succeeds; until then the feed
 * goes out unchanged.
 */
#include "update_feed.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace stand_in {

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

KeyPtr &signingKey()
{
    static KeyPtr key(nullptr, &EVP_PKEY_free);
    return key;
}

// The feed with the signatures of the packages it names on this server, when a key is set.
QByteArray signedFeed(const QByteArray &text, const QDir &updates)
{
    if (!signingKey())
        return text;
    // Parsing without exceptions turns malformed text into a discarded value, which is no object,
    // so the feed is then served as it stands. The ordered type keeps the feed's key order when it
    // is dumped again.
    auto feed = nlohmann::ordered_json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (!feed.is_object())
        return text;
    const auto windows = feed.find("windows");
    // A signature already in the feed is kept, even an empty one.
    if (windows == feed.end() || !windows->is_object() || windows->contains("signature"))
        return text;
    const auto address = windows->find("download_url");
    if (address == windows->end() || !address->is_string())
        return text;
    // Only the path counts, not the host or query. It comes percent-decoded, so an encoded slash
    // is caught by the name check below.
    const QString path = QUrl(QString::fromStdString(address->get<std::string>())).path();
    if (!path.startsWith(QLatin1String(kUpdatePackagesPath)))
        return text;
    const QString name = path.mid(int(qstrlen(kUpdatePackagesPath)));
    if (name.isEmpty() || name.contains(u'/') || name.startsWith(u'.'))
        return text;
    QFile package(updates.filePath(name));
    if (!package.open(QIODevice::ReadOnly))
        return text;
    const QByteArray signature = signUpdatePackage(package.readAll());
    if (signature.isEmpty())
        return text;
    (*windows)["signature"] = signature.toStdString();
    return QByteArray::fromStdString(feed.dump());
}

} // namespace

bool setUpdateSigningKey(const QString &pemPath)
{
    QFile file(pemPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray pem = file.readAll();
    // The BIO reads pem in place without a copy, so pem must outlive it.
    const std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())), &BIO_free);
    KeyPtr key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        return false;
    // Replaced only after the type check, so a failed call leaves the earlier key in use.
    signingKey() = std::move(key);
    return true;
}

QByteArray signUpdatePackage(const QByteArray &bytes)
{
    if (!signingKey())
        return {};
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 takes no separate digest, hence the null one, and signs in a single call rather than
    // in updates.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, signingKey().get()) != 1)
        return {};
    unsigned char signature[64];
    std::size_t size = sizeof signature;
    // Gives empty input a valid pointer to go with its zero length.
    static const unsigned char empty = 0;
    const auto *data = bytes.isEmpty() ? &empty : reinterpret_cast<const unsigned char *>(bytes.constData());
    if (EVP_DigestSign(ctx.get(), signature, &size, data, std::size_t(bytes.size())) != 1)
        return {};
    // 64 signature bytes become 88 base64 characters.
    return QByteArray(reinterpret_cast<const char *>(signature), int(size)).toBase64();
}

bool isUpdatePath(const QString &path)
{
    return path == QLatin1String(kUpdateFeedPath) || path.startsWith(QLatin1String(kUpdatePackagesPath));
}

HttpResponse updateFeed(const HttpRequest &request, const QString &dataDir)
{
    if (request.method != "GET")
        return HttpResponse::empty(405);
    const QDir updates(QDir(dataDir).filePath(QStringLiteral("updates")));
    QString name;
    QByteArray type;
    const bool feed = request.path == QLatin1String(kUpdateFeedPath);
    if (feed) {
        name = QStringLiteral("update_info.json");
        type = "application/json";
    } else {
        // Relies on isUpdatePath having accepted the path: "/orlumo-api/updates/app.zip" leaves
        // "app.zip".
        name = request.path.mid(int(qstrlen(kUpdatePackagesPath)));
        // One plain file name of the folder, never a way out of it.
        if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name.startsWith(u'.') ||
            name == QLatin1String("update_info.json"))
            return HttpResponse::empty(404);
        type = "application/octet-stream";
    }
    QFile file(updates.filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return HttpResponse::empty(404);
    return HttpResponse::bytes(feed ? signedFeed(file.readAll(), updates) : file.readAll(), type);
}

} // namespace stand_in
