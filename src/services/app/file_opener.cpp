/*
 * Decides what may happen when a path or address is opened, and holds the system calls that then
 * open it. planOpen sorts a target into a verdict: server addresses are judged by scheme and host,
 * while local paths must pass a test on their text, then exist, then pass the same test with links
 * resolved. It opens nothing itself; the caller acts on the plan through the installed FileOpener.
 */
#include "services/app/file_opener.h"

#include "models/company_entries.h"
#include "utils/installed.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <algorithm>

namespace orlumo {

namespace {

bool underRoot(const QString &file, const QString &root)
{
    // An empty root would become "/" below and match every absolute path. canonicalFilePath()
    // gives such an empty text for a folder that does not exist.
    if (root.isEmpty())
        return false;
    // The closing slash keeps out neighbours with a longer name: for the root /data/att, the file
    // /data/att2/x does not start with /data/att/. The root itself does not count as inside
    // either.
    const QString prefix = root.endsWith(u'/') ? root : root + u'/';
    return file.startsWith(prefix);
}

QString lexicalPath(const QString &path)
{
    // /data/att/../x becomes /data/x, so dots cannot make a path look as if it were inside. A
    // relative path is taken from the working directory.
    return QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(path)).absoluteFilePath());
}

// Decided on the text alone: nothing at path is looked up.
bool namedInside(const QString &path, const QStringList &folders)
{
    const QString lexical = lexicalPath(path);
    return std::any_of(folders.begin(), folders.end(),
                       [&](const QString &folder) { return underRoot(lexical, lexicalPath(folder)); });
}

// With links resolved, so a link inside a folder that points elsewhere is outside.
bool resolvedInside(const QString &canonical, const QStringList &folders)
{
    // The canonical path is empty when the file does not exist, and that counts as outside. The
    // folders are resolved too, so an allowed folder that is itself reached through a link still
    // matches.
    return !canonical.isEmpty() && std::any_of(folders.begin(), folders.end(), [&](const QString &folder) {
        return underRoot(canonical, QFileInfo(folder).canonicalFilePath());
    });
}

} // namespace

bool isInsideFolders(const QString &path, const QStringList &folders)
{
    // The order matters: canonicalFilePath() goes to the disk, and && lets it run only after the
    // text has passed.
    return !path.isEmpty() && namedInside(path, folders) &&
           resolvedInside(QFileInfo(path).canonicalFilePath(), folders);
}

bool isNamedInsideFolders(const QString &path, const QStringList &folders)
{
    return !path.isEmpty() && namedInside(path, folders);
}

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
    // Only the part after the last dot counts, in lower case: report.pdf.EXE gives exe. A match is
    // enough even if no such file exists.
    const QFileInfo info(path);
    if (runnable.contains(info.suffix().toLower()))
        return true;
    // isFile() is needed because folders usually carry the execute permission as well.
    return info.isFile() && info.isExecutable();
}

OpenPlan planOpen(const QString &target, const QStringList &allowedFolders)
{
    if (target.isEmpty())
        return {};
    if (entries::isServerPath(target)) {
        const QUrl url(target, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        // A server path with another scheme or without a host ends as Outside; it is not tried as
        // a local file.
        if (url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https"))
            return {OpenVerdict::Web, url};
        return {OpenVerdict::Outside, {}};
    }
    // Where the path points is decided before the file is looked at: probing a path elsewhere can reach
    // another machine (a \\host\share path) just by showing a page.
    if (!namedInside(target, allowedFolders))
        return {OpenVerdict::Outside, {}};
    const QFileInfo info(target);
    if (!info.exists())
        return {OpenVerdict::NotFound, {}};
    const QString canonical = info.canonicalFilePath();
    // Both tests look at what a link leads to, so a link to a file elsewhere is Outside, and so is
    // a folder.
    if (!resolvedInside(canonical, allowedFolders) || !QFileInfo(canonical).isFile())
        return {OpenVerdict::Outside, {}};
    // Built from canonical rather than target, so the opener receives the very path that was
    // checked.
    const QUrl url = QUrl::fromLocalFile(canonical);
    return {isRunnableFile(canonical) ? OpenVerdict::AskFirst : OpenVerdict::LocalFile, url};
}

} // namespace orlumo
