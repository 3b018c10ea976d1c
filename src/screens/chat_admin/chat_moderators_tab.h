#pragma once
// The chat admin panel's moderators tab: the add button, then one card per assignment with its room
// and age and a menu to move or remove it; an empty state when there is none.

#include "models/chat_moderator.h"

#include <QList>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace orlumo {

class ChatModeratorsTab : public QWidget {
    Q_OBJECT
public:
    explicit ChatModeratorsTab(QWidget *parent = nullptr);

    void showModerators(const QList<ChatModerator> &moderators, bool loading,
                        const std::function<QString(qint64 roomId)> &roomName);

    std::function<void(const ChatModerator &)> onEdit;
    std::function<void(const ChatModerator &)> onRemove;

signals:
    void addRequested();

private:
    QWidget *card(const ChatModerator &moderator, const QString &room);

    QWidget *_list = nullptr;
    QVBoxLayout *_listLayout = nullptr;
};

} // namespace orlumo
