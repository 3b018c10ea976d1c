#pragma once
// Who may do what in the office's community, decided in one place for the community, tutorials, chat,
// sync and registration endpoints.
//   - A user's role: "admin" when the users table says so; "moderator" when it says so or when the user
//     has rows in the moderator table (named by an administrator); otherwise "user".
//   - A moderator with rows moderates the categories of her rows only; an administrator, and a
//     moderator named by the users table, every category.
//   - A user whom an administrator banned or deactivated is refused on every request that names her as
//     the caller (team workspaces included), until she is unbanned or activated again. A deleted user is
//     refused for good, her registration included; her ban, if any, stays on record.

#include "http_core.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace stand_in {

class OfficeStore;

// The moderator and user-state tables, made when missing.
void ensureAccessTables(OfficeStore &store);

QString communityRole(OfficeStore &store, const QString &userId);

struct ModeratedCategories {
    bool all = false;  // every category
    QStringList names; // otherwise these
    bool any() const { return all || !names.isEmpty(); }
    bool covers(const QString &category) const { return all || names.contains(category); }
};
ModeratedCategories moderatedCategories(OfficeStore &store, const QString &userId);
bool mayModerateCategory(OfficeStore &store, const QString &userId, const QString &category);

// An administrator deleted the account.
bool accountDeleted(OfficeStore &store, const QString &userId);

// Why the user may not act: deleted, banned (with the reason given) or deactivated; nothing while she may.
std::optional<QString> accountStopped(OfficeStore &store, const QString &userId);

// The refusal of a request whose caller (the ids the endpoint file takes as the acting user) is stopped:
// for chat the chat's own refusal (status 200, success false), for the other files 403. Nothing when
// the file is not one of the community, tutorials, chat, sync, team or registration files, or the caller
// may act.
std::optional<HttpResponse> refusedStoppedCaller(OfficeStore &store, const HttpRequest &request, const QString &file);

} // namespace stand_in
