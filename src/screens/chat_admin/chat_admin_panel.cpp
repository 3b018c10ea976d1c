/*
 * Runs the chat administration page: it decides who sees it, loads its data and carries out the
 * actions asked for in its tabs and dialogs. Loaded data is kept in the panel's fields; coroutines
 * change those and call redraw, which hands the whole state to the tabs. Signals and callbacks
 * from the tabs open dialogs or start an action, and most actions go through runAction, which
 * calls the chat service, reports the outcome and reloads. The panel can be closed during any
 * wait, so coroutines hold it by QPointer and check it after each one.
 */
#include "screens/chat_admin/chat_admin_panel.h"

#include "generated/app_localizations.h"
#include "screens/chat_admin/chat_admin_dashboard.h"
#include "screens/chat_admin/chat_moderator_dialog.h"
#include "screens/chat_admin/chat_moderators_tab.h"
#include "screens/chat_admin/chat_reports_tab.h"
#include "screens/chat_admin/chat_room_dialog.h"
#include "screens/chat_admin/chat_rooms_tab.h"
#include "screens/chat_admin/chat_settings_dialog.h"
#include "services/chat/chat_service.h"
#include "services/community/role_management_service.h"
#include "services/community/user_permissions_service.h"
#include "state/chat_display.h"
#include "utils/app_theme.h"
#include "utils/async_steps.h"
#include "utils/logging.h"
#include "utils/text.h"
#include "widgets/confirm_dialog.h"
#include "widgets/icons.h"
#include "widgets/page_push.h"
#include "widgets/progress_ring.h"
#include "widgets/section_page.h"
#include "widgets/snack_message.h"
#include "widgets/text_label.h"
#include "widgets/text_style.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlumo {

using Json = ChatAdminPanel::Json;

namespace {

const QColor kCyan(0x00, 0xBC, 0xD4);
// The width must be above this for three cards a row: 600 still gives two, 601 gives three.
constexpr int kWideGridAbove = 600;

QString t(const char *arabic, const char *english)
{
    return AppLocalizations::current().tr(QString::fromUtf8(arabic), QString::fromUtf8(english));
}

// Anything but a real boolean true counts as failure: a missing field, the text "true", the number
// 1, or a reply that is not an object.
bool succeeded(const Json &reply)
{
    const auto it = reply.find("success");
    return it != reply.end() && it->is_boolean() && it->get<bool>();
}

// The reply's own message, or the action's fallback.
QString messageOr(const Json &reply, const QString &fallback)
{
    const auto it = reply.find("message");
    if (it != reply.end() && it->is_string()) {
        const QString text = QString::fromStdString(it->get<std::string>());
        // A message of blanks alone would show an empty notice, so it falls back too. The text
        // itself is returned untrimmed.
        if (!text.trimmed().isEmpty())
            return text;
    }
    return fallback;
}

QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

QToolButton *headerButton(Icon icon, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setIcon(makeIcon(icon, Qt::white));
    b->setIconSize(QSize(24, 24));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

ChatAdminPanel::ChatAdminPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("chatAdminPanel"));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    // Comes first because the tab bar made in it is connected further down.
    buildHeader();
    page->addWidget(_header);

    // Two stacks lie inside each other. The outer one chooses between the refusal and the body by
    // access; the inner one chooses between the progress ring and the tabs by loading. Each can
    // change without disturbing the other.
    _frame = new QStackedWidget(this);
    _denied = new QWidget(_frame);
    _denied->setObjectName(QStringLiteral("chatAdminDenied"));
    auto *denied = new QVBoxLayout(_denied);
    denied->addStretch(1);
    denied->addWidget(new IconView(Icon::Lock, 80, AppTheme::errorRed, _denied), 0, Qt::AlignHCenter);
    _deniedLine = new TextLabel(_denied);
    styleText(_deniedLine, 1.15, true);
    _deniedLine->setAlignment(Qt::AlignCenter);
    _deniedLine->setWordWrap(true);
    denied->addWidget(_deniedLine);
    _deniedNote = new TextLabel(_denied);
    _deniedNote->setAlignment(Qt::AlignCenter);
    _deniedNote->setWordWrap(true);
    denied->addWidget(_deniedNote);
    denied->addStretch(1);
    _frame->addWidget(_denied);

