#pragma once
// The expiry check behind the in-app alerts and the count of open due items on the home page.

#include "kovra/value.h"
#include "services/notifications/notification_service.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orlumo {

class AccountModel;
class AlertSurface;
class AppContext;
class Company;
class DatabaseService;
class NotificationService;
class OpenDueCount;
struct DueDates;

// The walk of one expiry check over the records of one moment, resumable so that it can run in
// slices between the window's other work. It collects the items on a checked day.
class ExpiryWalk {
public:
    ExpiryWalk(std::vector<std::shared_ptr<Company>> companies, std::vector<std::shared_ptr<AccountModel>> accounts,
               const kovra::DateTime &now);
    // Walks on over up to records more companies or accounts; true at the end.
    bool advance(std::size_t records);
    bool done() const;
    const std::vector<ExpiryCandidate> &candidates() const { return _candidates; }

private:
    void walkCompany(const Company &company);
    void walkAccount(const AccountModel &account);
    void consider(const std::optional<kovra::DateTime> &date, const std::function<ExpiryCandidate()> &candidate);
    template <typename Fn> static void guarded(const char *what, const Fn &fn);

    std::vector<std::shared_ptr<Company>> _companies;
    std::vector<std::shared_ptr<AccountModel>> _accounts;
    // Which were stored when the walk began: one deleted while it waited alerts no more.
    std::vector<bool> _companyStored;
    std::vector<bool> _accountStored;
    kovra::DateTime _now;
    std::size_t _nextCompany = 0;
    std::size_t _nextAccount = 0;
    std::vector<ExpiryCandidate> _candidates;
};

class NotificationHelper {
public:
    // Walks licence entries, workers' residence permits and documents, accounts with a balance and
    // accounts' documents, and hands every one whose date is exactly 0, 1, 3, 7, 14, 30 or 90 whole days
    // away to the service, one after another. Uses the application's instances.
    static void checkAllDocumentsAndNotify(AlertSurface *surface);
    static void checkAllDocumentsAndNotify(AlertSurface *surface, NotificationService &service, DatabaseService &db);
    // The same check without holding the window: the dates come from the walk the count of open items
    // keeps (walks's, the application's by default), made again off the window thread when the records
    // have changed since. The alerts go out together at the end, unless owner (the surface's widget)
    // has gone by then. An automatic check runs once a day; none starts while another is running.
    // Without service and db it uses the application's instances.
    static QCoro::Task<> checkInSlices(QPointer<QObject> owner, AlertSurface *surface, bool automatic,
                                       NotificationService *service = nullptr, DatabaseService *db = nullptr,
                                       OpenDueCount *walks = nullptr);
    // The alerts of the items a walk found whose whole days from now are checked days, in the walk's
    // order, read back from their records.
    static std::vector<ExpiryCandidate> candidatesAt(const DueDates &dates, const kovra::DateTime &now);

    // Due documents within 0 to 90 days and every account with a balance, less those marked not
    // important in the due-date centre.
    static int getActiveNotificationsCount();
    static int getActiveNotificationsCount(DatabaseService &db, AppContext &ctx);

    // True exactly for 0, 1, 3, 7, 14, 30 and 90.
    static bool shouldNotify(qint64 days);

    // Item keys of the alerts; each piece of user text is encoded for the settings key.
    static QString licenceItemKey(const QString &companyKey, const std::optional<QString> &entryName);
    static QString iqamaItemKey(const QString &companyKey, const QString &workerName);
    static QString workerDocumentItemKey(const QString &companyKey, const QString &workerName,
                                         const std::optional<QString> &documentName);
    static QString accountDueItemKey(const QString &accountName);
    static QString accountDocumentItemKey(const QString &accountName, const QString &documentName);
};

} // namespace orlumo
