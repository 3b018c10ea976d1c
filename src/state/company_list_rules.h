#pragma once
// Rules of the company list that need no window: last-access order kept in the settings store, the
// duplicate-name badge, the worker expiry chips, the grid shape and the avatar.

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <memory>
#include <vector>

namespace orlumo {

class Company;
class SettingsStore;

namespace company_list {

inline const QString kLastAccessedPrefix = QStringLiteral("company_last_accessed_");

// The company's box key as text ("" while it is not stored).
QString boxKeyText(const Company &company);

// Box key text -> milliseconds since 1970 of the last opening, from every settings key that begins
// with "company_last_accessed".
QHash<QString, qint64> loadLastAccessed(const SettingsStore &settings);
// Stores the opening under "company_last_accessed_" + box key and puts it into lastAccessed.
void recordAccess(SettingsStore &settings, QHash<QString, qint64> &lastAccessed, const Company &company, qint64 nowMs);
// Newest opening first; never-opened institutions (0) last; equal times keep their order.
void sortByLastAccess(std::vector<std::shared_ptr<Company>> &companies, const QHash<QString, qint64> &lastAccessed);

// The trimmed, lower-cased names borne by more than one of the listed institutions.
QSet<QString> duplicatedNames(const std::vector<std::shared_ptr<Company>> &companies);
bool hasDuplicateName(const Company &company, const QSet<QString> &duplicated);

struct WorkerExpiryCounts {
    int workers = 0;
    int expired = 0;      // expiry before the office's today
    int expiringSoon = 0; // due today up to 30 days ahead
};
WorkerExpiryCounts workerExpiryCounts(const Company &company, const QDateTime &now);
// The calendar days of the workers' expiries that read as dates (days since 1970), in worker order.
std::vector<qint64> readWorkerExpiries(const Company &company);
// The counts on the office's day today (days since 1970) from expiry days read before.
WorkerExpiryCounts countWorkerExpiries(int workers, const std::vector<qint64> &expiryDays, qint64 today);

struct GridShape {
    int columns;
    double aspectRatio; // card width / height
};
GridShape gridShapeFor(int availableWidth);

// The first UTF-16 unit of the name ("?" for none) on one of ten colours chosen by it.
QString avatarLetter(const QString &name);
QColor avatarColor(const QString &name);

} // namespace company_list
} // namespace orlumo