    _body = new QStackedWidget(_frame);
    auto *ringPage = new QWidget(_body);
    auto *ringRow = new QVBoxLayout(ringPage);
    ringRow->addWidget(new ProgressRing(40, ringPage), 0, Qt::AlignCenter);
    // The ring must be added before the tabs: redraw picks the pages of this stack by number, 0
    // for the ring and 1 for the tabs.
    _body->addWidget(ringPage);
    _pages = new QStackedWidget(_body);
    _dashboard = new ChatAdminDashboard(_pages);
    _roomsTab = new ChatRoomsTab(_pages);
    _moderatorsTab = new ChatModeratorsTab(_pages);
    _reportsTab = new ChatReportsTab(_pages);
    _activity = new TextLabel(_pages);
    _activity->setObjectName(QStringLiteral("chatAdminActivity"));
    _activity->setAlignment(Qt::AlignCenter);
    _activity->setText(QStringLiteral("قريباً: سجل النشاطات"));
    // The order must match the tab bar's, since the tab index is used directly as the page index.
    for (QWidget *w :
         {static_cast<QWidget *>(_dashboard), static_cast<QWidget *>(_roomsTab), static_cast<QWidget *>(_moderatorsTab),
          static_cast<QWidget *>(_reportsTab), static_cast<QWidget *>(_activity)})
        _pages->addWidget(w);
    _body->addWidget(_pages);
    _frame->addWidget(_body);
    page->addWidget(_frame, 1);

    connect(_tabBar, &QTabBar::currentChanged, _pages, &QStackedWidget::setCurrentIndex);
    connect(_dashboard, &ChatAdminDashboard::createRoomRequested, this, [this] { showCreateRoomDialog(); });
    connect(_dashboard, &ChatAdminDashboard::moderatorsRequested, this, [this] { setCurrentTab(ModeratorsTab); });
    connect(_dashboard, &ChatAdminDashboard::reportsRequested, this, [this] { setCurrentTab(ReportsTab); });
    connect(_dashboard, &ChatAdminDashboard::settingsRequested, this, [this] { showChatSettingsDialog(); });
    connect(_roomsTab, &ChatRoomsTab::createRequested, this, [this] { showCreateRoomDialog(); });
    _roomsTab->onAction = [this](const QString &action, const ChatRoom &room) { handleRoomAction(action, room); };
    connect(_moderatorsTab, &ChatModeratorsTab::addRequested, this, [this] { showAddModeratorDialog(); });
    _moderatorsTab->onEdit = [this](const ChatModerator &m) { showEditModeratorDialog(m); };
    _moderatorsTab->onRemove = [this](const ChatModerator &m) { confirmRemoveModerator(m); };
    // The callback and the coroutine it starts can outlast the panel, so they carry a pointer that
    // turns null when the panel is deleted.
    QPointer<ChatAdminPanel> self(this);
    _reportsTab->onReview = [self](qint64 number, const QString &action) {
        startDetached(handleReport(self, number, action), QStringLiteral("review a chat report"));
    };

    // The roles service decides what shows, live: a role given or taken changes the page at once.
    if (RoleManagementService *roles = RoleManagementService::instance())
        connect(roles, &RoleManagementService::changed, this, &ChatAdminPanel::applyAccess);
    connect(&UserPermissionsService::instance(), &UserPermissionsService::changed, this, &ChatAdminPanel::applyAccess);
    followLanguage(this, [this] {
        applyTexts();
        redraw();
    });
    // Settles the access once by hand, as the signals above only tell of later changes.
    applyAccess();
    startDetached(loadData(self), QStringLiteral("load the chat administration"));
}

ChatAdminPanel::~ChatAdminPanel() = default;

