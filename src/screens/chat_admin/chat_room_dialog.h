#pragma once
// The chat admin panel's room dialog: a new room (name, description, rules, public or private with a
// password, the most active members, the icon) or the changes to one (the same without the type; the
// most active members shown only, since a room's update cannot change it).

#include "models/chat_room.h"
#include "state/chat_admin_rules.h"
#include "widgets/dialog_overlay.h"

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSlider;
class QToolButton;

namespace orlumo {

class ChatRoomDialog : public DialogOverlay {
    Q_OBJECT
public:
    // room: the room to edit; none for a new one.
    ChatRoomDialog(QWidget *anyWidgetInWindow, std::optional<ChatRoom> room);

    // Called, once the dialog has closed, with a form that passed its checks.
    std::function<void(const chat_admin::RoomForm &form)> onSubmit;

    chat_admin::RoomForm form() const;
    // Runs the checks: a problem is shown in red and keeps the dialog open.
    void submit();

private:
    void setRoomType(const QString &type);
    void updateMaximumLabel();

    std::optional<ChatRoom> _room;
    QLineEdit *_name = nullptr;
    QPlainTextEdit *_description = nullptr;
    QPlainTextEdit *_rules = nullptr;
    QComboBox *_type = nullptr;
    QCheckBox *_changePassword = nullptr;
    QWidget *_passwordRow = nullptr;
    QLineEdit *_password = nullptr;
    QToolButton *_eye = nullptr;
    QSlider *_maximum = nullptr;
    QLabel *_maximumLabel = nullptr;
    QComboBox *_icon = nullptr;
};

} // namespace orlumo
