/*
 * Shows the public chat rooms as a grid of cards and takes the signed-in user from a card to the
 * room's page. loadRooms() fetches the list and leaves its outcome in _rooms, _errorText and
 * _staleNote; refresh() turns that state into one of four pages, and layOutGrid() into row keys
 * from which a LazyColumn asks makeRow() for widgets. A card's request goes through joinRoom(),
 * which asks for a password where one is needed, then joinRoomWithPassword(), which ends in
 * openRoom. Leaving the room reloads the list. The network steps are coroutines that may outlive
 * the page, so each checks a QPointer to it after waiting.
 */
#include "screens/chat/public_rooms_screen.h"

#include "screens/chat/chat_page_parts.h"
#include "screens/chat/chat_room_screen.h"
#include "screens/chat/room_card.h"
#include "services/chat/chat_error.h"
#include "services/chat/chat_service.h"
#include "services/community/role_management_service.h"
#include "state/chat_display.h"
#include "utils/app_theme.h"
#include "utils/async_steps.h"
#include "utils/text.h"
#include "widgets/dialog_overlay.h"
#include "widgets/empty_state.h"
#include "widgets/lazy_column.h"
#include "widgets/modal_overlay.h"
#include "widgets/page_push.h"
#include "widgets/progress_ring.h"
#include "widgets/section_page.h"
#include "widgets/sheet_overlay.h"
#include "widgets/snack_message.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlumo {

