#pragma once

#include "kovra/binary/frame.h"
#include "kovra/durability.h"
#include "kovra/frames.h"
#include "kovra/io/file_handle.h"
#include "kovra/recovery.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kovra {

class BinaryWriterImpl;
class Keystore;
class TypeRegistryImpl;

// A write batch encoded in memory, ready to reach the file in one write.
struct EncodedBatch {
    BinaryWriterImpl *writer = nullptr;
    std::unique_ptr<BinaryWriterImpl> owned; // when the backend's own writer was busy
};

// The open files of one box: the box file, read and appended, and the lock file held under an
// exclusive lock while the box is open. Every operation runs on the box's thread and has finished (or
// thrown) when it returns, so a box's file operations happen one at a time in call order. The one
// exception is the copy of a compaction begun by startCompaction, which runs on a thread of its own over
// a descriptor of its own; the box's thread swaps the copy in with finishCompaction.
class StorageBackendVm {
public:
    StorageBackendVm(QString boxPath, QString lockPath);
    ~StorageBackendVm();

    const QString &path() const { return _boxPath; }
    const QString &lockPath() const { return _lockPath; }
    qint64 writeOffset() const { return _writeOffset; }
    // What initialize found damaged, if anything (the box's name and record count not filled in).
    const std::optional<RecoveryReport> &recovery() const { return _recovery; }

    // Takes the exclusive lock without waiting; another holder gives a FileSystemError "lock failed".
    void lock();
    // Opens the read and append handles; the write offset becomes the file length.
    void open();
    // Loads the box file into the key store with every intact frame, those after damage too. The bytes
    // from the first damage on are copied to a side file; then a damaged end alone (a torn last write)
    // is cut off, and damage with intact frames after it is removed by writing the file again with the
    // intact frames. When that cannot be done, the file is left whole and the box takes no writes until
    // it is opened again. Values of inFileFrom bytes and more are left in the file (see frames.h).
    void initialize(const TypeRegistryImpl &registry, Keystore &keystore, std::uint32_t inFileFrom = kValuesInFileFrom);

    // Encodes a batch; the batch is valid until the next call.
    EncodedBatch encodeFrames(std::span<const FramePtr> frames);
    // Appends an encoded batch with one write and gives the frames their offsets. A failed write is cut
    // off the file again before the error is passed on; if that fails too, the box takes no more writes.
    // A box file no longer at its path (its folder deleted or moved) takes nothing: BoxFileGoneError.
    void appendBatch(const EncodedBatch &batch, std::span<const FramePtr> frames);

    // Appends reach the file with one write each but stay in the system's cache until forced: force asks
    // the system to put what was written since the last force on the disk (and the folder entry of a box
    // file this backend created), and does nothing when nothing was.
    void force();
    // kovra::forceAllWritten.
    static void forceAllWritten();
    bool hasUnforcedWrites() const { return _unforced || !_foldersToForce.empty(); }
    // Folders whose entries must be on the disk with the box file's bytes, deepest first: the box file (or
    // its folders) were created by this opening.
    void forceFoldersWithFile(std::vector<QString> folders) { _foldersToForce = std::move(folders); }
    // For tests: told the box file's path and length each time its bytes up to that length are known to be
    // on the disk (a force, a compaction swapped in).
    static void setForceObserver(std::function<void(const QString &path, qint64 length)> observer);

    // Starts copying the live frames' bytes into "<name>.kovrac" on a thread of its own; onCopied is then
    // posted to this thread's event loop. Writes go on meanwhile. Does nothing while one runs already.
    void startCompaction(const std::vector<FramePtr> &liveFrames, std::function<void()> onCopied);
    bool isCompacting() const { return bool(_compaction); }
    bool isCompactionCopied() const;
    // What finishing the running compaction copies: the live frames it began with and what was written
    // since. 0 when none runs.
    qint64 compactionBytes() const;
    // Waits for the copy, appends what was written since, and renames the copy over the box file; the
    // frames get their new offsets. A failure removes the copy and leaves the box file as it was.
    void finishCompaction();
    // Copies and swaps in at once, on this thread, after stopping a running compaction.
    void compact(const std::vector<FramePtr> &liveFrames);
    // A stored frame's bytes exactly as the box file holds them.
    QByteArray readFrameBytes(const Frame &frame) const;
    // The checksum field of a frame that ends at end, read from the box file; nothing when no frame can
    // end there (before the first frame's smallest size, past the file's end, or unreadable).
    std::optional<std::uint32_t> checksumEndingAt(qint64 end) const;
    // A descriptor of its own on the box file as it is now, for reads on other threads.
    std::shared_ptr<const FileHandle> readerOfOwn() const;
    // The descriptor the values left in the box file are read through; a compaction gives a new one, and
    // closing or deleting the box closes it, whoever still holds it.
    std::shared_ptr<const FileHandle> valuesFile() const { return _values; }
    void clear();
    void close();
    void deleteFromDisk();

    // For tests: called on the thread that copies a compaction, before it copies.
    static void setCopyObserver(std::function<void()> observer);

private:
    struct Compaction;

    void load(const TypeRegistryImpl &registry, Keystore &keystore, std::uint32_t inFileFrom);
    void checkWritable() const;
    // Throws BoxFileGoneError when the path no longer names the file this backend writes.
    void checkStillThere() const;
    void toldForced() const;
    void beginCompaction(const std::vector<FramePtr> &liveFrames, std::function<void()> onCopied, bool background);
    // Stops a running compaction and removes its copy.
    void abandonCompaction();
    QString compactionPath() const { return _boxPath + u'c'; }
    void closeHandles();
    std::shared_ptr<FileHandle> descriptorOfOwn() const;
    void closeValuesFile();
    void releaseLock(bool deleteLockFile);

    QString _boxPath;
    QString _lockPath;
    FileHandle _read;
    std::shared_ptr<FileHandle> _values;
    FileHandle _write;
    FileHandle _lock;
    const TypeRegistryImpl *_registry = nullptr;
    std::unique_ptr<BinaryWriterImpl> _writer; // reused from batch to batch
    bool _encoding = false;
    qint64 _writeOffset = 0;
    // Set once initialize has loaded the file (maybe on another thread): from then on the backend is used on
    // its box's thread only, and forceAllWritten may look at it.
    std::atomic<bool> _loaded{false};
    bool _unforced = false;               // bytes written since the last force
    std::vector<QString> _foldersToForce; // their entries are not known to be on the disk yet
    std::unique_ptr<Compaction> _compaction;
    QString _brokenReason;   // set when a failed append could not be undone
    QString _readOnlyReason; // set when damage could not be kept aside or removed
    std::optional<RecoveryReport> _recovery;
};

// Finds and prepares the files of a box.
class BackendManager {
public:
    // Locks, settles a left-over compaction file and opens the box file (created when missing).
    std::unique_ptr<StorageBackendVm> open(const QString &name, const QString &path);
    // The box file, after settling a left-over compaction file.
    QString findKovraFileAndCleanUp(const QString &name, const QString &path);
    // Deletes the files of a box that is not open, under its lock.
    void deleteBox(const QString &name, const QString &path);

    static QString withoutTrailingSeparator(const QString &path);
};

} // namespace kovra
