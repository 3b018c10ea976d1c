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

} // namespace stand_in
