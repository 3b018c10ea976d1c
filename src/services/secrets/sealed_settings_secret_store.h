#pragma once
// The secret store of this installation: each secret is sealed under the user's own key file (see
// SecretProtection) and kept in the settings file under "secure_<name>", never in the clear.

#include "services/secrets/encryption_service.h"

namespace orlumo {

class SettingsStore;

class SealedSettingsSecretStore final : public SecretStore {
public:
    SealedSettingsSecretStore(SettingsStore &settings, QString supportFolder);

    // Nothing when absent, not sealed (a plain value is no secret of this store) or not openable.
    std::optional<QByteArray> readSecret(const QString &name) override;
    bool writeSecret(const QString &name, const QByteArray &value) override;

    static QString settingKey(const QString &name);

private:
    SettingsStore &_settings;
    QString _supportFolder;
};

} // namespace orlumo
