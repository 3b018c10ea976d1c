#pragma once
// The chat administration page: for administrators only (others see why not), five tabs over the
// chat endpoints: a dashboard of statistics with quick actions, the rooms, the chat moderators, the
// user reports and the activity log. It keeps nothing between openings. Work started here runs to
// its end when the page is closed meanwhile; only its messages and redraws are dropped.

#include "models/chat_moderator.h"
#include "models/chat_room.h"
#include "state/chat_admin_rules.h"
#include "widgets/deferred_once.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

class QLabel;
class QStackedWidget;
class QTabBar;
class QToolButton;

namespace orlumo {

class ChatAdminDashboard;
class ChatModeratorDialog;
class ChatModeratorsTab;
class ChatReportsTab;
class ChatRoomDialog;
class ChatRoomsTab;
class ChatService;
class ChatSettingsDialog;

class ChatAdminPanel : public QWidget {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;
    enum Tab { DashboardTab = 0, RoomsTab, ModeratorsTab, ReportsTab, ActivityTab };

    explicit ChatAdminPanel(QWidget *parent = nullptr);
    ~ChatAdminPanel() override;

    bool showsAdminFrame() const;
    bool isLoading() const { return _isLoading; }
    // Nothing being loaded: the rooms, the statistics and both lists are in.
    bool isSettled() const { return !_isLoading && !_moderatorsLoading && !_reportsLoading; }
    int currentTab() const;
    void setCurrentTab(int tab);
    std::optional<QString> currentUserId() const { return _currentUserId; }
    const QList<ChatRoom> &rooms() const { return _rooms; }
    const Json &statistics() const { return _statistics; }
    const QList<ChatModerator> &moderators() const { return _moderators; }
    const QList<Json> &reports() const { return _reports; }
    // Statistic cards a row: three when the panel is wider than 600 pixels.
    int statisticsColumns() const;
    // "جميع الغرف" for 0, the loaded room's name, or "غير معروف".
    QString roomName(qint64 roomId) const;

    // The flows; each completes when its work has ended.
    static QCoro::Task<> loadData(QPointer<ChatAdminPanel> self);
    // The moderators and the reports, asked for after every load and successful action.
    static QCoro::Task<> loadLists(QPointer<ChatAdminPanel> self);
    static QCoro::Task<> createRoom(QPointer<ChatAdminPanel> self, chat_admin::RoomForm form);
    static QCoro::Task<> editRoom(QPointer<ChatAdminPanel> self, ChatRoom room, chat_admin::RoomForm form);
    static QCoro::Task<> toggleRoomStatus(QPointer<ChatAdminPanel> self, ChatRoom room);
    static QCoro::Task<> deleteRoom(QPointer<ChatAdminPanel> self, ChatRoom room);
    static QCoro::Task<> addModerator(QPointer<ChatAdminPanel> self, QString userId, qint64 roomId);
    // Promotes to the new room first and takes the old one away only once that worked.
    static QCoro::Task<> moveModerator(QPointer<ChatAdminPanel> self, ChatModerator moderator, qint64 roomId);
    static QCoro::Task<> removeModerator(QPointer<ChatAdminPanel> self, ChatModerator moderator);
    static QCoro::Task<> handleReport(QPointer<ChatAdminPanel> self, qint64 reportNumber, QString action);

    // The dialogs; each is shown over the window and returned.
    ChatRoomDialog *showCreateRoomDialog();
    ChatRoomDialog *showEditRoomDialog(const ChatRoom &room);
    // "edit", "toggle" or "delete"; any other text does nothing.
    void handleRoomAction(const QString &action, const ChatRoom &room);
    void confirmDeleteRoom(const ChatRoom &room);
    ChatModeratorDialog *showAddModeratorDialog();
    ChatModeratorDialog *showEditModeratorDialog(const ChatModerator &moderator);
    void confirmRemoveModerator(const ChatModerator &moderator);
    ChatSettingsDialog *showChatSettingsDialog();

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // One administrator's call: what it asks of the service for the signed-in user.
    using Call = std::function<QCoro::Task<Json>(ChatService &chat, const QString &user)>;
    enum class Reload { Data, Lists };
    // Says so when nobody is signed in.
    std::optional<QString> signedInOrSay();
    // The common course of an action: nothing without a signed-in user; the reply's own message (else failed)
    // when refused; else done, and what it changed loaded again.
    static QCoro::Task<> runAction(QPointer<ChatAdminPanel> self, Call call, QString failed, QString done,
                                   Reload reload);
    void buildHeader();
    void applyTexts();
    void applyAccess();
    void redraw();
    void showSnackBar(const QString &message, bool success = false);
    void showError(const QString &error);
    ChatService &chat() const;

    // Whose request is newest: an older reply that comes later is dropped.
    int _listsRequest = 0;
    bool _isLoading = true;
    bool _moderatorsLoading = false;
    bool _reportsLoading = false;
    // A new look is drawn once it has reached every widget.
    DeferredOnce _redrawSoon{this, [this] { redraw(); }};
    std::optional<QString> _currentUserId;
    QList<ChatRoom> _rooms;
    Json _statistics = Json::object();
    QList<ChatModerator> _moderators;
    QList<Json> _reports;

    QWidget *_header = nullptr;
    QToolButton *_back = nullptr;
    QToolButton *_refresh = nullptr;
    QLabel *_title = nullptr;
    QTabBar *_tabBar = nullptr;
    QStackedWidget *_frame = nullptr; // the refusal or the administrator's tabs
    QWidget *_denied = nullptr;
    QLabel *_deniedLine = nullptr;
    QLabel *_deniedNote = nullptr;
    QStackedWidget *_body = nullptr; // the loading ring or the tab pages
    QStackedWidget *_pages = nullptr;
    ChatAdminDashboard *_dashboard = nullptr;
    ChatRoomsTab *_roomsTab = nullptr;
    ChatModeratorsTab *_moderatorsTab = nullptr;
    ChatReportsTab *_reportsTab = nullptr;
    QLabel *_activity = nullptr;
};

} // namespace orlumo
