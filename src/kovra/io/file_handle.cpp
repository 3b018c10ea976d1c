/*
 * Wraps a POSIX descriptor in a move-only owner and adds path and folder calls that need no open
 * handle. A descriptor comes in through open() and stays until close() or the destructor; _fd is
 * -1 once it is gone. Reads and writes loop until the whole count is done. read() and writeAll()
 * use the file position that seek() sets, while readAt() and writeAllAt() bring their own offset
 * and leave that position alone.
 */
#include "kovra/io/file_handle.h"

#include "kovra/util/errors.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kovra {

FileHandle::FileHandle(FileHandle &&other) noexcept : _fd(other._fd), _path(std::move(other._path))
{
    // Leaves the source empty, so its destructor does not close the descriptor this handle now
    // owns.
    other._fd = -1;
}

FileHandle &FileHandle::operator=(FileHandle &&other) noexcept
{
    // Without this test, self-assignment would close the handle's own descriptor and then lose its
    // number.
    if (this != &other) {
        if (_fd >= 0)
            ::close(_fd);
        _fd = other._fd;
        _path = std::move(other._path);
        other._fd = -1;
    }
    return *this;
}

FileHandle::~FileHandle()
{
    // A destructor must not throw, so a failed close goes unreported here; call close() first
    // where that error matters.
    if (_fd >= 0)
        ::close(_fd);
}

FileHandle FileHandle::open(const QString &path, int flags)
{
    const QByteArray p = fs::native(path);
    int fd;
    do {
        // The mode counts only when the flags create the file. O_CLOEXEC keeps programs started
        // through exec from inheriting the descriptor.
        fd = ::open(p.constData(), flags | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw FileSystemError(QStringLiteral("Cannot open file"), path, errno);
    return FileHandle(fd, path);
}

qint64 FileHandle::size() const
{
    struct stat st;
    if (::fstat(_fd, &st) != 0)
        throw FileSystemError(QStringLiteral("Cannot get the length of file"), _path, errno);
    return qint64(st.st_size);
}

namespace {

// Reads until n bytes are in or the file ends, going on after interrupted and short reads.
template <typename ReadSome>
std::size_t readFully(const QString &path, std::uint8_t *out, std::size_t n, ReadSome readSome)
{
    std::size_t done = 0;
    while (done < n) {
        // The count so far is passed along because pread needs it to move its offset: with 10
        // bytes asked at offset 100 and 4 delivered, the next call asks for 6 at 104. Plain read
        // ignores it, as the kernel advances the position.
        const ssize_t r = readSome(out + done, n - done, done);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            throw FileSystemError(QStringLiteral("Cannot read file"), path, errno);
        }
        if (r == 0)
            break;
        done += std::size_t(r);
    }
    return done;
}

} // namespace

std::size_t FileHandle::readAt(std::uint64_t offset, std::uint8_t *out, std::size_t n) const
{
    return readFully(_path, out, n, [this, offset](std::uint8_t *to, std::size_t count, std::size_t done) {
        return ::pread(_fd, to, count, off_t(offset + done));
    });
}

std::size_t FileHandle::read(std::uint8_t *out, std::size_t n) const
{
    return readFully(_path, out, n,
                     [this](std::uint8_t *to, std::size_t count, std::size_t) { return ::read(_fd, to, count); });
}

void FileHandle::writeAll(const std::uint8_t *data, std::size_t n) const
{
    // If a later write fails, the bytes already written stay in the file, and the exception does
    // not tell how many there were.
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(_fd, data + done, n - done);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            throw FileSystemError(QStringLiteral("Cannot write to file"), _path, errno);
        }
        done += std::size_t(w);
    }
}

void FileHandle::writeAllAt(const std::uint8_t *data, std::size_t n, qint64 offset) const
{
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = ::pwrite(_fd, data + done, n - done, off_t(offset + qint64(done)));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            throw FileSystemError(QStringLiteral("Cannot write to file"), _path, errno);
        }
        done += std::size_t(w);
    }
}

void FileHandle::truncate(qint64 length) const
{
    int r;
    do {
        // A length beyond the end extends the file with zero bytes. The file position does not
        // move in either case.
        r = ::ftruncate(_fd, off_t(length));
    } while (r != 0 && errno == EINTR);
    if (r != 0)
        throw FileSystemError(QStringLiteral("Cannot truncate file"), _path, errno);
}

void FileHandle::seek(qint64 offset) const
{
    if (::lseek(_fd, off_t(offset), SEEK_SET) < 0)
        throw FileSystemError(QStringLiteral("Cannot set position in file"), _path, errno);
}

void FileHandle::sync() const
{
    if (::fsync(_fd) != 0)
        throw FileSystemError(QStringLiteral("Cannot flush file"), _path, errno);
}

void FileHandle::close()
{
    if (_fd >= 0) {
        const int fd = _fd;
        // Cleared before the call, so that even when this throws, the destructor does not close a
        // number the system may have given to another file.
        _fd = -1;
        if (::close(fd) != 0 && errno != EINTR)
            throw FileSystemError(QStringLiteral("Cannot close file"), _path, errno);
    }
}

namespace fs {

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

bool exists(const QString &path)
{
    struct stat st;
    // Any failure of stat counts as absent, including a path that may not be searched.
    return ::stat(native(path).constData(), &st) == 0;
}

void makeFolders(const QString &path)
{
    if (path.isEmpty() || exists(path))
        return;
    const QString parent = QFileInfo(path).path();
    // The parent comes first because mkdir creates one level only. For "a/b/c" the calls go down
    // to "a" and then create "a", "a/b" and "a/b/c" on the way back.
    if (parent != path)
        makeFolders(parent);
    // EEXIST is accepted because another process may create the folder after the check above, and
    // because for "a/b/" the parent step has already made "a/b".
    if (::mkdir(native(path).constData(), 0700) != 0 && errno != EEXIST)
        throw FileSystemError(QStringLiteral("Creation failed"), path, errno);
}

void rename(const QString &from, const QString &to)
{
    if (::rename(native(from).constData(), native(to).constData()) != 0)
        throw FileSystemError(QStringLiteral("Cannot rename file to '%1'").arg(to), from, errno);
}

void remove(const QString &path)
{
    if (::unlink(native(path).constData()) != 0 && errno != ENOENT)
        throw FileSystemError(QStringLiteral("Cannot delete file"), path, errno);
}

void syncFolder(const QString &path)
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw FileSystemError(QStringLiteral("Cannot open folder"), path, errno);
    const int r = ::fsync(fd);
    // Saved at once, since close may overwrite errno before the error is thrown.
    const int err = errno;
    ::close(fd);
    if (r != 0)
        throw FileSystemError(QStringLiteral("Cannot flush folder"), path, err);
}

} // namespace fs

} // namespace kovra
