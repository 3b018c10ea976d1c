#pragma once
// Files and folders that hold the office's data outside the record boxes (archives, temporary copies):
// made owner-only from the start, and never written through a link someone left at their name.

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <stdexcept>

namespace orlumo {

class PrivateFileError : public std::runtime_error {
public:
    explicit PrivateFileError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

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
// never followed, and a crash never leaves a short file under target's name.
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
    QString errorString() const { return _error; }

private:
    bool fail(const QString &what);

    QString _target;
    QFileDevice::Permissions _permissions;
    QString _temporary;
    int _fd = -1;
    QString _error;
};

// The whole of bytes into target through a ReplacingFile; throws PrivateFileError.
void replaceFile(const QString &target, const QByteArray &bytes,
                 QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner);

} // namespace orlumo
