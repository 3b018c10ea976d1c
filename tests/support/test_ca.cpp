/*
 * Runs the certificate script once, at the first call for the set, and gives later callers the
 * same paths and parsed certificates. A failed run is kept too: they get the empty set with no
 * second failure reported. The trust guard changes Qt's process-wide default configuration and
 * keeps one saved copy for all guards, so only one may live at a time.
 */
#include "support/test_ca.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QTemporaryDir>

namespace orlumo::test {

namespace {

QList<QSslCertificate> readPem(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty list without failing the test.
    return file.open(QIODevice::ReadOnly) ? QSslCertificate::fromData(file.readAll(), QSsl::Pem)
                                          : QList<QSslCertificate>();
}

TestCa make()
{
    static QTemporaryDir dir; // lives as long as the test program
    TestCa ca;
    QProcess script;
    script.start(QStringLiteral("bash"),
                 {QStringLiteral(ORLUMO_SOURCE_DIR "/scripts/make-test-ca.sh"), dir.path() + "/ca"});
    if (!script.waitForFinished(60000) || script.exitCode() != 0) {
        ADD_FAILURE() << "make-test-ca.sh failed: " << script.readAllStandardError().toStdString();
        return ca;
    }
    const QString root = dir.path() + "/ca";
    ca.pinnedFolder = root + "/pinned";
    ca.foreignFolder = root + "/foreign";
    ca.serverCert = root + "/server.pem";
    ca.serverKey = root + "/server.key";
    ca.foreignServerCert = root + "/foreign_server.pem";
    ca.foreignServerKey = root + "/foreign_server.key";
    ca.authority = readPem(ca.pinnedFolder + "/orlumo_test_ca.pem");
    ca.foreignAuthority = readPem(ca.foreignFolder + "/foreign_test_ca.pem");
    return ca;
}

} // namespace

const TestCa &TestCa::get()
{
    static const TestCa ca = make();
    return ca;
}

namespace {
QSslConfiguration &savedDefault()
{
    static QSslConfiguration saved;
    return saved;
}
} // namespace

SystemTrust::SystemTrust(const QList<QSslCertificate> &extra)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Taken before extra is added, so the destructor brings back the settings without it.
    savedDefault() = config;
    config.addCaCertificates(extra);
    QSslConfiguration::setDefaultConfiguration(config);
}

SystemTrust::~SystemTrust()
{
    QSslConfiguration::setDefaultConfiguration(savedDefault());
}

} // namespace orlumo::test
