/*
 * Starts, awaits and ends processes for the updater through one replaceable object, with the
 * Qt-based one used when no other is installed.
 */
#include "services/update/update_process.h"

#include "utils/installed.h"

#include <QCoreApplication>
#include <QCoro/QCoroProcess>
#include <QProcess>

namespace orlumo {

UpdateProcess &UpdateProcess::instance()
{
    static SystemUpdateProcess system;
    return Installed<UpdateProcess>::get(system);
}

void UpdateProcess::setInstance(UpdateProcess *process)
{
    Installed<UpdateProcess>::set(process);
}

bool SystemUpdateProcess::startDetached(const QString &program, const QStringList &arguments,
                                        const QString &workingDirectory)
{
    return QProcess::startDetached(program, arguments, workingDirectory);
}

QCoro::Task<int> SystemUpdateProcess::runAndWait(QString program)
{
    // Lives in the coroutine's frame, so it outlasts both waits below.
    QProcess process;
    process.setProgram(program);
    auto wrapped = qCoro(process);
    if (!co_await wrapped.start())
        co_return -1;
    // An installer may take long; it is waited for without a limit, the window staying live.
    co_await wrapped.waitForFinished(-1);
    // After a crash exitCode() has no meaning, so -1 is returned; a caller that tests for 0 then
    // sees a failure.
    if (process.exitStatus() != QProcess::NormalExit)
        co_return -1;
    co_return process.exitCode();
}

void SystemUpdateProcess::exitApplication(int code)
{
    QCoreApplication::exit(code);
}

} // namespace orlumo
