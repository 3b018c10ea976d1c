#pragma once
// The update feed and the pending-update record: reading the feed document into an offer, and the
// record the settings screen and the home page show, written as JSON text with its keys in order.

#include "services/update/update_service_interface.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

namespace orlumo {

// A feed value of the wrong kind; the whole feed then offers nothing.
class UpdateFeedError : public std::runtime_error {
public:
    explicit UpdateFeedError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// The feed's body as JSON: decoded in the character set its content type names, UTF-8 when it
// names none. Throws UpdateFeedError when the text is no JSON object.
nlohmann::ordered_json decodeFeedBody(const QByteArray &body, const QByteArray &contentType);

// The server's message when the feed is an error answer (`success` the JSON false) instead of a feed:
// such a check got no feed, which is not "nothing new".
std::optional<QString> feedRefusal(const nlohmann::ordered_json &feed);

// The offer of a decoded feed, whatever its build number; nothing when it has no "windows" entry
// or its version text is not a plain version ([0-9A-Za-z._-], no ".."). Throws UpdateFeedError on
// a value of the wrong kind.
std::optional<UpdateInfo> parseUpdateInfo(const nlohmann::ordered_json &feed, const QString &currentVersion,
                                          qint64 currentVersionCode);

// "غير معروف" for 0, otherwise megabytes with two decimals and " MB".
QString formatFileSize(qint64 bytes);
// "zip" when the address ends in ".zip" in any case, otherwise "exe".
QString detectInstallerType(const QString &downloadUrl);
// A version text safe to put into a file name.
bool isPlainVersion(const QString &version);
// Trimmed and lower-cased.
QString normalizeHash(const QString &hash);
// A decimal integer read from text; nothing for anything else.
std::optional<qint64> decimalInteger(const QString &text);

// The pending-update record of info, keys in their fixed order; filePath and downloadedAt null
// when no file is given. signatureCheck: why the package was not installed without asking
// (kUnsignedPackage, kSignatureDoesNotHold), null otherwise.
nlohmann::ordered_json buildPendingUpdateInfo(const UpdateInfo &info, const std::optional<QString> &filePath,
                                              const QDateTime &now, bool manualInstallRequired = false,
                                              const std::optional<QString> &manualInstallReason = std::nullopt,
                                              const std::optional<QString> &signatureCheck = std::nullopt);
inline constexpr const char *kUnsignedPackage = "unsigned";
inline constexpr const char *kSignatureDoesNotHold = "does_not_hold";

// The offer rebuilt from a stored record. Throws UpdateFeedError when its changelog is no array.
UpdateInfo updateInfoFromRecord(const QJsonObject &record);

// The text form of a record's value: a text as it is, a number or flag written out, otherwise empty.
QString recordText(const QJsonObject &record, const QString &key);

} // namespace orlumo
