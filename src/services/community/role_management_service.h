#pragma once
// The community roles service: the role cache (four boxes in "role_cache_v2" under the
// application-support folder), the signed-in user's permission record worked out from the local
// record, the owner-administrator setting and the server, the tutorial categories, and the
// permission questions of tutorials and chat. changed() is its listeners' notification.

#include "kovra/kovra.h"
#include "models/forum_category.h"
#include "models/user.h"
#include "models/user_permissions.h"
#include "services/app/neighbours.h"
#include "services/community/permission_decisions.h"
#include "services/server/api_service.h"

#include <QObject>
#include <QSet>
#include <QStringList>

#include <QString>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orlumo {

class ApiService;
class AppContext;
class AuthService;
class BoxOpener;

class RoleManagementService : public QObject, public RoleManagementServiceInterface {
    Q_OBJECT
public:
    static constexpr const char *roleFolderName = "role_cache_v2";
    static constexpr const char *permissionsBoxName = "user_permissions";
    static constexpr const char *categoriesBoxName = "forum_categories";
    static constexpr const char *usersBoxName = "registered_users";
    static constexpr const char *requestsBoxName = "moderator_requests";
    // The owner administrators' e-mail addresses: installation configuration that no screen edits.
    static constexpr const char *ownerAdminEmailsKey = "ownerAdminEmails";
    static const QString duplicateCategoryText; // "اسم القسم موجود مسبقاً"

    // Null members take the application's instances when they are first needed.
    struct Env {
        AppContext *ctx = nullptr;
        kovra::KovraImpl *engine = nullptr;
        ApiService *api = nullptr;
        AuthService *auth = nullptr;
    };

    // On the application's instances.
    RoleManagementService();
    explicit RoleManagementService(Env env, QObject *parent = nullptr);
    ~RoleManagementService() override;

    // The initialised service, or null before initialize() has run.
    static RoleManagementService *instance();

    // initializeLocally(), then the categories from the server.
    QCoro::Task<> initialize() override;
    // Every step of initialize() but those that ask the server; nobody's moderator rows are fetched.
    QCoro::Task<> initializeLocally() override;
    // The categories from the server (what initialize() adds to initializeLocally()).
    QCoro::Task<> catchUpWithServer() override;
    QCoro::Task<> refreshUserPermissions() override;
    // Closes the four boxes.
    void dispose();

    std::shared_ptr<const UserPermissions> currentUserPermissions() const { return _current; }
    bool isAdmin() const { return _current && _current->role == UserRole::admin; }
    // The active categories, sorted by name (code units).
    const std::vector<std::shared_ptr<ForumCategory>> &categories() const { return _categories; }
    QString lastCategoryError() const { return _lastCategoryError; }
    // The last category creation failed because the server did not answer: a caller that waited longer
    // than this service (a refresh of its own) says its own wait.
    bool lastCategoryErrorIsNoAnswer() const { return _lastCategoryNoAnswer; }
    // The time on this service's clock, where such a wait is counted.
    QDateTime clockNow() const;

    // Categories.
    QCoro::Task<> syncCategoriesFromServer();
    std::shared_ptr<ForumCategory> getCategoryById(const QString &id) const;
    QCoro::Task<bool> createCategory(QString name, QString description);
    QCoro::Task<bool> updateCategory(QString id, QString name, QString description);
    QCoro::Task<bool> deleteCategory(QString id);

    // Moderators, registered users and moderation requests. The lists come from the server and, when it
    // gives nothing, from the role boxes.
    QCoro::Task<std::vector<std::shared_ptr<UserPermissions>>> getAllModerators();
    // The same, and whether the server gave it (else the records kept here).
    struct ModeratorsListing {
        std::vector<std::shared_ptr<UserPermissions>> moderators;
        bool fromServer = false;
    };
    QCoro::Task<ModeratorsListing> listModerators();
    // Values that are the id of an active category become its name; others are taken as names.
    QCoro::Task<bool> assignModerator(QString userId, QStringList categoryIdsOrNames);
    // Removes the user's assignments on the server (those it lists, else those of the local record) and
    // then the local record; false, with the record kept, when the server did not remove one.
    QCoro::Task<bool> removeModerator(QString userId);
    QCoro::Task<QList<nlohmann::ordered_json>> getAllUsers();
    // The same, and whether the server gave it: a list from this device's cache (the server gave none)
    // may lack people the server has, and an empty one is no proof that nobody is registered.
    struct UsersListing {
        QList<nlohmann::ordered_json> users;
        bool fromServer = false;
    };
    QCoro::Task<UsersListing> listUsers();
    QCoro::Task<QList<nlohmann::ordered_json>> getPendingModerationRequests();
    // The same, and whether the server gave it (else this device's cache, which proves nothing when empty).
    struct RequestsListing {
        QList<nlohmann::ordered_json> requests;
        bool fromServer = false;
    };
    QCoro::Task<RequestsListing> listPendingModerationRequests();
    // A review the server never received (no answer) is kept on this device only, and says so; one the
    // server refused (the request is no longer pending, say) is not made at all: refused, with the
    // server's reason in lastAdminMessage().
    enum class ReviewOutcome { failed, done, localOnly, refused };
    QCoro::Task<ReviewOutcome> approveModerationRequest(QString requestKey, QStringList categoryIds);
    QCoro::Task<ReviewOutcome> rejectModerationRequest(QString requestKey, QString reason);
    // The signed-in user asks to moderate the categories.
    QCoro::Task<bool> submitModerationRequest(QString message, QStringList categoryIds);
    // Why the last administration operation failed or stayed local, for the screen to show (a category's
    // edit and deletion included).
    QString lastAdminMessage() const { return _lastAdminMessage; }
    // Why an administrator's write was not done, in the person's words: no answer, a server error with
    // its status, or the server's own reason.
    static QString reasonOf(const ApiService::CommunityWrite &answer);

