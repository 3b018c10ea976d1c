/*
 * Makes owner-only folders and files, and replaces files so that a reader sees the old content or
 * the new, not half of it. ReplacingFile writes to a temporary file beside the target and renames
 * it over the target in commit(); open(), write() and commit() must run in that order, and a
 * failure or the destructor removes what was not committed. writeFileWhole() and copyFileWhole()
 * drive it and return a WriteFailure, which replaceFile() throws instead. The folder functions
 * create with mode 0700, and claimFolder() then checks what really stands at the path.
 */
#include "utils/private_files.h"
#include "utils/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QStringList>

#include <atomic>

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

// Translates Qt's owner, group and other flags to mode bits: ReadOwner with WriteOwner gives 0600.
// Qt's separate User flags are not looked at.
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
    // lstat() does not follow a link at the path, so a link is seen as one and refused.
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return errnoText(errno);
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("is a link");
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("is not a folder");
    if (st.st_uid != ::geteuid())
        return QStringLiteral("belongs to another user");
    // The rights are changed only after the owner is known: a folder of this user's with 0755 is
    // narrowed to 0700.
    if ((st.st_mode & 0777) != 0700 && ::chmod(path.constData(), 0700) != 0)
        return errnoText(errno);
    return {};
}

// Zero lets writes through; another value is the errno with which ReplacingFile's write() and
// commit() then fail.
std::atomic<int> g_failWrites{0};

// Forces a folder's entries (a rename into it) to the disk.
int syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // errno is taken before close(), which may overwrite it.
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    // Some file systems cannot force a folder; the rename itself has happened.
    return error == EINVAL || error == ENOTSUP ? 0 : error;
}

} // namespace

bool WriteFailure::diskFull() const
{
    // A used-up quota and the limit on a file's size count as a full disk too.
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

QString WriteFailure::detail() const
{
    return QDir::toNativeSeparators(path) + QStringLiteral(": ") + why;
}

QString WriteFailure::message() const
{
    return message(isArabic());
}

QString WriteFailure::message(bool arabic) const
{
    const auto _tr = [arabic](const char *ar, const char *en) { return QString::fromUtf8(arabic ? ar : en); };
    if (diskFull())
        return _tr("القرص ممتلئ — أفرغ بعض المساحة؛ لم يتغير شيء",
                   "the disk is full — free some space; nothing was changed");
    switch (error) {
    case EROFS:
        return _tr("القرص للقراءة فقط — لم يتغير شيء", "the disk is read-only; nothing was changed");
    case EACCES:
    case EPERM:
        return _tr("لا يُسمح بالكتابة في هذا المجلد — لم يتغير شيء",
                   "this folder may not be written to; nothing was changed");
    case ENOENT:
    case ENOTDIR:
        return _tr("المجلد غير موجود — لم يتغير شيء", "the folder is gone; nothing was changed");
    default:
        return _tr("تعذرت كتابة الملف — لم يتغير شيء", "the file could not be written; nothing was changed");
    }
}

// The base class is built before the member, so detail() reads failure before it is moved from.
FileWriteError::FileWriteError(WriteFailure failure) : PrivateFileError(failure.detail()), _failure(std::move(failure))
{
}

void failFileWritesForTesting(int error)
{
    g_failWrites.store(error);
}

bool makeMissingFoldersPrivate(const QString &path)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    if (QFileInfo(clean).isDir())
        return true;
    // The missing tail, outermost first.
    QStringList missing;
    // Walks up to the nearest existing folder: for /a/b/c with only /a there, missing becomes
    // /a/b, /a/b/c.
    for (QString at = clean; !QFileInfo::exists(at); at = QFileInfo(at).path()) {
        missing.prepend(at);
        // The root is its own parent; without this stop the loop would not end.
        if (QFileInfo(at).path() == at)
            break;
    }
    for (const QString &folder : std::as_const(missing)) {
        // Another process may have made the folder since the walk, so EEXIST is no failure here.
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    // Asked again because EEXIST may also have meant a plain file of that name.
    return QFileInfo(clean).isDir();
}

// Missing parents are made owner-only, while existing ones keep their rights; only the last folder
// has to pass claimFolder().
void ensurePrivateFolder(const QString &path)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    const QString parent = QFileInfo(clean).path();
    if (parent != clean && !makeMissingFoldersPrivate(parent))
        throw PrivateFileError(parent + QStringLiteral(": cannot be created"));
    const QByteArray native = QFile::encodeName(clean);
    // An existing entry is accepted for now; claimFolder() decides whether it may be used.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw PrivateFileError(clean + QStringLiteral(": ") + errnoText(errno));
    const QString refusal = claimFolder(native);
    if (!refusal.isEmpty())
        throw PrivateFileError(clean + QStringLiteral(": ") + refusal);
}

