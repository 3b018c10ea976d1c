#include "screens/chat_admin/chat_moderator_dialog.h"

#include "widgets/snack_message.h"
#include "widgets/text_label.h"
#include "widgets/text_style.h"

#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlumo {

ChatModeratorDialog::ChatModeratorDialog(QWidget *anyWidgetInWindow, const QList<ChatRoom> &rooms,
                                         std::optional<ChatModerator> moderator)
    : DialogOverlay(anyWidgetInWindow,
                    moderator ? QStringLiteral("تعديل صلاحيات المشرف") : QStringLiteral("إضافة مشرف جديد")),
      _moderator(std::move(moderator))
{
    setObjectName(QStringLiteral("chatModeratorDialog"));
    panel()->setLayoutDirection(Qt::RightToLeft);
    if (_moderator) {
        auto *name = new TextLabel(
            QStringLiteral("المشرف: ") + _moderator->userName.value_or(QStringLiteral("غير معروف")), panel());
        name->setWordWrap(true);
        styleText(name, 1.0, true);
        body()->addWidget(name);
        auto *id = new TextLabel(QStringLiteral("ID: ") + _moderator->userId, panel());
        id->setWordWrap(true);
        body()->addWidget(id);
        auto *line = new QFrame(panel());
        line->setFrameShape(QFrame::HLine);
        body()->addWidget(line);
    } else {
        auto *label = new TextLabel(QStringLiteral("معرف المستخدم *"), panel());
        body()->addWidget(label);
        _userId = new QLineEdit(panel());
        _userId->setObjectName(QStringLiteral("chatModeratorUserId"));
        _userId->setPlaceholderText(QStringLiteral("أدخل معرف المستخدم (User ID)"));
        body()->addWidget(_userId);
    }
    body()->addWidget(new TextLabel(QStringLiteral("الغرفة"), panel()));
    _room = new QComboBox(panel());
    _room->setObjectName(QStringLiteral("chatModeratorRoom"));
    _room->setPlaceholderText(QStringLiteral("اختر غرفة أو اترك فارغاً لجميع الغرف"));
    _room->addItem(QStringLiteral("جميع الغرف"), qint64(0));
    for (const ChatRoom &room : rooms)
        _room->addItem(room.roomName, room.id);
    // A room that is not among the loaded ones shows nothing chosen.
    _room->setCurrentIndex(_moderator ? _room->findData(_moderator->roomId) : -1);
    body()->addWidget(_room);

    QPushButton *cancel =
        addButton(QStringLiteral("إلغاء"), QStringLiteral("chatModeratorCancel"), QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, this, &ModalOverlay::close);
    QPushButton *ok =
        addButton(_moderator ? QStringLiteral("حفظ") : QStringLiteral("إضافة"), QStringLiteral("chatModeratorSubmit"));
    connect(ok, &QPushButton::clicked, this, &ChatModeratorDialog::submit);
}

qint64 ChatModeratorDialog::chosenRoom() const
{
    if (_room->currentIndex() < 0)
        return _moderator ? _moderator->roomId : 0;
    return _room->currentData().toLongLong();
}

void ChatModeratorDialog::submit()
{
    const QString userId = _moderator ? _moderator->userId : _userId->text().trimmed();
    if (userId.isEmpty()) {
        showSnackMessage(this, QStringLiteral("الرجاء إدخال معرف المستخدم"), true);
        return;
    }
    const qint64 roomId = chosenRoom();
    const auto send = onSubmit;
    close();
    if (send)
        send(userId, roomId);
}

} // namespace orlumo
