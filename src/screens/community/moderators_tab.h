#pragma once
// The administration page's moderators tab: each moderator with the categories they supervise,
// assigning one to ticked categories by the e-mail they signed in with, removing one, and the guide.
// The list is asked for anew at every build of the page.

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

class QVBoxLayout;

namespace orlumo {

class CategoryManagementScreen;
class DialogOverlay;
class RoleManagementService;

// One moderator as the tab shows them.
struct ModeratorEntry {
    QString id;
    QString email; // "بدون إيميل" / "No email" when the user is not listed
    QString name;  // "مستخدم" / "User" when the user is not listed
    QString photoUrl;
    QString role;           // "admin" or "moderator"
    QStringList categories; // display names, in the record's order
    QDateTime assignedAt;
};

class ModeratorsTab : public QWidget {
    Q_OBJECT
public:
    ModeratorsTab(QPointer<CategoryManagementScreen> screen, QWidget *parent = nullptr);

    bool loaded() const { return _loaded; }
    const std::vector<ModeratorEntry> &entries() const { return _entries; }

    // The moderator records joined with the users list; empty on any failure.
    // fromServer, when given, is told whether the moderators came from the server.
    static QCoro::Task<std::vector<ModeratorEntry>> moderatorsWithDetails(QPointer<RoleManagementService> roles,
                                                                          std::shared_ptr<bool> fromServer = {});
    // The add-moderator dialog; none (and an orange message) while there is no category.
    static DialogOverlay *showAddModeratorDialog(QPointer<CategoryManagementScreen> screen);
    static QCoro::Task<> assign(QPointer<CategoryManagementScreen> screen, QPointer<DialogOverlay> dialog,
                                QString typedEmail, QStringList categoryNames);
    static QCoro::Task<> confirmRemove(QPointer<CategoryManagementScreen> screen, QString userId, QString name);
    static DialogOverlay *showGuide(QWidget *from);

private:
    static QCoro::Task<> load(QPointer<ModeratorsTab> self);
    void showEntries();
    QWidget *moderatorCard(const ModeratorEntry &entry, QWidget *parent);

    QPointer<CategoryManagementScreen> _screen;
    QWidget *_area = nullptr;
    QVBoxLayout *_areaLayout = nullptr;
    bool _loaded = false;
    bool _notFetched = false; // nothing from the server and nothing kept here
    std::vector<ModeratorEntry> _entries;
};

} // namespace orlumo
