/*
 * Decides whether a link or file may be opened, and hands URLs and text to the desktop. planOpen
 * only classifies a target and returns a verdict with the URL to open; the opening itself goes
 * through the FileOpener instance, which setInstance can replace.
 */
#include "services/file_opener.h"

#include "models/company_entries.h"
#include "utils/installed.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

namespace orlumo {

namespace {

bool insideFolder(const QString &canonicalFile, const QString &folder)
{
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty())
        return false;
    // The closing slash keeps sibling folders out: with root /data/docs, the file
    // /data/docs-old/a.pdf would otherwise match.
    const QString prefix = root.endsWith(u'/') ? root : root + u'/';
    return canonicalFile.startsWith(prefix);
}

} // namespace

FileOpener &FileOpener::instance()
{
    static SystemFileOpener system;
    return Installed<FileOpener>::get(system);
}

void FileOpener::setInstance(FileOpener *opener)
{
    Installed<FileOpener>::set(opener);
}

bool SystemFileOpener::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

void SystemFileOpener::copyText(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

bool isRunnableFile(const QString &path)
{
    static const QStringList runnable{
        "exe",     "msi", "msp", "bat", "cmd", "com", "scr", "pif",  "cpl",  "msc",      "ps1",     "psm1", "vbs",
        "vbe",     "js",  "jse", "wsf", "wsh", "hta", "jar", "lnk",  "url",  "reg",      "inf",     "sh",   "bash",
        "zsh",     "csh", "py",  "pyw", "pl",  "rb",  "php", "run",  "bin",  "appimage", "desktop", "deb",  "rpm",
        "command", "app", "dmg", "pkg", "apk", "iso", "vhd", "vhdx", "docm", "xlsm",     "pptm"};
    const QFileInfo info(path);
    // suffix() is the part after the last dot, so report.pdf.exe counts as exe.
    if (runnable.contains(info.suffix().toLower()))
        return true;
    return info.isFile() && info.isExecutable();
}

OpenPlan planOpen(const QString &target, const QStringList &allowedFolders)
{
    if (target.isEmpty())
        return {};
    if (entries::isServerPath(target)) {
        const QUrl url(target, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https"))
            return {OpenVerdict::Web, url};
        // A server path ends here whatever its scheme; it is not tried as a local file.
        return {OpenVerdict::Outside, {}};
    }
    const QFileInfo info(target);
    if (!info.exists())
        return {OpenVerdict::NotFound, {}};
    // Links and ".." are resolved before the folder check, so a link inside an allowed folder that
    // points elsewhere is judged by its destination. The same resolved path goes into the URL.
    const QString canonical = info.canonicalFilePath();
    bool inside = false;
    for (const QString &folder : allowedFolders)
        inside = inside || (!canonical.isEmpty() && insideFolder(canonical, folder));
    if (!inside || !QFileInfo(canonical).isFile())
        return {OpenVerdict::Outside, {}};
    const QUrl url = QUrl::fromLocalFile(canonical);
    return {isRunnableFile(canonical) ? OpenVerdict::AskFirst : OpenVerdict::LocalFile, url};
}

} // namespace orlumo
