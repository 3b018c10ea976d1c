#include "kovra/backend/storage_backend.h"
#include "kovra/frames.h"

#include "kovra/backend/frame_helper.h"
#include "kovra/binary/binary_writer.h"
#include "kovra/box/keystore.h"
#include "kovra/io/buffered_file.h"
#include "kovra/util/errors.h"
#include "kovra/util/log.h"

#include <QDateTime>
#include <QFileInfo>
#include <QObject>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <stop_token>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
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

// How many frames lie in [from, to) of file as far as their length fields tell, at least one.
qint64 framesWithin(const FileHandle &file, qint64 from, qint64 to)
{
    qint64 count = 0;
    try {
        for (qint64 at = from; at < to;) {
            ++count;
            std::uint8_t length[frame_layout::kLengthSize];
            if (to - at < qint64(sizeof length) ||
                file.readAt(std::uint64_t(at), length, sizeof length) != sizeof length)
                break;
            const std::uint32_t n = qFromLittleEndian<std::uint32_t>(length);
            if (n < frame_layout::kMinFrameSize || n > to - at)
                break;
            at += n;
        }
    } catch (const std::exception &) {
    }
    return std::max<qint64>(count, 1);
}

bool isOutOfRoom(int errorNumber)
{
    return errorNumber == ENOSPC || errorNumber == EDQUOT || errorNumber == EFBIG;
}

std::function<void()> &copyObserver()
{
    static std::function<void()> observer;
    return observer;
}

std::function<void(const QString &, qint64)> &forceObserver()
{
    static std::function<void(const QString &, qint64)> observer;
    return observer;
}

// Every backend alive in the process, for forceAllWritten. A box may be let go on another thread (the
// last holder of its stored frames), so the set has a lock.
struct LiveBackends {
    std::mutex lock;
    std::set<StorageBackendVm *> all;
};

LiveBackends &liveBackends()
{
    static LiveBackends *live = new LiveBackends; // outlives every backend, whenever they go
    return *live;
}

} // namespace

// One compaction. The copy thread reads only what was given to it before it started and writes only
// the results; the box's thread reads those once the copy has ended.
struct StorageBackendVm::Compaction {
    struct Place {
        qint64 offset;
        qint64 length;
        std::size_t slot; // of the frame in frames
    };

    FileHandle source; // the box file, through a descriptor of the copy's own
    FileHandle target; // the compaction file
    std::vector<Place> places;
    // The copy's results.
    std::vector<qint64> newOffsets; // by slot
    qint64 copiedLength = 0;
    std::exception_ptr error;
    std::atomic<bool> copied{false};
    // The box's thread only.
    std::vector<FramePtr> frames;     // the live frames when the compaction started
    std::vector<FramePtr> appended;   // the frames written since, in file order
    qint64 snapshotEnd = 0;           // the box file's length when the compaction started
    qint64 liveBytes = 0;             // of the frames the copy takes
    std::unique_ptr<QObject> context; // receives the post that the copy has ended; dropping it drops the post
    std::jthread thread;              // last: stopped and joined before anything above goes

    void copy(const std::stop_token &stop);
};

void StorageBackendVm::Compaction::copy(const std::stop_token &stop)
{
    try {
        if (const auto &observe = copyObserver())
            observe();
        std::sort(places.begin(), places.end(), [](const Place &a, const Place &b) { return a.offset < b.offset; });
        BufferedFileReader reader(source);
        BufferedFileWriter writer(target);
        const auto unexpectedEof = [] { return KovraError(QStringLiteral("Could not compact box: Unexpected EOF.")); };
        const auto stopped = [] { return KovraError(QStringLiteral("Could not compact box: the box was closed.")); };
        qint64 written = 0;
        for (const Place &place : places) {
            if (stop.stop_requested())
                throw stopped();
            const std::uint64_t offset = std::uint64_t(place.offset);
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
            const std::size_t length = std::size_t(place.length);
            if (reader.loadBytes(length) < length)
                throw unexpectedEof();
            writer.write(reader.peek(), length);
            reader.skip(length);
            newOffsets[place.slot] = written;
            written += place.length;
        }
        writer.flush();
        if (stop.stop_requested())
            throw stopped();
        target.sync(); // the long flush happens here, off the box's thread
        copiedLength = written;
    } catch (...) {
        error = std::current_exception();
    }
}

