#pragma once
// Files and folders that hold the office's data outside the record boxes (archives, temporary copies):
// made owner-only from the start, and never written through a link someone left at their name.
// Every file written outside the boxes goes through ReplacingFile (or the calls below built on it): it is
// written whole or not at all, and the file it replaces stays as it was when anything fails.

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <optional>
#include <stdexcept>

namespace orlumo {

class PrivateFileError : public std::runtime_error {
public:
    explicit PrivateFileError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// Why a file could not be written whole. Nothing was changed: the file at path is as it was.
struct WriteFailure {
    QString path;
    int error = 0; // the system's error number
    QString why;   // the system's words for it

    bool diskFull() const;
    // "path: why", for logs and for the line below a message.
    QString detail() const;
    // What happened, for the person, in the window's language ("the disk is full — free some space;
    // nothing was changed").
    QString message() const;
    QString message(bool arabic) const;
};

class FileWriteError : public PrivateFileError {
public:
    explicit FileWriteError(WriteFailure failure);
    const WriteFailure &failure() const { return _failure; }

private:
    WriteFailure _failure;
};

// The rights ReplacingFile gives when asked for none: those of the file it replaces, or a new file's usual
// ones (a file saved where the person chose).
inline constexpr QFileDevice::Permissions kUsualFileRights{};

// Makes path (with missing parents) a folder only this user may enter. An existing one must be a real
// folder of this user's, and is then made owner-only; a link or another user's folder throws. Missing
// parents are made owner-only too.
void ensurePrivateFolder(const QString &path);

// Makes the folders of path that are missing, each owner-only, and leaves those that exist as they
// are (a folder the user chose keeps its rights). False when one cannot be made.
bool makeMissingFoldersPrivate(const QString &path);

// This user's own temporary folder below base ("<base>/orlumo-<uid>"). When that name is taken by a link
// or by another user, a fresh folder of a random name is made instead (once a run for each base).
QString privateTemporaryFolder(const QString &base);

// Creates path as a new owner-only file and writes bytes; an existing file or a link at path throws.
void writeNewPrivateFile(const QString &path, const QByteArray &bytes);

// Writes a file beside target and renames it over target on commit, so a link at target is replaced,
// never followed, and a crash never leaves a short file under target's name. Every write is checked, and
// commit forces the bytes to the disk before the rename and the folder after it; once anything failed the
// new bytes are dropped and target keeps what it held.
class ReplacingFile {
public:
    explicit ReplacingFile(QString target,
                           QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    bool open();
    bool write(const char *data, qint64 size);
    bool write(const QByteArray &bytes) { return write(bytes.constData(), bytes.size()); }
    bool commit();
    // Drops what was written; target stays as it was.
    void cancel();
    QString errorString() const { return _error; }
    WriteFailure failure() const { return {_target, _errno, _error}; }

private:
    bool fail(int error);

    QString _target;
    QFileDevice::Permissions _permissions;
    QString _temporary;
    int _fd = -1;
    int _errno = 0;
    QString _error;
};

// The whole of bytes into target through a ReplacingFile; throws FileWriteError.
void replaceFile(const QString &target, const QByteArray &bytes,
                 QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner);
// The same without throwing: nothing when target now holds bytes.
std::optional<WriteFailure> writeFileWhole(const QString &target, const QByteArray &bytes,
                                           QFileDevice::Permissions permissions = QFileDevice::ReadOwner |
                                                                                  QFileDevice::WriteOwner);
// A copy of source as destination, read a piece at a time; nothing when the copy is whole. A source that
// cannot be read is a failure of source's path.
std::optional<WriteFailure> copyFileWhole(const QString &source, const QString &destination,
                                          QFileDevice::Permissions permissions = QFileDevice::ReadOwner |
                                                                                 QFileDevice::WriteOwner);

// For tests where no small disk can be mounted: while error is not 0, every ReplacingFile write fails with
// it, as a full disk would. 0 ends it.
void failFileWritesForTesting(int error);

} // namespace orlumo