    // Whether the server's users list says the signed-in user's account is stopped (banned or deactivated)
    // is looked at on every refresh; the first time it is, accountStopped() tells why, once.
    static QString accountStoppedText();
    // Where the application shows that text (set by the screens; tests may leave it empty).
    static std::function<void(const QString &)> &stoppedNotice();

    // The permission decisions on the current record and the signed-in user.
    bool canManageCategories() const;
    bool canManageCategory(const QString &categoryName) const;
    bool canApproveTutorial(const QString &tutorialCategory) const;
    bool canManageTutorial(const QString &tutorialCategory, const std::optional<QString> &userId) const;
    bool canEditTutorial(const QString &tutorialCategory, const QString &authorId,
                         const std::optional<QString> &userId) const;
    bool canManageComment(const QString &commentUserId, const QString &tutorialCategory,
                          const std::optional<QString> &userId) const;

    // The boxes, for the later operations and tests; closed handles before initialize().
    kovra::Box<UserPermissions> permissionsBox() const { return _permissionsBox; }
    kovra::Box<ForumCategory> categoriesBox() const { return _categoriesBox; }
    kovra::Box<kovra::Value> usersBox() const { return _usersBox; }
    kovra::Box<kovra::Value> requestsBox() const { return _requestsBox; }

signals:
    // The current record or the category list changed.
    void changed();
    // The administrator stopped the signed-in user's account; text says so in the user's language.
    void accountStopped(const QString &text);

private:
    AppContext &ctx() const;
    kovra::KovraImpl &engine() const;
    ApiService &api() const;
    AuthService *auth() const;
    std::optional<User> signedInUser() const;
    bool stillSignedIn(const QString &userId) const;
    // The user's e-mail is one of ownerAdminEmails, letter for letter.
    bool isOwnerAdmin(const User &user) const;
    kovra::DateTime now() const;

    QString _resolveRoleBoxesPath();
    template <typename T> QCoro::Task<kovra::Box<T>> _openBoxSafely(QString name);
    // askServer: also the moderator rows of a user who is not an administrator.
    QCoro::Task<> _loadCurrentUserPermissions(bool askServer = true);
    void _makeOwnerAdmin(const QString &userId);
    void _makeUserRegular(const QString &userId);
    QCoro::Task<> _syncModeratorPermissionsFromServer(QString userId);
    void _saveUserInfo(const User &user);
    void _createDefaultCategories();
    void _loadCategories();
    void adopt(std::shared_ptr<UserPermissions> record);
    bool isDuplicateName(const QString &name) const;
    void onAuthStateChanged();
    void noteAccountStanding(const QString &userId, const nlohmann::ordered_json &row);
    ReviewOutcome refusedReview(const QString &requestKey, const ApiService::CommunityWrite &answer);

    Env _env;
    std::unique_ptr<BoxOpener> _opener;
    std::optional<QString> _rolePath;
    std::shared_ptr<const UserPermissions> _current;
    std::vector<std::shared_ptr<ForumCategory>> _categories;
    QString _lastCategoryError;
    bool _lastCategoryNoAnswer = false;
    QString _lastAdminMessage;
    QSet<QString> _toldStopped;
    kovra::Box<UserPermissions> _permissionsBox;
    kovra::Box<ForumCategory> _categoriesBox;
    kovra::Box<kovra::Value> _usersBox;
    kovra::Box<kovra::Value> _requestsBox;
};

} // namespace orlumo
