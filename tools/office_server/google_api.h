#pragma once
// Stand-in Google endpoints: the OAuth 2.0 authorisation page (redirecting only to a loopback
// address), the token endpoint with PKCE and refresh tokens, user information, and the Drive v3
// subset the backups use (drive_api.h).

#include "http_core.h"

#include <memory>

namespace stand_in {

class OfficeStore;
class DriveApi;

// Whose token it is and what it grants.
struct Bearer {
    QString accountId;
    QString scope;
};

class GoogleApi {
public:
    // The account the authorisation page offers until the person types another.
    static constexpr const char *kDefaultName = "موظف المكتب";
    static constexpr const char *kDefaultEmail = "office.staff@example.com";

    explicit GoogleApi(OfficeStore &store);
    ~GoogleApi();

    HttpResponse handle(const HttpRequest &request);

private:
    HttpResponse authorize(const HttpRequest &request);
    HttpResponse token(const HttpRequest &request);
    HttpResponse userInfo(const HttpRequest &request);
    std::optional<Bearer> bearer(const HttpRequest &request);

    OfficeStore &_store;
    std::unique_ptr<DriveApi> _drive;
};

// Google's error object for the APIs (not the OAuth endpoints).
HttpResponse googleError(int code, const QString &reason, const QString &message);

} // namespace stand_in
