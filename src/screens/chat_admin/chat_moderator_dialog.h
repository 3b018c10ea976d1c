#pragma once
// The chat admin panel's moderator dialog: a new moderator by the user id typed, for one room or all
// rooms; or another room for a moderator.

#include "models/chat_moderator.h"
#include "models/chat_room.h"
#include "widgets/dialog_overlay.h"

#include <QList>

#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;

namespace orlumo {

class ChatModeratorDialog : public DialogOverlay {
    Q_OBJECT
public:
    // moderator: the one to move; none to add one.
    ChatModeratorDialog(QWidget *anyWidgetInWindow, const QList<ChatRoom> &rooms,
                        std::optional<ChatModerator> moderator);

    // Called, once the dialog has closed, with the trimmed user id and the room (0: all rooms).
    std::function<void(const QString &userId, qint64 roomId)> onSubmit;

    // The room chosen; the moderator's own room while nothing shown is chosen; 0 when adding.
    qint64 chosenRoom() const;
    void submit();

private:
    std::optional<ChatModerator> _moderator;
    QLineEdit *_userId = nullptr;
    QComboBox *_room = nullptr;
};

} // namespace orlumo
