/*
 * Converts a credential record to compact JSON text and back, for storage. Writing turns the
 * expiry to UTC, and reading accepts only a UTC expiry, so a record with a valid expiry survives
 * the round trip. Reading checks each required member's type before taking its value and gives
 * nothing at the first mismatch.
 */
#include "services/auth/drive_credentials.h"

#include <nlohmann/json.hpp>

namespace orlumo {

namespace {
using Json = nlohmann::ordered_json;

std::string utf8(const QString &s)
{
    return s.toStdString();
}
QString text(const Json &j)
{
    return QString::fromStdString(j.get<std::string>());
}
} // namespace

QString DriveCredentials::toJsonText() const
{
    Json scopeList = Json::array();
    for (const QString &s : scopes)
        scopeList.push_back(utf8(s));
    Json j{{"access_token", utf8(accessToken)},
           {"token_type", utf8(tokenType)},
           {"expiry", utf8(expiry.toUTC().toString(Qt::ISODateWithMs))},
           {"refresh_token", refreshToken ? Json(utf8(*refreshToken)) : Json(nullptr)},
           {"scopes", scopeList}};
    if (!userId.isEmpty())
        j["user_id"] = utf8(userId);
    return QString::fromStdString(j.dump());
}

std::optional<DriveCredentials> DriveCredentials::fromJsonText(const QString &jsonText)
{
    // With exceptions switched off, malformed text yields a discarded value, which is not an
    // object and so ends here as nothing.
    const Json j = Json::parse(jsonText.toStdString(), nullptr, false);
    if (!j.is_object())
        return std::nullopt;
    // The contains() test must come first: operator[] on a const Json requires that the key
    // exists.
    auto isText = [&](const char *key) { return j.contains(key) && j[key].is_string(); };
    if (!isText("token_type") || !isText("access_token") || !isText("expiry"))
        return std::nullopt;
    if (!j.contains("scopes") || !j["scopes"].is_array())
        return std::nullopt;
    const bool hasRefresh = j.contains("refresh_token") && !j["refresh_token"].is_null();
    if (hasRefresh && !j["refresh_token"].is_string())
        return std::nullopt;
    const QString expiryText = text(j["expiry"]);
    const QDateTime expiry = QDateTime::fromString(expiryText, Qt::ISODateWithMs);
    // A time without a designator would be read as local time and shift the expiry by the
    // machine's offset.
    if (!expiry.isValid() || !expiryText.endsWith('Z') || expiry.timeSpec() != Qt::UTC)
        return std::nullopt;

    DriveCredentials c;
    c.accessToken = text(j["access_token"]);
    c.tokenType = text(j["token_type"]);
    c.expiry = expiry;
    if (hasRefresh)
        c.refreshToken = text(j["refresh_token"]);
    for (const Json &s : j["scopes"]) {
        if (!s.is_string())
            return std::nullopt;
        c.scopes << text(s);
    }
    // Optional, so a missing or non-text user_id leaves userId empty instead of refusing the
    // record.
    if (j.contains("user_id") && j["user_id"].is_string())
        c.userId = text(j["user_id"]);
    return c;
}

} // namespace orlumo