// Tries three places in turn: a fallback folder made earlier for this base, the usual per-user
// name, and a new folder with a random name. The mutex keeps two threads from each making a
// fallback.
QString privateTemporaryFolder(const QString &base)
{
    static QMutex mutex;
    static QHash<QString, QString> fallbacks; // base -> the folder made when the usual name was taken
    QMutexLocker lock(&mutex);
    // A remembered folder is claimed again each time, since it may have been removed or replaced
    // meanwhile.
    if (const auto it = fallbacks.constFind(base);
        it != fallbacks.constEnd() && claimFolder(QFile::encodeName(*it)).isEmpty())
        return *it;
    // With base /tmp and user id 1000 this is /tmp/orlumo-1000.
    const QString usual = QStringLiteral("%1/orlumo-%2").arg(base).arg(::geteuid());
    try {
        ensurePrivateFolder(usual);
        return usual;
    } catch (const PrivateFileError &) {
        // Another user (or a link) holds the name: a folder nobody can have prepared.
    }
    // mkdtemp() writes the random letters into this buffer and makes the folder with mode 0700.
    QByteArray pattern = QFile::encodeName(base + QStringLiteral("/orlumo-%1-XXXXXX").arg(::geteuid()));
    if (!::mkdtemp(pattern.data()))
        throw PrivateFileError(base + QStringLiteral(": ") + errnoText(errno));
    const QString made = QFile::decodeName(pattern);
    fallbacks.insert(base, made);
    return made;
}

// The path must not exist yet: O_EXCL makes open() fail on an existing file or link. After a
// failed write or close the partial file is removed, so the same path can be tried again.
void writeNewPrivateFile(const QString &path, const QByteArray &bytes)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw PrivateFileError(path + QStringLiteral(": ") + errnoText(errno));
    qint64 done = 0;
    while (done < bytes.size()) {
        // write() may take fewer bytes than offered, so the loop goes on from done.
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
    // Some file systems report a failed write only at close.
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
    cancel();
}

// Closes and removes the unfinished temporary file. It may be called repeatedly, as both members
// are reset, and after a successful commit() it finds nothing to do.
void ReplacingFile::cancel()
{
    if (_fd >= 0)
        ::close(_fd);
    _fd = -1;
    if (!_temporary.isEmpty())
        ::unlink(QFile::encodeName(_temporary).constData());
    _temporary.clear();
}

// Takes the error by value, so the calls in cancel() cannot change it. It returns false so that
// callers can record, clean up and return in one statement.
bool ReplacingFile::fail(int error)
{
    _errno = error;
    _error = errnoText(error);
    cancel();
    return false;
}

