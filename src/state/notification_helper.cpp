#include "state/notification_helper.h"

#include "models/account_model.h"
#include "models/company.h"
#include "services/database_service.h"
#include "services/notification_service.h"
#include "utils/app_context.h"
#include "state/due_items.h"
#include "utils/logging.h"
#include "utils/settings_store.h"
#include "utils/whole_days.h"

namespace orlumo {

using kovra::DateTime;
using kovra::Value;

namespace {

const QString kNull = QStringLiteral("null");

DateTime nowOf(AppContext &ctx)
{
    return DateTime::fromQDateTime(ctx.clock().now().toLocalTime());
}

QString part(const QString &text)
{
    return SettingsStore::encodeKeyPart(text);
}

// A worker document's date: expiryDate, or expiry when that is missing.
const Value &workerDocumentDate(const Value::Map &doc)
{
    const Value &expiryDate = doc.value(QStringLiteral("expiryDate"));
    return expiryDate.isNull() ? doc.value(QStringLiteral("expiry")) : expiryDate;
}

} // namespace

bool NotificationHelper::shouldNotify(qint64 days)
{
    switch (days) {
    case 0:
    case 1:
    case 3:
    case 7:
    case 14:
    case 30:
    case 90:
        return true;
    default:
        return false;
    }
}

QString NotificationHelper::licenceItemKey(const QString &companyKey, const std::optional<QString> &entryName)
{
    return part(companyKey) + u'_' + (entryName ? part(*entryName) : kNull) + QStringLiteral("_company");
}

QString NotificationHelper::iqamaItemKey(const QString &companyKey, const QString &workerName)
{
    return part(companyKey) + u'_' + part(workerName) + QStringLiteral("_iqama");
}

QString NotificationHelper::workerDocumentItemKey(const QString &companyKey, const QString &workerName,
                                                  const std::optional<QString> &documentName)
{
    return part(companyKey) + u'_' + part(workerName) + u'_' + (documentName ? part(*documentName) : kNull);
}

QString NotificationHelper::accountDueItemKey(const QString &accountName)
{
    return QStringLiteral("account_due_") + part(accountName);
}

QString NotificationHelper::accountDocumentItemKey(const QString &accountName, const QString &documentName)
{
    return QStringLiteral("account_") + part(accountName) + u'_' + part(documentName);
}

void NotificationHelper::checkAllDocumentsAndNotify(AlertSurface *surface)
{
    if (NotificationService *service = NotificationService::instance())
        checkAllDocumentsAndNotify(surface, *service, DatabaseService::instance());
}

void NotificationHelper::checkAllDocumentsAndNotify(AlertSurface *surface, NotificationService &service,
                                                    DatabaseService &db)
{
    if (!service.notificationsEnabled())
        return;
    const DateTime now = nowOf(service.context());
    const auto companies = db.getAllCompanies();
    const auto accounts = db.getAllAccounts();

    const auto consider = [&](const std::optional<DateTime> &date, const QString &itemKey, const QString &itemName,
                              const QString &label) {
        if (!date)
            return;
        const qint64 days = wholeDaysUntil(*date, now);
        if (shouldNotify(days))
            service.sendExpiryNotification(surface, days, itemKey, itemName, label);
    };
    // One bad entry never stops the walk.
    const auto guarded = [](const char *what, const auto &fn) {
        try {
            fn();
        } catch (const std::exception &e) {
            qCWarning(lcAccounts) << "expiry check skipped a" << what << ":" << e.what();
        }
    };

    for (const auto &company : companies) {
        const QString companyKey = company->key() ? company->key()->toText() : QString();
        for (const Value::Map &entry : company->companyData) {
            guarded("licence entry", [&] {
                const std::optional<QString> name = mapText(entry, "name");
                consider(readStoredDate(entry.value(QStringLiteral("expiry"))), licenceItemKey(companyKey, name),
                         name.value_or(QStringLiteral("وثيقة")), QStringLiteral("وثيقة الشركة - ") + company->name);
            });
        }
        for (const Value::Map &worker : company->workers) {
            const QString workerName = mapText(worker, "name").value_or(QStringLiteral("عامل"));
            guarded("residence permit", [&] {
                consider(readStoredDate(worker.value(QStringLiteral("expiry"))), iqamaItemKey(companyKey, workerName),
                         workerName + QStringLiteral(" - ") + company->name, QStringLiteral("إقامة عامل"));
            });
            const Value &documents = worker.value(QStringLiteral("documents"));
            if (!documents.isList())
                continue;
            for (const Value &element : documents.toList()) {
                guarded("worker document", [&] {
                    if (!element.isMap())
                        return;
                    const Value::Map &doc = element.toMap();
                    const std::optional<QString> name = mapText(doc, "name");
                    consider(readStoredDate(workerDocumentDate(doc)),
                             workerDocumentItemKey(companyKey, workerName, name),
                             name.value_or(kNull) + QStringLiteral(" - ") + workerName,
                             QStringLiteral("وثيقة عامل في ") + company->name);
                });
            }
        }
    }

    for (const auto &account : accounts) {
        if (remainingAmount(*account) > 0)
            consider(account->dueDate, accountDueItemKey(account->name), account->name,
                     QStringLiteral("موعد استحقاق حساب"));
        for (const Document &doc : account->documents)
            consider(doc.expiryDate, accountDocumentItemKey(account->name, doc.name),
                     doc.name + QStringLiteral(" - ") + account->name, QStringLiteral("وثيقة حساب"));
    }
}

int NotificationHelper::getActiveNotificationsCount()
{
    return getActiveNotificationsCount(DatabaseService::instance(), AppContext::current());
}

int NotificationHelper::getActiveNotificationsCount(DatabaseService &db, AppContext &ctx)
{
    const auto companies = db.getAllCompanies();
    const auto accounts = db.getAllAccounts();
    DismissedMarks marks(ctx.settings());
    marks.load();
    qCDebug(lcAccounts).noquote() << QStringLiteral("📊 فحص التنبيهات: عدد الشركات = ") +
                                         QString::number(companies.size()) + QStringLiteral(", عدد الحسابات = ") +
                                         QString::number(accounts.size());

    const DateTime now = nowOf(ctx);
    const auto inRange = [&](const std::optional<DateTime> &date) {
        if (!date)
            return false;
        const qint64 days = wholeDaysUntil(*date, now);
        return days >= 0 && days <= 90;
    };

    int count = 0;
    for (const auto &company : companies) {
        const QString key = company->key() ? company->key()->toText() : QString();
        for (const Value::Map &entry : company->companyData) {
            if (inRange(readStoredDate(entry.value(QStringLiteral("expiry")))) &&
                !marks.isDocumentDismissed(key + u'_' + mapText(entry, "name").value_or(QStringLiteral("doc"))))
                ++count;
        }
        for (const Value::Map &worker : company->workers) {
            if (inRange(readStoredDate(worker.value(QStringLiteral("expiry")))) &&
                !marks.isDocumentDismissed(key + u'_' + mapText(worker, "name").value_or(QStringLiteral("worker"))))
                ++count;
            const Value &documents = worker.value(QStringLiteral("documents"));
            if (!documents.isList())
                continue;
            const QString workerName = mapText(worker, "name").value_or(kNull);
            for (const Value &element : documents.toList()) {
                if (!element.isMap())
                    continue;
                const Value::Map &doc = element.toMap();
                if (inRange(readStoredDate(workerDocumentDate(doc))) &&
                    !marks.isDocumentDismissed(key + u'_' + workerName + u'_' + mapText(doc, "name").value_or(kNull)))
                    ++count;
            }
        }
    }
    for (const auto &account : accounts) {
        if (remainingAmount(*account) > 0 && !marks.isAccountDismissed(dueAccountId(*account)))
            ++count;
        for (const Document &doc : account->documents) {
            if (inRange(doc.expiryDate) &&
                !marks.isDocumentDismissed(QStringLiteral("account_") + account->name + u'_' + doc.name))
                ++count;
        }
    }
    qCDebug(lcAccounts).noquote() << QStringLiteral("📊 إجمالي التنبيهات المهمة: ") + QString::number(count);
    return count;
}

} // namespace orlumo
