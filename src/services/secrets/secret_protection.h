#pragma once
// Secrets kept in the settings file are sealed with AES-256-GCM under a key of this user's own: a
// random key file in the application-support folder that only its owner may read or write. A
// stored text that is not sealed (written by an older version) still reads as it is.

#include <QString>

#include <optional>

namespace orlumo {

class SecretProtection {
public:
    static constexpr const char *keyFileName = "secrets.key";
    static constexpr const char *envelopePrefix = "aesgcm1:";

    // supportFolder holds the key file; it is made (owner read and write only) on the first seal.
    explicit SecretProtection(QString supportFolder);

    // The sealed text, or nothing when no key could be had or the cipher failed.
    std::optional<QString> protect(const QString &plain) const;
    // The plain text of a sealed one, or stored itself when it was never sealed; nothing when a
    // sealed text does not open (another key, damaged).
    std::optional<QString> unprotect(const QString &stored) const;
    static bool isProtected(const QString &stored);

private:
    std::optional<QByteArray> key(bool create) const;
    QString _folder;
};

} // namespace orlumo
