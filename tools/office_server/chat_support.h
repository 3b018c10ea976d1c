#pragma once
// What the stand-in's chat handlers share: their tables, the reading of request bodies, the rights
// checks and the replies.

#include "http_core.h"

#include <QSqlQuery>
#include <QString>

#include <optional>

namespace stand_in {

class OfficeStore;

namespace chat {

// One request as a handler sees it.
struct Call {
    OfficeStore &store;
    const HttpRequest &request;
    Json body;      // the POST body, or the query's items for a GET
    QString now;    // server time: wall clock at UTC+2, no zone, as the chat protocol writes times
    qint64 nowSecs; // the same instant, seconds since the epoch
};

void ensureTables(OfficeStore &store);

HttpResponse ok(Json reply);
// A refusal the person reads: status 200, success false.
HttpResponse refuse(const QString &message);
// The same with members that say why beside the message, for the client to read.
HttpResponse refuse(const QString &message, const Json &why);
HttpResponse badRequest(const QString &message);

std::optional<QString> text(const Json &body, const char *key);
// true/false, 1/0 and their texts.
std::optional<bool> flag(const Json &body, const char *key);

QString serverTime(qint64 secsSinceEpoch);

bool isRegistered(OfficeStore &store, const QString &userId);
bool isAdmin(OfficeStore &store, const QString &userId);
// An active assignment for the room or for every room (0).
bool isModerator(OfficeStore &store, const QString &userId, qint64 roomId);
// "active", "kicked" or "banned"; nothing when the user never joined.
std::optional<QString> memberStatus(OfficeStore &store, qint64 conversationId, const QString &userId);
bool isActiveMember(OfficeStore &store, qint64 conversationId, const QString &userId);
// "public_room" or "private"; nothing when there is no such conversation.
std::optional<QString> conversationType(OfficeStore &store, qint64 conversationId);
bool blockedEitherWay(OfficeStore &store, const QString &a, const QString &b);

// The acting user from key: registered, or the refusal to give.
std::optional<HttpResponse> requireUser(const Call &call, const char *key, QString &userId);
// Moderation in a room: its moderators and the admins.
bool mayModerate(OfficeStore &store, const QString &userId, qint64 roomId);

std::optional<QString> userName(OfficeStore &store, const QString &userId);

// Someone is online in chat while any of their chat pages polls: within this window of their last poll.
constexpr qint64 kPresenceWindowSecs = 20;
void noteActivity(OfficeStore &store, const QString &userId, qint64 nowSecs);
bool isActiveInChat(OfficeStore &store, const QString &userId, qint64 nowSecs);
Json nullable(const QVariant &value);

} // namespace chat
} // namespace stand_in
