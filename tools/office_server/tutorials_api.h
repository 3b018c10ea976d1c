#pragma once
// Tutorials of the stand-in office server: the knowledge base, its comments and the tutorial requests,
// kept in the office database. The caller is who the body's (or the query's) user_id says, as the
// protocol has it; the roles are the server's own (community_access.h: an administrator and a
// moderator moderate; a moderator named with categories, those categories only), and every change
// checks them:
//   - a plain user's new or edited tutorial waits for moderation ("pending"); a moderator's or an
//     administrator's takes the status it asks for;
//   - approve, reject, hide and pin are for moderators and administrators; delete and update also
//     for the author;
//   - the pending and rejected lists and the tutorial requests are for moderators and administrators
//     (a plain user's pending list is empty).
//   "tutorials.php"                 actions list, list_mine, list_pending, get, comments (GET), create,
//                                   delete, approve, pin, comment (POST), update (PUT)
//   "tutorial_requests.php"         actions list (GET), update (POST)
//   "stand_in/tutorials_control.php" POST {"user_id", "role"} gives a registered user a community role;
//                                   POST {"request": {"user_id", "title", "description"}} files a
//                                   tutorial request; POST {"delay_ms": N} holds every later reply of
//                                   "tutorials.php" back N milliseconds (0 ends it).

#include "http_core.h"

namespace stand_in {

class OfficeStore;

inline constexpr const char *kTutorialsFile = "tutorials.php";
inline constexpr const char *kTutorialRequestsFile = "tutorial_requests.php";
inline constexpr const char *kTutorialsControlFile = "stand_in/tutorials_control.php";

bool isTutorialsFile(const QString &file);
HttpResponse tutorials(OfficeStore &store, const HttpRequest &request, const QString &file);

} // namespace stand_in
