#include "kovra/backend/storage_backend.h"

#include "kovra/backend/frame_helper.h"
#include "kovra/binary/binary_writer.h"
#include "kovra/box/keystore.h"
#include "kovra/io/buffered_file.h"
#include "kovra/util/errors.h"
#include "kovra/util/log.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kovra {

namespace {

bool sameFile(const FileHandle &handle, const QString &path)
{
    struct stat a, b;
    if (::fstat(handle.fd(), &a) != 0 || ::stat(fs::native(path).constData(), &b) != 0)
        return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the lock file and locks it without waiting. A holder that closes its box deletes the lock file
// while still holding it, so after locking we check that the file we hold is still the one at the path.
FileHandle acquireLock(const QString &lockPath)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        FileHandle handle = FileHandle::open(lockPath, O_WRONLY | O_CREAT);
        if (::flock(handle.fd(), LOCK_EX | LOCK_NB) != 0)
            throw FileSystemError(QStringLiteral("lock failed"), lockPath, errno);
        if (sameFile(handle, lockPath)) {
            // A lock file left by an older run may be readable by others; ours are owner-only.
            struct stat st;
            if (::fstat(handle.fd(), &st) == 0 && (st.st_mode & 0777) != 0600)
                ::fchmod(handle.fd(), 0600);
            return handle;
        }
    }
    throw FileSystemError(QStringLiteral("lock failed"), lockPath, EAGAIN);
}

void unlinkHeldLock(FileHandle &lock)
{
    if (!lock.isOpen())
        return;
    if (sameFile(lock, lock.path()))
        ::unlink(fs::native(lock.path()).constData());
    lock.close();
}

// Copies the bytes of file from offset to its end into a new side file; a failure removes what was written.
void copyTailAside(const FileHandle &file, qint64 from, qint64 size, const QString &sidePath)
{
    FileHandle side = FileHandle::open(sidePath, O_WRONLY | O_CREAT | O_EXCL);
    try {
        std::vector<std::uint8_t> chunk(1 << 20);
        for (qint64 at = from; at < size;) {
            const std::size_t got = file.readAt(std::uint64_t(at), chunk.data(), chunk.size());
            if (got == 0)
                break;
            side.writeAll(chunk.data(), got);
            at += qint64(got);
        }
        side.sync();
        side.close();
    } catch (...) {
        side = FileHandle();
        ::unlink(fs::native(sidePath).constData());
        throw;
    }
}

bool isOutOfRoom(int errorNumber)
{
    return errorNumber == ENOSPC || errorNumber == EDQUOT || errorNumber == EFBIG;
}

} // namespace

StorageBackendVm::StorageBackendVm(QString boxPath, QString lockPath)
    : _boxPath(std::move(boxPath)), _lockPath(std::move(lockPath))
{
}

StorageBackendVm::~StorageBackendVm()
{
    try {
        close();
    } catch (const std::exception &) {
        // Nothing can be reported from here; the descriptors are closed by their owners anyway.
    }
}

void StorageBackendVm::lock()
{
    if (!_lock.isOpen())
        _lock = acquireLock(_lockPath);
}

void StorageBackendVm::open()
{
    _read = FileHandle::open(_boxPath, O_RDONLY);
    _write = FileHandle::open(_boxPath, O_WRONLY | O_APPEND);
    ::fchmod(_write.fd(), 0600); // files of older versions may be readable by others
    _writeOffset = _write.size();
}

