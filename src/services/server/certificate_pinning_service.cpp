#include "services/server/certificate_pinning_service.h"

#include "utils/app_context.h"
#include "utils/http_client.h"
#include "utils/installed.h"
#include "utils/logging.h"
#include "utils/work_pool.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QtConcurrent/QtConcurrentRun>

#include <mutex>
#include <stdexcept>

static void initCertificateResources()
{
    Q_INIT_RESOURCE(certificates);
}

namespace orlumo {

namespace {

// Every .pem file of the folder, in name order; throws when there is none or one holds no certificate.
QList<QSslCertificate> loadAuthorities(const QString &folder)
{
    const QDir dir(folder);
    const QStringList files = dir.entryList({QStringLiteral("*.pem")}, QDir::Files | QDir::Readable, QDir::Name);
    if (files.isEmpty())
        throw std::runtime_error(QStringLiteral("no certificate files in %1").arg(folder).toStdString());
    QList<QSslCertificate> all;
    for (const QString &name : files) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(QStringLiteral("cannot read %1").arg(file.fileName()).toStdString());
        const QList<QSslCertificate> found = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
        if (found.isEmpty() || found.first().isNull())
            throw std::runtime_error(QStringLiteral("no certificate in %1").arg(file.fileName()).toStdString());
        all += found;
    }
    return all;
}

} // namespace

CertificatePinningService::CertificatePinningService(AppContext &ctx, QObject *parent) : QObject(parent), _ctx(ctx)
{
    static std::once_flag once;
    std::call_once(once, initCertificateResources);
}

CertificatePinningService::~CertificatePinningService() = default;

CertificatePinningService &CertificatePinningService::instance()
{
    static auto *fallback = new CertificatePinningService(AppContext::current());
    return Installed<CertificatePinningService>::get(*fallback);
}

void CertificatePinningService::setInstance(CertificatePinningService *service)
{
    Installed<CertificatePinningService>::set(service);
}

QString CertificatePinningService::certificatesFolder() const
{
    const QString configured =
        _ctx.settings().getString(QString::fromLatin1(pinnedCertificatesFolderKey)).value_or(QString()).trimmed();
    return configured.isEmpty() ? QString::fromLatin1(bundledCertificatesFolder) : configured;
}

std::shared_ptr<HttpClient> CertificatePinningService::getPinnedClient()
{
    if (_pinned)
        return _pinned;
    try {
        const QList<QSslCertificate> authorities = loadAuthorities(certificatesFolder());
        _pinned = std::make_shared<HttpClient>(_ctx.clock(), authorities);
        qCInfo(lcSync).noquote() << "🔒 Certificate Pinning مفعّل:" << authorities.size() << "شهادة موثوقة";
        return _pinned;
    } catch (const std::exception &e) {
        qCWarning(lcSync).noquote() << QStringLiteral(
                                           "⚠️ Certificate Pinning: فشل تحميل الشهادات (") +
                                           QString::fromUtf8(e.what()) + QStringLiteral("، استخدام HTTPS عادي");
        return std::make_shared<HttpClient>(_ctx.clock(), std::nullopt);
    }
}

std::shared_ptr<HttpClient> CertificatePinningService::newPinnedClient()
{
    try {
        return std::make_shared<HttpClient>(_ctx.clock(), loadAuthorities(certificatesFolder()));
    } catch (const std::exception &e) {
        qCWarning(lcSync).noquote() << QStringLiteral(
                                           "⚠️ Certificate Pinning: فشل تحميل الشهادات (") +
                                           QString::fromUtf8(e.what()) + QStringLiteral("، استخدام HTTPS عادي");
        return std::make_shared<HttpClient>(_ctx.clock(), std::nullopt);
    }
}

namespace {

// Read once per process: parsing the system's store takes 130-260 ms, and every sync request, the
// updater and the assistant ask for it on the window thread. A caller that comes while the pool reads
// it waits for that reading.
const QList<QSslCertificate> &systemAuthorities()
{
    static const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    return system;
}

// What a folder's .pem files are now (names, sizes, modification times): a reading of the folder
// stands as long as this does.
QString folderState(const QString &folder)
{
    QString state = folder;
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("*.pem")}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo &file : files)
        state += QStringLiteral("|%1:%2:%3")
                     .arg(file.fileName())
                     .arg(file.size())
                     .arg(file.lastModified().toMSecsSinceEpoch());
    return state;
}

// The system's set and the authorities of folder; nothing (the system's set alone) when folder cannot be
// read. Every sync request asks on the window thread, so the parsed certificates are kept until the
// folder's files change.
std::optional<QList<QSslCertificate>> withAddedAuthorities(const QString &folder)
{
    static std::mutex guard;
    static QString readState;
    static QList<QSslCertificate> read;
    const QString state = folderState(folder);
    {
        const std::lock_guard<std::mutex> lock(guard);
        if (state == readState)
            return read;
    }
    try {
        QList<QSslCertificate> all = systemAuthorities() + loadAuthorities(folder);
        const std::lock_guard<std::mutex> lock(guard);
        readState = state;
        read = all;
        return all;
    } catch (const std::exception &e) {
        qCWarning(lcSync).noquote() << "the added authorities are not used:" << e.what();
        return std::nullopt;
    }
}

} // namespace

void CertificatePinningService::readSystemAuthoritiesAhead(AppContext &ctx)
{
    // Only an installation with added authorities reads the system's set at all.
    if (ctx.settings()
            .getString(QString::fromLatin1(addedSystemAuthoritiesFolderKey))
            .value_or(QString())
            .trimmed()
            .isEmpty())
        return;
    const QFuture<void> reading = QtConcurrent::run(&workPool(), [] { systemAuthorities(); });
    Q_UNUSED(reading)
}

std::optional<QList<QSslCertificate>> CertificatePinningService::serverAuthorities() const
{
    return serverAuthorities(_ctx);
}

std::optional<QList<QSslCertificate>> CertificatePinningService::serverAuthorities(AppContext &ctx)
{
    const QString configured =
        ctx.settings().getString(QString::fromLatin1(addedSystemAuthoritiesFolderKey)).value_or(QString()).trimmed();
    if (configured.isEmpty())
        return std::nullopt;
    return withAddedAuthorities(configured);
}

QFuture<std::optional<QList<QSslCertificate>>> CertificatePinningService::serverAuthoritiesOnPool(AppContext &ctx)
{
    const QString configured =
        ctx.settings().getString(QString::fromLatin1(addedSystemAuthoritiesFolderKey)).value_or(QString()).trimmed();
    if (configured.isEmpty())
        return QtFuture::makeReadyFuture(std::optional<QList<QSslCertificate>>());
    return QtConcurrent::run(&workPool(), [configured] { return withAddedAuthorities(configured); });
}

} // namespace orlumo
