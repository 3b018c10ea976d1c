#pragma once
// The Drive v3 search language as far as backups use it: name and mimeType with =, != and
// contains, trashed with = and !=, createdTime and modifiedTime compared with a time, 'id' in
// parents, joined with and, or, not and parentheses.

#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

namespace stand_in {

struct DriveFile {
    QString id;
    QString name;
    QString mimeType;
    QStringList parents;
    bool trashed = false;
    qint64 createdMs = 0;
    qint64 modifiedMs = 0;
    qint64 size = -1; // -1: no content (a folder)
};

struct QueryError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using FilePredicate = std::function<bool(const DriveFile &)>;

// Throws QueryError for text outside the language; an empty query matches every file.
FilePredicate parseDriveQuery(const QString &q);

// Sorts by orderBy ("createdTime desc,name"): keys createdTime, modifiedTime, name, folder; throws
// QueryError for another key.
void sortDriveFiles(QList<DriveFile> &files, const QString &orderBy);

} // namespace stand_in
