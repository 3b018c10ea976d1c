#pragma once
// What the self-updater asks of the operating system's processes: start a hand-over script that
// outlives this process, run an installer and wait for its code, and end this process. A seam, so
// tests see what would be started instead of starting it.

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

namespace orlumo {

class UpdateProcess {
public:
    virtual ~UpdateProcess() = default;
    // False when the program could not be started.
    virtual bool startDetached(const QString &program, const QStringList &arguments,
                               const QString &workingDirectory) = 0;
    // The program's exit code; -1 when it could not run or did not end normally.
    virtual QCoro::Task<int> runAndWait(QString program) = 0;
    virtual void exitApplication(int code) = 0;

    // The installed seam; the system one when none is installed.
    static UpdateProcess &instance();
    // nullptr returns to the system one.
    static void setInstance(UpdateProcess *process);
};

class SystemUpdateProcess final : public UpdateProcess {
public:
    bool startDetached(const QString &program, const QStringList &arguments, const QString &workingDirectory) override;
    QCoro::Task<int> runAndWait(QString program) override;
    void exitApplication(int code) override;
};

} // namespace orlumo
