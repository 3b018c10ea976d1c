/*
 * Deciphers AES-256-CBC data in memory with a key that is looked up on first need. decryptBytes()
 * asks key(), which goes to the LegacyKeySource once and then keeps what it found; the
 * initialisation vector is derived from a fixed text. One source reads only the settings, the
 * other prefers the secret store and falls back to the settings, then to a new random key.
 * Failures are logged and rethrown, so the caller still has to handle them.
 */
#include "services/secrets/encryption_service.h"

#include "utils/logging.h"
#include "utils/settings_store.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <openssl/evp.h>

#include <memory>

namespace orlumo {

namespace {

constexpr int kKeyBytes = 32;

// A missing or blank setting means no key, while text that does not decode to exactly 32 bytes
// throws, so a damaged key is not mistaken for an absent one.
std::optional<QByteArray> keyFromSetting(SettingsStore &settings)
{
    const std::optional<QString> text = settings.getString(QString::fromLatin1(kLegacyBackupKeySetting));
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    const auto decoded =
        QByteArray::fromBase64Encoding(text->trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != kKeyBytes)
        throw EncryptionError("the stored backup key is no base64 text of 32 bytes");
    return decoded.decoded;
}

} // namespace

std::optional<QByteArray> SettingsLegacyKeySource::loadKey()
{
    return keyFromSetting(_settings);
}

std::optional<QByteArray> SecretStoreLegacyKeySource::loadKey()
{
    const QString name = QString::fromLatin1(kLegacyBackupKeySetting);
    if (std::optional<QByteArray> kept = _secrets.readSecret(name); kept && kept->size() == kKeyBytes)
        return kept;
    // The setting is removed only after the store has taken the key; if that write fails, the key
    // stays where it was and is still returned.
    if (std::optional<QByteArray> plain = keyFromSetting(_settings)) {
        // A key in the plain settings file is readable by anything that reads the file: move it.
        if (_secrets.writeSecret(name, *plain))
            _settings.remove(name);
        return plain;
    }
    // Filled as eight 32-bit words, so kKeyBytes must stay a multiple of 4.
    QByteArray fresh(kKeyBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(fresh.data()),
                                         reinterpret_cast<quint32 *>(fresh.data() + fresh.size()));
    if (!_secrets.writeSecret(name, fresh))
        throw EncryptionError("the new backup key could not be kept");
    qCDebug(lcBackup).noquote() << QStringLiteral("🔐 تم إنشاء مفتاح تشفير جديد وحفظه بأمان");
    return fresh;
}

const QByteArray EncryptionService::kIvText = QByteArrayLiteral("OrlumoBackupIV-v1");

EncryptionService::EncryptionService(std::shared_ptr<LegacyKeySource> keys) : _keys(std::move(keys)) {}

QByteArray EncryptionService::initialisationVector()
{
    static const QByteArray iv = QCryptographicHash::hash(kIvText, QCryptographicHash::Sha256).left(16);
    return iv;
}

QByteArray EncryptionService::key()
{
    // Only a found key is remembered; after a failure the next call asks the source again.
    if (_key)
        return *_key;
    try {
        std::optional<QByteArray> found = _keys ? _keys->loadKey() : std::nullopt;
        if (!found)
            throw EncryptionError("no backup key");
        qCDebug(lcBackup).noquote() << QStringLiteral("🔐 تم تحميل مفتاح التشفير من التخزين الآمن");
        _key = *found;
        return *_key;
    } catch (const std::exception &e) {
        qCDebug(lcBackup).noquote() << QStringLiteral("❌ خطأ في الحصول على مفتاح التشفير: ") << e.what();
        throw;
    }
}

QByteArray EncryptionService::decryptBytes(const QByteArray &data)
{
    try {
        const QByteArray k = key();
        const QByteArray iv = initialisationVector();
        // Padding adds 1 to 16 bytes, so even an empty plain text enciphers to 16 bytes and empty
        // input cannot be valid.
        if (data.isEmpty() || data.size() % 16 != 0)
            throw EncryptionError("the length is no multiple of the block size");
        std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
        QByteArray out(data.size() + 16, Qt::Uninitialized);
        int written = 0;
        int last = 0;
        if (!ctx ||
            EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr,
                               reinterpret_cast<const unsigned char *>(k.constData()),
                               reinterpret_cast<const unsigned char *>(iv.constData())) != 1 ||
            EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &written,
                              reinterpret_cast<const unsigned char *>(data.constData()), int(data.size())) != 1)
            throw EncryptionError("the cipher refused the data");
        // The last block is held back until here, where its padding is checked and dropped: 48
        // bytes in give 32 from the update, and with 5 bytes of padding 11 more, so out is cut to
        // 43.
        if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(out.data()) + written, &last) != 1)
            throw EncryptionError("bad padding");
        out.truncate(written + last);
        return out;
    } catch (const std::exception &e) {
        qCDebug(lcBackup).noquote() << QStringLiteral("❌ خطأ في فك تشفير البيانات الثنائية: ") << e.what();
        throw;
    }
}

} // namespace orlumo
