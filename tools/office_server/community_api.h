#pragma once
// The community endpoints of the stand-in office server, over tables of their own in its database.
//   "tutorial_categories.php"  GET action=list[&include_inactive=1]: data.categories;
//                              POST action=create|update|delete, body with admin_id: an administrator's
//                              request, refused (403) unless the server's own record of admin_id says
//                              "admin". A deletion keeps the category as inactive.
//   "tutorial_moderators.php"  GET action=list: data.moderators, one row per user and category.
//                              POST action=assign|remove, body admin_id, user_id, category_name.
//   "users_management.php"     GET action=getAllUsers: the top-level users list with each user's role;
//                              GET action=getUserStats; POST action=deleteUser|banUser|unbanUser|
//                              toggleUserStatus|updateUserRole, body with adminId.
//   "moderation_requests.php"  GET action=getPending|getStats; POST action=submit (body userId,
//                              message, categoryIds), approve|reject (body requestId, reviewerId).
// Every administrator's action is refused (403) unless the server's own record of the acting id says
// "admin".
// The role of a user is the server's own (community_access.h): "admin" by the users table, "moderator"
// by the users table or by moderator rows, else "user". "updateUserRole" to "user" takes moderation away
// too, so the users list and the moderator list never disagree.

#include "http_core.h"

namespace stand_in {

class OfficeStore;

inline constexpr const char *kTutorialCategoriesFile = "tutorial_categories.php";
inline constexpr const char *kTutorialModeratorsFile = "tutorial_moderators.php";
inline constexpr const char *kUsersManagementFile = "users_management.php";
inline constexpr const char *kModerationRequestsFile = "moderation_requests.php";

HttpResponse tutorialCategories(OfficeStore &store, const HttpRequest &request);
HttpResponse tutorialModerators(OfficeStore &store, const HttpRequest &request);
HttpResponse usersManagement(OfficeStore &store, const HttpRequest &request);
HttpResponse moderationRequests(OfficeStore &store, const HttpRequest &request);

// Shared by the community endpoint files.
void ensureCommunityTables(OfficeStore &store);
QString communityRoleOf(OfficeStore &store, const QString &userId);
QString communityServerTime();

// The administrator's actions of the moderator and users files (community_admin.cpp).
HttpResponse moderatorAssignment(OfficeStore &store, const HttpRequest &request, const QString &action);
HttpResponse userAdministration(OfficeStore &store, const HttpRequest &request, const QString &action);

} // namespace stand_in
