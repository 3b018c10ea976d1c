#include "support/office_server_process.h"

#include "support/fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <csignal>
#include <sys/prctl.h>
#include <sys/types.h>

namespace orlumo::test {

OfficeServerProcess::~OfficeServerProcess()
{
    stop();
}

bool OfficeServerProcess::start(const QString &dataDir, const QString &cert, const QString &key, bool testSwitches)
{
    stop();
    _dataDir = dataDir;
    QStringList args{QStringLiteral("--data"), dataDir};
    if (testSwitches)
        args << QStringLiteral("--test-switches");
    if (!cert.isEmpty())
        args << QStringLiteral("--tls") << cert << key;
    args << _extraArguments;
    const QString program = QStringLiteral(ORLUMO_BINARY_DIR "/office_server");
    // A test that crashes or is killed takes its stand-in with it, rather than leaving it serving.
    _process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    _process.start(program, args);
    static const QRegularExpression line(QStringLiteral("listening office=(\\S+) google=(\\S+)"));
    QByteArray out;
    // Output may arrive in pieces, so it is collected and matched as a whole. A process that exits
    // also ends the wait, which is why the match is checked again below.
    const bool up = OrlumoTest::waitUntil(
        [&] {
            out += _process.readAllStandardOutput();
            return line.match(QString::fromUtf8(out)).hasMatch() || _process.state() == QProcess::NotRunning;
        },
        10000);
    const auto match = line.match(QString::fromUtf8(out));
    if (!up || !match.hasMatch()) {
        // A program that never ran (not built in this build folder, say) has no output: Qt's reason says why.
        ADD_FAILURE() << "the stand-in office server did not start (" << program.toStdString()
                      << "): " << _process.errorString().toStdString() << "\n"
                      << _process.readAllStandardError().toStdString();
        return false;
    }
    _office = QUrl(match.captured(1));
    _google = QUrl(match.captured(2));
    return true;
}

void OfficeServerProcess::suspend()
{
    // Signals go to a process id, so there must be a running process; the flag keeps a second call
    // from sending SIGSTOP again.
    if (_process.state() != QProcess::Running || _suspended)
        return;
    ::kill(pid_t(_process.processId()), SIGSTOP);
    _suspended = true;
}

void OfficeServerProcess::resume()
{
    if (!_suspended)
        return;
    ::kill(pid_t(_process.processId()), SIGCONT);
    _suspended = false;
}

void OfficeServerProcess::stop()
{
    if (_process.state() == QProcess::NotRunning)
        return;
    resume(); // a stopped process hears no SIGTERM
    _process.terminate();
    // Five seconds to end by itself, then SIGKILL, which a process cannot ignore.
    if (!_process.waitForFinished(5000)) {
        _process.kill();
        _process.waitForFinished(5000);
    }
    _log += _process.readAllStandardError();
}

QByteArray OfficeServerProcess::applicationKey() const
{
    // Read afresh at each call; the result is empty when the file cannot be opened.
    QFile file(QDir(_dataDir).filePath(QStringLiteral("application_key")));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

QString OfficeServerProcess::log()
{
    _log += _process.readAllStandardError();
    return QString::fromUtf8(_log);
}

} // namespace orlumo::test
