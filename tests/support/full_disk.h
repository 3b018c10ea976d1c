#pragma once

#include <QString>

namespace orlumo::test {

// A folder on a small disk of its own that can be filled and emptied: a size-limited tmpfs mounted for the
// test when the test may mount one. Where it may not, the folder is an ordinary one and a full disk is
// played instead: while it is "full" every file the application replaces or copies fails to be written,
// as on a full disk.
class FullDisk {
public:
    explicit FullDisk(const QString &folder, int kilobytes = 64);
    ~FullDisk();
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    QString path() const { return _folder; }
    bool mounted() const { return _mounted; }
    // Takes every byte of room that is left.
    void fill();
    // Gives the room back.
    void free();

private:
    QString _folder;
    bool _mounted = false;
    bool _filled = false;
};

} // namespace orlumo::test
