/*
 * Works out the company list's order, badges and card looks in free functions that keep no state
 * between calls. Opening times go from the settings into a map the caller holds; recordAccess
 * writes to both, and sortByLastAccess reads the map. The name and expiry badges take two steps:
 * first gather a set of names or a vector of days, then test against it, so one gathering serves
 * many tests.
 */
#include "state/company_list_rules.h"

#include "models/company.h"
#include "utils/record_dates.h"
#include "utils/settings_store.h"
#include "utils/whole_days.h"

#include <algorithm>

namespace orlumo::company_list {

QString boxKeyText(const Company &company)
{
    const auto key = company.key();
    return key ? key->toText() : QString();
}

QHash<QString, qint64> loadLastAccessed(const SettingsStore &settings)
{
    QHash<QString, qint64> out;
    for (const QString &key : settings.keys()) {
        if (!key.startsWith(QLatin1String("company_last_accessed")))
            continue;
        // The filter above lacks the prefix's final underscore, so a bare "company_last_accessed"
        // passes it and stays whole as the map key. "company_last_accessed_12" becomes "12".
        QString boxKey = key;
        const qsizetype at = boxKey.indexOf(kLastAccessedPrefix);
        if (at >= 0)
            boxKey.remove(at, kLastAccessedPrefix.size());
        out.insert(boxKey, settings.getInt(key).value_or(0));
    }
    return out;
}

void recordAccess(SettingsStore &settings, QHash<QString, qint64> &lastAccessed, const Company &company, qint64 nowMs)
{
    const QString key = boxKeyText(company);
    // A company not yet stored has no key to file the time under, so its opening is dropped.
    if (key.isEmpty())
        return;
    settings.setInt(kLastAccessedPrefix + key, nowMs);
    lastAccessed.insert(key, nowMs);
}

void sortByLastAccess(std::vector<std::shared_ptr<Company>> &companies, const QHash<QString, qint64> &lastAccessed)
{
    std::vector<std::pair<qint64, std::shared_ptr<Company>>> keyed;
    keyed.reserve(companies.size());
    // Looks each time up once instead of in the comparisons. The pointer is still whole during the
    // lookup, since std::move moves nothing until the pair is built.
    for (auto &c : companies)
        keyed.emplace_back(lastAccessed.value(boxKeyText(*c), 0), std::move(c));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        companies[i] = std::move(keyed[i].second);
}

QSet<QString> duplicatedNames(const std::vector<std::shared_ptr<Company>> &companies)
{
    QSet<QString> seen;
    QSet<QString> repeated;
    for (const auto &c : companies) {
        if (c->isArchived)
            continue;
        // Blank names count too: two unarchived institutions without a name put "" in the result.
        const QString name = c->name.trimmed().toLower();
        if (seen.contains(name))
            repeated.insert(name);
        else
            seen.insert(name);
    }
    return repeated;
}

bool hasDuplicateName(const Company &company, const QSet<QString> &duplicated)
{
    return duplicated.contains(company.name.trimmed().toLower());
}

WorkerExpiryCounts workerExpiryCounts(const Company &company, const QDateTime &now)
{
    // A worker without a readable expiry is in the total but gives no day, so the two expiry
    // counts may add up to less than workers.
    return countWorkerExpiries(int(company.workers.size()), readWorkerExpiries(company),
                               officeDayOf(kovra::DateTime::fromQDateTime(now)));
}

std::vector<qint64> readWorkerExpiries(const Company &company)
{
    std::vector<qint64> out;
    out.reserve(company.workers.size());
    static constexpr std::string_view kRead[] = {"expiry"};
    for (const auto &worker : company.workers.read(kRead))
        if (const auto expiry = readDateLenient(worker.value("expiry")))
            out.push_back(calendarDayOf(*expiry));
    return out;
}

WorkerExpiryCounts countWorkerExpiries(int workers, const std::vector<qint64> &expiryDays, qint64 today)
{
    WorkerExpiryCounts counts;
    counts.workers = workers;
    for (const qint64 day : expiryDays) {
        // With today 20000, day 20030 is 30 ahead and counts as soon, while 20031 counts in
        // neither group.
        const qint64 days = day - today;
        if (isPastDay(days))
            ++counts.expired;
        else if (days <= 30)
            ++counts.expiringSoon;
    }
    return counts;
}

GridShape gridShapeFor(int availableWidth)
{
    // Both limits are exclusive: a width of 1200 still gives two columns and 900 gives one.
    if (availableWidth > 1200)
        return {3, 1.35};
    if (availableWidth > 900)
        return {2, 1.6};
    return {1, 2.4};
}

QString avatarLetter(const QString &name)
{
    return name.isEmpty() ? QStringLiteral("?") : QString(name.at(0));
}

QColor avatarColor(const QString &name)
{
    static const QColor palette[] = {QColor(0x4C, 0xAF, 0x50), QColor(0x21, 0x96, 0xF3), QColor(0xFF, 0x98, 0x00),
                                     QColor(0xE9, 0x1E, 0x63), QColor(0x9C, 0x27, 0xB0), QColor(0x00, 0x96, 0x88),
                                     QColor(0x79, 0x55, 0x48), QColor(0x60, 0x7D, 0x8B), QColor(0x3F, 0x51, 0xB5),
                                     QColor(0xCD, 0xDC, 0x39)};
    if (name.isEmpty())
        return palette[0];
    // The divisor must equal the palette's length. "A" is unit 65, so it takes index 5.
    return palette[name.at(0).unicode() % 10];
}

} // namespace orlumo::company_list