void ChatAdminPanel::buildHeader()
{
    _header = new QFrame(this);
    _header->setObjectName(QStringLiteral("chatAdminHeader"));
    auto *v = new QVBoxLayout(_header);
    v->setContentsMargins(8, 6, 8, 0);
    v->setSpacing(4);
    auto *row = new QHBoxLayout;
    _back = headerButton(Icon::ChevronBack, _header);
    _back->setObjectName(QStringLiteral("chatAdminBack"));
    connect(_back, &QToolButton::clicked, this, [this] { closePage(this); });
    _refresh = new QToolButton(_header);
    _refresh->setObjectName(QStringLiteral("chatAdminRefresh"));
    _refresh->setText(QStringLiteral("⟳"));
    _refresh->setAutoRaise(true);
    _refresh->setCursor(Qt::PointingHandCursor);
    QSizePolicy keepPlace = _refresh->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true); // the title stays centred without it
    _refresh->setSizePolicy(keepPlace);
    QPointer<ChatAdminPanel> self(this);
    connect(_refresh, &QToolButton::clicked, this,
            [self] { startDetached(loadData(self), QStringLiteral("reload the chat administration")); });
    _title = new TextLabel(_header);
    _title->setObjectName(QStringLiteral("chatAdminTitle"));
    _title->setAlignment(Qt::AlignCenter);
    styleText(_title, 1.2, true);
    row->addWidget(_back);
    row->addWidget(_title, 1);
    row->addWidget(_refresh);
    v->addLayout(row);
    _tabBar = new QTabBar(_header);
    _tabBar->setObjectName(QStringLiteral("chatAdminTabs"));
    _tabBar->setUsesScrollButtons(true);
    _tabBar->setExpanding(false);
    _tabBar->setDrawBase(false);
    _tabBar->setElideMode(Qt::ElideNone);
    // The tabs start without words; applyTexts names them. Their number must agree with the pages
    // added in the constructor and with the rows in applyTexts.
    for (int i = 0; i < 5; ++i)
        _tabBar->addTab(QString());
    v->addWidget(_tabBar);
}

void ChatAdminPanel::applyTexts()
{
    const QString title = t("لوحة تحكم الدردشة", "Chat Admin Panel");
    _title->setText(title);
    _title->setAccessibleName(title);
    setPlainToolTip(_back, t("رجوع", "Back"));
    setPlainToolTip(_refresh, t("تحديث", "Refresh"));
    // One row for each tab in tab order, Arabic first and English second.
    const QString tabs[5][2] = {
        {QStringLiteral("◫ لوحة التحكم"), QStringLiteral("◫ Dashboard")},
        {QStringLiteral("💬 إدارة غرف الدردشة"), QStringLiteral("💬 Manage Chat Rooms")},
        {QStringLiteral("🛡 مشرفو الدردشة"), QStringLiteral("🛡 Chat Moderators")},
        {QStringLiteral("⚑ التقارير"), QStringLiteral("⚑ Reports")},
        {QStringLiteral("🕘 سجل النشاطات"), QStringLiteral("🕘 Activity Log")}};
    for (int i = 0; i < 5; ++i)
        _tabBar->setTabText(i, AppLocalizations::current().tr(tabs[i][0], tabs[i][1]));
    _deniedLine->setText(t("ليس لديك صلاحية الوصول لهذه الصفحة", "You do not have permission to access this page"));
    _deniedNote->setText(t("هذه الصفحة مخصصة للمدراء فقط", "This page is for admins only"));
}

// Reads what the last applyAccess put on show and does not ask the roles service again.
bool ChatAdminPanel::showsAdminFrame() const
{
    return _frame->currentWidget() == _body;
}

void ChatAdminPanel::applyAccess()
{
    const RoleManagementService *roles = RoleManagementService::instance();
    // Without a roles service nobody counts as an admin, so the page stays on the refusal.
    const bool admin = roles && roles->isAdmin();
    // Only the visible page changes. The tabs and their data stay as they are, so access given
    // back shows the same tab again.
    _frame->setCurrentWidget(admin ? static_cast<QWidget *>(_body) : _denied);
    _refresh->setVisible(admin);
    _tabBar->setVisible(admin);
}

int ChatAdminPanel::currentTab() const
{
    return _tabBar->currentIndex();
}

// Moves the tab bar and not the page stack: the page follows through the bar's currentChanged
// signal, which keeps the two in step.
void ChatAdminPanel::setCurrentTab(int tab)
{
    _tabBar->setCurrentIndex(tab);
}

int ChatAdminPanel::statisticsColumns() const
{
    return width() > kWideGridAbove ? 3 : 2;
}

QString ChatAdminPanel::roomName(qint64 roomId) const
{
    // Room number 0 stands for all rooms and is answered before the search, so it needs no entry
    // in the list.
    if (roomId == 0)
        return QStringLiteral("جميع الغرف");
    for (const ChatRoom &room : _rooms)
        if (room.id == roomId)
            return room.roomName;
    // A room absent from the loaded list, or asked for before the rooms have come, gets the words
    // for "unknown".
    return QStringLiteral("غير معروف");
}

