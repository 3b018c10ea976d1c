/*
 * Turns an attachment entry into a scaled preview, from a local file when the entry names one and
 * otherwise from the server. The remote way goes through the installed RemoteImageSource and then
 * the decoder. The https test runs both in the preview loader and in the network source, so a
 * replaced source is handed only https addresses by the loader too.
 */
#include "services/app/remote_image_source.h"

#include "services/attachments/attachment_files.h"
#include "services/attachments/attachment_helpers.h"
#include "utils/installed.h"
#include "utils/logging.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace orlumo {

RemoteImageSource &RemoteImageSource::instance()
{
    // Kept to the end of the process: a network manager must not outlive the application object's teardown.
    static auto *network = new NetworkImageSource;
    return Installed<RemoteImageSource>::get(*network);
}

void RemoteImageSource::setInstance(RemoteImageSource *source)
{
    Installed<RemoteImageSource>::set(source);
}

bool isFetchableImageUrl(const QUrl &url)
{
    return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty();
}

NetworkImageSource::NetworkImageSource() : _network(new QNetworkAccessManager) {}

NetworkImageSource::~NetworkImageSource()
{
    delete _network;
}

QCoro::Task<QByteArray> NetworkImageSource::fetch(QUrl url)
{
    if (!isFetchableImageUrl(url))
        co_return QByteArray();
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(30000);
    QNetworkReply *reply = _network->get(request);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        // A declared length stops the transfer early through total; without one total is -1 and
        // the received count decides. The abort sets an error, so the fetch yields no bytes.
        if (received > kMaxBytes || total > kMaxBytes)
            reply->abort();
    });
    co_await reply;
    QByteArray bytes;
    if (reply->error() == QNetworkReply::NoError)
        bytes = reply->readAll();
    else
        qCWarning(lcCompanies) << "attachment preview not fetched:" << reply->error();
    reply->deleteLater();
    co_return bytes.size() > kMaxBytes ? QByteArray() : bytes;
}

QCoro::Task<QImage> loadAttachmentPreview(kovra::Value::Map entry, QSize box, bool crop)
{
    const QString local = attachment_paths::localDisplayPath(entry);
    if (!local.isEmpty()) {
        // Paths arrive by sync from other people: only our own folders are read.
        if (!AttachmentFiles::instance().isOwnFile(local))
            co_return QImage();
        // Once the entry names a local path the server copy is not tried, even if this load yields
        // nothing.
        co_return co_await AttachmentHelpers::loadScaledImage(local, box, crop);
    }
    const QUrl remote(attachment_paths::networkDisplayPath(entry));
    if (!isFetchableImageUrl(remote))
        co_return QImage();
    const QByteArray bytes = co_await RemoteImageSource::instance().fetch(remote);
    co_return co_await AttachmentHelpers::decodeScaledImage(bytes, box, crop);
}

} // namespace orlumo
