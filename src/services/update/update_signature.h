#pragma once
// Update packages are signed with the maker's Ed25519 key; the application carries the public half.
// A package is installed without asking only when the signature given in the feed holds over its bytes.

#include <QByteArray>
#include <QString>

#include <optional>

namespace orlumo {

class SettingsStore;

// The setting an installation may set to the maker's public key: the 32 raw bytes, base64.
inline constexpr const char *kUpdateSigningKeySetting = "update_signing_public_key";
// The key built in when the setting is not there.
inline constexpr const char *kBuiltInUpdateSigningKey = "/zHWRyovnD+KnZPrYhlXXavh5noyiaONvOeC3E2+Pe8=";

enum class PackageSignature {
    Holds,
    Missing,     // the offer carries no signature
    DoesNotHold, // a signature that is not the key's over these bytes, or one that cannot be read
    NoKey,       // the key setting holds no usable key: nothing can hold
    Unreadable,  // the package file cannot be read
};

// The public key of the setting, or the built-in one; nothing when the setting holds no 32-byte key.
std::optional<QByteArray> updateSigningKey(const SettingsStore &settings);
std::optional<QByteArray> decodeSigningKey(const QString &base64);

// Checks signatureBase64 (64 bytes, base64) over the bytes of the file at path. Reads the file through
// a mapping; meant for a worker thread.
PackageSignature checkPackageSignature(const QString &path, const QString &signatureBase64,
                                       const std::optional<QByteArray> &publicKey);
// The same over bytes in memory.
PackageSignature checkSignature(const QByteArray &bytes, const QString &signatureBase64,
                                const std::optional<QByteArray> &publicKey);

// Why a package is refused, for the person, in the current language; empty for Holds.
QString packageSignatureText(PackageSignature check);

} // namespace orlumo
