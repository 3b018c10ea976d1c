#pragma once
// The expiry check behind the in-app alerts and the count of open due items on the home page.

#include "kovra/value.h"

#include <QString>

#include <optional>

namespace orlumo {

class AlertSurface;
class AppContext;
class DatabaseService;
class NotificationService;

class NotificationHelper {
public:
    // Walks licence entries, workers' residence permits and documents, accounts with a balance and
    // accounts' documents, and hands every one whose date is exactly 0, 1, 3, 7, 14, 30 or 90 whole days
    // away to the service, one after another. Uses the application's instances.
    static void checkAllDocumentsAndNotify(AlertSurface *surface);
    static void checkAllDocumentsAndNotify(AlertSurface *surface, NotificationService &service, DatabaseService &db);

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