ChatService &ChatAdminPanel::chat() const
{
    return ChatService::instance();
}

// ---------------------------------------------------------------- drawing

void ChatAdminPanel::paintEvent(QPaintEvent *)
{
    paintSectionBackground(this);
}

void ChatAdminPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only the number of columns is passed on here; the cards keep their texts, and an unchanged
    // number returns at once.
    _dashboard->setColumns(statisticsColumns());
}

void ChatAdminPanel::changeEvent(QEvent *event)
{
    // The style sheets hold colours written out as fixed values, so a new palette does not reach
    // them until redraw writes them again.
    if (event->type() == QEvent::PaletteChange)
        _redrawSoon.request();
    QWidget::changeEvent(event);
}

// Brings every tab up to date from the fields, hidden tabs included. Code that changes a field
// shown on the page has to call this afterwards, or the old state stays on screen.
void ChatAdminPanel::redraw()
{
    const AppTheme &theme = AppTheme::active();
    _header->setStyleSheet(
        QStringLiteral("QFrame#chatAdminHeader{background:%1;}"
                       "QFrame#chatAdminHeader QLabel{color:white;}"
                       "QToolButton#chatAdminBack,QToolButton#chatAdminRefresh{color:white;background:transparent;"
                       "border:none;border-radius:18px;font-size:20px;min-width:36px;min-height:36px;}"
                       "QToolButton#chatAdminBack:hover,QToolButton#chatAdminRefresh:hover{"
                       "background:rgba(255,255,255,40);}"
                       "QTabBar::tab{color:rgba(255,255,255,178);background:transparent;padding:8px 14px;"
                       "border:none;border-bottom:3px solid transparent;}"
                       "QTabBar::tab:selected{color:white;border-bottom:3px solid white;}")
            .arg(theme.dark ? theme.titleBar.name() : kCyan.name()));
    _activity->setStyleSheet(QStringLiteral("color:%1;").arg(theme.secondaryText.name()));
    setTextColor(_deniedNote, theme.secondaryText);
    _body->setCurrentIndex(_isLoading ? 0 : 1);
    _dashboard->showStatistics(_statistics, statisticsColumns());
    _roomsTab->showRooms(_rooms);
    // Moderators carry only a room number, so the tab gets a function that looks up names in the
    // rooms loaded at that time.
    _moderatorsTab->showModerators(_moderators, _moderatorsLoading, [this](qint64 roomId) { return roomName(roomId); });
    _reportsTab->showReports(_reports, _reportsLoading);
}

void ChatAdminPanel::showSnackBar(const QString &message, bool success)
{
    // The flag is turned round on the way, since the message function takes true for an error.
    showSnackMessage(this, message, !success);
}

void ChatAdminPanel::showError(const QString &error)
{
    showSnackBar(QStringLiteral("حدث خطأ: ") + error);
}

// ---------------------------------------------------------------- loading

QCoro::Task<> ChatAdminPanel::loadData(QPointer<ChatAdminPanel> self)
{
    // Takes the panel as a QPointer instead of using this, because the coroutine may go on after
    // the panel is deleted.
    if (!self)
        co_return;
    self->_isLoading = true;
    // Shows the ring before the first wait; without this redraw the old page would stand until the
    // answers came.
    self->redraw();
    ChatService &chat = self->chat();
    const std::optional<QString> user = ChatService::signedInUserId();
    // Only one who is signed in now is asked for; the lists of whoever left go with them.
    self->_currentUserId = user;
    if (user) {
        try {
            auto asking = chat.getPublicRooms(*user);
            const QList<ChatRoom> rooms = co_await std::move(asking);
            // Besides a closed panel, this catches a change of user. If a load begun for one user
            // gets its answer after a later load has recorded another, the answer is dropped, and
            // the loading state is left to that later load.
            if (!self || self->_currentUserId != user)
                co_return;
            // Kept before the statistics are asked for, so a failure there still leaves the fresh
            // rooms to be drawn.
            self->_rooms = rooms;
            auto counting = chat.getChatStatistics(*user);
            const Json statistics = co_await std::move(counting);
            if (!self || self->_currentUserId != user)
                co_return;
            // A refused reply leaves the earlier figures in place, while an accepted one without a
            // proper statistics object empties them.
            if (succeeded(statistics)) {
                const auto it = statistics.find("statistics");
                self->_statistics = it != statistics.end() && it->is_object() ? *it : Json::object();
            }
        } catch (const std::exception &e) {
            // An error ends this part but not the load: what was fetched before it stays, the ring
            // is taken away below, and the lists are still asked for.
            qCDebug(lcChat).noquote() << QStringLiteral("خطأ في تحميل البيانات: ") + errorText(e);
        }
    } else {
        // With nobody signed in, what the previous user saw is emptied here, and loadLists does
        // the same for moderators and reports.
        self->_rooms.clear();
        self->_statistics = Json::object();
    }
    // Checked again because an exception can come out of a wait during which the panel was closed,
    // and that path skips the checks above.
    if (!self)
        co_return;
    // The ring goes now, so the dashboard and rooms can be used while moderators and reports are
    // still on their way under their own loading flags.
    self->_isLoading = false;
    self->redraw();
    co_await loadLists(self);
}

