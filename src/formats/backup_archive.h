#pragma once
// The backup archive: one ZIP file whose first entry "data.json" holds the records and whose other
// entries are the attachment files, named "<root tag>/<path below that root>". This file holds the ZIP
// reading and writing over libzip and the naming rules of the entries; what to put in and where to
// write back is the backup manager's.

#include "kovra/value.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace orlumo {

// A refusal of an archive or of one entry, with the text the user is shown.
class ArchiveError : public std::runtime_error {
public:
    explicit ArchiveError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// What an archive may unpack to before it is refused as a ZIP bomb: checked on the sizes the archive
// declares, before anything is read, and again on what each entry really inflates to.
struct ArchiveLimits {
    qint64 maxEntries = 200'000;
    qint64 maxTotalBytes = qint64(8) << 30;
    // Past this much in all, the archive may not unpack to more than maxInflation times its own size:
    // attachments (photos, PDF files) hardly shrink in a ZIP, and a few megabytes that unpack to
    // gigabytes are a bomb, not a backup.
    qint64 totalInflationFloorBytes = qint64(1) << 30;
    // data.json is read and parsed whole, and parsed it takes many times its text (an empty object of 3
    // bytes some 600, an empty text some 160). The backup of a large office (10,000 companies of 20
    // workers) holds 81 MB of it, 6.2 million values and 1 million lists and objects, deflated to 13 MB;
    // parsed and checked it takes about 1 GB. So data.json has bounds of its own, a few times those:
    qint64 maxDocumentBytes = qint64(256) << 20;
    qint64 maxDocumentValues = 20'000'000;
    qint64 maxDocumentContainers = 3'000'000;
    int maxDocumentDepth = 64;
    // and what it inflates to and would take parsed is bounded by its size in the archive, as a real
    // backup's text (6 times its deflated size, the parse 115 times) is: a small file cannot ask for the
    // memory of a large office. Below the floors every document is read.
    qint64 maxInflation = 100;
    qint64 inflationFloorBytes = qint64(16) << 20;
    qint64 maxParsedPerStoredByte = 400;
    qint64 parsedFloorBytes = qint64(256) << 20;
};

// Progress of long work: done out of total, in the work's own unit.
using ArchiveProgress = std::function<void(qint64 done, qint64 total)>;

// Builds a ZIP archive: Deflate, UTF-8 names with "/" only, mode 0644, no folder entries. Written into
// memory, or with a path straight into that file (libzip writes a temporary file beside it and renames it
// over the file, keeping the file's permissions, so the archive is never held twice in memory).
class ZipWriter {
public:
    ZipWriter();
    explicit ZipWriter(const QString &path);
    ~ZipWriter();
    ZipWriter(const ZipWriter &) = delete;
    ZipWriter &operator=(const ZipWriter &) = delete;

    // Adds a file under name ("\" becomes "/") with modified as its time; the bytes are kept until
    // finish(). Throws ArchiveError when libzip refuses the name (a duplicate, for one).
    void add(const QString &name, const QByteArray &bytes, const QDateTime &modified);
    // Adds a file whose bytes libzip takes from next() as it compresses them in finish(): each call gives
    // the next piece, an empty one at the end. Only the piece being read is held. A next() that throws
    // fails finish().
    void addStream(const QString &name, std::function<QByteArray()> next, const QDateTime &modified);
    int count() const;
    // Compresses everything and gives the archive's bytes (empty when written into a file); progress hears
    // per-mille steps. Throws ArchiveError when compression or writing fails. The writer is spent afterwards.
    QByteArray finish(const ArchiveProgress &progress = {});

private:
    struct State;
    std::unique_ptr<State> _s;
};

// Reads a ZIP archive held in memory. Every entry's CRC is checked as it is read.
class ZipReader {
public:
    struct Entry {
        QString name;
        qint64 size = 0;           // as declared
        qint64 compressedSize = 0; // as stored in the archive
    };

    // Throws ArchiveError when bytes are no ZIP archive or exceed limits.
    ZipReader(QByteArray bytes, ArchiveLimits limits = {});
    ~ZipReader();
    ZipReader(ZipReader &&) noexcept;
    ZipReader &operator=(ZipReader &&) noexcept;

    const std::vector<Entry> &entries() const;
    std::optional<int> find(const QString &name) const;
    // The entry's bytes; throws ArchiveError for a damaged entry (bad CRC, bad Deflate data, a size
    // that is not the declared one). Safe to call from one thread at a time.
    QByteArray read(int index) const;
    // The same, a piece at a time into sink (never the whole entry at once); a damaged entry throws after
    // the pieces before the damage were given. A sink that throws ends the reading with its error.
    void readTo(int index, const std::function<void(const char *data, qint64 size)> &sink) const;

private:
    struct State;
    std::unique_ptr<State> _s;
};

// A backup file, decoded: its archive and the "data.json" object.
struct DecodedBackup {
    std::shared_ptr<ZipReader> archive;
    kovra::Value::Map document;
};

// Reads the archive and its "data.json" object. Throws ArchiveError with the reader's messages.
DecodedBackup decodeBackupBytes(const QByteArray &bytes, const ArchiveLimits &limits);

// Whether bytes begin as a ZIP archive does ("PK\3\4"); only other bytes are worth deciphering, since
// a plain archive whose length is a multiple of 16 can "decipher" into garbage.
bool looksLikeZip(const QByteArray &bytes);

// The entries that count as attachments (tagged and untagged, as older writers named them).
bool isAttachmentEntry(const QString &name);

// Where an entry is written back.
enum class RestoreRoot { Documents, ApplicationSupport };
struct RestoreTarget {
    RestoreRoot root;
    QString relativePath; // "attachments/..." or "orlumo/companies/...", "/" separated, no "." or ".."
};
// Only entries under the two attachment trees, in a root the writer tags (or untagged, read as
// documents), with a plain relative path: no absolute names, drive letters, backslashes, empty, "." or
// ".." segments. Anything else (data.json, box files, other folders) gives nothing.
std::optional<RestoreTarget> restoreTargetOf(const QString &entryName);

// The trees of each root that the writer walks, in order.
const QStringList &attachmentTrees();

} // namespace orlumo