bool ReplacingFile::open()
{
    // Drops an attempt still under way, so one object can be opened again.
    cancel();
    _errno = 0;
    _error.clear();
    const QByteArray target = QFile::encodeName(_target);
    // Asked for no rights: those of the file replaced, else what the user's mask gives a new file.
    std::optional<mode_t> mode;
    if (_permissions.toInt() != 0)
        mode = modeOf(_permissions);
    else if (struct stat st{}; ::stat(target.constData(), &st) == 0 && S_ISREG(st.st_mode))
        mode = st.st_mode & 07777;
    // The temporary file lies in the target's folder because rename() cannot cross file systems. A
    // taken name leads to another random one, up to 18 tries; other errors end the loop at once.
    for (int attempt = 0;; ++attempt) {
        const QByteArray name = target + '.' + QByteArray::number(QRandomGenerator::system()->generate64(), 36);
        // O_EXCL: a name someone prepared is never written through.
        _fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode ? 0600 : 0666);
        if (_fd >= 0) {
            _temporary = QFile::decodeName(name);
            break;
        }
        if (errno != EEXIST || attempt > 16)
            return fail(errno);
    }
    // Unlike open(), fchmod() is not cut by the umask, so the rights come out exactly as asked.
    if (mode && ::fchmod(_fd, *mode) != 0)
        return fail(errno);
    return true;
}

bool ReplacingFile::write(const char *data, qint64 size)
{
    // After a failure the descriptor is gone, so further writes stop here and the first error is
    // kept.
    if (_fd < 0)
        return false;
    if (const int injected = g_failWrites.load())
        return fail(injected);
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(_fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes nothing sets no errno and is reported as a full disk.
        if (n <= 0)
            return fail(n < 0 ? errno : ENOSPC);
        done += n;
    }
    return true;
}

bool ReplacingFile::commit()
{
    if (_fd < 0)
        return false;
    if (const int injected = g_failWrites.load())
        return fail(injected);
    // The content is forced out before the rename; otherwise a crash could leave the target's name
    // on an incomplete file.
    if (::fsync(_fd) != 0)
        return fail(errno);
    // The member is cleared first, so cancel() does not close the same descriptor again when
    // close() fails.
    const int fd = std::exchange(_fd, -1);
    if (::close(fd) != 0)
        return fail(errno);
    // rename() replaces the name itself: a link there goes, what it pointed at stays untouched.
    if (::rename(QFile::encodeName(_temporary).constData(), QFile::encodeName(_target).constData()) != 0)
        return fail(errno);
    _temporary.clear();
    // The new name is on the disk only once its folder is.
    if (const int error = syncFolder(QFileInfo(_target).absolutePath())) {
        // The rename has already happened, so the target holds the new content even though false
        // is returned.
        _errno = error;
        _error = errnoText(error);
        return false;
    }
    return true;
}

void replaceFile(const QString &target, const QByteArray &bytes, QFileDevice::Permissions permissions)
{
    if (auto failure = writeFileWhole(target, bytes, permissions))
        throw FileWriteError(std::move(*failure));
}

std::optional<WriteFailure> writeFileWhole(const QString &target, const QByteArray &bytes,
                                           QFileDevice::Permissions permissions)
{
    ReplacingFile out(target, permissions);
    // The first step that fails ends the chain, and its error is the one returned.
    if (!out.open() || !out.write(bytes) || !out.commit())
        return out.failure();
    return std::nullopt;
}

// Copies through a buffer of 1 MiB, so memory use does not grow with the file. The destination is
// replaced only after the source has been read to its end.
std::optional<WriteFailure> copyFileWhole(const QString &source, const QString &destination,
                                          QFileDevice::Permissions permissions)
{
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return WriteFailure{source, errno, errnoText(errno)};
    ReplacingFile out(destination, permissions);
    std::optional<WriteFailure> failure;
    if (!out.open())
        failure = out.failure();
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    while (!failure) {
        const ssize_t n = ::read(in, buffer.data(), size_t(buffer.size()));
        if (n < 0 && errno == EINTR)
            continue;
        // A failed read names the source in the failure, a failed write the one given by the
        // ReplacingFile.
        if (n < 0)
            failure = WriteFailure{source, errno, errnoText(errno)};
        else if (n == 0)
            break;
        else if (!out.write(buffer.constData(), n))
            failure = out.failure();
    }
    ::close(in);
    // Without a commit, the destructor of out removes the partial copy.
    if (!failure && !out.commit())
        failure = out.failure();
    return failure;
}

} // namespace orlumo
