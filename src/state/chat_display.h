#pragma once
// What the chat pages make of the server's values before showing them: room names, subtitles and
// icons, the rooms grid's columns, conversation numbers, participant entries and time labels.

#include "models/chat_room.h"

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace orlumo {

// A name that says something, else the room type's own name.
QString displayRoomName(const ChatRoom &room);
QString fallbackNameForType(const QString &roomType);
// The description, else the room type's own line.
QString roomSubtitle(const ChatRoom &room);
// A single emoji as given, a word that names a kind of room as its emoji, else the type's emoji.
QString resolveRoomIcon(const ChatRoom &room);
// 4 columns above 1400 pixels, 3 above 1000, 2 above 600, else 1.
int roomGridColumns(int width);
// Card width over height.
double roomCardAspect(int width);

// A whole decimal number: a JSON integer or a text of digits (blanks around it ignored); nothing else.
std::optional<qint64> wholeNumberOf(const nlohmann::ordered_json &value);
// The private page's reading of its conversation id: an optional sign and decimal digits, or hexadecimal
// digits after 0x, blanks around ignored.
std::optional<qint64> conversationNumberOf(const QString &conversationId);

// A participant's id: user_id as text, else id as text, else "".
QString participantIdOf(const nlohmann::ordered_json &entry);
// true, 1 or "1".
bool isOnlineEntry(const nlohmann::ordered_json &entry);
// A text member, or fallback.
QString textMember(const nlohmann::ordered_json &entry, const char *key, const QString &fallback = QString());

// The longest message a person may send, in characters (code points): the office server refuses longer.
constexpr int kMaxChatMessageLength = 2000;
// A message's length as the limit counts it: characters, an emoji pair counting once.
int chatMessageLength(const QString &text);
// The start of text up to at most characters (counted as chatMessageLength counts), cut only where one
// character as drawn ends: never inside a flag, a skin-toned or joined emoji, or a letter and its marks.
QString chatTextStart(const QString &text, int characters);

// Why the server stopped the user in a room, said in the person's language, from the members a refusal
// carries beside its message: removed ("kicked") or banned, or muted until a time, given in the user's
// own clock. Nothing when the refusal says none of these.
enum class RoomStanding { Member, Kicked, Banned };
RoomStanding standingOf(const nlohmann::ordered_json &refusal);
std::optional<QString> refusalText(const nlohmann::ordered_json &refusal, const QDateTime &now);

// A name someone else chose (a sender, a participant, a room), isolated from the text around it: its
// direction marks and overrides (U+202E) may turn its own letters, never the words beside it.
QString isolatedName(const QString &name);
// A tool tip that shows text as written: a tool tip that looks like markup would otherwise be drawn as it.
QString plainToolTip(const QString &text);

// "9:05": the hour without a leading zero.
QString clockLabel(const QDateTime &t);
// The private page's label: day/month from a day on, hours, minutes, else "الآن".
QString agoLabel(const QDateTime &t, const QDateTime &now);

} // namespace orlumo
