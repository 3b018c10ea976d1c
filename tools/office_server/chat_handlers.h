#pragma once
// One handler a chat endpoint file.

#include "chat_support.h"

namespace stand_in::chat {

HttpResponse getPublicRooms(Call &call);
HttpResponse joinPublicRoom(Call &call);
HttpResponse getMessages(Call &call);
HttpResponse sendMessage(Call &call);
HttpResponse deleteMessage(Call &call);
HttpResponse updateRoomPresence(Call &call);
HttpResponse updateTypingStatus(Call &call);
HttpResponse getTypingUsers(Call &call);
HttpResponse getParticipants(Call &call);
HttpResponse getConversations(Call &call);
HttpResponse getChatRequests(Call &call);
HttpResponse getOrCreatePrivateConversation(Call &call);
HttpResponse getPrivateRelation(Call &call);
HttpResponse blockPrivateUser(Call &call);
HttpResponse unblockPrivateUser(Call &call);

HttpResponse banUser(Call &call);
HttpResponse kickUser(Call &call);
HttpResponse muteUser(Call &call);
HttpResponse unbanUser(Call &call);
HttpResponse promoteModerator(Call &call);
HttpResponse demoteModerator(Call &call);
HttpResponse getRoomModerators(Call &call);
HttpResponse createRoom(Call &call);
HttpResponse updateRoom(Call &call);
HttpResponse deleteRoom(Call &call);
HttpResponse getStatistics(Call &call);
HttpResponse getReports(Call &call);
HttpResponse reviewReport(Call &call);

// A room's password is kept salted and hashed, never as text; none or an empty one removes it.
void setRoomPassword(OfficeStore &store, qint64 roomId, const std::optional<QString> &password);

} // namespace stand_in::chat
