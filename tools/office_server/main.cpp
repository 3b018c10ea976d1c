// office_server: the stand-in office server and Google endpoints, on this machine only.
//   office_server --data DIR [--port N] [--google-port N] [--tls CERT KEY] [--test-switches]
//                 [--max-connections N] [--read-limit-ms N] [--idle-limit-ms N]
// The office API (/orlumo-api/api/...) listens on 127.0.0.1:N, over TLS when --tls is given; the
// Google endpoints listen over plain HTTP on 127.0.0.1 (the application reaches Google through the
// system's trusted authorities, which a local test authority is not among). Port 0 picks a free one.
// DIR keeps the SQLite database, the application key (DIR/application_key, made on first start) and
// uploaded attachments (DIR/attachments); all survive restarts; DIR/updates holds the update feed and
// its packages. Each request is logged on standard error: method, path, action and the names of the
// headers present, never their values. --test-switches answers the tests' stand_in/..._control.php
// switches (busy answers, lost replies, refused uploads). Each listener keeps at most --max-connections
// open (64), closes one whose request has not fully arrived --read-limit-ms (20000) after its connection
// or first byte, and one kept alive without a request for --idle-limit-ms (60000). The protocol it speaks, as the
// office's own server does, knows the caller only by the ids in the request body and one application key shared by
// every installation: whoever holds the key can act as any user. Once listening, one line on standard
// output:
//   listening office=https://127.0.0.1:N google=http://127.0.0.1:M
#include "attachments_api.h"
#include "google_api.h"
#include "http_core.h"
#include "office_api.h"
#include "office_store.h"
#include "update_feed.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>

#include <cstdio>
#include <iostream>

using namespace stand_in;

namespace {

int usage()
{
    std::cerr << "usage: office_server --data DIR [--port N] [--google-port N] [--tls CERT KEY] [--test-switches]"
                 " [--admin EMAIL]... [--max-connections N] [--read-limit-ms N] [--idle-limit-ms N]"
                 " [--update-signing-key ED25519_PEM]\n";
    return 2;
}

// The key every office request must carry; made once, readable by the owner only.
QByteArray applicationKey(const QString &dataDir)
{
    QFile file(QDir(dataDir).filePath(QStringLiteral("application_key")));
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            throw StoreError("cannot read " + file.fileName().toStdString());
        return file.readAll().trimmed();
    }
    QByteArray raw(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), 8);
    const QByteArray key = raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw StoreError("cannot write " + file.fileName().toStdString());
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(key + '\n');
    return key;
}

std::optional<QSslConfiguration> serverTls(const QString &certPath, const QString &keyPath)
{
    QFile certFile(certPath), keyFile(keyPath);
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certFile.readAll(), QSsl::Pem);
    const QByteArray keyPem = keyFile.readAll();
    QSslKey key(keyPem, QSsl::Ec);
    if (key.isNull())
        key = QSslKey(keyPem, QSsl::Rsa);
    if (chain.isEmpty() || key.isNull())
        return std::nullopt;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone); // clients are not asked for certificates
    return tls;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString dataDir, certPath, keyPath;
    quint16 port = 0, googlePort = 0;
    bool testSwitches = false;
    QStringList adminEmails;
    ConnectionLimits limits;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        bool good = true;
        if (a == QLatin1String("--data") && i + 1 < args.size())
            dataDir = args[++i];
        else if (a == QLatin1String("--port") && i + 1 < args.size())
            port = args[++i].toUShort(&good);
        else if (a == QLatin1String("--google-port") && i + 1 < args.size())
            googlePort = args[++i].toUShort(&good);
        else if (a == QLatin1String("--test-switches"))
            testSwitches = true;
        else if (a == QLatin1String("--admin") && i + 1 < args.size())
            adminEmails << args[++i];
        else if (a == QLatin1String("--max-connections") && i + 1 < args.size())
            limits.maxConnections = args[++i].toInt(&good);
        else if (a == QLatin1String("--read-limit-ms") && i + 1 < args.size())
            limits.readLimitMs = args[++i].toInt(&good);
        else if (a == QLatin1String("--idle-limit-ms") && i + 1 < args.size())
            limits.idleLimitMs = args[++i].toInt(&good);
        else if (a == QLatin1String("--update-signing-key") && i + 1 < args.size())
            good = setUpdateSigningKey(args[++i]);
        else if (a == QLatin1String("--tls") && i + 2 < args.size()) {
            certPath = args[++i];
            keyPath = args[++i];
        } else
            return usage();
        if (!good || limits.maxConnections < 1 || limits.readLimitMs < 1 || limits.idleLimitMs < 1)
            return usage();
    }
    if (dataDir.isEmpty())
        return usage();

    try {
        OfficeStore store(dataDir);
        OfficeApi office(store, applicationKey(dataDir));
        office.setTestSwitches(testSwitches);
        office.setAdminEmails(adminEmails);
        GoogleApi google(store);

        RequestListener officeListener(QStringLiteral("office"), [&office, &dataDir](const HttpRequest &r) {
            return isUpdatePath(r.path) ? updateFeed(r, dataDir) : office.handle(r);
        });
        RequestListener googleListener(QStringLiteral("google"),
                                       [&google](const HttpRequest &r) { return google.handle(r); });
        const bool tls = !certPath.isEmpty();
        std::optional<QSslConfiguration> officeTls;
        if (tls) {
            officeTls = serverTls(certPath, keyPath);
            if (!officeTls) {
                std::cerr << "office_server: cannot read the certificate or key\n";
                return 1;
            }
        }
        // Connections of clients that went away are closed, so a long stop never leaves it unable to answer.
        const quint16 officePort = officeListener.listenGuarded(QHostAddress::LocalHost, port, officeTls, limits);
        const quint16 googleBound =
            googleListener.listenGuarded(QHostAddress::LocalHost, googlePort, std::nullopt, limits);
        if (officePort == 0 || googleBound == 0) {
            std::cerr << "office_server: cannot listen on the requested ports\n";
            return 1;
        }
        configureAttachments(dataDir,
                             QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(tls ? "https" : "http").arg(officePort)));
        std::printf("listening office=%s://127.0.0.1:%u google=http://127.0.0.1:%u\n", tls ? "https" : "http",
                    unsigned(officePort), unsigned(googleBound));
        std::fflush(stdout);
        return app.exec();
    } catch (const std::exception &e) {
        std::cerr << "office_server: " << e.what() << '\n';
        return 1;
    }
}
