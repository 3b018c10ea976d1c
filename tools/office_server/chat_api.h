#pragma once
// The chat endpoints of the stand-in office server ("chat/<file>.php"), over tables of their own:
// rooms, members, messages, presence and typing, private conversations and blocks, moderators and
// reports. The protocol names the caller only by the user ids in the body and carries no key; what
// the stand-in can check it checks on every request: the caller is registered, reads and writes only
// in conversations it belongs to, is not muted, kicked or banned, and moderates or administers only
// with the right for it (the room's moderators and the community admins).
// Refusals are answered with status 200, `success` false and a `message` for the person; a body that
// is not a JSON object, or a missing field, with 400.
//   "stand_in/chat_control.php" (test servers, with the key) POST
//     {"action": "set_role", "user_id", "role"}: the user's community role ("admin", "moderator", "user");
//     {"action": "report", "reporter_id", "reported_user_id", "room_id", "message_id", "reason", "details"}:
//     files a report as a user would.

#include "http_core.h"

namespace stand_in {

class OfficeStore;

inline constexpr const char *kChatControlFile = "stand_in/chat_control.php";

// Whether file is one of the chat endpoints answered here (chat/save_user.php is the office API's).
bool isChatFile(const QString &file);
HttpResponse chatEndpoint(OfficeStore &store, const HttpRequest &request, const QString &file);
HttpResponse chatControl(OfficeStore &store, const HttpRequest &request);

} // namespace stand_in
