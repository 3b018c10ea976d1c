#pragma once
// The HTTP client that trusts only the certificate authorities shipped with the application (or
// those of the folder the settings name), never the system's set.

#include <QObject>
#include <QString>

#include <memory>

namespace orlumo {

class AppContext;
class HttpClient;

class CertificatePinningService : public QObject {
    Q_OBJECT
public:
    // Settings key of the folder whose .pem files are the trusted authorities.
    static constexpr const char *pinnedCertificatesFolderKey = "pinned_certificates_folder";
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

    // The folder the trusted authorities are read from.
    QString certificatesFolder() const;

private:
    AppContext &_ctx;
    std::shared_ptr<HttpClient> _pinned;
};

} // namespace orlumo
