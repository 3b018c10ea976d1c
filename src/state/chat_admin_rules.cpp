/*
 * Checks the chat admin panel's room form, prepares what it sends, and turns server JSON into
 * texts that can be shown. The create and edit functions come in pairs: createProblem or
 * editProblem is asked first, and createPassword or editChanges then builds the data without
 * checking it again. Both sides trim in the same way, so what passed the check is what gets sent.
 * Report and statistic values go through textForm, which lets a number and its text form read
 * alike.
 */
#include "state/chat_admin_rules.h"

namespace orlumo::chat_admin {

using Json = nlohmann::ordered_json;

namespace {

// A member's text form: a text as it is, any other value as JSON writes it; none when absent or null.
std::optional<QString> textForm(const Json &map, const char *key)
{
    if (!map.is_object())
        return std::nullopt;
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return std::nullopt;
    // Strings are taken out directly because dump would put quotes around them; the number 5 dumps
    // as 5 without any.
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

} // namespace

const QList<RoomIconChoice> &roomIconChoices()
{
    // Built once and handed out by reference. The name "chat" has to stay in the list, since
    // normalizeRoomIcon falls back to it.
    static const QList<RoomIconChoice> choices{
        {QStringLiteral("chat"), QStringLiteral("دردشة"), QStringLiteral("💬")},
        {QStringLiteral("group"), QStringLiteral("مجموعة"), QStringLiteral("👥")},
        {QStringLiteral("forum"), QStringLiteral("منتدى"), QStringLiteral("🗨")},
        {QStringLiteral("work"), QStringLiteral("عمل"), QStringLiteral("💼")},
        {QStringLiteral("school"), QStringLiteral("تعليم"), QStringLiteral("🏫")},
    };
    return choices;
}

QString normalizeRoomIcon(const QString &icon)
{
    // The comparison is exact, so "Work" is not found and becomes "chat".
    for (const RoomIconChoice &choice : roomIconChoices())
        if (choice.name == icon)
            return icon;
    return QStringLiteral("chat");
}

// Reports one problem at a time, the name before the password. A password made only of spaces
// counts as missing.
QString createProblem(const RoomForm &form)
{
    if (form.name.trimmed().isEmpty())
        return QStringLiteral("الرجاء إدخال اسم الغرفة");
    if (form.roomType == QLatin1String("private") && form.password.trimmed().isEmpty())
        return QStringLiteral("الرجاء إدخال كلمة المرور للغرفة الخاصة");
    return {};
}

// Whether the room is private comes from the caller here, not from form.roomType, and an empty
// password matters only while the change box is ticked.
QString editProblem(const RoomForm &form, bool privateRoom)
{
    if (form.name.trimmed().isEmpty())
        return QStringLiteral("الرجاء إدخال اسم الغرفة");
    if (privateRoom && form.changePassword && form.password.trimmed().isEmpty())
        return QStringLiteral("الرجاء إدخال كلمة المرور الجديدة");
    return {};
}

std::optional<QString> createPassword(const RoomForm &form)
{
    // A password typed before the type went back to public stays on this machine.
    if (form.roomType != QLatin1String("private"))
        return std::nullopt;
    // Can be empty if createProblem was not asked beforehand.
    return form.password.trimmed();
}

ChatService::RoomChanges editChanges(const RoomForm &form, bool privateRoom)
{
    ChatService::RoomChanges changes;
    changes.roomName = form.name.trimmed();
    changes.description = form.description.trimmed();
    changes.icon = form.icon;
    changes.rules = form.rules.trimmed();
    // Otherwise the password member keeps its default, as for a public room or an unticked box.
    if (privateRoom && form.changePassword)
        changes.password = form.password.trimmed();
    return changes;
}

QString assignmentAge(const QDateTime &when, const QDateTime &now)
{
    // A time ahead of this machine's clock counts as just now.
    const qint64 elapsedMs = qMax<qint64>(0, when.msecsTo(now));
    constexpr qint64 kMinute = 60 * 1000;
    constexpr qint64 kHour = 60 * kMinute;
    constexpr qint64 kDay = 24 * kHour;
    // Whole divisions drop the remainder, and the limits are strict: 30 days still reads as days,
    // 31 as 1 month, 365 as 12 months and 366 as 1 year. Less than a minute reads as 0 minutes.
    const qint64 days = elapsedMs / kDay;
    if (days > 365)
        return QString::number(days / 365) + QStringLiteral(" سنة");
    if (days > 30)
        return QString::number(days / 30) + QStringLiteral(" شهر");
    if (days > 0)
        return QString::number(days) + QStringLiteral(" يوم");
    if (elapsedMs >= kHour)
        return QString::number(elapsedMs / kHour) + QStringLiteral(" ساعة");
    return QString::number(elapsedMs / kMinute) + QStringLiteral(" دقيقة");
}

ReportView readReport(const Json &report)
{
    ReportView view;
    bool ok = false;
    // The id may arrive as 12 or as " 12 "; both give 12. A missing id becomes an empty text and
    // 12.5 stays "12.5", and neither parses, so number remains unset.
    const qint64 number = textForm(report, "id").value_or(QString()).trimmed().toLongLong(&ok);
    if (ok)
        view.number = number;
    view.reason = textForm(report, "reason").value_or(QStringLiteral("غير محدد"));
    view.reporterName = textForm(report, "reporter_name").value_or(QStringLiteral("غير معروف"));
    view.reportedName = textForm(report, "reported_name").value_or(QStringLiteral("غير معروف"));
    // A missing status is an empty optional, which never equals the text, so such a report is not
    // pending.
    view.pending = textForm(report, "status") == QStringLiteral("pending");
    view.details = textForm(report, "details").value_or(QStringLiteral("لا توجد تفاصيل"));
    return view;
}

QList<Json> reportsOf(const Json &reply)
{
    QList<Json> out;
    if (!reply.is_object())
        return out;
    const auto it = reply.find("reports");
    if (it == reply.end() || !it->is_array())
        return out;
    // Entries that are not objects are dropped and the rest keep their order.
    for (const Json &report : *it)
        if (report.is_object())
            out.append(report);
    return out;
}

QString statisticText(const Json &statistics, const char *key)
{
    return textForm(statistics, key).value_or(QStringLiteral("0"));
}

} // namespace orlumo::chat_admin