QCoro::Task<> ChatAdminPanel::loadLists(QPointer<ChatAdminPanel> self)
{
    if (!self)
        co_return;
    // Each run takes the next number and compares it after its waits. If run 1 is waiting when run
    // 2 starts, run 1 finds 1 against 2 and stops, leaving both the lists and the loading flags to
    // run 2.
    const int request = ++self->_listsRequest;
    // Uses the user recorded by the last loadData, so the lists belong to the same person as the
    // rooms.
    const std::optional<QString> user = self->_currentUserId;
    if (!user) {
        self->_moderators.clear();
        self->_reports.clear();
        // The number was already raised above, so an earlier run still waiting cannot fill the
        // lists again after they are emptied.
        self->_moderatorsLoading = self->_reportsLoading = false;
        self->redraw();
        co_return;
    }
    self->_moderatorsLoading = self->_reportsLoading = true;
    self->redraw();
    ChatService &chat = self->chat();
    auto listing = chat.getRoomModerators(*user);
    const QList<ChatModerator> moderators = co_await std::move(listing);
    // A newer request's answer is the one shown.
    if (!self || request != self->_listsRequest)
        co_return;
    // Moderators are drawn as soon as they arrive; the reports are fetched after them and do not
    // hold them back.
    self->_moderators = moderators;
    self->_moderatorsLoading = false;
    self->redraw();
    auto fetching = chat.getReports(*user);
    const Json reply = co_await std::move(fetching);
    if (!self || request != self->_listsRequest)
        co_return;
    self->_reports = chat_admin::reportsOf(reply);
    self->_reportsLoading = false;
    self->redraw();
}

// ---------------------------------------------------------------- actions

std::optional<QString> ChatAdminPanel::signedInOrSay()
{
    // Asks afresh who is signed in, as that may have changed since the last load. An empty result
    // means the user has already been told, so callers simply stop.
    const std::optional<QString> user = ChatService::signedInUserId();
    if (!user)
        showError(ChatService::signInRequiredText());
    return user;
}

QCoro::Task<> ChatAdminPanel::runAction(QPointer<ChatAdminPanel> self, Call call, QString failed, QString done,
                                        Reload reload)
{
    // The common path of an action: check the sign-in, make the call, show the outcome, reload.
    // The parameters are taken by value so that they live in the coroutine's own frame; references
    // to a caller's variables could dangle after the first wait.
    if (!self)
        co_return;
    const std::optional<QString> user = self->signedInOrSay();
    if (!user)
        co_return;
    auto asking = call(self->chat(), *user);
    const Json reply = co_await std::move(asking);
    if (!self)
        co_return;
    // On failure the reply's own message is preferred to the fixed one, and nothing is reloaded.
    if (!succeeded(reply)) {
        self->showSnackBar(messageOr(reply, failed));
        co_return;
    }
    // Said before the reload, so the user does not wait for fresh data to learn that the action
    // worked.
    self->showSnackBar(done, true);
    // Reload::Data fetches rooms and statistics and then the lists as well, since loadData ends in
    // loadLists. Reload::Lists fetches moderators and reports alone and does not bring back the
    // ring.
    auto reloading = reload == Reload::Data ? loadData(self) : loadLists(self);
    co_await std::move(reloading);
}

