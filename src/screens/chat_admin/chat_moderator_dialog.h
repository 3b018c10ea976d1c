#pragma once
// The chat admin panel's moderator dialog: a new moderator picked from the office's people by name or
// email (or by the user id typed), for one room or all rooms; or another room for a moderator.

#include "models/chat_moderator.h"
#include "models/chat_room.h"
#include "widgets/dialog_overlay.h"

#include <QList>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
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

    struct Person {
        QString id;
        QString name;
        QString email;
    };
    // The people to pick from (they come after the dialog opened); what was typed stays.
    void setPeople(const QList<Person> &people);
    // The user id of what was picked or typed: a person shown by name or email, else the text itself.
    QString chosenUserId() const;

    // The room chosen; the moderator's own room while nothing shown is chosen; 0 when adding.
    qint64 chosenRoom() const;
    void submit();

private:
    std::optional<ChatModerator> _moderator;
    QComboBox *_person = nullptr;
    QLabel *_peopleNote = nullptr;
    QList<Person> _people;
    QComboBox *_room = nullptr;
};

} // namespace orlumo
