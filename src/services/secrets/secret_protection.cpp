/*
 * Seals text with AES-256-GCM and opens it again under a random 32-byte key kept in one file.
 * Sealing makes that file when it is absent, while opening only reads it. The envelope is the
 * prefix and then the Base64 of nonce, ciphertext and tag, so both directions must keep to that
 * order and to the same sizes. The key is not cached: it is read from the file whenever one is
 * needed.
 */
#include "services/secrets/secret_protection.h"

#include "utils/logging.h"
#include "utils/paths.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <openssl/evp.h>

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace orlumo {

namespace {

constexpr int kKeyBytes = 32;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext()
{
    return CipherContext(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
}

auto bytes(QByteArray &a)
{
    return reinterpret_cast<unsigned char *>(a.data());
}
auto bytes(const QByteArray &a)
{
    return reinterpret_cast<const unsigned char *>(a.constData());
}

// The key file appears whole and private or not at all: written to a private temporary name and
// linked into place, so a racing second writer keeps the first key.
bool writeKeyFile(const QString &path, const QByteArray &key)
{
    const QByteArray tmp =
        QFile::encodeName(path + QStringLiteral(".%1.tmp").arg(QRandomGenerator::system()->generate()));
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return false;
    // A short write counts as a failure, and fsync comes before the link so that the final name
    // never stands for bytes not yet flushed.
    const bool written = ::write(fd, key.constData(), size_t(key.size())) == key.size() && ::fsync(fd) == 0;
    ::close(fd);
    // link fails when the path exists, where rename would replace a key that already seals
    // secrets.
    const bool linked = written && ::link(tmp.constData(), QFile::encodeName(path).constData()) == 0;
    ::unlink(tmp.constData());
    return linked;
}

} // namespace

SecretProtection::SecretProtection(QString supportFolder) : _folder(std::move(supportFolder)) {}

std::optional<QByteArray> SecretProtection::key(bool create) const
{
    const QString path = QDir(_folder).filePath(QString::fromLatin1(keyFileName));
    // The second pass reads back the file that the first one made, or the one a racing writer
    // linked first, so both writers end up with the same key.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            // One byte more than needed is asked for: a 40-byte file yields 33 bytes here and is
            // rejected instead of being cut to a usable-looking key.
            const QByteArray key = file.read(kKeyBytes + 1);
            if (key.size() != kKeyBytes) {
                qCWarning(lcSync) << "the secrets key file is damaged; sealed secrets cannot be opened";
                return std::nullopt;
            }
            return key;
        }
        // A file that exists but cannot be opened is not replaced, since a new key would leave
        // earlier secrets unopenable.
        if (!create || file.exists())
            return std::nullopt;
        Paths::ensure(_folder);
        QByteArray fresh(kKeyBytes, Qt::Uninitialized);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(fresh.data()), kKeyBytes / 4);
        if (!writeKeyFile(path, fresh) && !QFile::exists(path)) {
            qCWarning(lcSync) << "the secrets key file could not be made in" << _folder;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

bool SecretProtection::isProtected(const QString &stored)
{
    return stored.startsWith(QLatin1String(envelopePrefix));
}

std::optional<QString> SecretProtection::protect(const QString &plain) const
{
    const std::optional<QByteArray> k = key(true);
    if (!k)
        return std::nullopt;
    const QByteArray input = plain.toUtf8();
    // The nonce is drawn anew for each seal, because GCM loses its protection when a nonce repeats
    // under one key.
    QByteArray nonce(kNonceBytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(nonce.data()), kNonceBytes / 4);
    QByteArray out(input.size(), Qt::Uninitialized);
    QByteArray tag(kTagBytes, Qt::Uninitialized);
    CipherContext ctx = newContext();
    int len = 0, tail = 0;
    // The cipher is chosen first, then the nonce length, and only then are key and nonce given.
    // The tag exists only after the final step.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(*k), bytes(nonce)) != 1 ||
        EVP_EncryptUpdate(ctx.get(), bytes(out), &len, bytes(input), int(input.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), bytes(out) + len, &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, bytes(tag)) != 1)
        return std::nullopt;
    out.resize(len + tail);
    // GCM adds no padding: 5 bytes of text give 12 + 5 + 16 = 33 bytes, which is 44 Base64
    // characters after the prefix.
    return QString::fromLatin1(envelopePrefix) + QString::fromLatin1((nonce + out + tag).toBase64());
}

std::optional<QString> SecretProtection::unprotect(const QString &stored) const
{
    if (!isProtected(stored))
        return stored;
    const QByteArray sealed = QByteArray::fromBase64(stored.mid(int(qstrlen(envelopePrefix))).toLatin1());
    // Sealed empty text is exactly 28 bytes, nonce and tag alone, so only something shorter is
    // refused here.
    if (sealed.size() < kNonceBytes + kTagBytes)
        return std::nullopt;
    const std::optional<QByteArray> k = key(false);
    if (!k)
        return std::nullopt;
    const QByteArray nonce = sealed.left(kNonceBytes);
    QByteArray tag = sealed.right(kTagBytes);
    const QByteArray cipher = sealed.mid(kNonceBytes, sealed.size() - kNonceBytes - kTagBytes);
    QByteArray out(cipher.size(), Qt::Uninitialized);
    CipherContext ctx = newContext();
    int len = 0, tail = 0;
    // The tag must be set before the final step, which compares it. Until that step succeeds the
    // bytes in out are unverified, so a failure drops them.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(*k), bytes(nonce)) != 1 ||
        EVP_DecryptUpdate(ctx.get(), bytes(out), &len, bytes(cipher), int(cipher.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, bytes(tag)) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), bytes(out) + len, &tail) != 1)
        return std::nullopt;
    out.resize(len + tail);
    return QString::fromUtf8(out);
}

} // namespace orlumo
