#pragma once
// The office server's endpoints under /orlumo-api/api/: the user registration of the sign-in, the
// team endpoints, and the sync endpoints (membership of a named workspace is checked on every request;
// pushes store their rows, pulls give the rows changed since a time, a switch makes them busy).

#include "http_core.h"

namespace stand_in {

class OfficeStore;

class OfficeApi {
public:
    static constexpr const char *kBasePath = "/orlumo-api/api/";

    OfficeApi(OfficeStore &store, QByteArray applicationKey);
    // The "stand_in/..._control.php" switches that make the server busy, lose replies and so on are
    // answered only when turned on (the tests' servers); otherwise they are not found.
    void setTestSwitches(bool on) { _testSwitches = on; }
    // The office's administrators by e-mail (any letter case): a user saved with one of them, and no role
    // given since, is an administrator, as the office's own server names its first administrators.
    void setAdminEmails(const QStringList &emails);

    HttpResponse handle(const HttpRequest &request);

private:
    HttpResponse saveUser(const HttpRequest &request);
    HttpResponse team(const HttpRequest &request);
    HttpResponse sync(const HttpRequest &request, const QString &file);

    // The accepted member's role in owner's workspace, or nothing when userId is not a member.
    std::optional<QString> memberRole(const QString &ownerId, const QString &userId);
    std::optional<QString> userEmail(const QString &userId);

    OfficeStore &_store;
    QByteArray _applicationKey;
    bool _testSwitches = false;
    QStringList _adminEmails;
};

} // namespace stand_in
