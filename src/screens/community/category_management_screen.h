#pragma once
// The community administration page: administrators only (anyone else sees the access page and no tab
// asks the server anything), four tabs (categories, moderators, moderation requests, users). A tab is
// made when it is first looked at; a build (after an action that succeeded, a refresh, a notification
// of the roles service) brings the tab in view up to date and leaves the others to be brought up to
// date when they are looked at again, so a community of thousands is asked for only what is shown.
// Work started here runs to its end when the page goes; only its messages and rebuilds are dropped.

#include "models/forum_category.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

class QButtonGroup;
class QStackedWidget;
class QVBoxLayout;

namespace orlumo {

class ApiService;
class AuthService;
class DialogOverlay;
class RoleManagementService;

class CategoryManagementScreen : public QWidget {
    Q_OBJECT
public:
    // What the page works through; the application's instances by default.
    struct Services {
        RoleManagementService *roles = nullptr;
        ApiService *api = nullptr;
        AuthService *auth = nullptr;
    };
    static constexpr int kTabCount = 4;

    explicit CategoryManagementScreen(QWidget *parent = nullptr);
    explicit CategoryManagementScreen(Services services, QWidget *parent = nullptr);
    ~CategoryManagementScreen() override;

    // Pushes the page above from.
    static CategoryManagementScreen *open(QWidget *from);

    RoleManagementService *roles() const;
    ApiService &api() const { return *_api; }
    // The signed-in user's id: the administrator id of every action; none while nobody is signed in.
    std::optional<QString> adminId() const;
    // The signed-in user's record says admin (the remove buttons of the moderators tab).
    bool signedInIsAdmin() const;

    bool showsAdministration() const { return _adminPage != nullptr; }
    int currentTab() const { return _tab; }
    // The content of a tab of the page shown now; null on the access page and for a tab not looked at yet.
    QWidget *tabContent(int index) const;
    void setCurrentTab(int index);
    // Builds done so far (the access rule included).
    int builds() const { return _builds; }
    // A build has been asked for and not yet made.
    bool rebuildQueued() const { return _rebuildQueued; }
    // Builds the page again at the next turn; many asks before it make one build.
    void rebuild();
    // Builds it now: the access rule, then the tab in view (the others when they are looked at).
    void buildNow();
    // The users statistics last shown: a refresh keeps them until its own arrive.
    std::optional<nlohmann::ordered_json> lastUserStats;

    // The categories tab's dialogs and their flows (each completes when its work has ended).
    DialogOverlay *showAddCategoryDialog();
    DialogOverlay *showEditCategoryDialog(std::shared_ptr<ForumCategory> category);
    DialogOverlay *showDeleteCategoryDialog(std::shared_ptr<ForumCategory> category);
    static QCoro::Task<> addCategory(QPointer<CategoryManagementScreen> self, QPointer<DialogOverlay> dialog,
                                     QString name, QString description);
    static QCoro::Task<> editCategory(QPointer<CategoryManagementScreen> self, QPointer<DialogOverlay> dialog,
                                      QString id, QString name, QString description);
    static QCoro::Task<> deleteCategory(QPointer<CategoryManagementScreen> self, QPointer<DialogOverlay> dialog,
                                        QString id);
    // A refused add, edit or deletion: the dialog stays open with what was typed and says why.
    static void keepOpenAfterFailure(QPointer<DialogOverlay> dialog, const QString &text);

protected:
    void changeEvent(QEvent *event) override;

private:
    // The roles service notified: the access rule, and the tabs that show its state.
    void rolesChanged();
    // The tab is made, or brought up to date, when it is stale.
    void ensureTab(int index);
    // Makes the tab anew, or brings it up to date in place where it keeps what the person was looking at.
    void refreshTab(int index);
    void clearPage();
    QWidget *accessDeniedPage();
    QWidget *administrationPage();
    QWidget *categoriesTab();
    QWidget *categoryCard(const std::shared_ptr<ForumCategory> &category, QWidget *parent);
    DialogOverlay *categoryDialog(const QString &title, const QString &name, const QString &description,
                                  const QString &confirmText, const QString &confirmName, const QColor &fill,
                                  std::function<void(DialogOverlay *, QString, QString)> onConfirm);

    QPointer<RoleManagementService> _roles;
    ApiService *_api;
    AuthService *_auth;
    int _tab = 0;
    int _builds = 0;
    bool _rebuildQueued = false;
    bool _rolesOnly = false;   // the queued build follows a notification of the roles service
    bool _lookChanged = false; // the language or the look changed: every tab is made anew
    bool _stale[kTabCount] = {};
    QVBoxLayout *_layout = nullptr;
    QWidget *_page = nullptr;
    QWidget *_adminPage = nullptr;
    QButtonGroup *_tabs = nullptr;
    QStackedWidget *_stack = nullptr;
};

} // namespace orlumo
