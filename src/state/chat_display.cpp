/*
 * Turns chat rooms, members, times and refusals into what the chat pages show, and reads ids and
 * flags that the server may send in more than one JSON type. Room names, subtitles and icons
 * prefer the room's own value and fall back to one chosen by its type. The number readers return
 * nothing when a value does not fit, so a caller can tell that from zero. Message length and
 * cutting count code points instead of UTF-16 units. Apart from a few constant patterns no state
 * is kept, and the current time is passed in.
 */
#include "state/chat_display.h"

#include "models/chat_time_parser.h"
#include "utils/text.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace orlumo {

namespace {

// hasMatch also accepts a match in the middle of a text, so the pattern must bring its own ^ and $
// for the answer to cover the whole text.
bool onlyOf(const QString &text, const QRegularExpression &pattern)
{
    return pattern.match(text).hasMatch();
}

// Gives the number 7 and the text "7" the same result, so ids compare equal whichever way they
// were sent.
QString jsonText(const nlohmann::ordered_json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_number_integer())
        return QString::number(value.get<qint64>());
    if (value.is_null())
        return {};
    return QString::fromStdString(value.dump());
}

} // namespace

QString fallbackNameForType(const QString &roomType)
{
    if (roomType == QLatin1String("announcements"))
        return _tr("الإعلانات الرسمية", "Official announcements");
    if (roomType == QLatin1String("support"))
        return _tr("الأسئلة والدعم الفني", "Questions and technical support");
    if (roomType == QLatin1String("discussion"))
        return _tr("نقاشات التطبيق", "App discussions");
    if (roomType == QLatin1String("private"))
        return _tr("غرفة خاصة", "Private room");
    return _tr("الدردشة العامة", "General chat");
}

QString displayRoomName(const ChatRoom &room)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    static const QRegularExpression latin(QStringLiteral("^[A-Za-z0-9_\\- ]+$"));
    const QString name = room.roomName.trimmed();
    // toUcs4 counts code points, so a lone emoji, two UTF-16 units long, is still one character
    // and is refused. "2024" fails as digits only and "abc" as short Latin text, while "abcd" and
    // a two-letter Arabic name are kept.
    const bool usable = !name.isEmpty() && name.toUcs4().size() > 1 && !onlyOf(name, digits) &&
                        (!onlyOf(name, latin) || name.size() > 3);
    return usable ? name : fallbackNameForType(room.roomType);
}

QString roomSubtitle(const ChatRoom &room)
{
    const QString description = room.description.value_or(QString()).trimmed();
    if (!description.isEmpty())
        return description;
    if (room.roomType == QLatin1String("announcements"))
        return _tr("إعلانات وتنبيهات الإدارة", "Announcements and admin alerts");
    if (room.roomType == QLatin1String("support"))
        return _tr("الأسئلة والمساعدة الفنية", "Questions and technical help");
    if (room.roomType == QLatin1String("discussion"))
        return _tr("نقاشات وتبادل الخبرات", "Discussions and experience exchange");
    // Not open to all: its members entered with its password.
    if (room.roomType == QLatin1String("private"))
        return _tr("غرفة خاصة يُدخل إليها بكلمة مرور", "Private room, entered with a password");
    return _tr("دردشة عامة لجميع الأعضاء", "General chat for all members");
}

QString resolveRoomIcon(const ChatRoom &room)
{
    static const QRegularExpression latinOrDigit(QStringLiteral("[A-Za-z0-9]"));
    const QString icon = room.icon.trimmed();
    if (!icon.isEmpty()) {
        // Two units hold one emoji stored as a surrogate pair. A short word such as "ok" is kept
        // out by the Latin test, and longer emoji sequences go on to the keywords and then to the
        // room type.
        if (icon.size() <= 2 && !latinOrDigit.match(icon).hasMatch())
            return icon;
        const QString lower = icon.toLower();
        const auto has = [&](const char *a, const char *b) {
            return lower.contains(QLatin1String(a)) || lower.contains(QLatin1String(b));
        };
        // The first matching pair wins, so the order decides mixed names: "tech-support" gets the
        // support icon because that pair is tested before "tech".
        if (has("announce", "news"))
            return QStringLiteral("📢");
        if (has("support", "help"))
            return QStringLiteral("🛟");
        if (has("discuss", "chat"))
            return QStringLiteral("💬");
        if (has("tech", "dev"))
            return QStringLiteral("🧠");
        if (lower.contains(QLatin1String("work")))
            return QStringLiteral("🧰");
    }
    if (room.roomType == QLatin1String("announcements"))
        return QStringLiteral("📢");
    if (room.roomType == QLatin1String("support"))
        return QStringLiteral("🛟");
    return QStringLiteral("💬");
}

