#include "services/records/database_service.h"
#include "services/records/home_gone.h"

#include "models/company_entries.h"
#include "services/records/company_writes.h"

#include "kovra/durability.h"
#include "kovra/errors.h"
#include "kovra/kovra.h"
#include "models/user.h"
#include "models/value_lists.h"
#include "utils/app_context.h"
#include "utils/async_steps.h"
#include "utils/installed.h"
#include "utils/lock_retry.h"
#include "utils/logging.h"
#include "utils/private_files.h"
#include "utils/record_dates.h"
#include "utils/text.h"
#include "utils/work_pool.h"

#include <QCoro/QCoroFuture>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimeZone>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <coroutine>
#include <exception>
#include <memory>

namespace orlumo {

using kovra::Box;
using kovra::Value;

namespace {

const QString kCompany = QStringLiteral("company");
const QString kTask = QStringLiteral("task");
const QString kAccount = QStringLiteral("account");

// Trimming and lower-casing as the duplicate checks compare names.
QString comparable(const QString &name)
{
    return name.trimmed().toLower();
}

} // namespace

const QString DatabaseService::kNotInitialized =
    QStringLiteral("قاعدة البيانات غير مهيأة. يجب استدعاء initialize() أولاً");

const QString DatabaseService::kUnreadableRecord =
    QStringLiteral("تعذرت قراءة هذا السجل — لا يمكن تعديله أو أرشفته حتى لا تضيع بياناته المخزنة");

ReadOnlyWorkspaceError::ReadOnlyWorkspaceError()
    : DatabaseError(QStringLiteral("صلاحية عرض فقط — لا يمكن إضافة أو تعديل بيانات هذه المساحة"))
{
}

QString homeGoneText()
{
    return _tr("مجلد بيانات التطبيق لم يعد موجوداً: حُذف أو نُقل والتطبيق مفتوح، فلم يُحفظ هذا. أغلق التطبيق "
               "وأعِد المجلد إلى مكانه قبل أن تحفظ شيئاً.",
               "The application's data folder is gone: it was deleted or moved while the application was open, "
               "so this was not saved. Close the application and put the folder back before saving anything.");
}

QString storeErrorText(const std::exception &error)
{
    if (const auto *refusal = dynamic_cast<const DatabaseError *>(&error))
        return refusal->message();
    if (dynamic_cast<const kovra::BoxFileGoneError *>(&error))
        return homeGoneText();
    // The engine speaks English, with the file and the system's error: what happened comes first, in the
    // person's language, and the engine's words below it.
    const QString detail = QString::fromUtf8(error.what());
    if (const auto *disk = dynamic_cast<const kovra::FileSystemError *>(&error))
        return WriteFailure{{}, disk->errorNumber(), detail}.message() + u'\n' + detail;
    if (dynamic_cast<const kovra::KovraError *>(&error))
        return _tr("تعذر على قاعدة البيانات إتمام العملية", "the database could not complete this") + u'\n' + detail;
    return detail;
}

QString storeErrorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return storeErrorText(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// One link of the chain of openings: done once its opening has ended, whatever the outcome.
struct DatabaseService::Opening {
    bool done = false;
    std::vector<std::coroutine_handle<>> waiters;

    void finish()
    {
        done = true;
        for (std::coroutine_handle<> h : std::exchange(waiters, {}))
            h.resume();
    }

    // Holds no owning pointer: the awaiting coroutine keeps the link alive (and GCC 12 mishandles
    // temporaries with destructors in co_await expressions).
    struct Awaiter {
        Opening *opening;
        bool await_ready() const noexcept { return opening->done; }
        void await_suspend(std::coroutine_handle<> h) { opening->waiters.push_back(h); }
        void await_resume() const noexcept {}
    };
};

DatabaseService::DatabaseService(AppContext &ctx, kovra::KovraImpl &engine, DatabaseNeighbours neighbours,
                                 QObject *parent)
    : QObject(parent), _ctx(ctx), _engine(engine), _defaultWriteRight(std::make_unique<FullWriteRight>()),
      _defaultSyncSwitch(std::make_unique<SettingsSyncSwitch>(ctx.settings())),
      _defaultChangeQueue(std::make_unique<NoChangeQueue>()),
      _defaultAcknowledgements(std::make_unique<NoAcknowledgements>()),
      _defaultAttachmentUploads(std::make_unique<NoAttachmentUploads>()), _opener(engine, ctx.clock(), this)
{
    _neighbours.writeRight = _defaultWriteRight.get();
    _neighbours.syncSwitch = _defaultSyncSwitch.get();
    _neighbours.changeQueue = _defaultChangeQueue.get();
    _neighbours.acknowledgements = _defaultAcknowledgements.get();
    _neighbours.attachmentUploads = _defaultAttachmentUploads.get();
    setNeighbours(neighbours);
    CompanyWrites::of(*this).setLookup([this](const kovra::Key &key) -> std::shared_ptr<Company> {
        if (!_companies || !_companies.isOpen() || !_companies.containsKey(key))
            return nullptr;
        return _companies.get(key);
    });
}

DatabaseService::~DatabaseService()
{
    Installed<DatabaseService>::release(this);
}

DatabaseService &DatabaseService::instance()
{
    DatabaseService *installed = Installed<DatabaseService>::current();
    if (!installed)
        qFatal("DatabaseService::instance() called before setInstance()");
    return *installed;
}

void DatabaseService::setInstance(DatabaseService *service)
{
    Installed<DatabaseService>::set(service);
}

void DatabaseService::setNeighbours(const DatabaseNeighbours &n)
{
    if (n.writeRight)
        _neighbours.writeRight = n.writeRight;
    if (n.syncSwitch)
        _neighbours.syncSwitch = n.syncSwitch;
    if (n.changeQueue)
        _neighbours.changeQueue = n.changeQueue;
    if (n.acknowledgements)
        _neighbours.acknowledgements = n.acknowledgements;
    if (n.attachmentUploads)
        _neighbours.attachmentUploads = n.attachmentUploads;
    if (!n.adapters.empty())
        _neighbours.adapters = n.adapters;
}

QString DatabaseService::userKey(const std::optional<QString> &userId)
{
    if (!userId)
        return QStringLiteral("guest");
    QString key = *userId;
    for (QChar &c : key) {
        const char16_t u = c.unicode();
        const bool safe =
            (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
        if (!safe)
            c = u'_';
    }
    return key;
}

QString DatabaseService::companiesBoxName() const
{
    return QStringLiteral("companies_") + userKey(_userId);
}

QString DatabaseService::transactionsBoxName() const
{
    return QStringLiteral("transactions_") + userKey(_userId);
}

QString DatabaseService::accountsBoxName() const
{
    return QStringLiteral("accounts_") + userKey(_userId);
}

// ---------------------------------------------------------------- opening

QCoro::Task<> DatabaseService::wait(qint64 ms)
{
    // Tied to the service: a wait outliving it never resumes.
    co_await TiedWait{_ctx.clock(), this, ms};
}

QCoro::Task<> DatabaseService::initialize(std::optional<QString> userId)
{
    auto previous = _lastOpening;
    auto own = std::make_shared<Opening>();
    _lastOpening = own;
    _lastOpeningFor = userId;
    if (previous)
        co_await Opening::Awaiter{previous.get()};
    std::exception_ptr failure;
    try {
        co_await openFor(userId);
    } catch (...) {
        failure = std::current_exception();
    }
    own->finish();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> DatabaseService::switchUser(std::optional<QString> userId)
{
    if (_lastOpening && !_lastOpening->done && _lastOpeningFor == userId)
        co_await waitUntilInitialized();
    if (userId == _userId && isInitialized())
        co_return;
    co_await initialize(userId);
}

void DatabaseService::openAhead(const QString &userId)
{
    if (_lastOpeningFor == userId && _lastOpening && (!_lastOpening->done || isInitialized()))
        return;
    startDetached(initialize(userId), QStringLiteral("opening the remembered user's records"));
}

QCoro::Task<> DatabaseService::waitUntilInitialized()
{
    const auto last = _lastOpening;
    if (last)
        co_await Opening::Awaiter{last.get()};
}

bool DatabaseService::isInitialized() const
{
    return _companies && _companies.isOpen() && _transactions && _transactions.isOpen() && _accounts &&
           _accounts.isOpen();
}

// Tells the store's followers once a write is over, whether it went through or not: a failed one may
// have changed part of what it touched.
struct DatabaseService::RecordsChangedOnExit {
    DatabaseService *service;
    // False: only when something was written (wrote set); a walk that wrote nothing leaves what others
    // read before (the due walk of the dashboard) as it is.
    bool always = true;
    bool wrote = false;
    // Which companies the write touched, for the followers that keep something of each company.
    std::vector<kovra::Key> companies = {};
    bool allCompanies = false;
    void company(const std::shared_ptr<Company> &c)
    {
        if (c && c->key())
            companies.push_back(*c->key());
    }
    ~RecordsChangedOnExit()
    {
        if (allCompanies || !companies.empty())
            emit CompanyWrites::of(*service).written(companies, allCompanies);
        if (always || wrote)
            emit service->recordsChanged();
    }
};

bool DatabaseService::forgetBoxesOf(const QString &ownerId)
{
    const QString key = userKey(ownerId);
    if (ownerId.isEmpty() || key == userKey(_userId) ||
        (_lastOpeningFor && userKey(_lastOpeningFor) == key && _lastOpening && !_lastOpening->done))
        return false;
    try {
        for (const char *prefix : {"companies_", "transactions_", "accounts_"})
            _engine.deleteBoxFromDisk(QLatin1String(prefix) + key);
    } catch (const std::exception &e) {
        qCWarning(lcStore).noquote() << "the records of a workspace left could not be deleted:" << e.what();
        return false;
    }
    qCDebug(lcStore).noquote() << "deleted this device's copy of the records of workspace" << key;
    return true;
}

QCoro::Task<> DatabaseService::openFor(std::optional<QString> userId)
{
    RecordsChangedOnExit changed{this};
    changed.allCompanies = true;
    QString home = _dataFolder.isEmpty() ? _ctx.paths().applicationSupport() : _dataFolder;
    if (home.isEmpty())
        home = QStringLiteral("./data");
    _engine.init(home);
    _userId = userId;

    std::exception_ptr failure;
    try {
        registerAdapters();
        closeBoxesIfOpen();
        co_await openUserBoxesSafely();
        qCDebug(lcStore).noquote() << "تم تهيئة قاعدة البيانات للمستخدم: " + userKey(_userId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        qCWarning(lcStore).noquote() << "خطأ في تهيئة قاعدة البيانات: " + exceptionText(failure);
        co_await handleInitializationError();
    }
}

void DatabaseService::registerAdapters()
{
    auto registerIfFree = [this](int typeId, const std::function<void()> &doRegister) {
        if (!_engine.isAdapterRegistered(typeId))
            doRegister();
    };
    registerIfFree(Company::kTypeId, [this] { _engine.registerAdapter(std::make_shared<CompanyAdapter>()); });
    registerIfFree(TransactionModel::kTypeId,
                   [this] { _engine.registerAdapter(std::make_shared<TransactionAdapter>()); });
    registerIfFree(AccountModel::kTypeId, [this] { _engine.registerAdapter(std::make_shared<AccountAdapter>()); });
    registerIfFree(User::kTypeId, [this] { _engine.registerAdapter(std::make_shared<UserAdapter>()); });
    auto others = _neighbours.adapters;
    std::stable_sort(others.begin(), others.end(), [](const auto &a, const auto &b) { return a.typeId < b.typeId; });
    for (const RecordAdapterRegistration &r : others)
        registerIfFree(r.typeId, [&] { r.registerWith(_engine); });
}

void DatabaseService::closeBoxesIfOpen()
{
    RecordsChangedOnExit changed{this};
    changed.allCompanies = true;
    closeQuietly(_companies);
    closeQuietly(_transactions);
    closeQuietly(_accounts);
    _companies = {};
    _transactions = {};
    _accounts = {};
}

template <typename T> QCoro::Task<Box<T>> DatabaseService::openBoxSafely(QString name)
{
    auto opening = _opener.open<T>(name);
    co_return co_await std::move(opening);
}

QCoro::Task<> DatabaseService::openUserBoxesSafely()
{
    _companies = co_await openBoxSafely<Company>(companiesBoxName());
    _transactions = co_await openBoxSafely<TransactionModel>(transactionsBoxName());
    _accounts = co_await openBoxSafely<AccountModel>(accountsBoxName());
}

QCoro::Task<> DatabaseService::handleInitializationError()
{
    constexpr int kAttempts = 3;
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr failure;
        try {
            co_await openUserBoxesSafely();
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        if (attempt == kAttempts) {
            qCWarning(lcStore).noquote() << "فشل في إعادة تهيئة قاعدة البيانات: " + exceptionText(failure);
            std::rethrow_exception(failure);
        }
        co_await wait(250);
    }
}

// ---------------------------------------------------------------- reads

std::vector<std::shared_ptr<Company>> DatabaseService::getAllCompanies(bool includeArchived) const
{
    if (!isInitialized())
        return {};
    std::vector<std::shared_ptr<Company>> out = _companies.values();
    if (!includeArchived)
        std::erase_if(out, [](const auto &c) { return c->isArchived; });
    return out;
}

std::vector<std::shared_ptr<TransactionModel>> DatabaseService::getAllTransactions() const
{
    return isInitialized() ? _transactions.values() : std::vector<std::shared_ptr<TransactionModel>>{};
}

std::vector<std::shared_ptr<AccountModel>> DatabaseService::getAllAccounts() const
{
    return isInitialized() ? _accounts.values() : std::vector<std::shared_ptr<AccountModel>>{};
}

std::shared_ptr<Company> DatabaseService::findCompanyByRecordId(const QString &recordId) const
{
    ensureBoxesInitialized();
    if (recordId.trimmed().isEmpty())
        return nullptr;
    for (const auto &c : _companies.values())
        if (c->recordId == recordId)
            return c;
    return nullptr;
}

std::shared_ptr<Company> DatabaseService::findDuplicateCompany(const QString &name) const
{
    ensureBoxesInitialized();
    const QString query = comparable(name);
    for (const auto &c : _companies.values())
        if (!c->isArchived && comparable(c->name) == query)
            return c;
    return nullptr;
}

std::shared_ptr<AccountModel> DatabaseService::findDuplicateAccount(const QString &name) const
{
    ensureBoxesInitialized();
    const QString query = comparable(name);
    for (const auto &a : _accounts.values())
        if (comparable(a->name) == query)
            return a;
    return nullptr;
}

void DatabaseService::ensureBoxesInitialized() const
{
    if (!isInitialized())
        throw DatabaseError(kNotInitialized);
}

// ---------------------------------------------------------------- a user's changes

void DatabaseService::ensureCanWrite() const
{
    if (!_neighbours.writeRight->canEdit())
        throw ReadOnlyWorkspaceError();
}

bool DatabaseService::ensureSyncFields(SyncRecord &record, bool touch) const
{
    bool changed = false;
    if (record.recordId.trimmed().isEmpty()) {
        record.recordId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        changed = true;
    }
    if (record.rowVersion < 1) {
        record.rowVersion = 1;
        changed = true;
    }
    if (touch || !record.updatedAt) {
        record.updatedAt = nowDateTime();
        changed = true;
    }
    return changed;
}

void DatabaseService::stampUserChange(SyncRecord &record) const
{
    ensureSyncFields(record, true);
}

// The engine writes the record object itself (the box holds the live record, not a copy of it), so the
// stamped copy's contents go into the record for the write and come back out if the write throws.
namespace {

// Entries a save added without an id get one; the ones it kept as they were keep their place id.
void stampList(const MapList &before, MapList &after)
{
    if (!after.empty())
        entries::stampNewEntryIds(before, after);
}

void stampList(const SharedMapList &before, SharedMapList &after)
{
    if (after.empty() || after.sharesWith(before))
        return;
    entries::stampNewEntryIds(before.list(), after.edit());
}

void stampNewEntries(const Company &before, Company &after)
{
    stampList(before.ownerExtra, after.ownerExtra);
    stampList(before.companyData, after.companyData);
    stampList(before.workers, after.workers);
    stampList(before.companyAttachments, after.companyAttachments);
}

void stampNewEntries(const AccountModel &before, AccountModel &after)
{
    stampList(before.items, after.items);
}

void stampNewEntries(const TransactionModel &, TransactionModel &) {}

} // namespace

template <typename T>
void DatabaseService::writeStampedCopy(T &record, const RecordChange<T> &change,
                                       const std::function<void()> &store) const
{
    // Storing a stand-in would replace the bytes it stands for, which may still be rescued.
    if (record.isReadFallback())
        throw DatabaseError(kUnreadableRecord);
    T next(record);
    if (change)
        change(next);
    stampNewEntries(record, next);
    stampUserChange(next);
    const T previous(record);
    record.assignFrom(next);
    try {
        store();
    } catch (...) {
        record.assignFrom(previous);
        throw;
    }
}

void DatabaseService::queueChange(const QString &action, Value::Map data, const QString &recordId, const QString &type)
{
    // Started, not awaited: its failures belong to the queue, not to the write that already succeeded.
    try {
        auto started = _neighbours.changeQueue->addToQueue(action, std::move(data), recordId, type, true);
        Q_UNUSED(started);
    } catch (const std::exception &e) {
        qCWarning(lcStore).noquote() << "queueing a" << type << "change failed:" << e.what();
    }
}

void DatabaseService::queueAttachments(const std::shared_ptr<Company> &company)
{
    try {
        auto started = _neighbours.attachmentUploads->enqueueCompany(company);
        Q_UNUSED(started);
    } catch (const std::exception &e) {
        qCWarning(lcStore).noquote() << "queueing attachment uploads failed:" << e.what();
    }
}

void DatabaseService::startFlush()
{
    try {
        auto started = _neighbours.changeQueue->flushQueue();
        Q_UNUSED(started);
    } catch (const std::exception &e) {
        qCWarning(lcStore).noquote() << "starting a queue drain failed:" << e.what();
    }
}

void DatabaseService::addCompany(const std::shared_ptr<Company> &company)
{
    RecordsChangedOnExit changed{this};
    ensureCanWrite();
    ensureBoxesInitialized();
    writeStampedCopy<Company>(*company, {}, [&] { _companies.add(company); });
    changed.company(company);
    if (_neighbours.syncSwitch->isSyncEnabled()) {
        queueChange(QStringLiteral("create"), company->toMap(), company->recordId, kCompany);
        queueAttachments(company);
    }
}

void DatabaseService::updateCompany(const std::shared_ptr<Company> &company, const RecordChange<Company> &change)
{
    RecordsChangedOnExit changed{this};
    changed.company(company);
    ensureCanWrite();
    ensureBoxesInitialized();
    const bool syncOn = _neighbours.syncSwitch->isSyncEnabled();
    std::optional<Value::Map> before; // the version this change rests on, for a pull that meets it
    if (syncOn)
        before = company->toMap();
    writeStampedCopy(*company, change, [&] { company->save(); });
    if (syncOn) {
        Value::Map after = company->toMap();
        _neighbours.changeQueue->keepBase(kCompany, company->recordId, std::move(*before), after);
        queueChange(QStringLiteral("update"), std::move(after), company->recordId, kCompany);
        queueAttachments(company);
    }
}

void DatabaseService::archiveCompany(const std::shared_ptr<Company> &company)
{
    RecordsChangedOnExit changed{this};
    changed.company(company);
    ensureCanWrite();
    const bool syncOn = _neighbours.syncSwitch->isSyncEnabled();
    std::optional<Value::Map> before; // the version this change rests on, for a pull that meets it
    if (syncOn)
        before = company->toMap();
    writeStampedCopy<Company>(
        *company, [](Company &c) { c.isArchived = true; }, [&] { company->save(); });
    if (syncOn) {
        Value::Map after = company->toMap();
        _neighbours.changeQueue->keepBase(kCompany, company->recordId, std::move(*before), after);
        queueChange(QStringLiteral("update"), std::move(after), company->recordId, kCompany);
    }
}

void DatabaseService::deleteCompany(const std::shared_ptr<Company> &company)
{
    RecordsChangedOnExit changed{this};
    changed.company(company);
    ensureCanWrite();
    Value::Map data = company->toMap();
    const QString recordId = company->recordId;
    const bool standIn = company->isReadFallback(); // the server never had it
    company->remove();
    if (!standIn && _neighbours.syncSwitch->isSyncEnabled())
        queueChange(QStringLiteral("delete"), std::move(data), recordId, kCompany);
}

template <typename T>
void DatabaseService::addRecord(const Box<T> &box, const std::shared_ptr<T> &record, const QString &type)
{
    const RecordsChangedOnExit changed{this};
    ensureCanWrite();
    ensureBoxesInitialized();
    writeStampedCopy<T>(*record, {}, [&] { box.add(record); });
    if (_neighbours.syncSwitch->isSyncEnabled())
        queueChange(QStringLiteral("create"), record->toMap(), record->recordId, type);
}

template <typename T>
void DatabaseService::updateRecord(const std::shared_ptr<T> &record, const RecordChange<T> &change, const QString &type)
{
    const RecordsChangedOnExit changed{this};
    ensureCanWrite();
    ensureBoxesInitialized();
    const bool syncOn = _neighbours.syncSwitch->isSyncEnabled();
    std::optional<Value::Map> before; // the version this change rests on, for a pull that meets it
    if (syncOn)
        before = record->toMap();
    writeStampedCopy(*record, change, [&] { record->save(); });
    if (syncOn) {
        Value::Map after = record->toMap();
        _neighbours.changeQueue->keepBase(type, record->recordId, std::move(*before), after);
        queueChange(QStringLiteral("update"), std::move(after), record->recordId, type);
    }
}

template <typename T> void DatabaseService::deleteRecord(const std::shared_ptr<T> &record, const QString &type)
{
    const RecordsChangedOnExit changed{this};
    ensureCanWrite();
    ensureBoxesInitialized();
    Value::Map data = record->toMap();
    const QString recordId = record->recordId;
    const bool standIn = record->isReadFallback(); // the server never had it
    record->remove();
    if (!standIn && _neighbours.syncSwitch->isSyncEnabled())
        queueChange(QStringLiteral("delete"), std::move(data), recordId, type);
}

void DatabaseService::addAccount(const std::shared_ptr<AccountModel> &account)
{
    addRecord(_accounts, account, kAccount);
}

void DatabaseService::updateAccount(const std::shared_ptr<AccountModel> &account,
                                    const RecordChange<AccountModel> &change)
{
    updateRecord(account, change, kAccount);
}

void DatabaseService::deleteAccount(const std::shared_ptr<AccountModel> &account)
{
    deleteRecord(account, kAccount);
}

void DatabaseService::addTransaction(const std::shared_ptr<TransactionModel> &task)
{
    addRecord(_transactions, task, kTask);
}

void DatabaseService::updateTransaction(const std::shared_ptr<TransactionModel> &task,
                                        const RecordChange<TransactionModel> &change)
{
    updateRecord(task, change, kTask);
}

void DatabaseService::deleteTransaction(const std::shared_ptr<TransactionModel> &task)
{
    deleteRecord(task, kTask);
}

// ---------------------------------------------------------------- the system's writes

template <typename T> void DatabaseService::upsert(const Box<T> &box, const std::shared_ptr<T> &incoming)
{
    RecordsChangedOnExit changed{this};
    ensureBoxesInitialized();
    std::shared_ptr<T> match;
    if (!incoming->recordId.isEmpty()) {
        for (const auto &stored : box.values())
            if (stored->recordId == incoming->recordId) {
                match = stored;
                break;
            }
    }
    if constexpr (std::is_same_v<T, Company>)
        changed.company(match);
    if (match && incoming->deletedAt) {
        match->remove();
    } else if (match) {
        match->assignFrom(*incoming);
        match->save();
    } else if (!incoming->deletedAt) {
        box.add(incoming);
        if constexpr (std::is_same_v<T, Company>)
            changed.company(incoming);
    }
}

template <typename T>
void DatabaseService::upsertAll(const Box<T> &box, const std::vector<std::shared_ptr<T>> &incoming)
{
    if (incoming.empty())
        return;
    RecordsChangedOnExit changed{this};
    ensureBoxesInitialized();
    // The last of each record id decides, as one upsert after another would.
    QHash<QString, std::shared_ptr<T>> last;
    std::vector<std::shared_ptr<T>> withoutId;
    for (const auto &row : incoming) {
        if (row->recordId.isEmpty())
            withoutId.push_back(row);
        else
            last.insert(row->recordId, row);
    }
    // One walk over the box for the whole slice; the first stored record of an id is the one matched.
    QHash<QString, std::shared_ptr<T>> stored;
    stored.reserve(last.size());
    for (const auto &record : box.values()) {
        if (record && last.contains(record->recordId) && !stored.contains(record->recordId))
            stored.insert(record->recordId, record);
    }
    std::vector<std::pair<kovra::Key, std::shared_ptr<T>>> rewritten;
    std::vector<std::pair<std::shared_ptr<T>, T>> before; // what the shown records held, for a failed write
    std::vector<kovra::Key> removed;
    std::vector<std::shared_ptr<T>> added;
    for (const auto &row : incoming) {
        if (row->recordId.isEmpty() || last.value(row->recordId) != row)
            continue;
        const auto match = stored.value(row->recordId);
        if (match && match->key() && row->deletedAt) {
            removed.push_back(*match->key());
        } else if (match && match->key()) {
            before.emplace_back(match, T());
            before.back().second.assignFrom(*match);
            match->assignFrom(*row);
            rewritten.emplace_back(*match->key(), match);
        } else if (!row->deletedAt) {
            added.push_back(row);
        }
    }
    for (const auto &row : withoutId) {
        if (!row->deletedAt)
            added.push_back(row);
    }
    if constexpr (std::is_same_v<T, Company>) {
        changed.companies = removed;
        for (const auto &[key, record] : rewritten)
            changed.companies.push_back(key);
    }
    // Each of the three writes is whole or nothing.
    bool rewrote = false;
    try {
        if (!removed.empty())
            box.deleteAll(removed);
        if (!rewritten.empty())
            box.putAll(rewritten);
        rewrote = true;
        if (!added.empty()) {
            const std::vector<qint64> keys = box.addAll(added);
            if constexpr (std::is_same_v<T, Company>)
                changed.companies.insert(changed.companies.end(), keys.begin(), keys.end());
        }
    } catch (...) {
        // A full disk part-way: the records shown go back to what the file still holds.
        if (!rewrote) {
            for (auto &[record, held] : before)
                record->assignFrom(held);
        }
        throw;
    }
}

void DatabaseService::upsertCompaniesFromSync(const std::vector<std::shared_ptr<Company>> &companies)
{
    upsertAll(_companies, companies);
}

void DatabaseService::upsertAccountsFromSync(const std::vector<std::shared_ptr<AccountModel>> &accounts)
{
    upsertAll(_accounts, accounts);
}

void DatabaseService::upsertTransactionsFromSync(const std::vector<std::shared_ptr<TransactionModel>> &tasks)
{
    upsertAll(_transactions, tasks);
}

void DatabaseService::upsertCompanyFromSync(const std::shared_ptr<Company> &company)
{
    upsert(_companies, company);
}

void DatabaseService::upsertAccountFromSync(const std::shared_ptr<AccountModel> &account)
{
    upsert(_accounts, account);
}

void DatabaseService::upsertTransactionFromSync(const std::shared_ptr<TransactionModel> &task)
{
    upsert(_transactions, task);
}

// The passes below walk a snapshot of each box. They leave out stand-ins for unreadable bytes (rewriting
// them would destroy the real bytes, queueing them would send an empty record) and records that were
// deleted while the pass waited.
namespace {
template <typename T> bool passSkips(const std::shared_ptr<T> &record)
{
    return record->isReadFallback() || !record->isInBox();
}

// Names a record's stored form for the change queue: a hash of its frame's bytes and of what else its
// queued data is made from: the map form (raise kMapForm when the same bytes give another map), the
// entity and the zone the map's local times are written in. libcrypto's SHA-256 runs on the processor's
// hash instructions. Usable from any thread.
class StoredFingerprint {
public:
    explicit StoredFingerprint(const QString &type)
        : _prefix(QByteArray(kMapForm) + '|' + type.toUtf8() + '|' + QTimeZone::systemTimeZoneId() + '|')
    {
    }
    // Empty when there are no bytes or they cannot be hashed.
    QString of(const QByteArray &frame) const
    {
        const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), EVP_MD_CTX_free};
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (frame.isEmpty() || !_md || !ctx || EVP_DigestInit_ex(ctx.get(), _md.get(), nullptr) != 1 ||
            EVP_DigestUpdate(ctx.get(), _prefix.constData(), std::size_t(_prefix.size())) != 1 ||
            EVP_DigestUpdate(ctx.get(), frame.constData(), std::size_t(frame.size())) != 1 ||
            EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
            return {};
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toBase64());
    }
    // What, besides a record's bytes, its queued data is made from.
    const QByteArray &form() const { return _prefix; }
    // The record's frame as the box holds it now.
    template <typename T> QString of(const Box<T> &box, const T &record) const
    {
        try {
            return of(box.frameBytes(*record.key()));
        } catch (const std::exception &) {
            return {};
        }
    }

private:
    static constexpr char kMapForm[] = "1";
    QByteArray _prefix;
    std::shared_ptr<EVP_MD> _md{EVP_MD_fetch(nullptr, "SHA256", nullptr), EVP_MD_free};
};

// The fingerprints of a large store, read and hashed on the work pool a few stretches ahead of the walk
// that queues the records: a first start, which makes and writes every change, then pays nothing for
// them on the window's thread. The walk never waits for the pool (its threads run below the window's
// and a busy machine may hold them back): a record the pool has not reached yet is hashed by the walk,
// and the pool leaves it. A record written after its frame was taken is hashed as it is stored then.
class FingerprintsAhead {
public:
    FingerprintsAhead(kovra::StoredFrames frames, std::shared_ptr<const StoredFingerprint> fingerprint)
        : _work(std::make_shared<Work>(std::move(frames), std::move(fingerprint)))
    {
        startUpTo(kAhead);
    }
    FingerprintsAhead(const FingerprintsAhead &) = delete;
    FingerprintsAhead &operator=(const FingerprintsAhead &) = delete;
    // Stretches not begun yet are left; one under way ends early.
    ~FingerprintsAhead() { _work->stopped = true; }

    // The i-th frame's fingerprint when the pool has worked it out and the key holds that frame still;
    // empty otherwise, and the pool leaves it from now on. Starts the next stretches.
    QString take(std::size_t i)
    {
        startUpTo(i / kStretch + kAhead);
        std::atomic<std::uint8_t> &state = _work->states[i];
        std::uint8_t free = kFree;
        if (!state.compare_exchange_strong(free, kTaken, std::memory_order_acq_rel) && free == kDone &&
            _work->frames.isCurrent(qsizetype(i)))
            return std::move(_work->names[i]);
        return {};
    }

private:
    static constexpr std::size_t kStretch = 128;
    static constexpr std::size_t kAhead = 4; // stretches under way at once: the pool serves others too
    static constexpr std::uint8_t kFree = 0, kTaken = 1, kDone = 2;
    struct Work {
        Work(kovra::StoredFrames f, std::shared_ptr<const StoredFingerprint> p)
            : frames(std::move(f)), fingerprint(std::move(p)), names(std::size_t(frames.size())),
              states(std::size_t(frames.size()))
        {
        }
        const kovra::StoredFrames frames;
        const std::shared_ptr<const StoredFingerprint> fingerprint;
        std::vector<QString> names; // each written by the one who took its frame
        std::vector<std::atomic<std::uint8_t>> states;
        std::atomic<bool> stopped{false};
    };

    void startUpTo(std::size_t stretches)
    {
        const std::size_t all = (_work->names.size() + kStretch - 1) / kStretch;
        for (; _started < std::min(stretches, all); ++_started) {
            QThreadPool &pool = workPool();
            pool.start([work = _work, s = _started] {
                const std::size_t end = std::min(work->names.size(), (s + 1) * kStretch);
                for (std::size_t f = s * kStretch; f < end && !work->stopped; ++f) {
                    std::uint8_t free = kFree;
                    if (!work->states[f].compare_exchange_strong(free, kTaken, std::memory_order_acq_rel))
                        continue; // the walk came first
                    work->names[f] = work->fingerprint->of(work->frames.bytes(qsizetype(f)));
                    work->states[f].store(kDone, std::memory_order_release);
                }
            });
        }
    }

    std::shared_ptr<Work> _work;
    std::size_t _started = 0;
};
} // namespace

namespace {
// The stamping pass's mark of a box, kept beside the queueing pass's own.
const QString kStampedMarkPrefix = QStringLiteral("stamped:");
constexpr char kStampedForm[] = "stamped";

// What the start-up pass queued of a box: every record the server had not acknowledged whose frame lies
// before the place in the box file where its walk began, as a record of that form makes its data.
struct WalkedMark {
    kovra::BoxBaseImpl::FilePlace place;
    QByteArray form;

    QString toText() const
    {
        return QStringLiteral("1 %1 %2 ").arg(place.end).arg(place.checksum) + QString::fromUtf8(form);
    }
    static std::optional<WalkedMark> fromText(const QString &text)
    {
        const QStringList parts = text.split(u' ');
        if (parts.size() < 4 || parts[0] != QLatin1String("1"))
            return std::nullopt;
        bool endOk = false;
        bool sumOk = false;
        WalkedMark mark;
        mark.place.end = parts[1].toLongLong(&endOk);
        mark.place.checksum = parts[2].toUInt(&sumOk);
        mark.form = text.section(u' ', 3).toUtf8();
        if (!endOk || !sumOk || mark.place.end < 0)
            return std::nullopt;
        return mark;
    }
};
} // namespace

template <typename T>
QCoro::Task<int> DatabaseService::restampAndQueue(Box<T> box, QString type, SystemPass pass, bool syncOn,
                                                  std::shared_ptr<bool> acknowledgementsOpen)
{
    RecordsChangedOnExit changed{this};
    changed.always = false;
    const auto fingerprint = std::make_shared<const StoredFingerprint>(type);
    std::vector<std::shared_ptr<T>> records;
    // The records an earlier pass queued, unchanged since, are queued still (the queue forgets the marks
    // when a change leaves it unacknowledged): only what was written since its walk began is walked.
    // The stamping pass likewise: every record before its mark has its sync fields (a record the stamp left as
    // it was is not written), so only what was written since can lack them.
    std::optional<kovra::BoxBaseImpl::FilePlace> walkFrom;
    const bool stamping = pass == SystemPass::SyncMetadata;
    const QString markName = stamping ? kStampedMarkPrefix + box.name() : box.name();
    const QByteArray markForm = stamping ? QByteArray(kStampedForm) : fingerprint->form();
    if (pass == SystemPass::Unacknowledged || stamping) {
        walkFrom = box.filePlace();
        QString markText = co_await _neighbours.changeQueue->walkedMark(markName);
        const auto mark = WalkedMark::fromText(markText);
        if (!box.isOpen())
            co_return 0; // another owner's boxes opened meanwhile
        if (mark && mark->form == markForm && box.isStillAt(mark->place)) {
            std::vector<std::shared_ptr<T>> written;
            for (const kovra::Key &key : box.keysWrittenFrom(mark->place.end)) {
                if (auto record = box.get(key))
                    written.push_back(std::move(record));
            }
            records = std::move(written);
        } else {
            records = box.values();
        }
        if (!stamping && !records.empty() && !*acknowledgementsOpen) {
            *acknowledgementsOpen = true;
            co_await _neighbours.acknowledgements->initialize();
            if (!box.isOpen())
                co_return 0;
        }
    } else {
        records = box.values();
    }
    // Which records the start-up pass will queue, each with its place among the frames taken.
    std::unique_ptr<FingerprintsAhead> ahead;
    std::vector<qsizetype> frameOf;
    if (pass == SystemPass::Unacknowledged) {
        std::vector<kovra::Key> keys;
        frameOf.assign(records.size(), -1);
        for (std::size_t i = 0; i < records.size(); ++i) {
            const std::shared_ptr<T> &record = records[i];
            if (passSkips(record) || !record->key() || _neighbours.acknowledgements->isSynced(type, record->recordId))
                continue;
            frameOf[i] = qsizetype(keys.size());
            keys.push_back(*record->key());
        }
        if (qsizetype(keys.size()) >= _fingerprintsAheadFrom) {
            try {
                ahead = std::make_unique<FingerprintsAhead>(box.storedFrames(keys), fingerprint);
            } catch (const std::exception &e) {
                qCWarning(lcStore).noquote() << "the fingerprints are worked out as the pass goes:" << e.what();
            }
        }
    }
    int queued = 0;
    int sinceBreak = 0;
    QElapsedTimer slice;
    slice.start();
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::shared_ptr<T> &record = records[i];
        // A large store is walked in slices that each give the window its turn.
        if (++sinceBreak >= _passBreakEvery && slice.elapsed() >= _passSliceMs) {
            co_await wait(0);
            sinceBreak = 0;
            slice.restart();
        }
        if (passSkips(record))
            continue;
        const bool hadNoId = record->recordId.trimmed().isEmpty();
        // Rewriting a record the stamp left as it was would store the same bytes again, and at
        // every sign-in the whole store.
        if (ensureSyncFields(*record, false)) {
            record->save();
            changed.wrote = true;
        }
        ChangeQueue &queue = *_neighbours.changeQueue;
        switch (pass) {
        case SystemPass::SyncMetadata:
            if (!hadNoId || !syncOn)
                continue;
            co_await queue.addToQueue(QStringLiteral("create"), record->toMap(), record->recordId, type, true);
            break;
        case SystemPass::Unacknowledged: {
            if (_neighbours.acknowledgements->isSynced(type, record->recordId))
                continue;
            // Named by its stored bytes, a record queued as it is now is not made into a map again. Both
            // are named: g++ 12 destroys a text or a lambda made inside a co_await expression twice.
            QString stored = ahead && frameOf[i] >= 0 ? ahead->take(std::size_t(frameOf[i])) : QString();
            if (stored.isEmpty())
                stored = fingerprint->of(box, *record);
            std::function<Value::Map()> map = [record] { return record->toMap(); };
            co_await queue.addStoredUpdateToQueue(type, record->recordId, std::move(stored), std::move(map));
            break;
        }
        case SystemPass::Snapshot:
            co_await _neighbours.acknowledgements->clearSynced(type, record->recordId);
            co_await queue.addRestoredToQueue(record->toMap(), record->recordId, type);
            break;
        }
        ++queued;
    }
    // Every record is queued or acknowledged now: the next pass starts where this one began.
    if (walkFrom && box.isOpen())
        _neighbours.changeQueue->setWalkedMark(markName, WalkedMark{*walkFrom, markForm}.toText());
    co_return queued;
}

namespace {
// A pass may rewrite most of the queue: its box compacts once, after it.
struct QueueCompactionHeld {
    explicit QueueCompactionHeld(ChangeQueue &q) : queue(q) { queue.holdCompaction(); }
    ~QueueCompactionHeld() { queue.releaseCompaction(); }
    QueueCompactionHeld(const QueueCompactionHeld &) = delete;
    QueueCompactionHeld &operator=(const QueueCompactionHeld &) = delete;
    ChangeQueue &queue;
};
} // namespace

QCoro::Task<int> DatabaseService::restampAllAndQueue(SystemPass pass, bool syncOn)
{
    const QueueCompactionHeld held(*_neighbours.changeQueue);
    // Companies, then tasks, then accounts: the boxes of this moment, even if the owner changes meanwhile.
    auto companies = _companies;
    auto transactions = _transactions;
    auto accounts = _accounts;
    const auto acknowledgementsOpen = std::make_shared<bool>(false);
    int queued = co_await restampAndQueue(companies, kCompany, pass, syncOn, acknowledgementsOpen);
    queued += co_await restampAndQueue(transactions, kTask, pass, syncOn, acknowledgementsOpen);
    queued += co_await restampAndQueue(accounts, kAccount, pass, syncOn, acknowledgementsOpen);
    co_return queued;
}

QCoro::Task<> DatabaseService::ensureSyncMetadataForAllData()
{
    ensureBoxesInitialized();
    co_await restampAllAndQueue(SystemPass::SyncMetadata, _neighbours.syncSwitch->isSyncEnabled());
}

QCoro::Task<> DatabaseService::enqueueLegacyFullSyncOnce()
{
    ensureBoxesInitialized();
    if (!_neighbours.syncSwitch->isSyncEnabled())
        co_return;
    const QString user = _userId.value_or(QString()).trimmed();
    if (user.isEmpty() || user == QLatin1String("guest"))
        co_return;
    // The sync-state store is opened by the first box with records to look up: on a usual morning the marks
    // leave none, and opening it (every acknowledgement of the office) would only hold the dashboard back.
    const int queued = co_await restampAllAndQueue(SystemPass::Unacknowledged, true);
    if (queued > 0)
        qCDebug(lcStore).noquote() << QStringLiteral("📤 تمت إضافة %1 سجل قديم لقائمة المزامنة").arg(queued);
    // Not awaited: on a usual morning nothing is new, and a large unsent queue would otherwise be opened
    // and read before the dashboard only to learn that it waits.
    _neighbours.changeQueue->settleAfterPass(queued > 0);
}

QCoro::Task<bool> DatabaseService::enqueueFullSyncSnapshot()
{
    ensureBoxesInitialized();
    if (!_neighbours.syncSwitch->isSyncEnabled())
        co_return false;
    co_await restampAllAndQueue(SystemPass::Snapshot, true);
    startFlush();
    co_return true;
}

// ---------------------------------------------------------------- the backup data map

namespace {

// A stand-in's map would restore as a real, empty record in place of the bytes it stands for.
template <typename T> Value listOf(const std::vector<std::shared_ptr<T>> &records, int &leftOut)
{
    Value::List out;
    out.reserve(records.size());
    for (const auto &r : records) {
        if (r->isReadFallback())
            ++leftOut;
        else
            out.emplace_back(r->toMap());
    }
    return Value(std::move(out));
}

// One list of a backup data map: absent (null) leaves its box alone.
template <typename T> struct ImportList {
    bool present = false;
    std::vector<std::shared_ptr<T>> records;
};

struct ParsedImport {
    ImportList<Company> companies;
    ImportList<TransactionModel> transactions;
    ImportList<AccountModel> accounts;
};

template <typename T> ImportList<T> parseList(const Value &value, const char *key)
{
    ImportList<T> out;
    if (value.isNull())
        return out;
    // A present value that is no list would silently empty its box: refuse the whole import instead.
    if (!record_fields::isAnyList(value))
        throw kovra::TypeError(QStringLiteral("The backup's \"%1\" is not a list.").arg(QLatin1String(key)));
    out.present = true;
    for (const Value &element : record_fields::elements(value)) {
        if (!element.isMap())
            continue; // texts, numbers and the like are no records
        out.records.push_back(T::fromMap(record_fields::stringKeyed(element)));
    }
    return out;
}

ParsedImport parseImport(const Value::Map &data)
{
    // "tasks" stands in for "transactions" when that is absent or null.
    const char *tasksKey = data.value("transactions").isNull() ? "tasks" : "transactions";
    ParsedImport p;
    p.companies = parseList<Company>(data.value("companies"), "companies");
    p.transactions = parseList<TransactionModel>(data.value(tasksKey), tasksKey);
    p.accounts = parseList<AccountModel>(data.value("accounts"), "accounts");
    return p;
}

template <typename T> void replaceBox(const Box<T> &box, const ImportList<T> &list)
{
    if (!list.present)
        return;
    box.clear();
    for (const auto &record : list.records)
        box.add(record);
}

} // namespace

Value::Map DatabaseService::exportToJson(int *unreadableLeftOut) const
{
    ensureBoxesInitialized();
    int leftOut = 0;
    Value::Map data{{"companies", listOf(_companies.values(), leftOut)},
                    {"transactions", listOf(_transactions.values(), leftOut)},
                    {"accounts", listOf(_accounts.values(), leftOut)}};
    if (leftOut > 0)
        qCWarning(lcStore).noquote() << "records left out of the export because they could not be read:" << leftOut;
    if (unreadableLeftOut)
        *unreadableLeftOut = leftOut;
    return data;
}

template <typename T>
QCoro::Task<std::vector<T>> DatabaseService::copiesInSlices(const Box<T> *current, int *leftOut, QElapsedTimer *slice)
{
    const Box<T> box = *current;
    const auto owner = box.impl();
    const std::vector<std::shared_ptr<T>> records = box.values();
    // A company's map form decodes its workers: here the records are only copied (a company's lists
    // shared, as they are); their map forms are made as the export is read.
    std::vector<T> copies;
    // Room for all at once: growing would copy every record made so far (a company is copied, not moved)
    // within one slice.
    copies.reserve(records.size());
    int sinceBreak = 0;
    for (const std::shared_ptr<T> &record : records) {
        if (++sinceBreak >= _passBreakEvery && slice->elapsed() >= _passSliceMs) {
            co_await wait(0);
            sinceBreak = 0;
            slice->restart();
            // Half of one owner's records and half of another's would make a backup that restores wrong.
            if (!box.isOpen() || current->impl() != owner)
                throw DatabaseError(QStringLiteral("The record store changed while it was exported."));
        }
        if (record->isReadFallback())
            ++*leftOut;
        else
            copies.push_back(*record);
    }
    co_return copies;
}

namespace {
template <typename T> std::string listText(const std::vector<T> &records)
{
    Value::List list;
    list.reserve(records.size());
    for (const T &record : records)
        list.emplace_back(record.toMap());
    return Value(std::move(list)).toJsonText();
}
} // namespace

QCoro::Task<ExportText> DatabaseService::exportInSlices(int *unreadableLeftOut)
{
    ensureBoxesInitialized();
    int leftOut = 0;
    QElapsedTimer slice;
    slice.start();
    auto companyCopies = copiesInSlices(&_companies, &leftOut, &slice);
    auto companies = std::make_shared<const std::vector<Company>>(co_await std::move(companyCopies));
    auto taskCopies = copiesInSlices(&_transactions, &leftOut, &slice);
    const std::vector<TransactionModel> tasks = co_await std::move(taskCopies);
    auto accountCopies = copiesInSlices(&_accounts, &leftOut, &slice);
    const std::vector<AccountModel> accounts = co_await std::move(accountCopies);
    if (leftOut > 0)
        qCWarning(lcStore).noquote() << "records left out of the export because they could not be read:" << leftOut;
    if (unreadableLeftOut)
        *unreadableLeftOut = leftOut;
    // The members in exportToJson's order, as its map writes them.
    co_return ExportText("{\"companies\":", std::move(companies),
                         ",\"transactions\":" + listText(tasks) + ",\"accounts\":" + listText(accounts) + "}");
}

// As recovery keeps a damaged tail: the frames as they are, in box file form, owner-only, so they can be
// rescued by hand. A copy that cannot be made stops the restore before anything is cleared.
template <typename T> void DatabaseService::keepUnreadableFrames(const Box<T> &box) const
{
    QByteArray frames;
    int count = 0;
    for (const auto &record : box.values()) {
        if (record->isReadFallback() && record->key()) {
            frames += box.frameBytes(*record->key());
            ++count;
        }
    }
    if (count == 0)
        return;
    const QString boxFile = box.impl()->path();
    const auto sideName = [&boxFile](qint64 ms) { return QStringLiteral("%1.unreadable-%2").arg(boxFile).arg(ms); };
    qint64 ms = _ctx.clock().nowMs();
    while (QFileInfo::exists(sideName(ms)))
        ++ms; // an earlier restore of this millisecond keeps its copy
    const QString sidePath = sideName(ms);
    if (const std::optional<WriteFailure> failure = writeFileWhole(sidePath, frames)) {
        qCWarning(lcStore).noquote() << "keeping unreadable records aside failed:" << failure->detail();
        throw DatabaseError(QStringLiteral("تعذر حفظ نسخة من السجلات غير المقروءة قبل الاستعادة — لم يتغير شيء"));
    }
    qCWarning(lcStore).noquote() << count << "unreadable records of" << QFileInfo(boxFile).fileName() << "were kept in"
                                 << sidePath;
}

void DatabaseService::validateImportData(const Value::Map &data)
{
    (void)parseImport(data);
}

void DatabaseService::importFromJson(const Value::Map &data)
{
    RecordsChangedOnExit changed{this};
    changed.allCompanies = true;
    ensureBoxesInitialized();
    const ParsedImport parsed = parseImport(data); // every record is built before any box is touched
    if (parsed.companies.present)
        keepUnreadableFrames(_companies);
    if (parsed.transactions.present)
        keepUnreadableFrames(_transactions);
    if (parsed.accounts.present)
        keepUnreadableFrames(_accounts);
    replaceBox(_companies, parsed.companies);
    replaceBox(_transactions, parsed.transactions);
    replaceBox(_accounts, parsed.accounts);
}

void DatabaseService::clearAllData()
{
    RecordsChangedOnExit changed{this};
    changed.allCompanies = true;
    ensureBoxesInitialized();
    keepUnreadableFrames(_companies);
    keepUnreadableFrames(_transactions);
    keepUnreadableFrames(_accounts);
    _companies.clear();
    _transactions.clear();
    _accounts.clear();
}

} // namespace orlumo
