#include "services/tutorials/tutorial_image_loader.h"

#include "services/server/api_service.h"
#include "services/server/certificate_pinning_service.h"
#include "services/tutorials/image_service.h"
#include "utils/http_client.h"
#include "utils/logging.h"
#include "utils/work_pool.h"

#include <QCoro/QCoroFuture>
#include <QImageReader>
#include <QNetworkRequest>
#include <QtConcurrent>

namespace orlumo {

namespace {

QImage decodeFile(const QString &file)
{
    QImageReader reader(file);
    reader.setAutoTransform(true);
    return reader.read();
}

QImage decodeBytes(const QByteArray &bytes)
{
    QImage image;
    image.loadFromData(bytes);
    return image;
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

QCoro::Task<QImage> TutorialImageLoader::load(QString location)
{
    if (!ImageService::isWebLocation(location)) {
        const auto file = ImageService::readableFile(location);
        if (!file)
            co_return QImage();
        co_return co_await QtConcurrent::run(&workPool(), decodeFile, *file);
    }
    const auto address = ImageService::fetchableAddress(location);
    if (!address) {
        qCDebug(lcTutorials) << "a tutorial image address that is not https is not fetched";
        co_return QImage();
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
    co_return co_await QtConcurrent::run(&workPool(), decodeBytes, reply.body);
}

} // namespace orlumo