// ---------------------------------------------------------------- rooms

ChatRoomDialog *ChatAdminPanel::showCreateRoomDialog()
{
    // No room is passed, which is what sets this apart from editing. The dialog only hands over a
    // form; the request is made by createRoom.
    auto *dialog = new ChatRoomDialog(this, std::nullopt);
    QPointer<ChatAdminPanel> self(this);
    dialog->onSubmit = [self](const chat_admin::RoomForm &form) {
        startDetached(createRoom(self, form), QStringLiteral("create a chat room"));
    };
    dialog->open();
    return dialog;
}

ChatRoomDialog *ChatAdminPanel::showEditRoomDialog(const ChatRoom &room)
{
    auto *dialog = new ChatRoomDialog(this, room);
    QPointer<ChatAdminPanel> self(this);
    // The room is copied into the callback, because the reference passed in may be gone by the
    // time the form is submitted.
    dialog->onSubmit = [self, room](const chat_admin::RoomForm &form) {
        startDetached(editRoom(self, room, form), QStringLiteral("edit a chat room"));
    };
    dialog->open();
    return dialog;
}

void ChatAdminPanel::handleRoomAction(const QString &action, const ChatRoom &room)
{
    // These words must match the ones the rooms tab sends; any other word is ignored without a
    // message.
    if (action == QLatin1String("edit"))
        showEditRoomDialog(room);
    else if (action == QLatin1String("toggle"))
        startDetached(toggleRoomStatus(QPointer<ChatAdminPanel>(this), room), QStringLiteral("switch a chat room"));
    else if (action == QLatin1String("delete"))
        confirmDeleteRoom(room);
}

void ChatAdminPanel::confirmDeleteRoom(const ChatRoom &room)
{
    QPointer<ChatAdminPanel> self(this);
    showConfirmDialog(
        this, QStringLiteral("حذف غرفة الدردشة"),
        QStringLiteral("هل أنت متأكد من حذف غرفة \"%1\"؟\n\nسيتم حذف جميع الرسائل والبيانات المرتبطة بها.")
            .arg(isolatedName(room.roomName)),
        QStringLiteral("حذف"), true, [self, room](std::optional<bool> yes) {
            // The answer may be empty as well as yes or no. Comparing with true lets only a clear
            // yes through, where testing the optional itself would also take a "no" for consent.
            if (yes == true)
                startDetached(deleteRoom(self, room), QStringLiteral("delete a chat room"));
        });
}

QCoro::Task<> ChatAdminPanel::createRoom(QPointer<ChatAdminPanel> self, chat_admin::RoomForm form)
{
    auto acting = runAction(
        self,
        [form](ChatService &chat, const QString &user) {
            // Blanks round the name, description and rules are cut here, so " Lobby " is sent as
            // "Lobby".
            return chat.createChatRoomWithPlaces(user, form.name.trimmed(), form.description.trimmed(), form.roomType,
                                                 form.icon, form.rules.trimmed(), chat_admin::createPassword(form),
                                                 form.maxActiveParticipants);
        },
        QStringLiteral("فشل في إنشاء الغرفة"), QStringLiteral("تم إنشاء الغرفة بنجاح"), Reload::Data);
    co_await std::move(acting);
}

QCoro::Task<> ChatAdminPanel::editRoom(QPointer<ChatAdminPanel> self, ChatRoom room, chat_admin::RoomForm form)
{
    auto acting = runAction(
        self,
        [room, form](ChatService &chat, const QString &user) {
            // The form holds the new values, so whether the room was private before the edit is
            // taken from the copied room and passed along with them.
            return chat.updateChatRoom(user, room.id,
                                       chat_admin::editChanges(form, room.roomType == QLatin1String("private")));
        },
        QStringLiteral("فشل في تحديث الغرفة"), QStringLiteral("تم تحديث الغرفة بنجاح"), Reload::Data);
    co_await std::move(acting);
}

