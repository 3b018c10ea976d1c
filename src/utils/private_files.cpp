#include "utils/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlumo {

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

mode_t modeOf(QFileDevice::Permissions p)
{
    mode_t m = 0;
    m |= p.testFlag(QFileDevice::ReadOwner) ? S_IRUSR : 0;
    m |= p.testFlag(QFileDevice::WriteOwner) ? S_IWUSR : 0;
    m |= p.testFlag(QFileDevice::ExeOwner) ? S_IXUSR : 0;
    m |= p.testFlag(QFileDevice::ReadGroup) ? S_IRGRP : 0;
    m |= p.testFlag(QFileDevice::WriteGroup) ? S_IWGRP : 0;
    m |= p.testFlag(QFileDevice::ExeGroup) ? S_IXGRP : 0;
    m |= p.testFlag(QFileDevice::ReadOther) ? S_IROTH : 0;
    m |= p.testFlag(QFileDevice::WriteOther) ? S_IWOTH : 0;
    m |= p.testFlag(QFileDevice::ExeOther) ? S_IXOTH : 0;
    return m;
}

// Empty when path is a real folder of this user's, now owner-only; otherwise why it is not.
QString claimFolder(const QByteArray &path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return errnoText(errno);
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("is a link");
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("is not a folder");
    if (st.st_uid != ::geteuid())
        return QStringLiteral("belongs to another user");
    if ((st.st_mode & 0777) != 0700 && ::chmod(path.constData(), 0700) != 0)
        return errnoText(errno);
    return {};
}

} // namespace

bool makeMissingFoldersPrivate(const QString &path)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    if (QFileInfo(clean).isDir())
        return true;
    // The missing tail, outermost first.
    QStringList missing;
    for (QString at = clean; !QFileInfo::exists(at); at = QFileInfo(at).path()) {
        missing.prepend(at);
        if (QFileInfo(at).path() == at)
            break;
    }
    for (const QString &folder : std::as_const(missing)) {
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return QFileInfo(clean).isDir();
}

void ensurePrivateFolder(const QString &path)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    const QString parent = QFileInfo(clean).path();
    if (parent != clean && !makeMissingFoldersPrivate(parent))
        throw PrivateFileError(parent + QStringLiteral(": cannot be created"));
    const QByteArray native = QFile::encodeName(clean);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw PrivateFileError(clean + QStringLiteral(": ") + errnoText(errno));
    const QString refusal = claimFolder(native);
    if (!refusal.isEmpty())
        throw PrivateFileError(clean + QStringLiteral(": ") + refusal);
}

QString privateTemporaryFolder(const QString &base)
{
    static QMutex mutex;
    static QHash<QString, QString> fallbacks; // base -> the folder made when the usual name was taken
    QMutexLocker lock(&mutex);
    if (const auto it = fallbacks.constFind(base);
        it != fallbacks.constEnd() && claimFolder(QFile::encodeName(*it)).isEmpty())
        return *it;
    const QString usual = QStringLiteral("%1/orlumo-%2").arg(base).arg(::geteuid());
    try {
        ensurePrivateFolder(usual);
        return usual;
    } catch (const PrivateFileError &) {
        // Another user (or a link) holds the name: a folder nobody can have prepared.
    }
    QByteArray pattern = QFile::encodeName(base + QStringLiteral("/orlumo-%1-XXXXXX").arg(::geteuid()));
    if (!::mkdtemp(pattern.data()))
        throw PrivateFileError(base + QStringLiteral(": ") + errnoText(errno));
    const QString made = QFile::decodeName(pattern);
    fallbacks.insert(base, made);
    return made;
}

void writeNewPrivateFile(const QString &path, const QByteArray &bytes)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw PrivateFileError(path + QStringLiteral(": ") + errnoText(errno));
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            ::unlink(QFile::encodeName(path).constData());
            throw PrivateFileError(path + QStringLiteral(": ") + errnoText(error));
        }
        done += n;
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(QFile::encodeName(path).constData());
        throw PrivateFileError(path + QStringLiteral(": ") + errnoText(error));
    }
}

// ---------------------------------------------------------------- ReplacingFile

ReplacingFile::ReplacingFile(QString target, QFileDevice::Permissions permissions)
    : _target(std::move(target)), _permissions(permissions)
{
}

ReplacingFile::~ReplacingFile()
{
    if (_fd >= 0)
        ::close(_fd);
    if (!_temporary.isEmpty())
        ::unlink(QFile::encodeName(_temporary).constData());
}

bool ReplacingFile::fail(const QString &what)
{
    _error = what;
    if (_fd >= 0)
        ::close(_fd);
    _fd = -1;
    if (!_temporary.isEmpty())
        ::unlink(QFile::encodeName(_temporary).constData());
    _temporary.clear();
    return false;
}

bool ReplacingFile::open()
{
    QByteArray pattern = QFile::encodeName(_target + QStringLiteral(".XXXXXX"));
    _fd = ::mkostemp(pattern.data(), O_CLOEXEC); // O_EXCL, mode 0600
    if (_fd < 0)
        return fail(errnoText(errno));
    _temporary = QFile::decodeName(pattern);
    if (::fchmod(_fd, modeOf(_permissions)) != 0)
        return fail(errnoText(errno));
    return true;
}

bool ReplacingFile::write(const char *data, qint64 size)
{
    if (_fd < 0)
        return false;
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(_fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(errnoText(n < 0 ? errno : ENOSPC));
        done += n;
    }
    return true;
}

bool ReplacingFile::commit()
{
    if (_fd < 0)
        return false;
    if (::fsync(_fd) != 0)
        return fail(errnoText(errno));
    const int fd = _fd;
    _fd = -1;
    if (::close(fd) != 0)
        return fail(errnoText(errno));
    // rename() replaces the name itself: a link there goes, what it pointed at stays untouched.
    if (::rename(QFile::encodeName(_temporary).constData(), QFile::encodeName(_target).constData()) != 0)
        return fail(errnoText(errno));
    _temporary.clear();
    return true;
}

void replaceFile(const QString &target, const QByteArray &bytes, QFileDevice::Permissions permissions)
{
    ReplacingFile out(target, permissions);
    if (!out.open() || !out.write(bytes) || !out.commit())
        throw PrivateFileError(target + QStringLiteral(": ") + out.errorString());
}

} // namespace orlumo
