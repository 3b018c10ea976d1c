#pragma once
// Team workspaces: the active workspace and the way back to the own one, invitations addressed to
// the user, the workspaces shared with the user, and the user's own team with its invite form.
// Every text is Arabic whatever the interface language. Work started here runs to its end when the
// page is closed meanwhile; only its messages and redraws are dropped.

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace orlumo {

class ApiService;
class AutoSyncService;
class WorkspaceService;

class TeamWorkspacesScreen : public QWidget {
    Q_OBJECT
public:
    using UserId = std::function<std::optional<QString>()>;

    explicit TeamWorkspacesScreen(QWidget *parent = nullptr);
    TeamWorkspacesScreen(WorkspaceService &workspace, ApiService &api, UserId userId, QWidget *parent = nullptr);

    // Pushes the screen as a page over from's window.
    static TeamWorkspacesScreen *open(QWidget *from);

    // "عرض فقط", "تعديل", "مدير فريق"; any other role as it is, none as "".
    static QString roleLabel(const QString &role);

    // The flows; each completes when its work has ended.
    static QCoro::Task<> load(QPointer<TeamWorkspacesScreen> self);
    static QCoro::Task<> loadMembers(QPointer<TeamWorkspacesScreen> self);
    static QCoro::Task<> invite(QPointer<TeamWorkspacesScreen> self);
    static QCoro::Task<> revoke(QPointer<TeamWorkspacesScreen> self, QJsonObject member);
    static QCoro::Task<> accept(QPointer<TeamWorkspacesScreen> self, QJsonObject invite);
    static QCoro::Task<> decline(QPointer<TeamWorkspacesScreen> self, QJsonObject invite);
    static QCoro::Task<> switchWorkspace(QPointer<TeamWorkspacesScreen> self, std::optional<QJsonObject> entry);
    // The full sync that brings an entered workspace's records at once (none: nothing is pulled here).
    void setSync(AutoSyncService *sync);
    void showGuide();

    QString inviteRole() const { return _inviteRole; }
    void setInviteRole(const QString &role);
    QLineEdit *emailField() const { return _email; }
    const QList<QJsonObject> &teamMembers() const { return _teamMembers; }
    void redraw();

protected:
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *activeWorkspaceCard();
    QWidget *guideStrip();
    QWidget *sectionTitle(const QString &text);
    QWidget *infoCard(const QString &text, bool failure = false);
    QWidget *switchingCard();
    QWidget *inviteCard(const QJsonObject &invite);
    QWidget *workspaceCard(const QJsonObject &entry);
    QWidget *memberCard(const QJsonObject &member);
    QWidget *inviteForm();
    static QCoro::Task<> answerInvite(QPointer<TeamWorkspacesScreen> self, QJsonObject invite, bool accepting);
    // Pulls the records of the workspace just entered, showing how many have arrived.
    static QCoro::Task<> pullEnteredWorkspace(QPointer<TeamWorkspacesScreen> self);
    void showPullProgress();

    WorkspaceService &_workspace;
    ApiService &_api;
    UserId _userId;
    QString _inviteRole = QStringLiteral("viewer");
    bool _inviteSending = false;
    bool _redrawQueued = false;
    QList<QJsonObject> _teamMembers;
    bool _membersLoaded = false;
    QString _membersError; // why the members could not be fetched, if they could not
    QString _enteringName; // the workspace a switch under way enters
    QPointer<AutoSyncService> _sync;
    QLabel *_pullLine = nullptr; // the entered workspace's pull under way

    QLineEdit *_email; // kept across redraws
    QWidget *_form = nullptr;
    QPushButton *_send = nullptr;
    QLabel *_footnote = nullptr;
    QList<QPushButton *> _roleButtons;
    QWidget *_content = nullptr;
    QVBoxLayout *_contentLayout = nullptr;
};

} // namespace orlumo