QCoro::Task<> ChatAdminPanel::toggleRoomStatus(QPointer<ChatAdminPanel> self, ChatRoom room)
{
    // Only the active flag is set here. The new value is the opposite of the state the room had
    // when the action was chosen: an active room sends false, and success then reports it as
    // disabled.
    ChatService::RoomChanges changes;
    changes.isActive = !room.isActive;
    auto acting = runAction(
        self,
        [room, changes](ChatService &chat, const QString &user) { return chat.updateChatRoom(user, room.id, changes); },
        QStringLiteral("فشل في تحديث الغرفة"),
        room.isActive ? QStringLiteral("تم تعطيل الغرفة") : QStringLiteral("تم تفعيل الغرفة"), Reload::Data);
    co_await std::move(acting);
}

QCoro::Task<> ChatAdminPanel::deleteRoom(QPointer<ChatAdminPanel> self, ChatRoom room)
{
    // The confirmation has been given by the time this runs; calling it from elsewhere would
    // delete without asking.
    auto acting = runAction(
        self, [room](ChatService &chat, const QString &user) { return chat.deleteChatRoom(user, room.id); },
        QStringLiteral("فشل في حذف الغرفة"), QStringLiteral("تم حذف الغرفة بنجاح"), Reload::Data);
    co_await std::move(acting);
}

// ---------------------------------------------------------------- moderators, reports, settings

namespace {

// The office's people for the add dialog, from the community roles service; the dialog takes them
// when they come, if it is still open.
QCoro::Task<> offerPeople(QPointer<ChatModeratorDialog> dialog)
{
    RoleManagementService *roles = RoleManagementService::instance();
    // Stays empty when there is no roles service, and the dialog is then given the empty list.
    QList<ChatModeratorDialog::Person> people;
    if (roles) {
        auto fetching = roles->getAllUsers();
        const QList<nlohmann::ordered_json> rows = co_await std::move(fetching);
        for (const nlohmann::ordered_json &row : rows) {
            if (!row.is_object())
                continue;
            // Reads a field as text whichever way it is stored: "42" and the integer 42 both give
            // "42", while a missing field or another kind gives an empty string.
            const auto text = [&row](const char *key) {
                const auto it = row.find(key);
                if (it == row.end())
                    return QString();
                if (it->is_string())
                    return QString::fromStdString(it->get<std::string>());
                return it->is_number_integer() ? QString::number(it->get<qint64>()) : QString();
            };
            ChatModeratorDialog::Person person{text("id"), text("name"), text("email")};
            // The id is what a promotion is sent with, so a row without one is left out.
            if (person.id.isEmpty())
                continue;
            // Someone without a name is listed by email, and without that by id, so no entry is
            // blank.
            if (person.name.isEmpty())
                person.name = person.email.isEmpty() ? person.id : person.email;
            people << person;
        }
    }
    // The fetch above may outlast the dialog, so the pointer is checked before use.
    if (dialog)
        dialog->setPeople(people);
}

} // namespace

ChatModeratorDialog *ChatAdminPanel::showAddModeratorDialog()
{
    auto *dialog = new ChatModeratorDialog(this, _rooms, std::nullopt);
    QPointer<ChatAdminPanel> self(this);
    dialog->onSubmit = [self](const QString &userId, qint64 roomId) {
        startDetached(addModerator(self, userId, roomId), QStringLiteral("add a chat moderator"));
    };
    dialog->open();
    // Started after the dialog is open, so a slow fetch does not delay its appearance.
    startDetached(offerPeople(dialog), QStringLiteral("people for a chat moderator"));
    return dialog;
}

ChatModeratorDialog *ChatAdminPanel::showEditModeratorDialog(const ChatModerator &moderator)
{
    auto *dialog = new ChatModeratorDialog(this, _rooms, moderator);
    QPointer<ChatAdminPanel> self(this);
    // The user id coming from the dialog is ignored: an edit changes only the room, and the person
    // is the copied moderator.
    dialog->onSubmit = [self, moderator](const QString &, qint64 roomId) {
        startDetached(moveModerator(self, moderator, roomId), QStringLiteral("move a chat moderator"));
    };
    dialog->open();
    return dialog;
}

void ChatAdminPanel::confirmRemoveModerator(const ChatModerator &moderator)
{
    QPointer<ChatAdminPanel> self(this);
    showConfirmDialog(
        this, QStringLiteral("إزالة مشرف"),
        QStringLiteral("هل أنت متأكد من إزالة ") +
            isolatedName(moderator.userName.value_or(QStringLiteral("غير معروف"))) + QStringLiteral(" من منصب المشرف؟"),
        QStringLiteral("إزالة"), true, [self, moderator](std::optional<bool> yes) {
            if (yes == true)
                startDetached(removeModerator(self, moderator), QStringLiteral("remove a chat moderator"));
        });
}

