#pragma once
// Pictures of attachments that exist only on the server. Only https addresses are fetched; a plain
// http address is never requested.

#include "kovra/value.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QSize>
#include <QUrl>

class QNetworkAccessManager;

namespace orlumo {

class RemoteImageSource {
public:
    virtual ~RemoteImageSource() = default;
    // The bytes at url, or nothing when it cannot be had; never throws.
    virtual QCoro::Task<QByteArray> fetch(QUrl url) = 0;

    // The installed source; the network one when none is installed.
    static RemoteImageSource &instance();
    // nullptr returns to the network source.
    static void setInstance(RemoteImageSource *source);
};

// Qt's network access with the system's trusted certificates. It follows no redirect to another
// scheme, gives up after 30 seconds without progress and reads at most kMaxBytes.
class NetworkImageSource final : public RemoteImageSource {
public:
    static constexpr qint64 kMaxBytes = 20 * 1024 * 1024;
    NetworkImageSource();
    ~NetworkImageSource() override;
    QCoro::Task<QByteArray> fetch(QUrl url) override;

private:
    QNetworkAccessManager *_network;
};

// An https address (any other gives false).
bool isFetchableImageUrl(const QUrl &url);

// The preview of an image attachment entry, reduced to about box: the local copy when the entry has
// one, else the server copy over https; a null image when there is neither or it cannot be read.
QCoro::Task<QImage> loadAttachmentPreview(kovra::Value::Map entry, QSize box, bool crop);

} // namespace orlumo