int roomGridColumns(int width)
{
    // The limits themselves belong to the smaller count: 1000 gives 2 columns, 1001 gives 3.
    if (width > 1400)
        return 4;
    if (width > 1000)
        return 3;
    if (width > 600)
        return 2;
    return 1;
}

double roomCardAspect(int width)
{
    // Uses the same 600 limit as roomGridColumns, so 1.7 goes with the single column and 2.0 with
    // two or more.
    return width > 600 ? 2.0 : 1.7;
}

// A JSON integer is taken with its sign, but a string may hold digits only: -5 is accepted as a
// number and "-5" is not. A fraction such as 5.0 is refused too.
std::optional<qint64> wholeNumberOf(const nlohmann::ordered_json &value)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    if (!value.is_string())
        return std::nullopt;
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    // The pattern does not limit the length; a number too large for 64 bits fails here and gives
    // nothing.
    const qint64 n = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

std::optional<qint64> conversationNumberOf(const QString &conversationId)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    static const QRegularExpression hex(QStringLiteral("^0[xX][0-9A-Fa-f]+$"));
    const QString text = conversationId.trimmed();
    bool ok = false;
    qint64 n = 0;
    // "+5" gives 5, and "0x1F" loses its prefix and gives 31. For "12a" neither pattern fits, ok
    // stays false and the result is empty.
    if (decimal.match(text).hasMatch())
        n = text.toLongLong(&ok, 10);
    else if (hex.match(text).hasMatch())
        n = text.mid(2).toLongLong(&ok, 16);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

QString participantIdOf(const nlohmann::ordered_json &entry)
{
    if (!entry.is_object())
        return {};
    // user_id comes before id, and a null user_id counts as absent, so id is still tried.
    for (const char *key : {"user_id", "id"}) {
        const auto it = entry.find(key);
        if (it != entry.end() && !it->is_null())
            return jsonText(*it);
    }
    return {};
}

bool isOnlineEntry(const nlohmann::ordered_json &entry)
{
    // The contains test is needed because operator[] on a const JSON object must not be used with
    // a missing key.
    if (!entry.is_object() || !entry.contains("is_online"))
        return false;
    const auto &v = entry["is_online"];
    // Accepts true, 1 and "1"; any other value counts as offline.
    return (v.is_boolean() && v.get<bool>()) || (v.is_number_integer() && v.get<qint64>() == 1) ||
           (v.is_string() && v.get<std::string>() == "1");
}

QString textMember(const nlohmann::ordered_json &entry, const char *key, const QString &fallback)
{
    if (!entry.is_object())
        return fallback;
    const auto it = entry.find(key);
    // A number is not turned into text here, unlike in jsonText; it gives the fallback.
    if (it == entry.end() || !it->is_string())
        return fallback;
    return QString::fromStdString(it->get<std::string>());
}

QString clockLabel(const QDateTime &t)
{
    // Only the minutes are padded: five past nine reads 9:05.
    return QStringLiteral("%1:%2").arg(t.time().hour()).arg(t.time().minute(), 2, 10, QLatin1Char('0'));
}

