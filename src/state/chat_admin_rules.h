#pragma once
// What the chat admin panel decides without a window: the room form's checks and what it sends, the
// age of a moderator's assignment, the room icons it offers and how a report is read.

#include "services/chat/chat_service.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace orlumo {

namespace chat_admin {

// The icons a room may be given, in the order offered.
struct RoomIconChoice {
    QString name;
    QString label;
    QString glyph;
};
const QList<RoomIconChoice> &roomIconChoices();
// The name itself when it is one of the offered icons, otherwise "chat".
QString normalizeRoomIcon(const QString &icon);

// What the room dialogs hold while open.
struct RoomForm {
    QString name;
    QString description;
    QString rules;
    QString roomType = QStringLiteral("public"); // "public" or "private" when creating
    QString password;
    bool changePassword = false; // editing a private room
    qint64 maxActiveParticipants = 100;
    QString icon = QStringLiteral("chat");
};

// The red message that keeps the dialog open, or an empty text when the form may be sent.
QString createProblem(const RoomForm &form);
QString editProblem(const RoomForm &form, bool privateRoom);
// The password sent with a new room: only for a private one.
std::optional<QString> createPassword(const RoomForm &form);
// Name, description, icon and rules every time; the password only for a private room whose box is
// ticked; never the active flag nor the limit (the update takes none).
ChatService::RoomChanges editChanges(const RoomForm &form, bool privateRoom);

// "N سنة", "N شهر", "N يوم", "N ساعة" or "N دقيقة" for the time between when and now.
QString assignmentAge(const QDateTime &when, const QDateTime &now);

// One report as the reports tab reads it.
struct ReportView {
    std::optional<qint64> number; // none when the id is not a whole number: nothing can be done with it
    QString reason;
    QString reporterName;
    QString reportedName;
    bool pending = false;
    QString details;
};
ReportView readReport(const nlohmann::ordered_json &report);
// The reports of a reply: its `reports` list's objects, none or missing counting as empty.
QList<nlohmann::ordered_json> reportsOf(const nlohmann::ordered_json &reply);

// A statistic's shown text: the value as its text form, "0" when missing.
QString statisticText(const nlohmann::ordered_json &statistics, const char *key);

} // namespace chat_admin

} // namespace orlumo