void StorageBackendVm::initialize(const TypeRegistryImpl &registry, Keystore &keystore)
{
    if (_registry)
        throw KovraError(QStringLiteral("The backend of this box is already initialized."));
    _registry = &registry;
    lock();

    const qint64 recoveryOffset = FrameIoHelper::framesFromFile(_read, keystore, registry);
    if (recoveryOffset != -1) {
        qCWarning(lcKovra).noquote() << "Recovering corrupted box.";
        // Intact frames after the damage are kept aside, so they can still be rescued by hand.
        const qint64 size = _read.size();
        const QString fileName = QFileInfo(_boxPath).fileName();
        const QString sidePath = QStringLiteral("%1.damaged-%2").arg(_boxPath).arg(QDateTime::currentMSecsSinceEpoch());
        try {
            copyTailAside(_read, recoveryOffset, size, sidePath);
        } catch (const FileSystemError &e) {
            // Cutting without the copy would lose the tail for good: the file stays whole until an open
            // with room keeps it aside, and until then the box shows what lies before the damage.
            const int err = e.errorNumber();
            _readOnlyReason =
                isOutOfRoom(err)
                    ? QStringLiteral("The disk is full: the damaged end of %1 could not be kept aside, so the box "
                                     "shows the records before it and takes no writes. Make room on the disk and "
                                     "open the box again.")
                          .arg(fileName)
                    : QStringLiteral("The damaged end of %1 could not be kept aside (%2), so the box shows the "
                                     "records before it and takes no writes until it is opened again.")
                          .arg(fileName, QString::fromLocal8Bit(std::strerror(err)));
            qCWarning(lcKovra).noquote() << e.what();
            qCWarning(lcKovra).noquote() << _readOnlyReason;
            _writeOffset = recoveryOffset;
            return;
        }
        qCWarning(lcKovra).noquote() << "The discarded tail of" << fileName << "(" << (size - recoveryOffset)
                                     << "bytes) was kept in" << sidePath;
        _write.truncate(recoveryOffset);
        _writeOffset = recoveryOffset;
    }
}

void StorageBackendVm::checkWritable() const
{
    if (!_readOnlyReason.isEmpty())
        throw KovraError(_readOnlyReason);
    if (!_brokenReason.isEmpty())
        throw KovraError(
            QStringLiteral("This box takes no more writes until it is opened again: %1").arg(_brokenReason));
}

EncodedBatch StorageBackendVm::encodeFrames(std::span<const FramePtr> frames)
{
    if (!_registry)
        throw KovraError(QStringLiteral("The backend of this box is not initialized."));
    EncodedBatch batch;
    if (_encoding) {
        // An adapter writing to this box while its own batch is encoded gets a writer of its own.
        batch.owned = std::make_unique<BinaryWriterImpl>(*_registry, 4096);
        batch.writer = batch.owned.get();
    } else {
        if (!_writer)
            _writer = std::make_unique<BinaryWriterImpl>(*_registry, 4096);
        _writer->reset();
        batch.writer = _writer.get();
    }
    _encoding = true;
    try {
        for (const FramePtr &frame : frames)
            frame->length = batch.writer->writeFrame(*frame);
    } catch (...) {
        _encoding = batch.owned != nullptr;
        throw;
    }
    _encoding = batch.owned != nullptr;
    return batch;
}

void StorageBackendVm::appendBatch(const EncodedBatch &batch, std::span<const FramePtr> frames)
{
    checkWritable();
    if (!_write.isOpen())
        throw KovraError(QStringLiteral("The box file is not open; open the box again."));
    try {
        _write.writeAllAt(batch.writer->data(), batch.writer->size(), _writeOffset);
    } catch (const FileSystemError &) {
        // Part of the batch may have reached the file: cut it off, so the file ends where the box thinks.
        try {
            _write.truncate(_writeOffset);
        } catch (const std::exception &e) {
            _brokenReason = QString::fromUtf8(e.what());
        }
        throw;
    }
    for (const FramePtr &frame : frames) {
        frame->offset = _writeOffset;
        _writeOffset += frame->length;
    }
}