ChatSettingsDialog *ChatAdminPanel::showChatSettingsDialog()
{
    // Nothing is connected here, so the panel reloads nothing on this dialog's account.
    auto *dialog = new ChatSettingsDialog(this);
    dialog->open();
    return dialog;
}

QCoro::Task<> ChatAdminPanel::addModerator(QPointer<ChatAdminPanel> self, QString userId, qint64 roomId)
{
    // Promotion changes the moderators and not the rooms, so reloading the lists is enough.
    auto acting = runAction(
        self,
        [userId, roomId](ChatService &chat, const QString &user) {
            return chat.promoteToChatModerator(user, userId.trimmed(), roomId);
        },
        QStringLiteral("فشل في إضافة المشرف"), QStringLiteral("تم إضافة المشرف بنجاح"), Reload::Lists);
    co_await std::move(acting);
}

QCoro::Task<> ChatAdminPanel::moveModerator(QPointer<ChatAdminPanel> self, ChatModerator moderator, qint64 roomId)
{
    // Does not go through runAction, because a move takes two calls, a promotion in the new room
    // and a demotion in the old, and each can fail by itself.
    if (!self || roomId == moderator.roomId)
        co_return; // the same room: there is nothing to change
    const std::optional<QString> user = self->signedInOrSay();
    if (!user)
        co_return;
    ChatService &chat = self->chat();
    // The new room first: a refused promotion leaves the moderator where they were.
    auto promoting = chat.promoteToChatModerator(*user, moderator.userId, roomId);
    const Json promoted = co_await std::move(promoting);
    if (!self)
        co_return;
    // Nothing has changed yet at this point, so it stops with the message alone and no reload.
    if (!succeeded(promoted)) {
        self->showSnackBar(messageOr(promoted, QStringLiteral("فشل في التحديث")));
        co_return;
    }
    // Names the old room from the copied moderator. Between the two calls the person is a
    // moderator of both rooms.
    auto demoting = chat.demoteChatModerator(*user, moderator.userId, moderator.roomId);
    const Json demoted = co_await std::move(demoting);
    if (!self)
        co_return;
    // A failed second step is not undone: the person keeps both rooms, and the message says that
    // the new one was added and the old one not removed.
    if (succeeded(demoted))
        self->showSnackBar(QStringLiteral("تم تحديث صلاحيات المشرف"), true);
    else
        self->showSnackBar(QStringLiteral("أضيفت الغرفة الجديدة ولم تُزل السابقة: ") +
                           messageOr(demoted, QStringLiteral("فشل في إزالة الصلاحيات")));
    // Runs whichever way the demotion went, since the promotion has already changed the list.
    co_await loadLists(self);
}

QCoro::Task<> ChatAdminPanel::removeModerator(QPointer<ChatAdminPanel> self, ChatModerator moderator)
{
    auto acting = runAction(
        self,
        [moderator](ChatService &chat, const QString &user) {
            // Takes away the role in this entry's room only; a person listed for rooms 3 and 5
            // keeps 5 when the entry for 3 is removed.
            return chat.demoteChatModerator(user, moderator.userId, moderator.roomId);
        },
        QStringLiteral("فشل في إزالة المشرف"), QStringLiteral("تم إزالة المشرف بنجاح"), Reload::Lists);
    co_await std::move(acting);
}

QCoro::Task<> ChatAdminPanel::handleReport(QPointer<ChatAdminPanel> self, qint64 reportNumber, QString action)
{
    // The success message is chosen from the action before the call is made. Anything other than
    // "accept" is reported as a rejection, so a further kind of action would need words of its
    // own.
    auto acting = runAction(
        self,
        [action, reportNumber](ChatService &chat, const QString &user) {
            // The user goes last in this call, unlike the other service calls here, which take the
            // user first.
            return chat.reviewReport(action, reportNumber, user);
        },
        QStringLiteral("فشل في معالجة البلاغ"),
        action == QLatin1String("accept") ? QStringLiteral("تم قبول البلاغ") : QStringLiteral("تم رفض البلاغ"),
        Reload::Lists);
    co_await std::move(acting);
}

} // namespace orlumo
