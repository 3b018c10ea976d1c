/*
 * Keeps permission records and tutorial categories in local boxes, brings them into line with the
 * server and answers permission questions for the signed-in user. initializeLocally() has to open
 * the boxes first; until then the loads and the category sync return at once. _current is the
 * record that the decisions read, and _categories is the sorted list of active categories rebuilt
 * from its box. A category edit goes to the server first and is written locally only after the
 * server accepts it. The user may change during a wait, so server results are checked against the
 * signed-in user before they become _current.
 */
#include "services/community/role_management_service.h"
#include "utils/http_client.h"
#include "utils/private_files.h"

#include "models/community_entries.h"
#include "services/auth/auth_service.h"
#include "services/community/user_permissions_service.h"
#include "services/server/api_service.h"
#include "utils/app_context.h"
#include "utils/async_steps.h"
#include "utils/box_opener.h"
#include "utils/http_client.h"
#include "utils/installed.h"
#include "utils/logging.h"
#include "utils/text.h"

#include <QDir>
#include <QPointer>

#include <algorithm>
#include <map>

namespace orlumo {

const QString RoleManagementService::duplicateCategoryText = QStringLiteral("اسم القسم موجود مسبقاً");

namespace {

using Json = nlohmann::ordered_json;

struct DefaultCategory {
    const char *name;
    const char *description;
};

// _createDefaultCategories() recognises these by name, not by id. Changing a name here therefore
// adds a second category to a box that still holds the old one. A category sync removes the
// defaults whose ids the server does not list.
const DefaultCategory kDefaultCategories[] = {
    {"الإقامات", "مواضيع متعلقة بأنواع الإقامات ومتطلباتها"},
    {"الرخص التجارية", "استخراج وتجديد الرخص التجارية"},
    {"السجلات التجارية", "إجراءات السجل التجاري وخدماته"},
    {"الاقتراحات", "اقتراحات وتحسينات للتطبيق والخدمات"},
    {"أساسيات التطبيق", "شروحات استخدام التطبيق والميزات الأساسية"},
    {"الخدمات الحكومية", "جميع الخدمات الحكومية الإلكترونية"},
    {"التوظيف والعمل", "مواضيع متعلقة بالتوظيف وسوق العمل"},
    {"الضرائب والزكاة", "الإقرارات الضريبية والزكوية"},
    {"الجوازات", "خدمات الجوازات والهجرة والإقامة"},
    {"الأحوال المدنية", "استخراج الوثائق المدنية والأسرية"},
    {"العمل والعمال", "وزارة العمل والتنمية الاجتماعية"},
    {"التراخيص الصحية", "تراخيص المنشآت الصحية والأدوية"},
    {"تراخيص البناء", "رخص البناء والتشييد"},
    {"وزارة التجارة", "خدمات وزارة التجارة والاستثمار"},
    {"الموارد البشرية", "إدارة الموارد البشرية والرواتب"},
    {"غرامات ومخالفات", "الاستعلام والسداد للغرامات والمخالفات"},
};

// A handle that tests false counts as closed, and isOpen() is not called on it. This lets methods
// test a box member before initializeLocally() has assigned it.
template <typename T> bool isOpen(const kovra::Box<T> &box)
{
    return bool(box) && box.isOpen();
}

// A member as text: texts as they are, whole numbers in decimal; empty otherwise.
QString textOf(const Json &row, const char *key)
{
    const auto it = row.find(key);
    if (it == row.end())
        return {};
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    // The unsigned test has to come first, because is_number_integer() is true for unsigned values
    // too. 9223372036854775808 is one more than qint64 can hold and would come out wrong through
    // the signed branch.
    if (it->is_number_unsigned())
        return QString::number(it->get<quint64>());
    if (it->is_number_integer())
        return QString::number(it->get<qint64>());
    // Seventeen significant digits are enough to tell any two doubles apart. The text can look
    // longer than the source: 0.1 becomes "0.10000000000000001", while 2.5 stays "2.5".
    if (it->is_number_float())
        return QString::number(it->get<double>(), 'g', 17);
    return {};
}

// Gives the caller an object of its own. Setting a name or isActive on it does not alter a
// category that _categories or someone else holds through a shared pointer.
std::shared_ptr<ForumCategory> copyOf(const ForumCategory &c)
{
    return std::make_shared<ForumCategory>(c.id, c.name, c.description, c.createdAt, c.createdBy, c.isActive,
                                           c.postCount);
}

} // namespace

RoleManagementService::RoleManagementService() : RoleManagementService(Env{}) {}

RoleManagementService::RoleManagementService(Env env, QObject *parent) : QObject(parent), _env(env) {}

RoleManagementService::~RoleManagementService()
{
    // Counterpart of Installed::set(this) in initializeLocally().
    Installed<RoleManagementService>::release(this);
}

RoleManagementService *RoleManagementService::instance()
{
    return Installed<RoleManagementService>::current();
}

// Here and in the next accessors, a pointer set in _env takes precedence and a null one falls back
// to the application-wide object. The fallback is looked up at each call and not stored.
AppContext &RoleManagementService::ctx() const
{
    return _env.ctx ? *_env.ctx : AppContext::current();
}

kovra::KovraImpl &RoleManagementService::engine() const
{
    return _env.engine ? *_env.engine : kovra::Kovra::instance();
}

ApiService &RoleManagementService::api() const
{
    return _env.api ? *_env.api : ApiService::instance();
}

// Unlike the other accessors this one returns a pointer that callers test for null. Without an
// AuthService, signedInUser() reports nobody.
AuthService *RoleManagementService::auth() const
{
    return _env.auth ? _env.auth : AuthService::instance();
}

std::optional<User> RoleManagementService::signedInUser() const
{
    AuthService *a = auth();
    return a ? a->currentUser() : std::nullopt;
}

// Asked again after a wait, because the user who started an operation may have signed out or been
// replaced while the server was answering. With nobody signed in it is false for any id.
bool RoleManagementService::stillSignedIn(const QString &userId) const
{
    const std::optional<User> user = signedInUser();
    return user && user->id == userId;
}

kovra::DateTime RoleManagementService::now() const
{
    return kovra::DateTime::fromQDateTime(ctx().clock().now());
}

QDateTime RoleManagementService::clockNow() const
{
    return ctx().clock().now();
}

// ---------------------------------------------------------------- boxes

QString RoleManagementService::_resolveRoleBoxesPath()
{
    // The folder is prepared on the first call only; later calls return the remembered path.
    // _rolePath is set last, so an exception while preparing the folder leaves it unset and the
    // next call tries again.
    if (_rolePath)
        return *_rolePath;
    const QString path = ctx().paths().applicationSupport() + QLatin1Char('/') + QLatin1String(roleFolderName);
    // Owner-only, an older readable one included: it names the office's people and their roles.
    ensurePrivateFolder(path);
    _rolePath = path;
    return path;
}

// The name is taken by value because a coroutine keeps its parameters in its own frame, while
// callers pass temporaries. One BoxOpener, made on first use, serves all the boxes.
template <typename T> QCoro::Task<kovra::Box<T>> RoleManagementService::_openBoxSafely(QString name)
{
    if (!_opener)
        _opener = std::make_unique<BoxOpener>(engine(), ctx().clock(), this);
    auto opening = _opener->open<T>(name, _resolveRoleBoxesPath());
    co_return co_await std::move(opening);
}

// Closes the boxes and drops every connection to changed. _current and _categories are left as
// they are, so decisions still answer from memory, while methods that test isOpen() now return
// early.
void RoleManagementService::dispose()
{
    closeQuietly(_permissionsBox);
    closeQuietly(_categoriesBox);
    closeQuietly(_usersBox);
    closeQuietly(_requestsBox);
    disconnect(this, &RoleManagementService::changed, nullptr, nullptr);
}

// ---------------------------------------------------------------- start-up

QCoro::Task<> RoleManagementService::initialize()
{
    // Failures inside its try block are logged there and not passed on, so control reaches the
    // catch-up step either way.
    auto local = initializeLocally();
    co_await std::move(local);
    // A failed step ends initialisation there: syncCategoriesFromServer() needs its box open.
    auto syncing = catchUpWithServer();
    co_await std::move(syncing);
}

QCoro::Task<> RoleManagementService::catchUpWithServer()
{
    auto syncing = syncCategoriesFromServer();
    co_await std::move(syncing);
}

// Does the part of start-up that asks the server nothing. The steps build on each other: the
// permissions box must be open before the user's record is loaded, and the default categories must
// exist before the list is built. An exception in one step skips all the later ones.
QCoro::Task<> RoleManagementService::initializeLocally()
{
    qCDebug(lcRoles).noquote() << "🚀 Initializing RoleManagementService...";
    std::exception_ptr failure;
    try {
        _resolveRoleBoxesPath();
        Installed<RoleManagementService>::set(this);
        // Without an AuthService the connections are left out and the permission load below finds
        // no user. Qt::UniqueConnection keeps a repeated initialisation from connecting the same
        // slot twice.
        if (AuthService *a = auth()) {
            // A user who leaves takes their permissions along: the next one never sees them.
            connect(a, &AuthService::authStateChanged, this, &RoleManagementService::onAuthStateChanged,
                    Qt::UniqueConnection);
            connect(a, &AuthService::signedOut, &UserPermissionsService::instance(),
                    &UserPermissionsService::notifyListeners, Qt::UniqueConnection);
        }
        auto permissions = _openBoxSafely<UserPermissions>(QString::fromLatin1(permissionsBoxName));
        _permissionsBox = co_await std::move(permissions);
        auto categories = _openBoxSafely<ForumCategory>(QString::fromLatin1(categoriesBoxName));
        _categoriesBox = co_await std::move(categories);
        auto users = _openBoxSafely<kovra::Value>(QString::fromLatin1(usersBoxName));
        _usersBox = co_await std::move(users);
        auto requests = _openBoxSafely<kovra::Value>(QString::fromLatin1(requestsBoxName));
        _requestsBox = co_await std::move(requests);
        _createDefaultCategories();
        // The argument false keeps this load to the stored record. A user who has none still gets
        // one here: admin for an owner, regular for anybody else.
        auto loading = _loadCurrentUserPermissions(false);
        co_await std::move(loading);
        _loadCategories();
        qCDebug(lcRoles).noquote() << "✅ RoleManagementService initialized successfully";
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        qCWarning(lcRoles).noquote() << "❌ Error initializing RoleManagementService: " + exceptionText(failure);
}

// Drops the record unless the same user is still signed in. The next user's record is not loaded
// here, so until _loadCurrentUserPermissions() runs _current is null and every role test refuses.
void RoleManagementService::onAuthStateChanged()
{
    if (!_current)
        return;
    const std::optional<User> user = signedInUser();
    if (user && user->id == _current->userId)
        return;
    _current.reset();
    emit changed();
}

// ---------------------------------------------------------------- the current user's record

bool RoleManagementService::isOwnerAdmin(const User &user) const
{
    // The e-mail must match an entry of the setting exactly, including case. When the setting is
    // absent the list is empty and nobody is an owner.
    const QStringList owners =
        ctx().settings().getStringList(QString::fromLatin1(ownerAdminEmailsKey)).value_or(QStringList());
    return owners.contains(user.email, Qt::CaseSensitive);
}

// Replaces the record in memory only: it neither stores it nor emits changed. Callers do both
// where needed, and a null record is allowed and means no permissions.
void RoleManagementService::adopt(std::shared_ptr<UserPermissions> record)
{
    _current = std::move(record);
}

// Makes _current the signed-in user's record, creating one if none is stored, and then optionally
// asks the server for moderator assignments. A closed box or no signed-in user ends it early,
// leaving _current untouched.
QCoro::Task<> RoleManagementService::_loadCurrentUserPermissions(bool askServer)
{
    if (!isOpen(_permissionsBox))
        co_return;
    const std::optional<User> user = signedInUser();
    if (!user) {
        qCDebug(lcRoles).noquote() << "❌ No current user found";
        co_return;
    }
    std::shared_ptr<UserPermissions> record;
    for (const std::shared_ptr<UserPermissions> &stored : _permissionsBox.values()) {
        if (stored && stored->userId == user->id) {
            record = stored;
            break;
        }
    }
    // Adopted even when nothing was found, so that a former user's record cannot stay current
    // while this user's own is being made.
    adopt(record);
    // An owner whose stored record has any other role is raised to admin again at each load. For
    // everyone else an existing record is kept as it is.
    if (isOwnerAdmin(*user)) {
        if (!record || record->role != UserRole::admin)
            _makeOwnerAdmin(user->id);
    } else if (!record) {
        _makeUserRegular(user->id);
    }
    // Administrators are left out because the sync writes a moderator record for anyone with
    // assignments, which would replace the admin one.
    if (askServer && (!_current || _current->role != UserRole::admin)) {
        QPointer<RoleManagementService> self(this);
        auto syncing = _syncModeratorPermissionsFromServer(user->id);
        co_await std::move(syncing);
        if (!self)
            co_return;
        // Another user signed in meanwhile: their own load tells the listeners.
        if (!stillSignedIn(user->id))
            co_return;
    }
    // Emitted even if nothing differs, and after _makeOwnerAdmin() or _makeUserRegular() it is the
    // second signal of the same load. Listeners have to cope with repeats.
    emit changed();
}

// The "owner_privileges" mark is read again in refreshUserPermissions(), where it keeps the
// server's "user" role from taking this record away. The category list is empty because the admin
// role is tested before any category.
void RoleManagementService::_makeOwnerAdmin(const QString &userId)
{
    auto record = std::make_shared<UserPermissions>(userId, UserRole::admin, QStringList(), now(),
                                                    QStringLiteral("owner_privileges"));
    _permissionsBox.put(userId, record);
    adopt(record);
    emit changed();
}

// Serves both for a user without a record and for taking a role away. The put uses the same key,
// so an earlier moderator record goes together with its categories.
void RoleManagementService::_makeUserRegular(const QString &userId)
{
    auto record =
        std::make_shared<UserPermissions>(userId, UserRole::user, QStringList(), now(), QStringLiteral("system"));
    _permissionsBox.put(userId, record);
    adopt(record);
    emit changed();
}

// Builds a moderator record from the assignment rows that carry this user's id. For user "7", the
// rows 7/Visas, 7/Tax and 9/Health give a moderator of Visas and Tax. textOf() lets a numeric
// user_id of 7 match as well. It does not emit changed; the callers do.
QCoro::Task<> RoleManagementService::_syncModeratorPermissionsFromServer(QString userId)
{
    std::exception_ptr failure;
    try {
        QPointer<RoleManagementService> self(this);
        auto fetching = api().getTutorialModerators();
        const QList<Json> rows = co_await std::move(fetching);
        if (!self)
            co_return; // the service went while the server was asked
        QStringList names;
        for (const Json &row : rows) {
            if (textOf(row, "user_id") != userId)
                continue;
            const QString name = textOf(row, "category_name");
            if (!name.isEmpty())
                names << name;
        }
        // No assignments leaves the stored record as it was. Taking a moderator's role away is
        // left to refreshUserPermissions(), which looks at the account's role.
        if (names.isEmpty() || !isOpen(_permissionsBox))
            co_return;
        auto record =
            std::make_shared<UserPermissions>(userId, UserRole::moderator, names, now(), QStringLiteral("server"));
        // The record is stored under its own user's id even if that user has left meanwhile, but
        // it becomes the current one only while they are still signed in.
        _permissionsBox.put(userId, record);
        if (stillSignedIn(userId))
            adopt(record);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        qCDebug(lcRoles).noquote() << "❌ Error syncing moderator permissions: " + exceptionText(failure);
}

// Keeps a local entry about the user under their id. A standard exception is only logged, so a
// failed write does not stop the refresh that called it.
void RoleManagementService::_saveUserInfo(const User &user)
{
    try {
        if (!isOpen(_usersBox))
            return;
        _usersBox.put(user.id, kovra::Value(registeredUserEntry(user, now())));
    } catch (const std::exception &e) {
        qCDebug(lcRoles).noquote() << "❌ Error saving user info: " + QString::fromUtf8(e.what());
    }
}

// Works in two stages: it loads the user's record together with their assignments, then compares
// it with the server's user list, which can raise, change or remove the role. A failure in either
// stage is logged, and a failure in the first does not prevent the second.
QCoro::Task<> RoleManagementService::refreshUserPermissions()
{
    qCDebug(lcRoles).noquote() << "🔄 Refreshing user permissions...";
    // A refresh started without waiting may outlive the service.
    QPointer<RoleManagementService> self(this);
    // Copied before the first wait, so that everything below can be compared with the user for
    // whom the refresh began.
    const std::optional<User> user = signedInUser();
    std::exception_ptr loadFailure;
    try {
        auto loading = _loadCurrentUserPermissions();
        co_await std::move(loading);
    } catch (...) {
        loadFailure = std::current_exception();
    }
    if (!self)
        co_return;
    if (loadFailure)
        qCWarning(lcRoles).noquote() << "❌ Error loading user permissions: " + exceptionText(loadFailure);
    // A refresh belongs to the user who was signed in when it began; the next user has their own.
    if (user && stillSignedIn(user->id)) {
        _saveUserInfo(*user);
        std::exception_ptr failure;
        try {
            auto fetching = api().getAllUsers();
            const QList<Json> rows = co_await std::move(fetching);
            if (!self)
                co_return;
            // The server's answer is about the user who asked; another may be signed in by now.
            const bool sameUser = stillSignedIn(user->id) && _current && _current->userId == user->id;
            // Points into rows, which lives until the end of the try block, so the pointer is
            // still good after the later wait. Nothing is awaited before the moderator sync
            // either, so sameUser holds until then.
            const Json *row = nullptr;
            for (const Json &r : rows) {
                const auto id = r.find("id");
                if (id != r.end() && id->is_string() && QString::fromStdString(id->get<std::string>()) == user->id) {
                    row = &r;
                    break;
                }
            }
            if (sameUser && row)
                noteAccountStanding(user->id, *row);
            // A list that names others but not her: the account was deleted, and a deleted account
            // moderates nothing (the server dropped her assignments with it).
            if (sameUser && !row && !rows.isEmpty() && _current && _current->role == UserRole::moderator &&
                !isOwnerAdmin(*user))
                _makeUserRegular(user->id);
            if (sameUser && row && isOpen(_permissionsBox)) {
                const QString role = textOf(*row, "role");
                if (role == QLatin1String("admin") && (!_current || _current->role != UserRole::admin)) {
                    // Marked "server_sync" and not "owner_privileges", so that a later refresh in
                    // which the server says "user" can take the role away again.
                    auto record = std::make_shared<UserPermissions>(user->id, UserRole::admin, QStringList(), now(),
                                                                    QStringLiteral("server_sync"));
                    _permissionsBox.put(user->id, record);
                    adopt(record);
                    emit changed();
                } else if (role == QLatin1String("moderator") && !isOwnerAdmin(*user)) {
                    // An owner administrator stays one: the installation says so, not the server's list. A
                    // moderator's categories follow the server's rows, which an administrator changes elsewhere.
                    const QStringList before = _current ? _current->categories : QStringList();
                    // The sync emits nothing, so the state before it is kept for comparison. Role
                    // and categories are both compared: an administrator made a moderator has
                    // changed even if the category list were the same.
                    const std::optional<UserRole> roleBefore =
                        _current ? std::optional<UserRole>(_current->role) : std::nullopt;
                    auto syncing = _syncModeratorPermissionsFromServer(user->id);
                    co_await std::move(syncing);
                    if (!self)
                        co_return;
                    if (stillSignedIn(user->id) && _current &&
                        (_current->categories != before || roleBefore != _current->role))
                        emit changed();
                } else if (role == QLatin1String("user") && _current && _current->role != UserRole::user &&
                           _current->assignedBy != QLatin1String("owner_privileges") && !isOwnerAdmin(*user)) {
                    // The server took the role away (moderation removed, made a regular user, or the account
                    // deleted and registered anew): a role this device only copied from it goes too.
                    _makeUserRegular(user->id);
                }
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            qCDebug(lcRoles).noquote() << "⚠️ فشل مزامنة الصلاحيات من السيرفر: " +
                                              exceptionText(failure);
    }
    qCDebug(lcRoles).noquote() << "✅ User permissions refreshed";
}

// Reports a stopped account once per stop. Only a boolean false in isActive counts as stopped; a
// missing member or another type counts as active and clears the mark for the next time.
void RoleManagementService::noteAccountStanding(const QString &userId, const Json &row)
{
    const auto active = row.find("isActive");
    const bool stopped = active != row.end() && active->is_boolean() && !active->get<bool>();
    if (!stopped) {
        _toldStopped.remove(userId);
        return;
    }
    // Said once; a later ban, after the account was active again, is said again.
    if (_toldStopped.contains(userId))
        return;
    // Marked before anyone is told, so that a refresh started by a listener finds the id already
    // there and does not announce it again.
    _toldStopped.insert(userId);
    const QString text = accountStoppedText();
    qCWarning(lcRoles).noquote() << "⛔ The administrator has stopped this account";
    emit accountStopped(text);
    // The function is empty until someone assigns one, and calling an empty std::function throws.
    if (stoppedNotice())
        stoppedNotice()(text);
}

QString RoleManagementService::accountStoppedText()
{
    return _tr("أوقف المدير حسابك (حظر أو تعطيل): لن يقبل الخادم طلباتك في الشروحات والمجتمع والدردشة والمزامنة حتى "
               "يعيد المدير تفعيله.",
               "The administrator has stopped your account (banned or deactivated): the server will refuse your "
               "tutorials, community, chat and sync requests until the administrator activates it again.");
}

// Returns a reference to a single function shared by all instances of the service, so assigning to
// the result installs the handler.
std::function<void(const QString &)> &RoleManagementService::stoppedNotice()
{
    static std::function<void(const QString &)> notice;
    return notice;
}

// ---------------------------------------------------------------- categories

void RoleManagementService::_createDefaultCategories()
{
    if (!isOpen(_categoriesBox))
        return;
    // Inactive categories are counted too. A default that was deactivated by deleteCategory() is
    // therefore not created again while its entry remains in the box.
    QStringList existing;
    for (const std::shared_ptr<ForumCategory> &c : _categoriesBox.values())
        if (c)
            existing << c->name;
    for (const DefaultCategory &d : kDefaultCategories) {
        const QString name = QString::fromUtf8(d.name);
        if (existing.contains(name, Qt::CaseSensitive))
            continue;
        auto category = std::make_shared<ForumCategory>(
            ForumCategory::generateId(), name, QString::fromUtf8(d.description), now(), QStringLiteral("system"));
        _categoriesBox.put(category->id, category);
        qCDebug(lcRoles).noquote() << "✅ Created default category: " + name;
    }
}

void RoleManagementService::_loadCategories()
{
    // Code that changes the categories box has to call this afterwards, since getCategoryById()
    // and isDuplicateName() read only _categories. With the box closed, the old list stays.
    if (!isOpen(_categoriesBox))
        return;
    // Inactive entries stay in the box and are left out of the list. In the order used below
    // "Zoning" comes before "admin", because Z is 90 and a is 97.
    std::vector<std::shared_ptr<ForumCategory>> active;
    for (const std::shared_ptr<ForumCategory> &c : _categoriesBox.values())
        if (c && c->isActive)
            active.push_back(c);
    // Plain code-unit order, no locale collation.
    std::stable_sort(active.begin(), active.end(),
                     [](const auto &a, const auto &b) { return QString::compare(a->name, b->name) < 0; });
    _categories = std::move(active);
    emit changed();
}

// Makes the box match the server's list: the server's rows are written and entries it does not
// name are removed. Failures are logged and not passed on, so callers cannot tell whether it
// succeeded and must look at the box or the list.
QCoro::Task<> RoleManagementService::syncCategoriesFromServer()
{
    if (!isOpen(_categoriesBox))
        co_return;
    std::exception_ptr failure;
    try {
        QPointer<RoleManagementService> self(this);
        auto fetching = api().getTutorialCategories();
        const QList<Json> rows = co_await std::move(fetching);
        if (!self)
            co_return; // the service went while the server was asked
        // An empty answer is not taken as an order to delete everything: the local categories,
        // defaults included, stay.
        if (rows.isEmpty() || !isOpen(_categoriesBox))
            co_return;
        // Every row is read before the copy is touched: a bad row or a failure leaves it whole.
        const kovra::DateTime at = now();
        std::vector<std::pair<kovra::Key, std::shared_ptr<ForumCategory>>> fresh;
        // Maps an id to its index in fresh, so a repeated id replaces the earlier row in place.
        // Rows 1/Visas, 2/Tax, 1/Permits give Permits at index 0 and Tax at index 1.
        std::map<QString, std::size_t> position;
        for (const Json &row : rows) {
            std::optional<ForumCategory> category = ForumCategory::fromServerRow(row, at);
            if (!category)
                continue;
            auto stored = copyOf(*category);
            const auto [it, added] = position.emplace(stored->id, fresh.size());
            if (added)
                fresh.emplace_back(stored->id, stored);
            else
                fresh[it->second].second = stored;
        }
        if (fresh.empty()) {
            qCDebug(lcRoles).noquote() << "⚠️ Failed to sync categories from server: no readable category";
            co_return;
        }
        // With keys 1, 2 and 5 in the box and rows for 1 and 2, key 5 is stale. This also removes
        // entries whose ids were generated on this device and are unknown to the server.
        std::vector<kovra::Key> stale;
        for (const kovra::Key &key : _categoriesBox.keys())
            if (!position.count(key.toText()))
                stale.push_back(key);
        // Written before the stale keys are deleted, so an exception between the two steps leaves
        // surplus entries and not missing ones.
        _categoriesBox.putAll(fresh);
        _categoriesBox.deleteAll(stale);
        _loadCategories();
        qCDebug(lcRoles).noquote() << "✅ Synced categories from server: " + QString::number(rows.size());
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        qCDebug(lcRoles).noquote() << "⚠️ Failed to sync categories from server: " + exceptionText(failure);
}

// Searches the active list only, so a deactivated category gives null even though its entry is
// still in the box.
std::shared_ptr<ForumCategory> RoleManagementService::getCategoryById(const QString &id) const
{
    for (const auto &c : _categories)
        if (c->id == id)
            return c;
    return nullptr;
}

// Ignores case, and trims the stored names but not the argument, so the caller passes a trimmed
// name. "Visas" then matches a stored " visas ".
bool RoleManagementService::isDuplicateName(const QString &name) const
{
    const QString wanted = name.toLower();
    return std::any_of(_categories.begin(), _categories.end(),
                       [&](const auto &c) { return c->isActive && c->name.trimmed().toLower() == wanted; });
}

// Refreshes the list, rejects a duplicate name, asks the server to create the category and then
// refreshes again to pick up the server's own row. The result is true once the server has
// accepted, whatever happens to the local copy in the normal course.
QCoro::Task<bool> RoleManagementService::createCategory(QString name, QString description)
{
    if (!canManageCategories() || !isOpen(_categoriesBox))
        co_return false;
    _lastCategoryError.clear();
    _lastCategoryNoAnswer = false;
    const QDateTime started = clockNow();
    name = name.trimmed();
    description = description.trimmed();
    if (name.isEmpty())
        co_return false;
    std::exception_ptr failure;
    try {
        // Fetched first so that the duplicate test also sees categories added from other devices.
        // If the fetch fails, the test uses the list already held.
        auto syncing = syncCategoriesFromServer();
        co_await std::move(syncing);
        if (isDuplicateName(name)) {
            _lastCategoryError = duplicateCategoryText;
            co_return false;
        }
        const std::optional<User> user = signedInUser();
        // The rights are those of whoever is signed in when the request goes out.
        if (!user || !canManageCategories())
            co_return false;
        auto sending = api().createTutorialCategoryDetailed(user->id, name, description);
        const ApiService::CategoryCreation result = co_await std::move(sending);
        if (result.success) {
            auto again = syncCategoriesFromServer();
            co_await std::move(again);
            // The name being present now means that the second sync brought the server's row with
            // its real id. Otherwise a local entry with a generated id is added below, and the
            // next successful sync removes it as stale.
            if (isDuplicateName(name))
                co_return true;
            if (!isOpen(_categoriesBox))
                co_return true;
            auto local =
                std::make_shared<ForumCategory>(ForumCategory::generateId(), name, description, now(), user->id);
            _categoriesBox.put(local->id, local);
            _loadCategories();
            qCDebug(lcRoles).noquote() << "✅ Created category: " + name;
            co_return true;
        }
        // The status chooses the text. Zero with a timeout reports the waiting time, and zero
        // without one passes the client's message on. Otherwise, 409 with "Exists" gives "Exists
        // (HTTP 409)", and 409 with no message gives "Server rejected category creation (HTTP
        // 409)".
        const QString status = QString::number(result.statusCode);
        // Without a status nothing came back: the message says why (no answer, not reached).
        if (result.statusCode == 0 && result.timedOut) {
            // The wait since the person asked (the list fetched first included), not the one request's limit.
            _lastCategoryNoAnswer = true;
            // Measured in milliseconds from the start of the call: 4000 for the list and 15000 for
            // the request are reported as 19000.
            _lastCategoryError = serverNoAnswerWaitedText(started.msecsTo(clockNow()));
        } else if (result.statusCode == 0)
            _lastCategoryError = result.message;
        else
            _lastCategoryError = result.message.isEmpty()
                                     ? QStringLiteral("Server rejected category creation (HTTP %1)").arg(status)
                                     : result.message + QStringLiteral(" (HTTP ") + status + QLatin1Char(')');
        qCDebug(lcRoles).noquote() << "❌ Server rejected category creation: " + _lastCategoryError;
        co_return false;
    } catch (...) {
        failure = std::current_exception();
    }
    qCDebug(lcRoles).noquote() << "❌ Error creating category: " + exceptionText(failure);
    co_return false;
}

QString RoleManagementService::reasonOf(const ApiService::CommunityWrite &answer)
{
    // No reply: the client already says what happened (no answer, not reached, a refused certificate).
    if (!answer.answered)
        return answer.message.isEmpty() ? serverNoAnswerText() : answer.message;
    // A message that only repeats the status says nothing to a reader. For 500, both an empty
    // message and "HTTP 500" become the translated server error, while "Name taken" is returned
    // unchanged.
    const QString bare = QStringLiteral("HTTP %1").arg(answer.statusCode);
    if (answer.message.isEmpty() || answer.message == bare)
        return _tr(QStringLiteral("خطأ في الخادم (HTTP %1)"), QStringLiteral("Server error (HTTP %1)"))
            .arg(answer.statusCode);
    return answer.message;
}

// Sends the change to the server, syncs, and then writes the new name and description locally, so
// that they hold even if the sync failed or brought older values.
QCoro::Task<bool> RoleManagementService::updateCategory(QString id, QString name, QString description)
{
    if (!canManageCategories() || !isOpen(_categoriesBox))
        co_return false;
    _lastAdminMessage.clear();
    std::exception_ptr failure;
    try {
        // Needed after the sync for two things: its old name finds the moderator records to
        // change, and it is the base for the new entry if the sync removed this id.
        const std::shared_ptr<ForumCategory> before = _categoriesBox.get(id);
        if (!before)
            co_return false;
        const std::optional<User> user = signedInUser();
        if (!user)
            co_return false;
        auto sending = api().updateTutorialCategoryDetailed(user->id, id, name, description);
        const ApiService::CommunityWrite answer = co_await std::move(sending);
        if (!answer.success) {
            _lastAdminMessage = reasonOf(answer);
            qCDebug(lcRoles).noquote() << "❌ Server rejected category update: " + _lastAdminMessage;
            co_return false;
        }
        auto syncing = syncCategoriesFromServer();
        co_await std::move(syncing);
        if (!isOpen(_categoriesBox))
            co_return false;
        const std::shared_ptr<ForumCategory> held = _categoriesBox.get(id);
        auto renamed = copyOf(held ? *held : *before);
        renamed->name = name;
        renamed->description = description;
        _categoriesBox.put(id, renamed);
        // Moderator records name their categories: they follow the category to its new name, as the
        // server's assignments do.
        if (before->name != name && isOpen(_permissionsBox)) {
            for (const auto &record : _permissionsBox.values()) {
                if (!record || !record->categories.contains(before->name))
                    continue;
                QStringList names = record->categories;
                // Only the exact old name is replaced and the order is kept: with Visas renamed to
                // Permits, [Visas, Tax] becomes [Permits, Tax].
                for (QString &held : names)
                    if (held == before->name)
                        held = name;
                // The assignment date and origin are carried over, because a rename is not a new
                // assignment and refreshUserPermissions() reads the origin.
                auto moved = std::make_shared<UserPermissions>(record->userId, record->role, names, record->assignedAt,
                                                               record->assignedBy);
                _permissionsBox.put(record->userId, moved);
                // Without this the decisions would go on testing the old name until the next load.
                // adopt() is silent; the changed signal comes from _loadCategories() below.
                if (_current && _current->userId == record->userId)
                    adopt(moved);
            }
        }
        _loadCategories();
        qCDebug(lcRoles).noquote() << "✅ Updated category: " + name;
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    qCDebug(lcRoles).noquote() << "❌ Error updating category: " + exceptionText(failure);
    co_return false;
}

// The server deletes first. Afterwards the entry is either already gone through the sync or is
// marked inactive here, and both count as success.
QCoro::Task<bool> RoleManagementService::deleteCategory(QString id)
{
    if (!canManageCategories() || !isOpen(_categoriesBox))
        co_return false;
    _lastAdminMessage.clear();
    std::exception_ptr failure;
    try {
        if (!_categoriesBox.get(id))
            co_return false;
        const std::optional<User> user = signedInUser();
        if (!user)
            co_return false;
        auto sending = api().deleteTutorialCategoryDetailed(user->id, id);
        const ApiService::CommunityWrite answer = co_await std::move(sending);
        if (!answer.success) {
            _lastAdminMessage = reasonOf(answer);
            qCDebug(lcRoles).noquote() << "❌ Server rejected category deletion: " + _lastAdminMessage;
            co_return false;
        }
        auto syncing = syncCategoriesFromServer();
        co_await std::move(syncing);
        if (!isOpen(_categoriesBox))
            co_return false;
        const std::shared_ptr<ForumCategory> held = _categoriesBox.get(id);
        // The sync has already removed the entry, so there is nothing left to mark.
        if (!held) {
            _loadCategories();
            co_return true;
        }
        // The entry is still held, for instance because the sync failed. It is hidden by isActive
        // and not removed; a later sync whose rows include this id overwrites the copy.
        auto inactive = copyOf(*held);
        inactive->isActive = false;
        _categoriesBox.put(id, inactive);
        _loadCategories();
        qCDebug(lcRoles).noquote() << "✅ Deleted category: " + inactive->name;
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    qCDebug(lcRoles).noquote() << "❌ Error deleting category: " + exceptionText(failure);
    co_return false;
}

// ---------------------------------------------------------------- decisions

namespace {

// No user gives no identity, which turns off the e-mail and display name comparison in
// isTutorialOwner().
std::optional<permissions::SignedInIdentity> identityOf(const std::optional<User> &user)
{
    if (!user)
        return std::nullopt;
    return permissions::SignedInIdentity{user->email, user->name};
}

} // namespace

// This and the following methods pass _current on as it stands. They neither wait nor load
// anything, and a null record refuses whatever depends on a role.
bool RoleManagementService::canManageCategories() const
{
    return permissions::canManageCategories(_current.get());
}

bool RoleManagementService::canManageCategory(const QString &categoryName) const
{
    return permissions::canManageCategory(_current.get(), categoryName);
}

bool RoleManagementService::canApproveTutorial(const QString &tutorialCategory) const
{
    return permissions::canApproveTutorial(_current.get(), tutorialCategory);
}

bool RoleManagementService::canManageTutorial(const QString &tutorialCategory,
                                              const std::optional<QString> &userId) const
{
    return permissions::canManageTutorial(_current.get(), tutorialCategory, userId);
}

// The role comes from _current and the identity from whoever is signed in at the moment of the
// call, so an owner can be recognised even before a permission record is loaded. userId is the
// caller's and is not compared with the signed-in user.
bool RoleManagementService::canEditTutorial(const QString &tutorialCategory, const QString &authorId,
                                            const std::optional<QString> &userId) const
{
    return permissions::canEditTutorial(_current.get(), tutorialCategory, authorId, userId, identityOf(signedInUser()));
}

// An author with a matching user id may manage their own comment without any record; for anyone
// else the tutorial's category and the current role decide.
bool RoleManagementService::canManageComment(const QString &commentUserId, const QString &tutorialCategory,
                                             const std::optional<QString> &userId) const
{
    return permissions::canManageComment(_current.get(), commentUserId, tutorialCategory, userId);
}

} // namespace orlumo
