#pragma once
// What the community administration screens decide from the server's maps, without a window: ids,
// flags and texts read the same way on every tab, the per-user menu, the e-mail lookup and the cuts.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

#include <optional>

namespace orlumo {

using CommunityMap = nlohmann::ordered_json;

// The member's id text; nothing when it is absent or of another kind.
std::optional<QString> memberId(const CommunityMap &map, const char *key);
// The member in its text form: a text as it is, numbers and flags as written, "" when absent or null.
QString memberText(const CommunityMap &map, const char *key);
// The member as the server wrote it, for logs; "(none)" when absent.
QString memberRaw(const CommunityMap &map, const char *key);
// Set only when the member is the boolean true.
bool memberFlag(const CommunityMap &map, const char *key);
// The member's texts (or ids) of a list; an absent member or another kind gives an empty list.
QStringList memberIdList(const CommunityMap &map, const char *key);
// The member read as a date and time; now when it is absent or not readable.
QDateTime memberWhen(const CommunityMap &map, const char *key, const QDateTime &now);

// The per-user menu's values in their order, "-" for a divider.
QStringList userMenuValues(const CommunityMap &user);
// "مدير" / "Admin", "مشرف" / "Moderator", any other value "مستخدم عادي" / "Regular user".
QString roleDisplayName(const QString &role);
// A user card's role chip, in the person's language, from the same flags that choose the card's colour
// and menu: "مدير" / "Admin", "مشرف" / "Moderator", else "مستخدم" / "User".
QString roleChipText(const CommunityMap &user);

// What the users tab's search looks through: the name and the e-mail, in lower case.
QString userSearchText(const CommunityMap &user);
// A search finds a user when its words, without surrounding blanks and in any letter case, are all in
// her name or e-mail; an empty search finds everyone.
bool userMatches(const QString &searchText, const QString &query);

// The typed e-mail as it is matched: without surrounding blanks, in lower case.
QString normalisedEmail(const QString &typed);
// Holds an at sign and a full stop.
bool looksLikeEmail(const QString &normalised);
// The first user whose e-mail in lower case is the normalised address.
std::optional<CommunityMap> userWithEmail(const QList<CommunityMap> &users, const QString &normalised);

// A request's reason as a card shows it: up to 100 characters whole, longer ones cut to 100 and "...".
QString shortReason(const QString &message);
// How many category chips a request card shows, and how many are left for the "+ N" line.
inline constexpr int kShownCategoryChips = 3;
inline constexpr int kShownRequestCards = 5;

// The ban's reason: none when the field was never changed (the server then gets its default), else
// the text as typed, blanks and all.
std::optional<QString> banReason(bool fieldChanged, const QString &text);
// A rejection's reason: the trimmed text, or "لم يتم تحديد السبب" when nothing is left.
QString rejectionReason(const QString &text);

// The first character of a name in upper case; "" for an empty name.
QString initialOf(const QString &name);

} // namespace orlumo
