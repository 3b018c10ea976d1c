#include "state/notification_helper.h"

#include "models/account_model.h"
#include "models/company.h"
#include "services/database_service.h"
#include "services/notification_service.h"
#include "state/due_items.h"
#include "state/open_due_count.h"
#include "utils/app_context.h"
#include "utils/logging.h"
#include "utils/settings_store.h"
#include "utils/slices.h"
#include "utils/whole_days.h"

#include <limits>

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

ExpiryWalk::ExpiryWalk(std::vector<std::shared_ptr<Company>> companies,
                       std::vector<std::shared_ptr<AccountModel>> accounts, const DateTime &now)
    : _companies(std::move(companies)), _accounts(std::move(accounts)), _now(now)
{
    _companyStored.reserve(_companies.size());
    for (const auto &company : _companies)
        _companyStored.push_back(company && company->isInBox());
    _accountStored.reserve(_accounts.size());
    for (const auto &account : _accounts)
        _accountStored.push_back(account && account->isInBox());
}

void ExpiryWalk::consider(const std::optional<DateTime> &date, const std::function<ExpiryCandidate()> &candidate)
{
    if (!date)
        return;
    const qint64 days = wholeDaysUntil(*date, _now);
    if (!NotificationHelper::shouldNotify(days))
        return;
    ExpiryCandidate c = candidate();
    c.days = days;
    _candidates.push_back(std::move(c));
}

// One bad entry never stops the walk.
template <typename Fn> void ExpiryWalk::guarded(const char *what, const Fn &fn)
{
    try {
        fn();
    } catch (const std::exception &e) {
        qCWarning(lcAccounts) << "expiry check skipped a" << what << ":" << e.what();
    }
}

void ExpiryWalk::walkCompany(const Company &company)
{
    // Keys, names and labels are built only for the few items on a checked day.
    const auto companyKey = [&] { return company.key() ? company.key()->toText() : QString(); };
    for (const Value::Map &entry : company.companyData) {
        guarded("licence entry", [&] {
            consider(readStoredDate(entry.value(QStringLiteral("expiry"))), [&] {
                const std::optional<QString> name = mapText(entry, "name");
                return ExpiryCandidate{0, NotificationHelper::licenceItemKey(companyKey(), name),
                                       name.value_or(QStringLiteral("وثيقة")),
                                       QStringLiteral("وثيقة الشركة - ") + company.name};
            });
        });
    }
    for (const Value::Map &worker : company.workers) {
        const auto workerName = [&] { return mapText(worker, "name").value_or(QStringLiteral("عامل")); };
        guarded("residence permit", [&] {
            consider(readStoredDate(worker.value(QStringLiteral("expiry"))), [&] {
                const QString name = workerName();
                return ExpiryCandidate{0, NotificationHelper::iqamaItemKey(companyKey(), name),
                                       name + QStringLiteral(" - ") + company.name, QStringLiteral("إقامة عامل")};
            });
        });
        const Value &documents = worker.value(QStringLiteral("documents"));
        if (!documents.isList())
            continue;
        for (const Value &element : documents.toList()) {
            guarded("worker document", [&] {
                if (!element.isMap())
                    return;
                const Value::Map &doc = element.toMap();
                consider(readStoredDate(workerDocumentDate(doc)), [&] {
                    const QString holder = workerName();
                    const std::optional<QString> name = mapText(doc, "name");
                    return ExpiryCandidate{0, NotificationHelper::workerDocumentItemKey(companyKey(), holder, name),
                                           name.value_or(kNull) + QStringLiteral(" - ") + holder,
                                           QStringLiteral("وثيقة عامل في ") + company.name};
                });
            });
        }
    }
}

void ExpiryWalk::walkAccount(const AccountModel &account)
{
    if (remainingAmount(account) > 0)
        consider(account.dueDate, [&] {
            return ExpiryCandidate{0, NotificationHelper::accountDueItemKey(account.name), account.name,
                                   QStringLiteral("موعد استحقاق حساب")};
        });
    for (const Document &doc : account.documents)
        consider(doc.expiryDate, [&] {
            return ExpiryCandidate{0, NotificationHelper::accountDocumentItemKey(account.name, doc.name),
                                   doc.name + QStringLiteral(" - ") + account.name, QStringLiteral("وثيقة حساب")};
        });
}

bool ExpiryWalk::advance(std::size_t records)
{
    for (std::size_t walked = 0; walked < records && !done(); ++walked) {
        // A record deleted while the walk waited alerts no more.
        if (_nextCompany < _companies.size()) {
            const std::size_t i = _nextCompany++;
            if (const auto &company = _companies[i]; company && (company->isInBox() || !_companyStored[i]))
                walkCompany(*company);
        } else {
            const std::size_t i = _nextAccount++;
            if (const auto &account = _accounts[i]; account && (account->isInBox() || !_accountStored[i]))
                walkAccount(*account);
        }
    }
    return done();
}

bool ExpiryWalk::done() const
{
    return _nextCompany >= _companies.size() && _nextAccount >= _accounts.size();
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
    ExpiryWalk walk(db.getAllCompanies(), db.getAllAccounts(), nowOf(service.context()));
    walk.advance(std::numeric_limits<std::size_t>::max());
    service.sendExpiryNotifications(surface, walk.candidates());
}

QCoro::Task<> NotificationHelper::checkInSlices(QPointer<QObject> owner, AlertSurface *surface, bool automatic,
                                                NotificationService *service, DatabaseService *db)
{
    if (!service)
        service = NotificationService::instance();
    if (!service || !service->notificationsEnabled() || service->isCheckRunning())
        co_return;
    if (!db)
        db = &DatabaseService::instance();
    AppContext &ctx = service->context();
    const DateTime now = nowOf(ctx);
    const QDate today = now.toQDateTime().date();
    if (automatic && !service->isAutomaticCheckDue(today))
        co_return;
    QPointer<NotificationService> alive(service);
    service->setCheckRunning(true);
    struct Running {
        QPointer<NotificationService> service;
        ~Running()
        {
            if (service)
                service->setCheckRunning(false);
        }
    } running{alive};
    ExpiryWalk walk(db->getAllCompanies(), db->getAllAccounts(), now);
    auto walking = runInSlices(
        ctx.clock(), kSliceMs, [&walk] { return walk.advance(1); }, [&] { return owner && alive; });
    const bool walked = co_await std::move(walking);
    // A page gone before the end leaves the check to the next one.
    if (!walked || !owner || !alive)
        co_return;
    service->sendExpiryNotifications(surface, walk.candidates());
    if (automatic)
        service->markAutomaticCheckDone(today);
}

int NotificationHelper::getActiveNotificationsCount()
{
    return OpenDueCount::shared().count(DatabaseService::instance(), AppContext::current());
}

int NotificationHelper::getActiveNotificationsCount(DatabaseService &db, AppContext &ctx)
{
    DismissedMarks marks(ctx.settings());
    marks.load();
    return OpenDueDates::collect(db, marks).countAt(nowOf(ctx));
}

} // namespace orlumo
