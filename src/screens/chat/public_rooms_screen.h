#pragma once
// The dashboard's chat section: the public rooms as a grid of cards (one to four columns by width),
// loaded whenever the page is made and on Refresh; the join flow with its password dialog for password
// rooms; and, for community administrators, the way to the chat administration panel. Only a signed-in
// user lists and joins rooms.

#include "models/chat_room.h"
#include "state/chat_page_neighbours.h"
#include "state/chat_room_controller.h"

#include <QList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace orlumo {

class LazyColumn;
class RoomCard;

class PublicRoomsScreen : public QWidget {
    Q_OBJECT
public:
    // What the chat side reaches beyond itself; an empty seam says the feature is not available.
    struct Seams {
        std::function<void(QWidget *from)> openAdminPanel;
    };
    static Seams &seams();

    // asSection: shown as the dashboard's section, where there is no page beneath to go back to.
    explicit PublicRoomsScreen(ChatPageNeighbours neighbours = ChatPageNeighbours::fromApplication(),
                               bool asSection = true, QWidget *parent = nullptr);

    // quiet: the rooms on show stay while the list is asked for again (after a room changed or a room
    // page closed); a failure then leaves them.
    QCoro::Task<> loadRooms(bool quiet = false);
    // Back from a room: the user's presence there ended, then the list again.
    QCoro::Task<> reloadAfterLeaving(std::optional<qint64> roomId);
    // Asks for the password of a password room not joined yet, joins and opens the room.
    void joinRoom(const ChatRoom &room);
    QCoro::Task<> joinRoomWithPassword(ChatRoom room, std::optional<QString> password);
    void showRoomDetails(const ChatRoom &room);

    const QList<ChatRoom> &rooms() const { return _rooms; }
    bool isLoading() const { return _isLoading; }
    std::optional<QString> errorText() const { return _errorText; }
    // Why the last refresh failed while the rooms loaded before it stay on show; none otherwise.
    std::optional<QString> staleNote() const { return _staleNote; }
    int columnCount() const { return _columns; }
    // The cards that exist: those of the rows in and near the view (a long list makes its rows as they
    // come into view).
    QList<RoomCard *> cards() const;
    // How a joined room is opened; the room page above this one unless a test replaces it.
    std::function<void(QWidget *from, ChatRoomController::Args args)> openRoom;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void build();
    void refresh();
    void layOutGrid(bool force);
    QWidget *makeRow(int index);
    // A room joined from this page: its card says "Enter" from now on.
    void markJoined(qint64 roomId);
    void refreshAdminButton();

    ChatPageNeighbours _n;
    QList<ChatRoom> _rooms;
    bool _isLoading = true;
    std::optional<QString> _errorText;
    std::optional<QString> _staleNote;
    QLabel *_note = nullptr;
    std::optional<QString> _userId;
    int _columns = 0;
    QToolButton *_admin = nullptr;
    QStackedWidget *_body = nullptr;
    QLabel *_error = nullptr;
    QScrollArea *_scroll = nullptr;
    QWidget *_grid = nullptr;
    LazyColumn *_column = nullptr;
    int _cardHeight = 0;
    int _languageTurn = 0; // cards are made in the language of the moment
    bool _loadAgain = false;
};

} // namespace orlumo
