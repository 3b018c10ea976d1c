/*
 * Reads loosely typed server maps into texts, flags, lists and dates, and bases the user menu,
 * role labels, search and e-mail lookup on those readings. An absent member gives a fallback value
 * instead of an error. Search and e-mail matching work in two steps: userSearchText() and
 * normalisedEmail() prepare lower-case text, which userMatches() and userWithEmail() then compare.
 * Nothing is kept between calls.
 */
#include "state/community_admin_rules.h"

#include "models/community_entries.h"
#include "utils/record_dates.h"
#include "utils/text.h"

namespace orlumo {

std::optional<QString> memberId(const CommunityMap &map, const char *key)
{
    return communityMemberId(map, key);
}

QString memberText(const CommunityMap &map, const char *key)
{
    if (!map.is_object())
        return {};
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return {};
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    // A number 5 becomes "5" and true becomes "true"; a list or an object comes out as its JSON.
    return QString::fromStdString(it->dump());
}

QString memberRaw(const CommunityMap &map, const char *key)
{
    // The presence check is required, because reading a missing key from a const map is undefined.
    // A null member prints as "null", which keeps it apart from an absent one, and texts keep
    // their quotes.
    if (!map.is_object() || !map.contains(key))
        return QStringLiteral("(none)");
    return QString::fromStdString(map[key].dump());
}

bool memberFlag(const CommunityMap &map, const char *key)
{
    if (!map.is_object())
        return false;
    const auto it = map.find(key);
    // The number 1 and the text "true" both count as false.
    return it != map.end() && it->is_boolean() && it->get<bool>();
}

QStringList memberIdList(const CommunityMap &map, const char *key)
{
    QStringList out;
    if (!map.is_object())
        return out;
    const auto it = map.find(key);
    if (it == map.end() || !it->is_array())
        return out;
    // Each element gives one text, so positions match the server's list; an element without an id
    // text is kept as its JSON.
    for (const CommunityMap &v : *it)
        out << communityIdText(v).value_or(QString::fromStdString(v.dump()));
    return out;
}

QDateTime memberWhen(const CommunityMap &map, const char *key, const QDateTime &now)
{
    const QString text = memberText(map, key);
    if (text.isEmpty())
        return now;
    const auto parsed = parseIsoDateTime(text);
    // A parsed date is turned into local time, while the fallback is returned just as the caller
    // gave it.
    return parsed ? parsed->toQDateTime().toLocalTime() : now;
}

QString userSearchText(const CommunityMap &user)
{
    // A name of any length is looked through as far as a person could read it.
    return (memberText(user, "name").left(1000) + QLatin1Char('\n') + memberText(user, "email").left(1000)).toLower();
}

bool userMatches(const QString &searchText, const QString &query)
{
    // Repeated spaces leave no empty words. Word order does not matter and parts of words count;
    // with no words the loop is skipped and the user matches.
    const QStringList words = query.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &word : words)
        if (!searchText.contains(word))
            return false;
    return true;
}

QStringList userMenuValues(const CommunityMap &user)
{
    const bool admin = memberFlag(user, "isAdmin");
    const bool moderator = memberFlag(user, "isModerator");
    const bool active = memberFlag(user, "isActive");
    // An active moderator who is not an admin gets make_admin, make_user, a divider,
    // remove_permissions, a divider, toggle_status, ban, a divider and delete. A missing isActive
    // flag reads as inactive and offers unban.
    QStringList out;
    if (!admin)
        out << QStringLiteral("make_admin");
    if (!moderator)
        out << QStringLiteral("make_moderator");
    if (admin || moderator)
        out << QStringLiteral("make_user");
    if (moderator && !admin)
        out << QStringLiteral("-") << QStringLiteral("remove_permissions");
    out << QStringLiteral("-") << QStringLiteral("toggle_status")
        << (active ? QStringLiteral("ban") : QStringLiteral("unban")) << QStringLiteral("-")
        << QStringLiteral("delete");
    return out;
}

QString roleDisplayName(const QString &role)
{
    // The comparison is exact, so "Admin" with a capital falls through to the regular user.
    if (role == QLatin1String("admin"))
        return _tr("مدير", "Admin");
    if (role == QLatin1String("moderator"))
        return _tr("مشرف", "Moderator");
    return _tr("مستخدم عادي", "Regular user");
}

QString roleChipText(const CommunityMap &user)
{
    // Tested first, so a user with both flags is shown as an admin.
    if (memberFlag(user, "isAdmin"))
        return _tr("مدير", "Admin");
    if (memberFlag(user, "isModerator"))
        return _tr("مشرف", "Moderator");
    return _tr("مستخدم", "User");
}

QString normalisedEmail(const QString &typed)
{
    return typed.trimmed().toLower();
}

bool looksLikeEmail(const QString &normalised)
{
    return normalised.contains(QLatin1Char('@')) && normalised.contains(QLatin1Char('.'));
}

std::optional<CommunityMap> userWithEmail(const QList<CommunityMap> &users, const QString &normalised)
{
    // Only the stored side is lowered here, so the argument must already come from
    // normalisedEmail(). An empty one would match a user without an e-mail, whose text reads as
    // "".
    for (const CommunityMap &user : users)
        if (memberText(user, "email").toLower() == normalised)
            return user;
    return std::nullopt;
}

QString shortReason(const QString &message)
{
    // 100 characters stay whole; 101 become 103 with the dots.
    return message.size() > 100 ? message.left(100) + QStringLiteral("...") : message;
}

std::optional<QString> banReason(bool fieldChanged, const QString &text)
{
    // Keeps an untouched field (no value) apart from one that was edited and then emptied (an
    // empty text).
    if (!fieldChanged)
        return std::nullopt;
    return text;
}

QString rejectionReason(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("لم يتم تحديد السبب") : trimmed;
}

QString initialOf(const QString &name)
{
    // Letters without case, such as Arabic ones, come back unchanged.
    return name.isEmpty() ? QString() : name.left(1).toUpper();
}

} // namespace orlumo