void StorageBackendVm::setCopyObserver(std::function<void()> observer)
{
    copyObserver() = std::move(observer);
}

void StorageBackendVm::setForceObserver(std::function<void(const QString &, qint64)> observer)
{
    forceObserver() = std::move(observer);
}

void StorageBackendVm::toldForced() const
{
    if (const auto &observe = forceObserver())
        observe(_boxPath, _writeOffset);
}

BoxFileGoneError::BoxFileGoneError(const QString &path)
    : FileSystemError(QStringLiteral("The box file is gone: its folder was deleted or moved while the box was open"),
                      path, ENOENT)
{
}

StorageBackendVm::StorageBackendVm(QString boxPath, QString lockPath)
    : _boxPath(std::move(boxPath)), _lockPath(std::move(lockPath))
{
    LiveBackends &live = liveBackends();
    const std::lock_guard<std::mutex> held(live.lock);
    live.all.insert(this);
}

StorageBackendVm::~StorageBackendVm()
{
    {
        LiveBackends &live = liveBackends();
        const std::lock_guard<std::mutex> held(live.lock);
        live.all.erase(this);
    }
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

void StorageBackendVm::initialize(const TypeRegistryImpl &registry, Keystore &keystore, std::uint32_t inFileFrom)
{
    load(registry, keystore, inFileFrom);
    _loaded.store(true, std::memory_order_release);
}

void StorageBackendVm::load(const TypeRegistryImpl &registry, Keystore &keystore, std::uint32_t inFileFrom)
{
    if (_registry)
        throw KovraError(QStringLiteral("The backend of this box is already initialized."));
    _registry = &registry;
    lock();

    _values = descriptorOfOwn();
    const LoadDamage damage = FrameIoHelper::framesFromFile(_read, keystore, registry, _values, inFileFrom);
    if (!damage.any())
        return;
    qCWarning(lcKovra).noquote() << "Recovering corrupted box.";
    const qint64 size = _read.size();
    const qint64 first = damage.firstOffset();
    const QString fileName = QFileInfo(_boxPath).fileName();
    RecoveryReport report;
    report.path = _boxPath;
    report.damagedPlaces = int(damage.middle.size());
    report.cutEnd = damage.end.has_value();
    report.framesKeptAfter = damage.framesAfterDamage;
    for (const LoadDamage::Place &place : damage.middle) {
        report.damagedBytes += place.length;
        report.framesLost += framesWithin(_read, place.offset, place.offset + place.length);
        qCWarning(lcKovra).noquote() << "Damage in" << fileName << "at" << place.offset << "(" << place.length
                                     << "bytes," << toText(place.why) << "); the intact frames after it are kept.";
    }
    if (damage.end) {
        report.damagedBytes += size - damage.end->offset;
        report.framesLost += framesWithin(_read, damage.end->offset, size);
    }
    _recovery = report;

    // The bytes from the first damage on are kept aside, so that they can still be rescued by hand.
    const QString stamped = QStringLiteral("%1.damaged-%2").arg(_boxPath).arg(QDateTime::currentMSecsSinceEpoch());
    QString sidePath = stamped;
    try {
        // A tail kept aside earlier in the same millisecond keeps its name: this one takes the next free one.
        for (int n = 1;; ++n) {
            try {
                copyTailAside(_read, first, size, sidePath);
                break;
            } catch (const FileSystemError &e) {
                if (e.errorNumber() != EEXIST || n >= 1000)
                    throw;
                sidePath = stamped + u'-' + QString::number(n);
            }
        }
    } catch (const FileSystemError &e) {
        // Removing the damage without the copy would lose it for good: the file stays whole until an
        // open with room keeps it aside, and until then the box shows what is intact.
        const int err = e.errorNumber();
        _readOnlyReason =
            isOutOfRoom(err)
                ? QStringLiteral("The disk is full: the damaged part of %1 could not be kept aside, so the box "
                                 "shows the records that are intact and takes no writes. Make room on the disk and "
                                 "open the box again.")
                      .arg(fileName)
                : QStringLiteral("The damaged part of %1 could not be kept aside (%2), so the box shows the "
                                 "records that are intact and takes no writes until it is opened again.")
                      .arg(fileName, QString::fromLocal8Bit(std::strerror(err)));
        qCWarning(lcKovra).noquote() << e.what();
        qCWarning(lcKovra).noquote() << _readOnlyReason;
        _recovery->readOnly = true;
        _writeOffset = size;
        return;
    }
    _recovery->keptAside = sidePath;
    qCWarning(lcKovra).noquote() << "The damaged part of" << fileName << "(" << (size - first)
                                 << "bytes from the first damage on) was kept in" << sidePath;
    if (damage.middle.empty()) {
        // A torn last write: cut it off.
        _write.truncate(first);
        _writeOffset = first;
        _unforced = true;
        return;
    }
    // The file is written again without the damage: the intact frames, in their order.
    _writeOffset = size;
    std::vector<FramePtr> live;
    live.reserve(std::size_t(keystore.length()));
    for (const auto &[key, frame] : keystore.frames())
        live.push_back(frame);
    try {
        compact(live);
        keystore.resetDeletedEntries();
    } catch (const std::exception &e) {
        // The file is as it was (or only compacted): the box shows what is intact, and the next open
        // removes the damage.
        _readOnlyReason = QStringLiteral("The damaged part of %1 could not be removed (%2), so the box shows the "
                                         "records that are intact and takes no writes until it is opened again.")
                              .arg(fileName, QString::fromUtf8(e.what()));
        qCWarning(lcKovra).noquote() << _readOnlyReason;
        _recovery->readOnly = true;
    }
}

void StorageBackendVm::checkStillThere() const
{
    // One fstat and one stat a batch: a home folder deleted under the window (a cleaning tool, a removable
    // disk) otherwise takes every later save into a file that is gone once the box closes.
    struct stat held, named;
    if (!_write.isOpen() || ::fstat(_write.fd(), &held) != 0)
        return; // the write itself says what is wrong
    if (held.st_nlink == 0)
        throw BoxFileGoneError(_boxPath);
    if (::stat(fs::native(_boxPath).constData(), &named) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            throw BoxFileGoneError(_boxPath);
        return; // not readable by path now (permissions): what is written still reaches the file
    }
    if (named.st_dev != held.st_dev || named.st_ino != held.st_ino)
        throw BoxFileGoneError(_boxPath);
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
    checkStillThere();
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
    _unforced = true;
    for (const FramePtr &frame : frames) {
        frame->offset = _writeOffset;
        _writeOffset += frame->length;
    }
    if (_compaction)
        _compaction->appended.insert(_compaction->appended.end(), frames.begin(), frames.end());
}

void StorageBackendVm::beginCompaction(const std::vector<FramePtr> &liveFrames, std::function<void()> onCopied,
                                       bool background)
{
    checkWritable();
    auto job = std::make_unique<Compaction>();
    job->snapshotEnd = _writeOffset;
    qint64 needed = 0;
    for (const FramePtr &f : liveFrames) {
        if (f->offset == -1)
            continue;
        job->places.push_back({f->offset, f->length, job->frames.size()});
        job->frames.push_back(f);
        needed += f->length;
    }
    job->newOffsets.resize(job->frames.size());
    job->liveBytes = needed;

    // A copy that cannot fit would fill the disk for nothing, and one that just fits would leave no room
    // for the saves made while it runs: it starts only with its size and a margin free.
    struct statvfs room {};
    const QString folder = QFileInfo(_boxPath).absolutePath();
    const qint64 margin = needed / 8 + (qint64(64) << 10);
    if (::statvfs(fs::native(folder).constData(), &room) == 0 &&
        quint64(room.f_bavail) * quint64(room.f_frsize) < quint64(needed + margin))
        throw FileSystemError(QStringLiteral("Could not compact box: %1 bytes are needed").arg(needed + margin),
                              compactionPath(), ENOSPC);

    job->source = FileHandle::open(_boxPath, O_RDONLY);
    job->target = FileHandle::open(compactionPath(), O_WRONLY | O_CREAT | O_TRUNC);
    try {
        if (background) {
            job->context = std::make_unique<QObject>();
            Compaction *running = job.get();
            job->thread = std::jthread([running, onCopied = std::move(onCopied)](std::stop_token stop) {
                running->copy(stop);
                running->copied = true;
                QMetaObject::invokeMethod(running->context.get(), onCopied, Qt::QueuedConnection);
            });
        } else {
            job->copy({});
            job->copied = true;
        }
    } catch (...) {
        job->target = FileHandle();
        fs::remove(compactionPath());
        throw;
    }
    _compaction = std::move(job);
}

void StorageBackendVm::startCompaction(const std::vector<FramePtr> &liveFrames, std::function<void()> onCopied)
{
    if (!_compaction)
        beginCompaction(liveFrames, std::move(onCopied), true);
}

bool StorageBackendVm::isCompactionCopied() const
{
    return _compaction && _compaction->copied;
}

qint64 StorageBackendVm::compactionBytes() const
{
    return _compaction ? _compaction->liveBytes + (_writeOffset - _compaction->snapshotEnd) : 0;
}

void StorageBackendVm::finishCompaction()
{
    if (!_compaction)
        return;
    const std::unique_ptr<Compaction> job = std::move(_compaction);
    if (job->thread.joinable())
        job->thread.join();
    const QString compactPath = compactionPath();
    try {
        if (job->error)
            std::rethrow_exception(job->error);
        checkWritable();
        // What was written since the copy started follows it, as it follows its frames in the box file.
        if (_writeOffset > job->snapshotEnd) {
            std::vector<std::uint8_t> chunk(std::size_t(std::min<qint64>(_writeOffset - job->snapshotEnd, 1 << 20)));
            for (qint64 at = job->snapshotEnd; at < _writeOffset;) {
                const std::size_t want = std::size_t(std::min<qint64>(_writeOffset - at, qint64(chunk.size())));
                if (_read.readAt(std::uint64_t(at), chunk.data(), want) < want)
                    throw KovraError(QStringLiteral("Could not compact box: Unexpected EOF."));
                job->target.writeAll(chunk.data(), want);
                at += qint64(want);
            }
            job->target.sync();
        }
        job->target.close();
        fs::rename(compactPath, _boxPath);
    } catch (...) {
        job->target = FileHandle();
        try {
            fs::remove(compactPath);
        } catch (const std::exception &) {
            // The next open deletes it.
        }
        throw;
    }

    // The copy is the box file now.
    try {
        open();
    } catch (const std::exception &e) {
        closeHandles();
        _brokenReason = QString::fromUtf8(e.what());
        throw;
    }
    // Values left in the file are read from the copy from now on, at the frames' new places.
    try {
        _values = descriptorOfOwn();
    } catch (const std::exception &e) {
        closeHandles();
        _brokenReason = QString::fromUtf8(e.what());
        throw;
    }
    for (std::size_t slot = 0; slot < job->frames.size(); ++slot) {
        job->frames[slot]->offset = job->newOffsets[slot];
        job->frames[slot]->moveToFile(_values);
    }
    const qint64 shift = job->copiedLength - job->snapshotEnd;
    for (const FramePtr &frame : job->appended) {
        frame->offset += shift;
        frame->moveToFile(_values);
    }
    fs::syncFolder(QFileInfo(_boxPath).absolutePath());
    // The copy and what was appended after it were forced before the rename.
    _unforced = false;
    toldForced();
}

void StorageBackendVm::forceAllWritten()
{
    LiveBackends &live = liveBackends();
    const std::lock_guard<std::mutex> held(live.lock);
    std::exception_ptr first;
    for (StorageBackendVm *backend : live.all) {
        // One still being loaded has written nothing yet; a closed box's has nothing open to force.
        if (!backend->_loaded.load(std::memory_order_acquire) || !backend->hasUnforcedWrites() ||
            !backend->_write.isOpen())
            continue;
        try {
            backend->force();
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

void forceAllWritten()
{
    StorageBackendVm::forceAllWritten();
}

void StorageBackendVm::force()
{
    if (!hasUnforcedWrites())
        return;
    if (_unforced) {
        if (!_write.isOpen())
            throw KovraError(QStringLiteral("The box file is not open; open the box again."));
        checkStillThere(); // forced or not, bytes of a file that is gone are lost
        _write.sync();
        _unforced = false;
    }
    while (!_foldersToForce.empty()) {
        try {
            fs::syncFolder(_foldersToForce.front());
        } catch (const FileSystemError &e) {
            // A file system that cannot force a folder keeps its entries its own way.
            if (e.errorNumber() != EINVAL && e.errorNumber() != EROFS)
                throw;
        }
        _foldersToForce.erase(_foldersToForce.begin());
    }
    toldForced();
}

void StorageBackendVm::compact(const std::vector<FramePtr> &liveFrames)
{
    abandonCompaction();
    beginCompaction(liveFrames, {}, false);
    finishCompaction();
}

void StorageBackendVm::abandonCompaction()
{
    if (!_compaction)
        return;
    const std::unique_ptr<Compaction> job = std::move(_compaction);
    if (job->thread.joinable()) {
        job->thread.request_stop();
        job->thread.join();
    }
    job->target = FileHandle();
    try {
        fs::remove(compactionPath());
    } catch (const std::exception &) {
        // The next open deletes it.
    }
}

QByteArray StorageBackendVm::readFrameBytes(const Frame &frame) const
{
    if (!_read.isOpen())
        throw KovraError(QStringLiteral("The box file is not open; open the box again."));
    if (frame.offset < 0 || frame.length <= 0)
        throw KovraError(QStringLiteral("The frame is not in the box file."));
    QByteArray bytes(qsizetype(frame.length), Qt::Uninitialized);
    const std::size_t got = _read.readAt(std::uint64_t(frame.offset), reinterpret_cast<std::uint8_t *>(bytes.data()),
                                         std::size_t(frame.length));
    if (got != std::size_t(frame.length))
        throw KovraError(QStringLiteral("Could not read a frame: Unexpected EOF."));
    return bytes;
}

std::optional<std::uint32_t> StorageBackendVm::checksumEndingAt(qint64 end) const
{
    constexpr std::size_t kSize = frame_layout::kChecksumSize;
    if (!_read.isOpen() || end < qint64(frame_layout::kMinFrameSize) || end > _writeOffset)
        return std::nullopt;
    std::uint8_t bytes[kSize];
    if (_read.readAt(std::uint64_t(end) - kSize, bytes, kSize) != kSize)
        return std::nullopt;
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

std::shared_ptr<const FileHandle> StorageBackendVm::readerOfOwn() const
{
    return descriptorOfOwn();
}

std::shared_ptr<FileHandle> StorageBackendVm::descriptorOfOwn() const
{
    if (!_read.isOpen())
        throw KovraError(QStringLiteral("The box file is not open; open the box again."));
    // A duplicate goes on naming the file it was made on, even once a compaction renames another over it.
    const int fd = ::fcntl(_read.fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        throw FileSystemError(QStringLiteral("Cannot open file"), _boxPath, errno);
    return std::make_shared<FileHandle>(fd, _boxPath);
}

void StorageBackendVm::closeValuesFile()
{
    // The box's frames share it: a closed box that is still held, or a frame taken from it, would keep
    // the file (a deleted one's disk space too) and a descriptor for as long as it is held.
    if (_values)
        *_values = FileHandle();
    _values.reset();
}

void StorageBackendVm::clear()
{
    checkWritable();
    checkStillThere();
    abandonCompaction();
    _write.truncate(0);
    _writeOffset = 0;
    _unforced = true;
}

void StorageBackendVm::closeHandles()
{
    _read = FileHandle();
    _write = FileHandle();
}

void StorageBackendVm::close()
{
    abandonCompaction();
    closeHandles();
    closeValuesFile();
    unlinkHeldLock(_lock);
}

void StorageBackendVm::deleteFromDisk()
{
    abandonCompaction();
    closeHandles();
    closeValuesFile();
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
    // The folders made here, and the box file, are on the disk only once their parents' entries are.
    std::vector<QString> entries{folder};
    for (QString f = folder; !fs::exists(f);) {
        const QString parent = QFileInfo(f).path();
        if (parent == f)
            break;
        entries.push_back(parent);
        f = parent;
    }
    fs::makeFolders(folder);
    auto backend = std::make_unique<StorageBackendVm>(folder + u'/' + name + QStringLiteral(".kovra"),
                                                      folder + u'/' + name + QStringLiteral(".lock"));
    // The lock comes first: a second process must not touch the compaction file or read a file in change.
    backend->lock();
    const bool fresh = !fs::exists(backend->path()) && !fs::exists(backend->path() + u'c');
    findKovraFileAndCleanUp(name, folder);
    backend->open();
    if (fresh)
        backend->forceFoldersWithFile(std::move(entries));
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
