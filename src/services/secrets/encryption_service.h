#pragma once
// Deciphering of backup files written by older versions, which enciphered the whole archive with
// AES-256-CBC and PKCS#7 padding under a per-user key. Nothing enciphers any more.

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace orlumo {

class SettingsStore;

// The settings key under which older versions kept the key as base64 text.
inline constexpr const char *kLegacyBackupKeySetting = "backup_encryption_key";

// A protected per-user secret store (the sign-in side's keyring); names are plain texts.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual std::optional<QByteArray> readSecret(const QString &name) = 0;
    virtual bool writeSecret(const QString &name, const QByteArray &value) = 0;
};

// Where the legacy key is found. nothing means there is none.
class LegacyKeySource {
public:
    virtual ~LegacyKeySource() = default;
    // Throws std::runtime_error when a key is there but cannot be read.
    virtual std::optional<QByteArray> loadKey() = 0;
};

// Without a secret store: only the plain setting is read; no key is ever made or written in clear.
class SettingsLegacyKeySource final : public LegacyKeySource {
public:
    explicit SettingsLegacyKeySource(SettingsStore &settings) : _settings(settings) {}
    std::optional<QByteArray> loadKey() override;

private:
    SettingsStore &_settings;
};

// With a secret store: the key is read there; one still in the plain setting is moved into it (and
// the setting removed); when neither holds one a new random key is kept there.
class SecretStoreLegacyKeySource final : public LegacyKeySource {
public:
    SecretStoreLegacyKeySource(SecretStore &secrets, SettingsStore &settings) : _secrets(secrets), _settings(settings)
    {
    }
    std::optional<QByteArray> loadKey() override;

private:
    SecretStore &_secrets;
    SettingsStore &_settings;
};

class EncryptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EncryptionService {
public:
    // The text whose SHA-256 gives the initialisation vector (its first 16 bytes).
    static const QByteArray kIvText;

    explicit EncryptionService(std::shared_ptr<LegacyKeySource> keys);

    // The deciphered bytes; throws EncryptionError without a key, for a length that is no multiple of
    // 16 or for bad padding. The input is left as it is.
    QByteArray decryptBytes(const QByteArray &data);
    static QByteArray initialisationVector();

private:
    QByteArray key();

    std::shared_ptr<LegacyKeySource> _keys;
    std::optional<QByteArray> _key; // held for the rest of the run once found
};

} // namespace orlumo
