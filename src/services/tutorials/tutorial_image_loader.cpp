#include "services/tutorials/tutorial_image_loader.h"

#include "services/server/api_service.h"
#include "services/server/certificate_pinning_service.h"
#include "services/tutorials/image_service.h"
#include "utils/app_context.h"
#include "utils/http_client.h"
#include "utils/logging.h"
#include "utils/private_files.h"
#include "utils/work_pool.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>
#include <QNetworkRequest>
#include <QtConcurrent>

#include <algorithm>

namespace orlumo {

namespace {

// The one writer of the cache at a time: two pictures stored together would each prune the other's.
QMutex &cacheLock()
{
    static QMutex lock;
    return lock;
}

QImage decodeFile(const QString &file, QSize box, TutorialImageLoader::Fit fit)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    return TutorialImageLoader::decodeScaled(&in, box, fit);
}

QImage decodeBytes(const QByteArray &bytes, QSize box, TutorialImageLoader::Fit fit)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return TutorialImageLoader::decodeScaled(&buffer, box, fit);
}

// Stores what was fetched and keeps the folder under its limit, the oldest read going first.
void storeInCache(const QString &file, const QByteArray &bytes)
{
    QMutexLocker locked(&cacheLock());
    QDir folder(QFileInfo(file).absolutePath());
    try {
        // The office's pictures, as private as the image folder they stand beside.
        ensurePrivateFolder(folder.absolutePath());
    } catch (const PrivateFileError &) {
        return;
    }
    if (writeFileWhole(file, bytes, kUsualFileRights))
        return;
    QFileInfoList entries = folder.entryInfoList(QDir::Files, QDir::Time); // newest first
    qint64 total = 0;
    for (const QFileInfo &entry : entries) {
        total += entry.size();
        if (total > TutorialImageLoader::kCacheBytes && entry.absoluteFilePath() != QFileInfo(file).absoluteFilePath())
            QFile::remove(entry.absoluteFilePath());
    }
}

// A cached copy, read again now: the least recently read go first when the cache is pruned.
QImage readCached(const QString &cached, QSize box, TutorialImageLoader::Fit fit)
{
    QFile touch(cached);
    if (touch.open(QIODevice::ReadWrite))
        touch.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    touch.close();
    return decodeFile(cached, box, fit);
}

// Only a picture is kept.
QImage decodeAndKeep(const QByteArray &bytes, const QString &cached, QSize box, TutorialImageLoader::Fit fit)
{
    QImage decoded = decodeBytes(bytes, box, fit);
    if (!decoded.isNull())
        storeInCache(cached, bytes);
    return decoded;
}

int portOf(const QUrl &url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

std::optional<QByteArray> officeKeyFor(const QUrl &address)
{
    ApiService &api = ApiService::instance();
    const QUrl base = api.apiBase();
    if (!base.isValid() || address.scheme() != base.scheme() ||
        address.host().compare(base.host(), Qt::CaseInsensitive) != 0 || portOf(address) != portOf(base))
        return std::nullopt;
    for (const auto &[name, value] : api._headers()) {
        if (name == "X-API-Key")
            return value;
    }
    return std::nullopt;
}

} // namespace

QImage TutorialImageLoader::decodeScaled(QIODevice *device, QSize box, Fit fit)
{
    QImageReader reader(device);
    reader.setAutoTransform(true);
    QSize full = reader.size();
    if (full.isValid() && !box.isEmpty()) {
        // A picture turned by its camera mark is read before it is turned.
        const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
        const QSize target = turned ? box.transposed() : box;
        QSize wanted = full.scaled(target, fit == Fit::cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
        if (wanted.width() < full.width() && wanted.height() < full.height() && !wanted.isEmpty()) {
            reader.setScaledSize(wanted);
            // Covering a wide, low box shows only a band of the picture: only that band is kept.
            if (fit == Fit::cover && !turned && (wanted.width() > box.width() || wanted.height() > box.height())) {
                const QSize band = wanted.boundedTo(box);
                reader.setScaledClipRect(
                    QRect(QPoint((wanted.width() - band.width()) / 2, (wanted.height() - band.height()) / 2), band));
            }
        }
    }
    return reader.read();
}

QString TutorialImageLoader::cacheFolder()
{
    return AppContext::current().paths().applicationSupport() + QStringLiteral("/tutorial_image_cache");
}

QString TutorialImageLoader::cachedFile(const QString &address)
{
    const QByteArray name = QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex();
    return cacheFolder() + u'/' + QString::fromLatin1(name);
}

QCoro::Task<QImage> TutorialImageLoader::load(QString location, QSize box, Fit fit)
{
    // Each piece of work is a future held here before it is awaited: a temporary with captures inside
    // the awaited expression is not safe with this compiler.
    if (!ImageService::isWebLocation(location)) {
        const auto file = ImageService::readableFile(location);
        if (!file)
            co_return QImage();
        QFuture<QImage> reading = QtConcurrent::run(&workPool(), decodeFile, *file, box, fit);
        QImage image = co_await reading;
        co_return image;
    }
    const auto address = ImageService::fetchableAddress(location);
    if (!address) {
        qCDebug(lcTutorials) << "a tutorial image address that is not https is not fetched";
        co_return QImage();
    }
    const QString cached = cachedFile(*address);
    if (QFileInfo::exists(cached)) {
        QFuture<QImage> reading = QtConcurrent::run(&workPool(), readCached, cached, box, fit);
        QImage image = co_await reading;
        if (!image.isNull())
            co_return image;
    }
    std::shared_ptr<HttpClient> client = CertificatePinningService::instance().getPinnedClient();
    QNetworkRequest request{QUrl(*address)};
    // A picture the office server keeps (its file upload's address) is fetched as attachments are: with
    // the application key, which goes to that server only.
    if (const auto key = officeKeyFor(request.url()))
        request.setRawHeader("X-API-Key", *key);
    const HttpReply reply = co_await client->sendCapped(kDownloadLimitMs, kMaxDownloadBytes, "GET", request);
    if (reply.failed() || reply.status != 200)
        co_return QImage();
    QFuture<QImage> decoding = QtConcurrent::run(&workPool(), decodeAndKeep, reply.body, cached, box, fit);
    QImage image = co_await decoding;
    co_return image;
}

} // namespace orlumo
