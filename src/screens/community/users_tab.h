#pragma once
// The administration page's users tab: the registered users under their figures, each with the menu
// of the administrator's actions (role, account state, ban, deletion, moderation), and a search by
// name or e-mail. Cards are made only for the people in and near the view, so thousands open as fast
// as a few. A refresh (its button, an action that succeeded) asks for the list and the figures again
// and keeps the list where it stood.

#include "state/community_admin_rules.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLineEdit;
class QMenu;
class QVBoxLayout;

namespace orlumo {

class CategoryManagementScreen;
class DialogOverlay;
class VirtualCardList;

class UsersTab : public QWidget {
    Q_OBJECT
public:
    UsersTab(QPointer<CategoryManagementScreen> screen, QWidget *parent = nullptr);

    bool loaded() const { return _loaded; }
    const QList<CommunityMap> &users() const { return _users; }
    // The users the search finds, in the list's order.
    int shownCount() const { return int(_shown.size()); }
    const CommunityMap &shownUser(int index) const { return _users[_shown[index]]; }
    void setSearchText(const QString &text);
    // Asks for the list and the figures again; the list shown stays, and where it stood, until they come.
    void refresh();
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
    static QCoro::Task<> loadStats(QPointer<UsersTab> self, int generation);
    static QCoro::Task<> loadUsers(QPointer<UsersTab> self, int generation);
    void showStats(const std::optional<CommunityMap> &stats);
    void applySearch();
    void showUsers();
    void showState(QWidget *state);
    QWidget *userCard(const CommunityMap &user, QWidget *parent);

    QPointer<CategoryManagementScreen> _screen;
    QWidget *_statsRow = nullptr;
    QWidget *_busy = nullptr;
    QLineEdit *_search = nullptr;
    QWidget *_area = nullptr;
    QVBoxLayout *_areaLayout = nullptr;
    QWidget *_state = nullptr;
    VirtualCardList *_list = nullptr;
    bool _loaded = false;
    int _generation = 0;
    std::optional<QString> _error;
    QList<CommunityMap> _users;
    QStringList _searchTexts; // per user, what the search looks through
    QList<int> _shown;        // the users the search finds
};

} // namespace orlumo