void StorageBackendVm::compact(const std::vector<FramePtr> &liveFrames)
{
    checkWritable();
    if (_compactionScheduled)
        return;
    _compactionScheduled = true; // stays set after a failure: no more compactions until reopened

    std::vector<FramePtr> frames;
    frames.reserve(liveFrames.size());
    for (const FramePtr &f : liveFrames)
        if (f->offset != -1)
            frames.push_back(f);
    std::sort(frames.begin(), frames.end(), [](const FramePtr &a, const FramePtr &b) { return a->offset < b->offset; });

    const QString compactPath = _boxPath + u'c';
    {
        _read.seek(0);
        BufferedFileReader reader(_read);
        FileHandle out = FileHandle::open(compactPath, O_WRONLY | O_CREAT | O_TRUNC);
        BufferedFileWriter writer(out);
        const auto unexpectedEof = [] { return KovraError(QStringLiteral("Could not compact box: Unexpected EOF.")); };
        for (const FramePtr &frame : frames) {
            const std::uint64_t offset = std::uint64_t(frame->offset);
            if (reader.position() > offset)
                throw KovraError(QStringLiteral("Could not compact box: frames overlap."));
            std::uint64_t gap = offset - reader.position();
            while (gap > 0) {
                if (reader.remainingInBuffer() == 0 && reader.loadBytes(1) == 0)
                    throw unexpectedEof();
                const std::size_t step = std::size_t(std::min<std::uint64_t>(gap, reader.remainingInBuffer()));
                reader.skip(step);
                gap -= step;
            }
            const std::size_t length = std::size_t(frame->length);
            if (reader.loadBytes(length) < length)
                throw unexpectedEof();
            writer.write(reader.peek(), length);
            reader.skip(length);
        }
        writer.flush();
        out.sync(); // the copy is on disk before it replaces the box file
        out.close();
    }

    closeHandles();
    fs::rename(compactPath, _boxPath);
    fs::syncFolder(QFileInfo(_boxPath).absolutePath());
    open();

    qint64 offset = 0;
    for (const FramePtr &frame : frames) {
        frame->offset = offset;
        offset += frame->length;
    }
    _compactionScheduled = false;
}

void StorageBackendVm::clear()
{
    checkWritable();
    _write.truncate(0);
    _writeOffset = 0;
}

void StorageBackendVm::closeHandles()
{
    _read = FileHandle();
    _write = FileHandle();
}

void StorageBackendVm::close()
{
    closeHandles();
    unlinkHeldLock(_lock);
}

void StorageBackendVm::deleteFromDisk()
{
    closeHandles();
    if (_lock.isOpen())
        fs::remove(_boxPath); // only under our lock
    unlinkHeldLock(_lock);
}

// ---------------------------------------------------------------- BackendManager

QString BackendManager::withoutTrailingSeparator(const QString &path)
{
    if (path.size() > 1 && path.endsWith(u'/'))
        return path.chopped(1);
    return path;
}

std::unique_ptr<StorageBackendVm> BackendManager::open(const QString &name, const QString &path)
{
    if (path.isEmpty())
        throw KovraError(QStringLiteral("You need to initialize Kovra or provide a path to store the box."));
    const QString folder = withoutTrailingSeparator(path);
    fs::makeFolders(folder);
    auto backend = std::make_unique<StorageBackendVm>(folder + u'/' + name + QStringLiteral(".kovra"),
                                                      folder + u'/' + name + QStringLiteral(".lock"));
    // The lock comes first: a second process must not touch the compaction file or read a file in change.
    backend->lock();
    findKovraFileAndCleanUp(name, folder);
    backend->open();
    return backend;
}

QString BackendManager::findKovraFileAndCleanUp(const QString &name, const QString &path)
{
    const QString folder = withoutTrailingSeparator(path);
    const QString boxFile = folder + u'/' + name + QStringLiteral(".kovra");
    const QString compactFile = folder + u'/' + name + QStringLiteral(".kovrac");
    if (fs::exists(boxFile)) {
        if (fs::exists(compactFile))
            fs::remove(compactFile);
    } else if (fs::exists(compactFile)) {
        qCInfo(lcKovra).noquote() << "Restoring compacted file.";
        fs::rename(compactFile, boxFile);
        fs::syncFolder(folder);
    } else {
        FileHandle::open(boxFile, O_WRONLY | O_CREAT).close();
    }
    return boxFile;
}

void BackendManager::deleteBox(const QString &name, const QString &path)
{
    if (path.isEmpty())
        throw ArgumentError(QStringLiteral("Invalid argument(s) (path): Must not be null"));
    const QString folder = withoutTrailingSeparator(path);
    if (!fs::exists(folder))
        return;
    const QString base = folder + u'/' + name;
    FileHandle lock = acquireLock(base + QStringLiteral(".lock"));
    fs::remove(base + QStringLiteral(".kovra"));
    fs::remove(base + QStringLiteral(".kovrac"));
    unlinkHeldLock(lock);
}

} // namespace kovra