QString agoLabel(const QDateTime &t, const QDateTime &now)
{
    // 7200 seconds read as 2 hours, and from 86400 on the day and month are shown. A time ahead of
    // now gives a negative difference and reads as now.
    const qint64 seconds = t.secsTo(now);
    if (seconds >= 86400)
        return QStringLiteral("%1/%2").arg(t.date().day()).arg(t.date().month());
    if (seconds >= 3600)
        return QStringLiteral("منذ %1 ساعة").arg(seconds / 3600);
    if (seconds >= 60)
        return QStringLiteral("منذ %1 دقيقة").arg(seconds / 60);
    return QStringLiteral("الآن");
}

int chatMessageLength(const QString &text)
{
    int count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is skipped over as one character; a half without its partner still
        // counts as one.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

// Returns at most the given number of characters. The first loop turns code points into UTF-16
// units, and the cut then moves back if it would split what a reader sees as one character.
QString chatTextStart(const QString &text, int characters)
{
    qsizetype units = 0;
    for (int i = 0; i < characters && units < text.size(); ++i)
        units += (text.at(units).isHighSurrogate() && units + 1 < text.size() && text.at(units + 1).isLowSurrogate())
                     ? 2
                     : 1;
    if (units >= text.size())
        return text;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(units);
    // For "a", "e" and a combining accent cut at 2, the position lies between "e" and its accent,
    // so it moves back and only "a" remains. A first cluster longer than the limit leaves an empty
    // text.
    if (!graphemes.isAtBoundary())
        units = qMax<qsizetype>(0, graphemes.toPreviousBoundary());
    return text.left(units);
}

RoomStanding standingOf(const nlohmann::ordered_json &refusal)
{
    // Failures without a refusal map arrive here as null and leave the person a member, as does
    // any status other than the two below.
    if (!refusal.is_object())
        return RoomStanding::Member;
    const QString status = textMember(refusal, "member_status");
    if (status == QLatin1String("banned"))
        return RoomStanding::Banned;
    if (status == QLatin1String("kicked"))
        return RoomStanding::Kicked;
    return RoomStanding::Member;
}

// A ban or removal is reported before a mute. An empty result means the refusal has no text of its
// own here, which includes a muted_until that cannot be parsed.
std::optional<QString> refusalText(const nlohmann::ordered_json &refusal, const QDateTime &now)
{
    switch (standingOf(refusal)) {
    case RoomStanding::Banned:
        return _tr("تم حظرك من هذه الغرفة", "You were banned from this room");
    case RoomStanding::Kicked:
        return _tr("تم إخراجك من هذه الغرفة", "You were removed from this room");
    case RoomStanding::Member:
        break;
    }
    if (!refusal.is_object() || !refusal.contains("muted_until"))
        return std::nullopt;
    const std::optional<kovra::DateTime> until = ChatTimeParser::parse(refusal["muted_until"], true);
    if (!until)
        return std::nullopt;
    // The server writes its own clock; the person reads theirs.
    const QDateTime local = until->toQDateTime().toLocalTime();
    // Both dates are taken in local time, so that "today" means the same day on each side. A mute
    // ending on another day, 3 May at 8:05, reads "3/5 8:05".
    const QDateTime today = now.toLocalTime();
    QString when = QStringLiteral("%1:%2").arg(local.time().hour()).arg(local.time().minute(), 2, 10, QLatin1Char('0'));
    if (local.date() != today.date())
        when = QStringLiteral("%1/%2 ").arg(local.date().day()).arg(local.date().month()) + when;
    return _tr("أنت مكتوم في هذه الغرفة حتى ", "You are muted in this room until ") + when;
}

QString isolatedName(const QString &name)
{
    // First strong isolate ... pop directional isolate: the name takes its own direction, and whatever
    // it opens inside ends with it.
    return QChar(0x2068) + name + QChar(0x2069);
}

QString plainToolTip(const QString &text)
{
    // An empty text must stay empty: wrapped in the paragraph it would no longer be, and Qt shows
    // no tooltip only for an empty one.
    if (text.isEmpty())
        return {};
    // Escaping makes a typed "<b>" appear as those characters, and pre-wrap keeps the line breaks
    // that rich text would otherwise fold into spaces.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace orlumo
