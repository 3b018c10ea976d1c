/*
 * Builds the set of service addresses from the settings, falling back to a built-in default for
 * each one that is missing or blank.
 */
#include "services/auth/google_endpoints.h"

#include "utils/settings_store.h"

namespace orlumo {

namespace {
QUrl setting(const SettingsStore &settings, const char *key, const char *fallback)
{
    const QString value = settings.getString(QString::fromLatin1(key)).value_or(QString()).trimmed();
    return QUrl(value.isEmpty() ? QString::fromLatin1(fallback) : value);
}
} // namespace

GoogleEndpoints GoogleEndpoints::fromSettings(const SettingsStore &settings)
{
    GoogleEndpoints e;
    e.authorize = setting(settings, authorizeUrlKey, "https://accounts.google.com/o/oauth2/v2/auth");
    e.token = setting(settings, tokenUrlKey, "https://oauth2.googleapis.com/token");
    e.userInfo = setting(settings, userInfoUrlKey, "https://www.googleapis.com/oauth2/v2/userinfo");
    QUrl drive = setting(settings, driveBaseUrlKey, "https://www.googleapis.com");
    drive.setPath(drive.path().endsWith('/') ? drive.path().chopped(1) : drive.path());
    e.driveBase = drive;
    return e;
}

} // namespace orlumo
