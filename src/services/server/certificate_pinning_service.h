#pragma once
// The HTTP client that trusts only the certificate authorities shipped with the application (or
// those of the folder the settings name), never the system's set.

#include <QFuture>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>

#include <memory>
#include <optional>

namespace orlumo {

class AppContext;
class HttpClient;

class CertificatePinningService : public QObject {
    Q_OBJECT
public:
    // Settings key of the folder whose .pem files are the trusted authorities.
    static constexpr const char *pinnedCertificatesFolderKey = "pinned_certificates_folder";
    static constexpr const char *addedSystemAuthoritiesFolderKey = "added_system_authorities_folder";
    // The authorities bundled with the application.
    static constexpr const char *bundledCertificatesFolder = ":/assets/certificates";

    explicit CertificatePinningService(AppContext &ctx, QObject *parent = nullptr);
    ~CertificatePinningService() override;

    // The installed service; one on the current context when none is installed.
    static CertificatePinningService &instance();
    // nullptr returns to the default one.
    static void setInstance(CertificatePinningService *service);

    // The pinned client, built on first demand and kept. When the authorities cannot be loaded, a
    // new client that verifies against the system's set instead (not kept, so a later call tries
    // again); both refuse to wait more than 30 seconds for a connection.
    std::shared_ptr<HttpClient> getPinnedClient();
    // A pinned client of its own (not kept), with the same trust: its requests never wait for the
    // connections of the shared one. Falls back as getPinnedClient() does.
    std::shared_ptr<HttpClient> newPinnedClient();
    // For the office server's clients that verify against the system's set (sync, updates, the
    // assistant): that set plus the authorities in the folder of the setting below, which only a
    // stand-in server's set-up writes (its test authority is in no system's set). Nothing (the
    // system's set alone) without it; the pinned folder never counts here.
    std::optional<QList<QSslCertificate>> serverAuthorities() const;
    static std::optional<QList<QSslCertificate>> serverAuthorities(AppContext &ctx);
    // The same, read on the work pool, for a caller that must not hold the window while the system's
    // set is read (at start the pool may still be reading it).
    static QFuture<std::optional<QList<QSslCertificate>>> serverAuthoritiesOnPool(AppContext &ctx);
    // Starts reading the system's set on the work pool, so that the first serverAuthorities finds it
    // read (or waits only for the rest of the reading) instead of holding the start for it.
    static void readSystemAuthoritiesAhead(AppContext &ctx);

    // The folder the trusted authorities are read from.
    QString certificatesFolder() const;

private:
    AppContext &_ctx;
    std::shared_ptr<HttpClient> _pinned;
};

} // namespace orlumo
