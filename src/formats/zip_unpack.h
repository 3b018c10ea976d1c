#pragma once
// Unpacking a ZIP file into a folder, as an installation package is: every file entry written below
// the folder with its sub-folders, an owner-executable mode kept, and entries whose names would lead
// outside the folder skipped.

#include <QString>

namespace orlumo {

// Throws ArchiveError when the file is no readable ZIP archive or a file cannot be written. Returns
// the number of entries skipped for leading outside folder.
int unpackZip(const QString &zipPath, const QString &folder);

// The entry name as a path below the unpacking folder ("/" separated), or empty when it would lead
// outside it (absolute, a drive letter, a ".." segment) or names a folder.
QString safeEntryPath(const QString &entryName);

} // namespace orlumo
