#pragma once
// One room of the rooms page: its display name (a lock for password rooms), subtitle, online count,
// icon and the Join or Enter button, edged in its type's colour. A click beside the button enters a
// joined room and shows the details of another.

#include "models/chat_room.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace orlumo {

class RoomCard : public QWidget {
    Q_OBJECT
public:
    explicit RoomCard(const ChatRoom &room, QWidget *parent = nullptr);

    const ChatRoom &room() const { return _room; }
    QPushButton *joinButton() const { return _join; }
    // Red for announcements, green for support, purple for discussion, blue for every other type.
    static QColor typeColor(const QString &roomType);
    // The style of every card, set once on the widget that holds them.
    static QString roomCardStyle();

signals:
    void joinRequested(const orlumo::ChatRoom &room);
    void detailsRequested(const orlumo::ChatRoom &room);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void elide();

    ChatRoom _room;
    QString _name;
    QString _subtitle;
    QLabel *_nameLabel;
    QLabel *_subtitleLabel;
    QLabel *_online;
    QPushButton *_join;
    bool _hover = false;
};

} // namespace orlumo
