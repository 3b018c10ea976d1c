#pragma once
// The update feed of the stand-in office server: "/orlumo-api/update_info.json" and the packages it
// names under "/orlumo-api/updates/", both read from the data folder's "updates" folder at each
// request (so a test can publish a build while the server runs). No application key is asked for.

#include "http_core.h"

namespace stand_in {

inline constexpr const char *kUpdateFeedPath = "/orlumo-api/update_info.json";
inline constexpr const char *kUpdatePackagesPath = "/orlumo-api/updates/";

bool isUpdatePath(const QString &path);
HttpResponse updateFeed(const HttpRequest &request, const QString &dataDir);

// With an Ed25519 private key (PEM) set, the feed served gives each package of the updates folder that
// it names, and that it gives no signature for, the key's signature over the package's bytes
// ("windows.signature", base64), as the maker's release does. False when the key cannot be read.
bool setUpdateSigningKey(const QString &pemPath);
// The signature of bytes with the key set (base64); empty without one.
QByteArray signUpdatePackage(const QByteArray &bytes);

} // namespace stand_in
