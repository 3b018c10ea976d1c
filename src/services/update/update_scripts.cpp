#include "services/update/update_scripts.h"

#include <QStringList>

namespace orlumo {

namespace {

// A set line of a command script. cmd expands %...% while it reads a line, so a % of the value is
// doubled; with delayed expansion on it also reads !...! and carets on any line holding a !, so
// there the value's carets and exclamation marks are escaped too. Quoted, & ( ) < > | stay text.
QString setLine(const QString &name, const QString &value, bool delayedExpansion)
{
    checkScriptValue(name, value);
    QString escaped = value;
    escaped.replace(u'"', QLatin1String("\"\""));
    escaped.replace(u'%', QLatin1String("%%"));
    if (delayedExpansion && escaped.contains(u'!')) {
        escaped.replace(u'^', QLatin1String("^^"));
        escaped.replace(u'!', QLatin1String("^!"));
    }
    return QStringLiteral("set \"%1=%2\"").arg(name, escaped);
}

QString shellAssignment(const QString &name, const QString &value)
{
    checkScriptValue(name, value);
    QString quoted = value;
    quoted.replace(u'\'', QLatin1String("'\\''"));
    return name + QLatin1String("='") + quoted + u'\'';
}

QString joined(const QStringList &lines)
{
    return lines.join(u'\n') + u'\n';
}

} // namespace

void checkScriptValue(const QString &name, const QString &value)
{
    if (value.contains(u'"') || value.contains(u'\r') || value.contains(u'\n'))
        throw UpdateScriptError(QStringLiteral("%1 holds a double quote or a line break: %2").arg(name, value));
}

QString windowsZipScript(const QString &src, const QString &dst, const QString &exe)
{
    return joined({
        QStringLiteral("@echo off"),
        // Off whatever the machine's default, so a ! in a folder name stays a letter.
        QStringLiteral("setlocal DisableDelayedExpansion"),
        setLine(QStringLiteral("SRC"), src, false),
        setLine(QStringLiteral("DST"), dst, false),
        setLine(QStringLiteral("EXE"), exe, false),
        QString(),
        QStringLiteral("for /L %%I in (1,1,120) do ("),
        QStringLiteral("  tasklist /FI \"IMAGENAME eq %EXE%\" | find /I \"%EXE%\" >nul"),
        QStringLiteral("  if errorlevel 1 goto copy"),
        QStringLiteral("  timeout /t 1 /nobreak >nul"),
        QStringLiteral(")"),
        QString(),
        QStringLiteral(":copy"),
        QStringLiteral("robocopy \"%SRC%\" \"%DST%\" /E /R:2 /W:1 /NFL /NDL /NJH /NJS /NP >nul"),
        QStringLiteral("set \"RC=%ERRORLEVEL%\""),
        QStringLiteral("if %RC% GEQ 8 exit /b %RC%"),
        QString(),
        QStringLiteral("start \"\" \"%DST%\\%EXE%\""),
        QStringLiteral("exit /b 0"),
    });
}

QString windowsExeScript(const QString &installer, const QString &installDir, const QString &exeName)
{
    return joined({
        QStringLiteral("@echo off"),
        QStringLiteral("setlocal EnableDelayedExpansion"),
        setLine(QStringLiteral("INSTALLER"), installer, true),
        setLine(QStringLiteral("INSTALL_DIR"), installDir, true),
        setLine(QStringLiteral("EXE_NAME"), exeName, true),
        QStringLiteral("set \"TIMEOUT=120\""),
        // Past the set lines the names are read as !NAME!: expanded after cmd has parsed the line, a
        // folder such as "Ali (Office)" or "R&D" cannot end a block or start a command. The tasklist
        // pipes keep %EXE_NAME%, since each side of a pipe runs in a cmd without delayed expansion.
        QString(),
        QStringLiteral("echo Waiting for !EXE_NAME! to close before updating..."),
        QStringLiteral("for /L %%I in (1,1,%TIMEOUT%) do ("),
        QStringLiteral("  tasklist /FI \"IMAGENAME eq %EXE_NAME%\" /FO CSV /NH 2^>nul | find /I \"%EXE_NAME%\" ^>nul"),
        QStringLiteral("  if errorlevel 1 goto cleanup"),
        QStringLiteral("  timeout /t 1 /nobreak ^>nul"),
        QStringLiteral(")"),
        QString(),
        QStringLiteral("echo Timed out waiting for app to close. Will retry on next launch."),
        QStringLiteral("exit /b 1"),
        QString(),
        QStringLiteral(":cleanup"),
        QString(),
        QStringLiteral(":install"),
        QStringLiteral("echo Running installer: !INSTALLER!"),
        QStringLiteral("start /wait \"\" \"!INSTALLER!\" /SILENT /NORESTART /FORCECLOSEAPPLICATIONS "
                       "/DIR=\"!INSTALL_DIR!\""),
        QStringLiteral("set \"RC=%ERRORLEVEL%\""),
        QStringLiteral("if %RC% NEQ 0 ("),
        QStringLiteral("  echo Installer failed with code %RC%."),
        QStringLiteral("  exit /b %RC%"),
        QStringLiteral(")"),
        QString(),
        QStringLiteral(":start"),
        QStringLiteral("set \"UPDATED_EXE=!INSTALL_DIR!\\!EXE_NAME!\""),
        QStringLiteral("if exist \"!UPDATED_EXE!\" ("),
        QStringLiteral("  echo Starting updated app: !UPDATED_EXE!"),
        QStringLiteral("  start \"\" \"!UPDATED_EXE!\""),
        QStringLiteral(") else ("),
        QStringLiteral("  echo Updated exe not found at !UPDATED_EXE!."),
        QStringLiteral("  exit /b 1"),
        QStringLiteral(")"),
        QString(),
        QStringLiteral("exit /b 0"),
    });
}

QString posixZipScript(const QString &src, const QString &dst, const QString &exe, qint64 pid)
{
    return joined({
        QStringLiteral("#!/bin/sh"),
        shellAssignment(QStringLiteral("SRC"), src),
        shellAssignment(QStringLiteral("DST"), dst),
        shellAssignment(QStringLiteral("EXE"), exe),
        QStringLiteral("PID=") + QString::number(pid),
        QString(),
        QStringLiteral("i=0"),
        QStringLiteral("while [ \"$i\" -lt 120 ] && kill -0 \"$PID\" 2>/dev/null; do"),
        QStringLiteral("  sleep 1"),
        QStringLiteral("  i=$((i + 1))"),
        QStringLiteral("done"),
        QString(),
        QStringLiteral("cp -R -f \"$SRC/.\" \"$DST/\" || exit $?"),
        QString(),
        QStringLiteral("\"$DST/$EXE\" </dev/null >/dev/null 2>&1 &"),
        QStringLiteral("exit 0"),
    });
}

} // namespace orlumo
