#pragma once
// A round picture of a chat user: the photo when its address is an http or https one and it loads,
// otherwise a person symbol; with a green dot while the user is online.

#include <QPixmap>
#include <QWidget>

class QNetworkAccessManager;

namespace orlumo {

class ChatAvatar : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kMaxPhotoBytes = 4 * 1024 * 1024;

    explicit ChatAvatar(int size, QWidget *parent = nullptr);
    // Only http and https addresses are fetched; anything else keeps the symbol.
    void setPhotoUrl(const QString &url);
    void setOnline(bool online);
    bool isOnline() const { return _online; }
    bool hasPhoto() const { return !_photo.isNull(); }
    QSize sizeHint() const override { return QSize(_size, _size); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int _size;
    bool _online = false;
    QString _url;
    QPixmap _photo;
    QNetworkAccessManager *_network = nullptr;
};

} // namespace orlumo
