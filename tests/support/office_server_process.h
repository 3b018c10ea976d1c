#pragma once
// The stand-in office server and Google endpoints as a real process on loopback, on a data folder
// the test gives (so a second start on the same folder is a restart).

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace orlumo::test {

class OfficeServerProcess {
public:
    OfficeServerProcess() = default;
    ~OfficeServerProcess();
    OfficeServerProcess(const OfficeServerProcess &) = delete;
    OfficeServerProcess &operator=(const OfficeServerProcess &) = delete;

    // Starts on free ports; the office side over TLS with cert and key when given. False (with the
    // reason added as a test failure) when it did not come up within a few seconds.
    // testSwitches: the stand_in/..._control.php switches answer (every test server but one has them).
    bool start(const QString &dataDir, const QString &cert = {}, const QString &key = {}, bool testSwitches = true);
    // Added to the command line of every later start (such as "--admin" and an address).
    void setExtraArguments(const QStringList &arguments) { _extraArguments = arguments; }
    // Ends the process and waits for it (a stopped one too).
    void stop();
    // SIGSTOP: the server keeps its ports and takes connections, but answers nothing, as a server behind a
    // dead VPN or proxy does; resume() (SIGCONT) lets it answer again, what it was sent included.
    void suspend();
    void resume();
    bool isSuspended() const { return _suspended; }

    QUrl officeUrl() const { return _office; } // scheme, host and port: the serverBaseUrl
    QUrl googleUrl() const { return _google; }
    QByteArray applicationKey() const;
    // Everything the server has logged so far.
    QString log();

private:
    QProcess _process;
    QString _dataDir;
    QStringList _extraArguments;
    QByteArray _log;
    QUrl _office, _google;
    bool _suspended = false;
};

} // namespace orlumo::test
