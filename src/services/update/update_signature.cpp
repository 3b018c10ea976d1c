/*
 * Decodes a base64 key and signature to exact lengths and verifies the Ed25519 signature over a
 * package through OpenSSL's EVP interface. The caller resolves the key first and passes it in, so
 * the checks themselves keep no state and never look at the settings. Checking a file maps it and
 * falls back to the in-memory check when mapping fails. The outcome is a category, which a last
 * step turns into a sentence for the person.
 */
#include "services/update/update_signature.h"

#include "utils/settings_store.h"
#include "utils/text.h"

#include <QFile>

#include <openssl/evp.h>

#include <memory>

namespace orlumo {

namespace {

constexpr int kKeyBytes = 32;
constexpr int kSignatureBytes = 64;

// Surrounding whitespace is tolerated, but a decoding error or a wrong length gives nothing: 31
// decoded bytes are refused where a key needs 32.
std::optional<QByteArray> strictBase64(const QString &text, int bytes)
{
    const auto decoded =
        QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != bytes)
        return std::nullopt;
    return decoded.decoded;
}

bool verify(const unsigned char *data, std::size_t size, const QByteArray &signature, const QByteArray &key)
{
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                                    std::size_t(key.size())),
        &EVP_PKEY_free);
    if (!pkey)
        return false;
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The digest argument stays null because Ed25519 does its own hashing; naming a digest makes
    // the initialisation fail.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    // Stands in for the data pointer of an empty message, so OpenSSL never receives null.
    static const unsigned char empty = 0;
    // Only 1 means that the signature holds; 0 is a mismatch and a negative value an error, and
    // both must count as false.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                            std::size_t(signature.size()), size ? data : &empty, size) == 1;
}

} // namespace

std::optional<QByteArray> decodeSigningKey(const QString &base64)
{
    return strictBase64(base64, kKeyBytes);
}

std::optional<QByteArray> updateSigningKey(const SettingsStore &settings)
{
    const std::optional<QString> set = settings.getString(QString::fromLatin1(kUpdateSigningKeySetting));
    // An unset or blank setting falls back to the built-in key. A non-blank setting that does not
    // decode does not fall back: it gives nothing, which the checks report as NoKey.
    return decodeSigningKey(set && !set->trimmed().isEmpty() ? *set : QString::fromLatin1(kBuiltInUpdateSigningKey));
}

PackageSignature checkSignature(const QByteArray &bytes, const QString &signatureBase64,
                                const std::optional<QByteArray> &publicKey)
{
    // A missing signature is reported before a missing key, so an unsigned package reads as
    // Missing even when no key is usable.
    if (signatureBase64.trimmed().isEmpty())
        return PackageSignature::Missing;
    if (!publicKey)
        return PackageSignature::NoKey;
    const std::optional<QByteArray> signature = strictBase64(signatureBase64, kSignatureBytes);
    if (!signature)
        return PackageSignature::DoesNotHold;
    return verify(reinterpret_cast<const unsigned char *>(bytes.constData()), std::size_t(bytes.size()), *signature,
                  *publicKey)
               ? PackageSignature::Holds
               : PackageSignature::DoesNotHold;
}

PackageSignature checkPackageSignature(const QString &path, const QString &signatureBase64,
                                       const std::optional<QByteArray> &publicKey)
{
    if (signatureBase64.trimmed().isEmpty())
        return PackageSignature::Missing;
    if (!publicKey)
        return PackageSignature::NoKey;
    const std::optional<QByteArray> signature = strictBase64(signatureBase64, kSignatureBytes);
    if (!signature)
        return PackageSignature::DoesNotHold;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return PackageSignature::Unreadable;
    const qint64 size = file.size();
    // Ed25519 signs the message whole: a mapping spares a copy of a large package in memory.
    if (size == 0)
        return verify(nullptr, 0, *signature, *publicKey) ? PackageSignature::Holds : PackageSignature::DoesNotHold;
    const uchar *mapped = file.map(0, size);
    if (!mapped) {
        const QByteArray bytes = file.readAll();
        // A short read is Unreadable, not DoesNotHold, since the signature was never tested
        // against the whole file.
        if (bytes.size() != size)
            return PackageSignature::Unreadable;
        return checkSignature(bytes, signatureBase64, publicKey);
    }
    const bool holds = verify(mapped, std::size_t(size), *signature, *publicKey);
    // The mapped pointer is invalid from here on, so the result is computed before.
    file.unmap(const_cast<uchar *>(mapped));
    return holds ? PackageSignature::Holds : PackageSignature::DoesNotHold;
}

QString packageSignatureText(PackageSignature check)
{
    switch (check) {
    case PackageSignature::Holds:
        return {};
    case PackageSignature::Missing:
        return _tr("التحديث غير موقّع من صانع البرنامج", "The update is not signed by the program's maker");
    case PackageSignature::DoesNotHold:
        return _tr("توقيع التحديث لا يصح", "The signature does not hold");
    case PackageSignature::NoKey:
        return _tr("لا يوجد مفتاح صالح للتحقق من توقيع التحديث",
                   "There is no usable key to check the update's signature");
    case PackageSignature::Unreadable:
        return _tr("تعذرت قراءة ملف التحديث", "The update file could not be read");
    }
    return {};
}

} // namespace orlumo
