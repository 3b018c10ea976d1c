#pragma once
// The administration page's users tab: the registered users under their figures, each with the menu
// of the administrator's actions (role, account state, ban, deletion, moderation). The list and the
// figures are asked for anew at every build of the page.

#include "state/community_admin_rules.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QMenu;
class QVBoxLayout;

namespace orlumo {

class CategoryManagementScreen;
class DialogOverlay;

class UsersTab : public QWidget {
    Q_OBJECT
public:
    UsersTab(QPointer<CategoryManagementScreen> screen, QWidget *parent = nullptr);

    bool loaded() const { return _loaded; }
    const QList<CommunityMap> &users() const { return _users; }
    // The menu of a user's card, made for it (tests read and trigger its entries).
    QMenu *menuFor(const CommunityMap &user, QWidget *parent);

    // The entry's action on the user; nothing while nobody is signed in.
    static void run(QPointer<CategoryManagementScreen> screen, const QString &value, const CommunityMap &user);
    static QCoro::Task<> updateRole(QPointer<CategoryManagementScreen> screen, CommunityMap user, QString role,
                                    QString adminId);
    static QCoro::Task<> toggleStatus(QPointer<CategoryManagementScreen> screen, CommunityMap user, QString adminId);
    static QCoro::Task<> ban(QPointer<CategoryManagementScreen> screen, CommunityMap user, QString adminId);
    static QCoro::Task<> unban(QPointer<CategoryManagementScreen> screen, CommunityMap user, QString adminId);
    static QCoro::Task<> deleteUser(QPointer<CategoryManagementScreen> screen, CommunityMap user, QString adminId);
    static QCoro::Task<> makeModerator(QPointer<CategoryManagementScreen> screen, CommunityMap user);
    static QCoro::Task<> removePermissions(QPointer<CategoryManagementScreen> screen, CommunityMap user);

private:
    static QCoro::Task<> loadStats(QPointer<UsersTab> self);
    static QCoro::Task<> loadUsers(QPointer<UsersTab> self);
    void showStats(const std::optional<CommunityMap> &stats);
    void showUsers();
    QWidget *userCard(const CommunityMap &user, QWidget *parent);

    QPointer<CategoryManagementScreen> _screen;
    QWidget *_statsRow = nullptr;
    QWidget *_area = nullptr;
    QVBoxLayout *_areaLayout = nullptr;
    bool _loaded = false;
    std::optional<QString> _error;
    QList<CommunityMap> _users;
};

} // namespace orlumo
