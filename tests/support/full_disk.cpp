/*
 * Runs a folder out of room, either for real by writing a filler file on a mounted tmpfs, or by
 * making the application's file writes fail with ENOSPC. The constructor decides which, and fill
 * and free follow _mounted.
 */
#include "support/full_disk.h"

#include "utils/private_files.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace orlumo::test {

namespace {

QString fillerOf(const QString &folder)
{
    return folder + QStringLiteral("/.filler");
}

} // namespace

FullDisk::FullDisk(const QString &folder, int kilobytes) : _folder(folder)
{
    QDir().mkpath(folder);
    const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0700";
    _mounted = ::geteuid() == 0 &&
               ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) == 0;
}

FullDisk::~FullDisk()
{
    // Must come first: without a mount the forced write failure is set outside this object and
    // would outlive it.
    free();
    if (_mounted)
        ::umount2(QFile::encodeName(_folder).constData(), MNT_DETACH);
}

void FullDisk::fill()
{
    _filled = true;
    if (!_mounted) {
        failFileWritesForTesting(ENOSPC);
        return;
    }
    const int fd =
        ::open(QFile::encodeName(fillerOf(_folder)).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // Whole blocks go quickly; the single bytes after them take what is too small for a block.
    const QByteArray block(4096, 'x');
    while (::write(fd, block.constData(), size_t(block.size())) > 0) {
    }
    const QByteArray byte(1, 'x');
    while (::write(fd, byte.constData(), 1) > 0) {
    }
    ::close(fd);
}

void FullDisk::free()
{
    if (!_filled)
        return;
    _filled = false;
    if (_mounted)
        QFile::remove(fillerOf(_folder));
    else
        failFileWritesForTesting(0);
}

} // namespace orlumo::test
