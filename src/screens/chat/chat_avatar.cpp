/*
 * Draws a round user picture, either a downloaded photo or a drawn head and shoulders, with an
 * optional online dot. setPhotoUrl drops the old photo at once and starts a request; the reply
 * arrives later and is used just when its address is still the current one. Painting reads _photo
 * and _online, so a change to either is followed by update().
 */
#include "screens/chat/chat_avatar.h"

#include "utils/app_theme.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QUrl>

namespace orlumo {

ChatAvatar::ChatAvatar(int size, QWidget *parent) : QWidget(parent), _size(size)
{
    setObjectName(QStringLiteral("chatAvatar"));
    setFixedSize(size, size);
}

void ChatAvatar::setPhotoUrl(const QString &url)
{
    const QString trimmed = url.trimmed();
    // Setting the same address again neither blanks the picture nor fetches it anew, even if the
    // earlier load failed.
    if (trimmed == _url)
        return;
    // Stored before the address is checked, so a refused or empty one also clears the old photo
    // and makes replies still under way outdated.
    _url = trimmed;
    _photo = {};
    update();
    const QUrl address(trimmed, QUrl::StrictMode);
    if (!address.isValid() || address.host().isEmpty() ||
        (address.scheme() != QLatin1String("https") && address.scheme() != QLatin1String("http")))
        return;
    if (!_network)
        _network = new QNetworkAccessManager(this);
    QNetworkRequest request(address);
    // A redirect may not lead anywhere but another web address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = _network->get(request);
    QPointer<ChatAvatar> self(this);
    // Counts the bytes as they arrive, whatever size the server announced. abort() ends the reply
    // with an error, which the finished handler below discards.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxPhotoBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [self, reply, trimmed] {
        reply->deleteLater();
        // If A is requested and then B, a late reply for A no longer matches _url and cannot
        // replace B's photo.
        if (!self || reply->error() != QNetworkReply::NoError || trimmed != self->_url)
            return;
        QPixmap photo;
        if (photo.loadFromData(reply->read(kMaxPhotoBytes)))
            self->_photo = photo;
        self->update();
    });
}

void ChatAvatar::setOnline(bool online)
{
    if (_online == online)
        return;
    _online = online;
    update();
}

void ChatAvatar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath clip;
    clip.addEllipse(circle);
    if (!_photo.isNull()) {
        p.save();
        p.setClipPath(clip);
        p.drawPixmap(circle.toRect(),
                     _photo.scaled(circle.size().toSize(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
        p.restore();
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x90, 0xA4, 0xAE));
        p.drawEllipse(circle);
        p.setBrush(Qt::white);
        const qreal s = circle.width();
        p.drawEllipse(QPointF(circle.center().x(), circle.top() + s * 0.38), s * 0.17, s * 0.17);
        // The shoulders reach from 0.62 to 1.18 of the circle's height, so they are cut to the
        // circle.
        QPainterPath body;
        body.addEllipse(QPointF(circle.center().x(), circle.top() + s * 0.9), s * 0.32, s * 0.28);
        p.drawPath(body.intersected(clip));
    }
    if (_online) {
        // 28% of the size but at least 8 pixels: 40 gives 11.2, while 24 would give 6.72 and gets
        // 8.
        const qreal d = qMax(8.0, _size * 0.28);
        const QRectF dot(width() - d - 1, height() - d - 1, d, d);
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(QColor(0x4C, 0xAF, 0x50));
        p.drawEllipse(dot);
    }
}

} // namespace orlumo
