#pragma once
// Where Google's sign-in and Drive live. Settings, defaulting to Google's own addresses, so a
// run on one machine or a test points them at the local stand-in.

#include <QString>
#include <QUrl>

namespace orlumo {

class SettingsStore;

struct GoogleEndpoints {
    static constexpr const char *authorizeUrlKey = "google_authorize_url";
    static constexpr const char *tokenUrlKey = "google_token_url";
    static constexpr const char *userInfoUrlKey = "google_userinfo_url";
    static constexpr const char *driveBaseUrlKey = "google_drive_base_url";

    QUrl authorize; // OAuth 2.0 authorisation page
    QUrl token;     // OAuth 2.0 token endpoint
    QUrl userInfo;  // user information, version 2
    QUrl driveBase; // Drive v3 lies under driveBase + "/drive/v3", uploads under "/upload/drive/v3"

    static GoogleEndpoints fromSettings(const SettingsStore &settings);
};

} // namespace orlumo
