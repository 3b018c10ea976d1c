#pragma once
// The stand-in office server as a process for the benchmarks that talk to it.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace bench_server {

// Started on free ports over a data folder; ORLUMO_BENCH_SERVER names another program.
struct Server {
    QProcess process;
    QUrl office;
    QByteArray key;

    // extra: further arguments, such as "--test-switches" for the stand_in/..._control.php files, or
    // "--tls" with a certificate and its key.
    bool start(const QString &dir, const QStringList &extra = {})
    {
        process.start(qEnvironmentVariable("ORLUMO_BENCH_SERVER", QStringLiteral(ORLUMO_OFFICE_SERVER_PATH)),
                      QStringList{"--data", dir, "--port", "0", "--google-port", "0"} + extra);
        if (!process.waitForStarted(10000))
            return false;
        QByteArray out;
        while (!out.contains('\n') && process.waitForReadyRead(10000))
            out += process.readAllStandardOutput();
        const QString line = QString::fromUtf8(out);
        const qsizetype at = line.indexOf(QLatin1String("office="));
        if (at < 0)
            return false;
        office = QUrl(line.mid(at + 7).section(QLatin1Char(' '), 0, 0).trimmed());
        QFile keyFile(QDir(dir).filePath(QStringLiteral("application_key")));
        if (!keyFile.open(QIODevice::ReadOnly))
            return false;
        key = keyFile.readAll().trimmed();
        return true;
    }
    ~Server()
    {
        process.terminate();
        process.waitForFinished(5000);
    }
};

} // namespace bench_server
