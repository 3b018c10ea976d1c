#pragma once
// The hand-over scripts of the self-updater: they run once the application has closed and put the new
// build in place. The Windows ones are command scripts; on other systems a POSIX shell script does the
// ZIP package's steps.

#include <QString>

#include <stdexcept>

namespace orlumo {

// A value that cannot be put into a script safely (a double quote, CR or LF).
class UpdateScriptError : public std::runtime_error {
public:
    explicit UpdateScriptError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// Throws UpdateScriptError when value holds a double quote, CR or LF.
void checkScriptValue(const QString &name, const QString &value);

// Waits up to 120 s for exe to end, copies src over dst, starts dst\exe.
QString windowsZipScript(const QString &src, const QString &dst, const QString &exe);
// Waits up to 120 s for exeName to end, runs the installer silently into installDir, starts it there.
QString windowsExeScript(const QString &installer, const QString &installDir, const QString &exeName);
// Waits up to 120 s for the process pid to end, copies src over dst, starts dst/exe.
QString posixZipScript(const QString &src, const QString &dst, const QString &exe, qint64 pid);

} // namespace orlumo
