#pragma once

#include <QString>

#include <cstdint>
#include <memory>

namespace kovra {

// An owned POSIX file descriptor; every failure throws FileSystemError with the path and the reason.
class FileHandle {
public:
    FileHandle() = default;
    FileHandle(int fd, QString path) : _fd(fd), _path(std::move(path)) {}
    FileHandle(FileHandle &&other) noexcept;
    FileHandle &operator=(FileHandle &&other) noexcept;
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;
    ~FileHandle();

    // flags as for open(2); new files are owner-only (0600).
    static FileHandle open(const QString &path, int flags);

    bool isOpen() const { return _fd >= 0; }
    int fd() const { return _fd; }
    const QString &path() const { return _path; }

    qint64 size() const;
    // Reads exactly n bytes at offset (fewer only at the end of the file); returns the count read.
    std::size_t readAt(std::uint64_t offset, std::uint8_t *out, std::size_t n) const;
    std::size_t read(std::uint8_t *out, std::size_t n) const;
    // Writes all n bytes, continuing after short writes.
    void writeAll(const std::uint8_t *data, std::size_t n) const;
    // The same at a given offset, without the shared file position (no position lock per call); on a file
    // opened for appending the bytes still go to its end, so callers pass where that end is.
    void writeAllAt(const std::uint8_t *data, std::size_t n, qint64 offset) const;
    void truncate(qint64 length) const;
    void seek(qint64 offset) const;
    void sync() const;
    void close();

private:
    int _fd = -1;
    QString _path;
};

namespace fs {
QByteArray native(const QString &path);
bool exists(const QString &path);
// Creates path and its missing parents, each new folder owner-only (0700).
void makeFolders(const QString &path);
void rename(const QString &from, const QString &to);
void remove(const QString &path); // a missing file is not an error
void syncFolder(const QString &path);
} // namespace fs

} // namespace kovra
