#pragma once
// The local test certificate authorities, made once per test program by scripts/make-test-ca.sh
// (openssl) in a temporary folder.

#include <QList>
#include <QSslCertificate>
#include <QString>

namespace orlumo::test {

struct TestCa {
    QString pinnedFolder;  // holds the test authority only: a folder of pinned CA files
    QString foreignFolder; // holds the foreign authority only
    QString serverCert, serverKey;
    QString foreignServerCert, foreignServerKey;
    QList<QSslCertificate> authority;        // the test authority
    QList<QSslCertificate> foreignAuthority; // the foreign one

    // Fails the calling test (and gives an empty set) when openssl could not make them.
    static const TestCa &get();
};

// Makes the process's default TLS settings (what Qt clients take as the system's trusted set) trust
// extra as well, for as long as it lives.
class SystemTrust {
public:
    explicit SystemTrust(const QList<QSslCertificate> &extra);
    ~SystemTrust();
    SystemTrust(const SystemTrust &) = delete;
    SystemTrust &operator=(const SystemTrust &) = delete;
};

} // namespace orlumo::test
