/*
 * Keeps binary secrets as sealed text in the settings. A write turns the bytes into Base64, seals
 * that text and saves it; a read undoes those steps in reverse. A step that fails ends the write
 * with false and the read with nothing.
 */
#include "services/secrets/sealed_settings_secret_store.h"

#include "services/secrets/secret_protection.h"
#include "utils/settings_store.h"

namespace orlumo {

SealedSettingsSecretStore::SealedSettingsSecretStore(SettingsStore &settings, QString supportFolder)
    : _settings(settings), _supportFolder(std::move(supportFolder))
{
}

QString SealedSettingsSecretStore::settingKey(const QString &name)
{
    return QStringLiteral("secure_") + name;
}

std::optional<QByteArray> SealedSettingsSecretStore::readSecret(const QString &name)
{
    const std::optional<QString> stored = _settings.getString(settingKey(name));
    // unprotect hands back an unsealed text unchanged, so without this check a plain value that
    // happens to be Base64 would be read as a secret.
    if (!stored || !SecretProtection::isProtected(*stored))
        return std::nullopt;
    const std::optional<QString> plain = SecretProtection(_supportFolder).unprotect(*stored);
    if (!plain)
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(plain->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

bool SealedSettingsSecretStore::writeSecret(const QString &name, const QByteArray &value)
{
    const std::optional<QString> sealed =
        SecretProtection(_supportFolder).protect(QString::fromLatin1(value.toBase64()));
    return sealed && _settings.setString(settingKey(name), *sealed);
}

} // namespace orlumo
