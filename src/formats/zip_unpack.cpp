/*
 * Extracts a ZIP archive through libzip, entry by entry in index order. unpackZip passes each
 * stored file name through safeEntryPath and streams the accepted entries to disk in pieces of up
 * to 64 KB. A refused name is only counted, while a read or write failure throws and leaves the
 * entries already committed in place. The libzip handles sit in unique_ptrs, so a throw releases
 * them too.
 */
#include "formats/zip_unpack.h"

#include "formats/backup_archive.h"
#include "utils/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <memory>

namespace orlumo {

namespace {

struct ZipCloser {
    // zip_discard closes without writing anything back and cannot fail, unlike zip_close, which
    // may leave the handle open.
    void operator()(zip_t *za) const { zip_discard(za); }
};
struct EntryCloser {
    void operator()(zip_file_t *f) const { zip_fclose(f); }
};

} // namespace

QString safeEntryPath(const QString &entryName)
{
    QString name = entryName;
    // Done before the checks, so "..\x" is split into ".." and "x" and refused like "../x".
    name.replace(u'\\', u'/');
    if (name.isEmpty() || name.endsWith(u'/') || name.startsWith(u'/'))
        return {};
    if (name.size() >= 2 && name.at(1) == u':')
        return {};
    QStringList kept;
    for (const QString &part : name.split(u'/')) {
        // Empty and "." segments drop out: "a//./b" becomes "a/b".
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        // Refused even where the path would stay inside, as in "a/../b".
        if (part == QLatin1String(".."))
            return {};
        kept << part;
    }
    return kept.join(u'/');
}

int unpackZip(const QString &zipPath, const QString &folder)
{
    int error = 0;
    std::unique_ptr<zip_t, ZipCloser> za(zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY, &error));
    if (!za) {
        // zip_open gives only a code here; the text belongs to e, so it is copied before
        // zip_error_fini.
        zip_error_t e;
        zip_error_init_with_code(&e, error);
        const QString text = QString::fromUtf8(zip_error_strerror(&e));
        zip_error_fini(&e);
        throw ArchiveError(QStringLiteral("cannot open the package: ") + text);
    }
    const QDir root(folder);
    if (!root.mkpath(QStringLiteral(".")))
        throw ArchiveError(QStringLiteral("cannot make ") + folder);
    int skipped = 0;
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *raw = zip_get_name(za.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!raw)
            throw ArchiveError(QStringLiteral("unreadable entry name"));
        const QString rawName = QString::fromUtf8(raw);
        if (rawName.endsWith(u'/') || rawName.endsWith(u'\\'))
            continue; // folders come with their files
        const QString relative = safeEntryPath(rawName);
        if (relative.isEmpty()) {
            ++skipped;
            continue;
        }
        // An archive need not list its folders, so the parent is made for each file.
        const QString target = root.filePath(relative);
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            throw ArchiveError(QStringLiteral("cannot make the folder of ") + target);
        std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(za.get(), zip_uint64_t(i), 0));
        if (!entry)
            throw ArchiveError(QStringLiteral("cannot read ") + rawName);
        ReplacingFile out(target, kUsualFileRights);
        if (!out.open())
            throw ArchiveError(QStringLiteral("cannot write ") + out.failure().detail());
        char buffer[64 * 1024];
        for (;;) {
            const zip_int64_t n = zip_fread(entry.get(), buffer, sizeof buffer);
            // Failures such as a checksum mismatch arrive here as a negative count, before commit
            // is reached.
            if (n < 0)
                throw ArchiveError(QStringLiteral("damaged entry ") + rawName);
            if (n == 0)
                break;
            if (!out.write(buffer, n))
                throw ArchiveError(QStringLiteral("cannot write ") + out.failure().detail());
        }
        if (!out.commit())
            throw ArchiveError(QStringLiteral("cannot write ") + out.failure().detail());
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        // For Unix entries the high 16 bits hold the file mode, and 0100 is the owner's execute
        // bit: 0755 has it, 0644 does not.
        if (zip_file_get_external_attributes(za.get(), zip_uint64_t(i), 0, &system, &attributes) == 0 &&
            system == ZIP_OPSYS_UNIX && ((attributes >> 16) & 0100)) {
            QFile::setPermissions(target, QFile::permissions(target) | QFile::ExeOwner | QFile::ExeUser);
        }
    }
    return skipped;
}

} // namespace orlumo
