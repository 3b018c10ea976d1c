#pragma once
// The Google Drive credential record the sign-in keeps for the Drive backups.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace orlumo {

struct DriveCredentials {
    static constexpr const char *driveFileScope = "https://www.googleapis.com/auth/drive.file";

    QString accessToken;
    QString tokenType = QStringLiteral("Bearer");
    QDateTime expiry; // UTC
    std::optional<QString> refreshToken;
    QStringList scopes;
    // Whose Drive it opens; empty for a record written before records carried it.
    QString userId;

    // Members access_token, token_type, expiry (UTC ISO-8601 with "Z"), refresh_token (or null),
    // scopes and user_id.
    QString toJsonText() const;
    // Nothing unless the texts are texts, expiry carries the UTC designator, refresh_token is a text
    // or null and scopes is a list.
    static std::optional<DriveCredentials> fromJsonText(const QString &text);

    friend bool operator==(const DriveCredentials &, const DriveCredentials &) = default;
};

} // namespace orlumo