namespace {

// Used across a row, between rows and in the card width sum of layOutGrid(), so the three always
// agree.
constexpr int kCardGap = 20;

// A ring over the window that only the end of the join closes.
class BusyOverlay final : public ModalOverlay {
public:
    explicit BusyOverlay(QWidget *anyWidgetInWindow) : ModalOverlay(anyWidgetInWindow)
    {
        setObjectName(QStringLiteral("chatJoinBusy"));
        auto *panel = new QWidget;
        auto *v = new QVBoxLayout(panel);
        v->addWidget(new ProgressRing(40, panel), 0, Qt::AlignCenter);
        setPanel(panel);
    }

protected:
    // Left empty so that a dismissal cannot take the ring away while the join is still running;
    // joinRoomWithPassword() ends it with close() instead.
    void dismiss() override {}
    void layoutPanel(const QRect &area) override
    {
        // The panel is a fixed square around the centre of the area. In an 800 by 600 area at the
        // origin the centre is (399, 299), so the panel starts at (359, 259).
        const QSize size(80, 80);
        panel()->setGeometry(QRect(area.center() - QPoint(size.width() / 2, size.height() / 2), size));
    }
};

// The password of a password room: the entered text trimmed, or nothing when cancelled or dismissed.
void askRoomPassword(QWidget *from, std::function<void(std::optional<QString>)> done)
{
    auto *dialog = new DialogOverlay(from, _tr("غرفة خاصة", "Private Room"));
    dialog->setObjectName(QStringLiteral("chatRoomPasswordDialog"));
    auto *text = new QLabel(_tr("هذه غرفة خاصة. الرجاء إدخال كلمة المرور للدخول.",
                                "This is a private room. Please enter the password to enter."),
                            dialog);
    text->setWordWrap(true);
    dialog->body()->addWidget(text);
    auto *row = new QHBoxLayout;
    auto *field = new QLineEdit(dialog);
    field->setObjectName(QStringLiteral("chatRoomPassword"));
    field->setPlaceholderText(_tr("كلمة المرور", "Password"));
    field->setEchoMode(QLineEdit::Password);
    row->addWidget(field, 1);
    auto *eye = new QToolButton(dialog);
    eye->setObjectName(QStringLiteral("chatRoomPasswordEye"));
    eye->setText(QStringLiteral("👁"));
    eye->setAutoRaise(true);
    eye->setCheckable(true);
    // The button being checked means the password is readable. The glyph shows the current state,
    // not what the next click will do.
    QObject::connect(eye, &QToolButton::toggled, field, [field, eye](bool shown) {
        field->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        eye->setText(shown ? QStringLiteral("👁") : QStringLiteral("🙈"));
    });
    // No toggle has fired yet, so the glyph for the hidden state is set by hand to match the echo
    // mode chosen above.
    eye->setText(QStringLiteral("🙈"));
    row->addWidget(eye);
    dialog->body()->addLayout(row);
    // Shared by the buttons, the Return key and the dismissal, so that done runs at most once
    // whichever comes first. It is on the heap because the lambdas that hold it outlive this
    // function.
    auto answered = std::make_shared<bool>(false);
    auto finish = [dialog, done, answered](std::optional<QString> password) {
        if (*answered)
            return;
        *answered = true;
        // The flag is already set here, so if closing the dialog also reports a dismissal, that
        // handler returns without calling done a second time.
        dialog->close();
        done(password);
    };
    QPushButton *cancel =
        dialog->addButton(_tr("إلغاء", "Cancel"), QStringLiteral("chatRoomPasswordCancel"), QStringLiteral("text"));
    QPushButton *enter = dialog->addButton(_tr("دخول", "Enter"), QStringLiteral("chatRoomPasswordEnter"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, [finish] { finish(std::nullopt); });
    // An empty field is passed on as an empty string, not as a cancel; joinRoom() is what treats
    // the two alike.
    QObject::connect(enter, &QPushButton::clicked, dialog, [finish, field] { finish(field->text().trimmed()); });
    QObject::connect(field, &QLineEdit::returnPressed, dialog, [finish, field] { finish(field->text().trimmed()); });
    QObject::connect(dialog, &ModalOverlay::dismissed, dialog, [answered, done] {
        if (*answered)
            return;
        *answered = true;
        done(std::nullopt);
    });
    dialog->open();
    field->setFocus(Qt::OtherFocusReason);
}

} // namespace

// One set of hooks for the whole process, handed out by reference. The admin button reads it at
// the moment of the click, so a hook set after a page was built still takes effect.
PublicRoomsScreen::Seams &PublicRoomsScreen::seams()
{
    static Seams s;
    return s;
}

PublicRoomsScreen::PublicRoomsScreen(ChatPageNeighbours neighbours, bool asSection, QWidget *parent)
    : QWidget(parent), _n(std::move(neighbours))
{
    setObjectName(QStringLiteral("publicRoomsScreen"));
    openRoom = [this](QWidget *from, ChatRoomController::Args args) {
        // Back from a room (or removed from it), the cards say again where the user stands.
        const std::optional<qint64> roomId = args.roomId;
        // The args are moved into the room page here, so the room id was copied out first for the
        // callback that runs on the way back.
        pushPage(from, new ChatRoomScreen(std::move(args), _n), this,
                 [this, roomId] { startDetached(reloadAfterLeaving(roomId), QStringLiteral("chat rooms")); });
    };
    // build() must come before the rest: the lines below look up the back button by its object
    // name and refresh() writes to widgets that build() creates.
    build();
    if (asSection)
        findChild<QToolButton *>(QStringLiteral("chatRoomsBack"))->hide();
    // A change of role only shows or hides the admin button; the rooms are not asked for again.
    if (RoleManagementService *roles = RoleManagementService::instance())
        connect(roles, &RoleManagementService::changed, this, &PublicRoomsScreen::refreshAdminButton);
    // A room made, changed or deleted in the administration panel shows here at once.
    if (_n.chat)
        connect(_n.chat, &ChatService::roomsChanged, this,
                [this] { startDetached(loadRooms(true), QStringLiteral("chat rooms")); });
    refresh();
    startDetached(loadRooms(), QStringLiteral("chat rooms"));
}

void PublicRoomsScreen::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(12);
    auto *bar = new QHBoxLayout;
    auto *back = new QToolButton(this);
    back->setObjectName(QStringLiteral("chatRoomsBack"));
    back->setText(layoutDirection() == Qt::RightToLeft ? QStringLiteral("→") : QStringLiteral("←"));
    back->setAutoRaise(true);
    connect(back, &QToolButton::clicked, this, [this] { closePage(this); });
    bar->addWidget(back);
    auto *title = new QLabel(this);
    title->setObjectName(QStringLiteral("chatRoomsTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    title->setFont(bold);
    bar->addWidget(title, 1);
    _admin = new QToolButton(this);
    _admin->setObjectName(QStringLiteral("chatAdminPanel"));
    _admin->setText(QStringLiteral("🛡"));
    _admin->setAutoRaise(true);
    connect(_admin, &QToolButton::clicked, this, [this] {
        if (seams().openAdminPanel) {
            seams().openAdminPanel(this);
            return;
        }
        SnackOptions options;
        options.background = QColor(0xFF, 0x98, 0x00);
        showSnackMessage(this, _tr("غير متاح حالياً", "Not available yet"), false, options);
    });
    bar->addWidget(_admin);
    auto *reload = new QToolButton(this);
    reload->setObjectName(QStringLiteral("chatRoomsRefresh"));
    reload->setText(QStringLiteral("⟳"));
    reload->setAutoRaise(true);
    connect(reload, &QToolButton::clicked, this, [this] { startDetached(loadRooms(), QStringLiteral("chat rooms")); });
    bar->addWidget(reload);
    column->addLayout(bar);

    // A refresh that failed over rooms on show: they stay, and this says why they may be out of date.
    _note = new QLabel(this);
    _note->setObjectName(QStringLiteral("chatRoomsStaleNote"));
    // QLabel would otherwise guess whether its text is rich text. This note ends with a failure
    // message, which has to appear as plain characters.
    _note->setTextFormat(Qt::PlainText);
    _note->setWordWrap(true);
    _note->setStyleSheet(QStringLiteral("color: #E65100; background: rgba(255,152,0,0.12); border-radius: 8px; "
                                        "padding: 6px 10px;"));
    _note->hide();
    column->addWidget(_note);

    // The order in which pages are added here is a contract with refresh(), which picks them by
    // number: 0 loading, 1 error, 2 empty, 3 the grid.
    _body = new QStackedWidget(this);
    auto *loading = new QWidget(_body);
    auto *loadingColumn = new QVBoxLayout(loading);
    auto *ring = new ProgressRing(36, loading);
    ring->setObjectName(QStringLiteral("chatRoomsLoading"));
    loadingColumn->addWidget(ring, 0, Qt::AlignCenter);
    _body->addWidget(loading);

    auto *failed = new QWidget(_body);
    failed->setObjectName(QStringLiteral("chatRoomsError"));
    auto *failedColumn = new QVBoxLayout(failed);
    failedColumn->addStretch(1);
    auto *mark = new QLabel(QStringLiteral("⚠"), failed);
    mark->setAlignment(Qt::AlignCenter);
    mark->setStyleSheet(QStringLiteral("color: #F44336; font-size: 40px;"));
    failedColumn->addWidget(mark);
    _error = new QLabel(failed);
    _error->setObjectName(QStringLiteral("chatRoomsErrorText"));
    _error->setTextFormat(Qt::PlainText);
    _error->setWordWrap(true);
    _error->setAlignment(Qt::AlignCenter);
    _error->setStyleSheet(QStringLiteral("color: #F44336;"));
    failedColumn->addWidget(_error);
    auto *retry = new QPushButton(failed);
    retry->setObjectName(QStringLiteral("chatRoomsRetry"));
    connect(retry, &QPushButton::clicked, this, [this] { startDetached(loadRooms(), QStringLiteral("chat rooms")); });
    failedColumn->addWidget(retry, 0, Qt::AlignCenter);
    failedColumn->addStretch(1);
    _body->addWidget(failed);

    auto *empty = new QWidget(_body);
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch(1);
    auto *emptyState = new EmptyState(QString(), Icon::Inbox, empty);
    emptyState->setObjectName(QStringLiteral("chatRoomsEmpty"));
    emptyColumn->addWidget(emptyState);
    emptyColumn->addStretch(1);
    _body->addWidget(empty);

    _scroll = new QScrollArea(_body);
    _scroll->setObjectName(QStringLiteral("chatRoomsGrid"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    // The column count and card width are worked out from the viewport width, so there is nothing
    // to scroll to sideways.
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    _grid = new QWidget(_scroll);
    _grid->setAutoFillBackground(false);
    // Set once on the grid, because a Qt style sheet also applies to children added later; the
    // cards that come and go need no styling call of their own.
    _grid->setStyleSheet(RoomCard::roomCardStyle());
    auto *gridColumn = new QVBoxLayout(_grid);
    gridColumn->setContentsMargins(0, 0, 0, 0);
    // A row of cards is made when it comes near the view: a thousand rooms cost what a screenful does.
    _column = new LazyColumn(_grid);
    _column->setObjectName(QStringLiteral("chatRoomsRows"));
    _column->setSpacing(kCardGap);
    // The index counts rows, not rooms. makeRow() reads _columns, _cardHeight and _rooms when it
    // is called, so these must be up to date before the column is given new keys.
    _column->setFactory([this](const QString &, int index) { return makeRow(index); });
    gridColumn->addWidget(_column);
    gridColumn->addStretch(1);
    _scroll->setWidget(_grid);
    _body->addWidget(_scroll);
    column->addWidget(_body, 1);

    // The title, the retry button, the empty message and the tooltips get their words only in this
    // callback, which is why build() creates them blank.
    followLanguage(this, [this, back, title, reload, retry, emptyState] {
        back->setToolTip(_tr("رجوع", "Back"));
        title->setText(_tr("غرف الدردشة", "Chat Rooms"));
        _admin->setToolTip(_tr("لوحة تحكم الدردشة", "Chat Admin Panel"));
        reload->setToolTip(_tr("تحديث", "Refresh"));
        retry->setText(_tr("إعادة المحاولة", "Retry"));
        emptyState->setMessage(_tr("لا توجد غرف متاحة", "No rooms available"));
        // The cards' names, lines and buttons are made in the language of the moment.
        ++_languageTurn;
        // While a list is loading or an error is on show the grid is left alone. The refresh()
        // that ends the load lays it out, and the raised _languageTurn then gives every row a new
        // key.
        if (!_rooms.isEmpty() && !_isLoading && !_errorText)
            layOutGrid(true);
    });
}

void PublicRoomsScreen::refreshAdminButton()
{
    // With no callback or no role the optional is empty, and an empty optional never equals admin,
    // so the button stays hidden.
    const std::optional<UserRole> role = _n.communityRole ? _n.communityRole() : std::nullopt;
    _admin->setVisible(role == UserRole::admin);
}

void PublicRoomsScreen::refresh()
{
    refreshAdminButton();
    // The note belongs only to the grid page. It is hidden during a load, over an error and over
    // an empty list, though _staleNote itself is kept until a load succeeds.
    if (_staleNote && !_isLoading && !_errorText && !_rooms.isEmpty()) {
        _note->setText(_tr("تعذر تحديث قائمة الغرف، والمعروض آخر ما وصل: ",
                           "The rooms could not be refreshed; this is the last list received: ") +
                       *_staleNote);
        _note->show();
    } else {
        _note->hide();
    }
    // The order of the tests sets the precedence: loading hides an error, an error hides the
    // rooms, and the rooms are laid out only when neither holds.
    if (_isLoading)
        _body->setCurrentIndex(0);
    else if (_errorText) {
        _error->setText(*_errorText);
        _body->setCurrentIndex(1);
    } else if (_rooms.isEmpty())
        _body->setCurrentIndex(2);
    else {
        _body->setCurrentIndex(3);
        // Forced because the rooms may have changed while the column count and card height stayed
        // the same.
        layOutGrid(true);
    }
}

// Fetches the list and passes the result to refresh() through the members. A quiet load leaves the
// page as it stands until the reply comes; any other clears the old error and shows the ring at
// once.
QCoro::Task<> PublicRoomsScreen::loadRooms(bool quiet)
{
    QPointer<PublicRoomsScreen> self(this);
    if (_isLoading && quiet) {
        // One list is asked for at a time; what changed meanwhile is asked for when it ends.
        _loadAgain = true;
        co_return;
    }
    // Quiet only over a list on show; otherwise the ring says the page waits.
    quiet = quiet && !_errorText && !_rooms.isEmpty();
    _isLoading = true;
    if (!quiet) {
        _errorText.reset();
        refresh();
    }
    // The user is asked for again on every load, so a sign-in or a change of account is picked up
    // by the next refresh. An id of only spaces counts as no user, but a valid id is stored
    // untrimmed.
    const std::optional<User> user = _n.currentUser ? _n.currentUser() : std::nullopt;
    _userId = user && !user->id.trimmed().isEmpty() ? std::optional<QString>(user->id) : std::nullopt;
    if (!_userId) {
        // Rooms are listed and joined only for the signed-in user, never under a shared identity.
        _isLoading = false;
        _errorText = ChatService::signInRequiredText();
        refresh();
        co_return;
    }
    std::optional<QList<ChatRoom>> rooms;
    std::optional<QString> failure;
    try {
        auto task = _n.chat->getPublicRooms(*_userId);
        rooms = co_await std::move(task);
    } catch (const ChatError &e) {
        failure = e.displayText();
    } catch (const std::exception &e) {
        failure = chatFailureText(e);
    }
    // The page may have been destroyed during the wait. Up to this check only local variables may
    // be touched.
    if (!self)
        co_return;
    _isLoading = false;
    if (rooms) {
        _rooms = *rooms;
        _errorText.reset();
        _staleNote.reset();
    } else if (!_rooms.isEmpty() && !_errorText) {
        // The rooms on show stay, with a note, as the tutorials keep theirs.
        _staleNote = failure;
    } else if (!quiet) {
        // Reached when there are no rooms to fall back on, as when the very first load fails; the
        // error then takes the whole page.
        _errorText = failure;
    }
    refresh();
    // However many changes came in during the load, they give one more load. The flag is cleared
    // before that load starts, so a change arriving during it is recorded afresh.
    if (_loadAgain) {
        _loadAgain = false;
        startDetached(loadRooms(true), QStringLiteral("chat rooms"));
    }
}

QCoro::Task<> PublicRoomsScreen::reloadAfterLeaving(std::optional<qint64> roomId)
{
    QPointer<PublicRoomsScreen> self(this);
    // The room page said it is going without waiting; the list is asked for once the server has it, or
    // the room would count the user online until the next refresh.
    if (roomId && _userId && _n.chat) {
        // Without a room id there is no presence to withdraw and only the reload below runs.
        auto off = _n.chat->updateRoomPresence(false, *roomId, *_userId);
        co_await std::move(off);
    }
    if (self) {
        auto reload = loadRooms(true);
        co_await std::move(reload);
    }
}

void PublicRoomsScreen::joinRoom(const ChatRoom &room)
{
    if (!_userId)
        return;
    // A room already joined is entered without asking again; the password is needed only for the
    // first join.
    if (room.roomType == QLatin1String("private") && !room.isJoined) {
        QPointer<PublicRoomsScreen> self(this);
        // The room is captured by value, since the dialog is answered later and a reload may have
        // replaced the list by then.
        askRoomPassword(this, [self, room](std::optional<QString> password) {
            // A cancel, a blank field and a field of spaces, which arrives here trimmed to
            // nothing, all end quietly with no request sent.
            if (!self || !password || password->isEmpty())
                return;
            startDetached(self->joinRoomWithPassword(room, password), QStringLiteral("chat join"));
        });
        return;
    }
    startDetached(joinRoomWithPassword(room, std::nullopt), QStringLiteral("chat join"));
}

// The parameters are by value because a coroutine keeps its own copies of them across a wait,
// while a reference could be left pointing at a room that is gone.
QCoro::Task<> PublicRoomsScreen::joinRoomWithPassword(ChatRoom room, std::optional<QString> password)
{
    if (!_userId)
        co_return;
    QPointer<PublicRoomsScreen> self(this);
    QPointer<BusyOverlay> busy(new BusyOverlay(this));
    busy->open();
    std::optional<qint64> conversation;
    std::optional<QString> failure;
    try {
        auto task = _n.chat->joinPublicRoom(*_userId, room.id, password);
        const nlohmann::ordered_json reply = co_await std::move(task);
        // A reply without a usable conversation number counts as a failure, since the room page
        // cannot be opened without one.
        conversation = reply.contains("conversation_id") ? wholeNumberOf(reply["conversation_id"]) : std::nullopt;
        if (!conversation)
            failure = _tr("تعذر فتح الغرفة: لم يرسل الخادم رقم المحادثة",
                          "Could not open the room: the server sent no conversation number");
    } catch (const ChatError &e) {
        failure = e.displayText();
    } catch (const std::exception &e) {
        failure = chatFailureText(e);
    }
    // The ring is closed before the check on the page: it ignores dismissal, so returning first
    // could leave it covering the window.
    if (busy)
        busy->close();
    if (!self)
        co_return;
    if (failure) {
        showChatNotice(this, *failure);
        co_return;
    }
    // Marked before the room opens, so the card is already right on the way back and joinRoom() no
    // longer asks for the password. Past the failure check, conversation is sure to hold a value.
    markJoined(room.id);
    ChatRoomController::Args args;
    args.conversationId = *conversation;
    args.roomName = room.roomName;
    args.roomId = room.id;
    if (openRoom)
        openRoom(this, std::move(args));
}

void PublicRoomsScreen::markJoined(qint64 roomId)
{
    for (ChatRoom &r : _rooms) {
        // A room already marked is skipped, so entering it again does not lay the grid out. For a
        // new join the flag is part of the row's key, so only the row holding that card gets a
        // different one.
        if (r.id == roomId && !r.isJoined) {
            r.isJoined = true;
            layOutGrid(true);
        }
    }
}

// Returns the cards that exist as widgets now, which can be fewer than the rooms, because rows are
// made only near the view. It relies on makeRow() making each card a direct child of its row.
QList<RoomCard *> PublicRoomsScreen::cards() const
{
    QList<RoomCard *> out;
    for (QWidget *row : _column->widgets())
        for (QObject *child : row->children())
            if (auto *card = qobject_cast<RoomCard *>(child))
                out << card;
    return out;
}

QWidget *PublicRoomsScreen::makeRow(int index)
{
    auto *row = new QWidget;
    row->setFixedHeight(_cardHeight);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(kCardGap);
    const int columns = qMax(1, _columns);
    for (int c = 0; c < columns; ++c) {
        // Turns a row and a column into a place in _rooms. With 7 rooms in 3 columns, row 2 starts
        // at 6: that room gets a card, and places 7 and 8 become stretches.
        const int i = index * columns + c;
        if (i >= _rooms.size()) {
            h->addStretch(1); // the last row's empty places keep the cards' width
            continue;
        }
        auto *card = new RoomCard(_rooms[i], row);
        card->setFixedHeight(_cardHeight);
        connect(card, &RoomCard::joinRequested, this, [this](const ChatRoom &r) { joinRoom(r); });
        connect(card, &RoomCard::detailsRequested, this, [this](const ChatRoom &r) { showRoomDetails(r); });
        h->addWidget(card, 1);
    }
    return row;
}

void PublicRoomsScreen::showRoomDetails(const ChatRoom &room)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("chatRoomDetails"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 4, 20, 20);
    column->setSpacing(10);
    // As stored, as text: a server's markup there is shown, never drawn.
    auto *icon = new QLabel(room.icon, content);
    icon->setObjectName(QStringLiteral("chatRoomDetailsIcon"));
    icon->setTextFormat(Qt::PlainText);
    icon->setWordWrap(true);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("font-size: 36px;"));
    column->addWidget(icon);
    auto *name = new QLabel(isolatedName(room.roomName), content);
    name->setObjectName(QStringLiteral("chatRoomDetailsName"));
    name->setTextFormat(Qt::PlainText);
    name->setAlignment(Qt::AlignCenter);
    name->setWordWrap(true);
    QFont bold = name->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    name->setFont(bold);
    column->addWidget(name);
    if (room.description && !room.description->isEmpty()) {
        auto *description = new QLabel(*room.description, content);
        description->setTextFormat(Qt::PlainText);
        description->setWordWrap(true);
        description->setAlignment(Qt::AlignCenter);
        column->addWidget(description);
    }
    auto *chips = new QHBoxLayout;
    chips->addStretch(1);
    auto *count =
        new QLabel(QStringLiteral("👥 %1/%2").arg(room.currentActiveCount).arg(room.maxActiveParticipants), content);
    count->setObjectName(QStringLiteral("chatRoomDetailsCount"));
    count->setStyleSheet(QStringLiteral("border: 1px solid #90A4AE; border-radius: 10px; padding: 2px 10px;"));
    chips->addWidget(count);
    if (room.isJoined) {
        auto *joined = new QLabel(_tr("منضم", "Joined"), content);
        joined->setObjectName(QStringLiteral("chatRoomDetailsJoined"));
        joined->setStyleSheet(
            QStringLiteral("background: #43A047; color: white; border-radius: 10px; padding: 2px 10px;"));
        chips->addWidget(joined);
    }
    chips->addStretch(1);
    column->addLayout(chips);
    auto *go =
        new QPushButton(room.isJoined ? _tr("دخول الغرفة", "Enter Room") : _tr("انضمام الآن", "Join Now"), content);
    go->setObjectName(QStringLiteral("chatRoomDetailsJoin"));
    go->setMinimumHeight(40);
    column->addWidget(go);
    SheetOptions options;
    options.fitContent = true;
    SheetOverlay *sheet = SheetOverlay::open(this, content, options);
    QPointer<PublicRoomsScreen> self(this);
    // The sheet closes before joinRoom() runs, so the password dialog or the busy ring does not
    // open on top of it. The room is a copy taken when the sheet opened.
    connect(go, &QPushButton::clicked, sheet, [sheet, self, room] {
        sheet->close();
        if (self)
            self->joinRoom(room);
    });
}

void PublicRoomsScreen::layOutGrid(bool force)
{
    const int width = _scroll->viewport()->width();
    const int columns = roomGridColumns(width);
    // The gaps lie only between cards, one fewer than the columns. A width of 1000 with 3 columns
    // leaves 1000 - 40 = 960, so 320 for each card; an aspect of 1.6 would then make it 200 high,
    // and 150 is the least.
    const int cardWidth = (width - (columns - 1) * kCardGap) / qMax(1, columns);
    const int cardHeight = qMax(150, int(cardWidth / roomCardAspect(width)));
    // Most steps of a window resize change neither number, so an unforced call stops here without
    // building any keys.
    if (!force && columns == _columns && cardHeight == _cardHeight)
        return;
    // Stored before setKeys() below, because makeRow() reads both when the column asks it for a
    // row.
    _columns = columns;
    _cardHeight = cardHeight;
    // A row's key names what its cards show, so a row whose rooms are unchanged keeps its widgets.
    const QString shape = QStringLiteral("%1x%2|%3|").arg(columns).arg(cardHeight).arg(_languageTurn);
    QStringList keys;
    for (int i = 0; i < _rooms.size(); i += columns) {
        QString key = shape;
        for (int c = i; c < qMin(i + columns, int(_rooms.size())); ++c) {
            const ChatRoom &r = _rooms[c];
            // The four texts go into one arg() call, which fills them in a single pass, so a room
            // name containing something like %5 is not taken for a placeholder. Any further field
            // the cards come to show must join this key, or a change to it would leave the old row
            // standing.
            key += QStringLiteral("%1:%2:%3:%4:%5:%6:%7;")
                       .arg(r.id)
                       .arg(r.isJoined ? 1 : 0)
                       .arg(r.currentActiveCount)
                       .arg(r.roomName, r.description.value_or(QString()), r.roomType, r.icon);
        }
        keys << key;
    }
    // Rows have exactly this fixed height, so the estimate for rows not yet made matches what
    // makeRow() will give them.
    _column->setEstimatedHeight(cardHeight);
    _column->setKeys(keys);
}

void PublicRoomsScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Not forced, so rows are rebuilt only when the new width changes the layout. A resize during
    // a load is caught up by the refresh() that ends it.
    if (!_rooms.isEmpty() && !_isLoading && !_errorText)
        layOutGrid(false);
}

void PublicRoomsScreen::paintEvent(QPaintEvent *)
{
    // The grid and its viewport do not fill their own background, so what is painted here shows
    // between the cards.
    paintSectionBackground(this);
}

} // namespace orlumo
