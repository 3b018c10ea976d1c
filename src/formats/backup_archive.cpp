/*
 * Writes and reads ZIP archives through libzip, and decodes a backup made of a data.json document
 * and attachment files. A writer collects entries, but their bytes are compressed only when
 * finish() closes the archive, into a file or into memory that is handed back. A reader holds the
 * entry count and the declared sizes to limits on opening, then inflates single entries on
 * request. decodeBackupBytes() goes from cheap checks to costly ones: declared sizes, a scan of
 * the text, then the parser. restoreTargetOf() separately decides where an entry may be written.
 */
#include "formats/backup_archive.h"

#include <QFile>
#include <QStringList>

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace orlumo {

namespace {

const QString kNoDataJson = QStringLiteral("ملف البيانات غير موجود في النسخة الاحتياطية");
const QString kBadDocument = QStringLiteral("صيغة بيانات النسخة الاحتياطية غير صالحة");

QString zipErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // The message belongs to the error object, so it is copied into a QString before
    // zip_error_fini() releases it.
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

// Reads the archive's current error, so it has to be called while the archive is still open,
// before zip_discard().
QString archiveErrorText(zip_t *za)
{
    return QString::fromUtf8(zip_error_strerror(zip_get_error(za)));
}

QString megabytes(qint64 bytes)
{
    // Whole division rounds down: 1.5 MiB shows as 1, and anything under 1 MiB as 0.
    return QString::number(bytes / (1024 * 1024));
}

ArchiveError tooLargeForARealOffice()
{
    // Returns the exception for the caller to throw, so the same wording serves the size check
    // before inflating and the shape check after it.
    return ArchiveError(QStringLiteral("بيانات النسخة أكبر مما تحمله نسخة مكتب حقيقية"));
}

// What a parsed document takes, as measured: an object or a list about 600 bytes, any other value about
// 160, and the text of its strings.
constexpr qint64 kParsedContainerBytes = 600;
constexpr qint64 kParsedValueBytes = 160;

// Counts the values and the lists and objects of a JSON text, and how deep they nest, without building
// anything; stops at the first bound passed. Strings are skipped with their escapes; whatever is not
// JSON is left to the parser, which comes after. storedBytes is the text's size in the archive.
void checkDocumentShape(const QByteArray &text, qint64 storedBytes, const ArchiveLimits &limits)
{
    const auto tooLarge = tooLargeForARealOffice;
    // The budget grows with the stored size, but small documents get at least the floor whatever
    // their ratio.
    const qint64 parsedBudget = std::max(limits.parsedFloorBytes, limits.maxParsedPerStoredByte * storedBytes);
    qint64 values = 0;
    qint64 containers = 0;
    int depth = 0;
    bool inValue = false; // inside a number or a literal
    const char *p = text.constData();
    const char *end = p + text.size();
    for (; p < end; ++p) {
        const char c = *p;
        switch (c) {
        case '"':
            inValue = false;
            // Object keys are counted as values too, since the scan does not tell them from other
            // strings.
            ++values;
            for (++p; p < end && *p != '"'; ++p) {
                // Skipping the character after a backslash keeps an escaped quote from ending the
                // string early, which would make brackets inside the text count as containers.
                if (*p == '\\')
                    ++p;
            }
            break;
        case '[':
        case '{':
            inValue = false;
            ++values;
            ++containers;
            if (++depth > limits.maxDocumentDepth)
                throw ArchiveError(
                    QStringLiteral("بيانات النسخة متداخلة أعمق من الحد المسموح (%1)").arg(limits.maxDocumentDepth));
            break;
        case ']':
        case '}':
            inValue = false;
            // A stray closing bracket can take the depth below zero; that is not an error here, as
            // the parser judges the syntax.
            --depth;
            break;
        case ',':
        case ':':
        case ' ':
        case '\t':
        case '\n':
        case '\r':
            inValue = false;
            break;
        default:
            // Only the first character of a number or literal counts, so -12.5 or true adds one
            // value; a separator, bracket or quote ends it.
            if (!inValue)
                ++values;
            inValue = true;
        }
        if (values > limits.maxDocumentValues || containers > limits.maxDocumentContainers)
            throw tooLarge();
    }
    // For {"a":[1,true]} the scan finds 5 values, 2 of them containers, in 14 bytes of text: 2 *
    // 600 + 3 * 160 + 14 = 1694 bytes estimated.
    const qint64 parsed =
        containers * kParsedContainerBytes + (values - containers) * kParsedValueBytes + qint64(text.size());
    if (parsed > parsedBudget)
        throw tooLarge();
}

} // namespace

// ---------------------------------------------------------------- writing

struct ZipWriter::State {
    zip_source_t *buffer = nullptr; // where the archive is written
    zip_t *za = nullptr;
    // Growing this vector moves the QByteArray objects but not the data they point to, so the
    // pointers given to libzip stay valid.
    std::vector<QByteArray> kept; // libzip reads the entries' bytes only when the archive is closed
};

ZipWriter::ZipWriter() : _s(std::make_unique<State>())
{
    zip_error_t error;
    zip_error_init(&error);
    _s->buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (_s->buffer)
        _s->za = zip_open_from_source(_s->buffer, ZIP_TRUNCATE, &error);
    if (!_s->za) {
        const QString text = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        // libzip takes over the source only when the open succeeds. The destructor does not run
        // for a constructor that throws, so the source has to be freed here.
        if (_s->buffer)
            zip_source_free(_s->buffer);
        _s->buffer = nullptr;
        throw ArchiveError(text);
    }
    zip_error_fini(&error);
    zip_source_keep(_s->buffer); // outlives the archive, so its bytes can be taken after closing
}

ZipWriter::ZipWriter(const QString &path) : _s(std::make_unique<State>())
{
    int error = 0;
    // Nothing reaches the disk until finish() closes the archive; a writer destroyed earlier
    // discards its entries. With no memory buffer set, finish() returns an empty array.
    _s->za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!_s->za)
        throw ArchiveError(QStringLiteral("%1: %2").arg(path, zipErrorText(error)));
}

ZipWriter::~ZipWriter()
{
    // After a finish() that went well both pointers are null and nothing is left to do. Otherwise
    // the archive drops its own reference to the buffer first, then the one kept by the
    // constructor goes.
    if (_s->za)
        zip_discard(_s->za);
    if (_s->buffer)
        zip_source_free(_s->buffer);
}

void ZipWriter::add(const QString &name, const QByteArray &bytes, const QDateTime &modified)
{
    if (!_s->za)
        throw ArchiveError(QStringLiteral("the archive is already finished"));
    // ZIP names use "/" between folders, so Windows separators are turned round before the name is
    // stored.
    const QByteArray utf8Name = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).toUtf8();
    _s->kept.push_back(bytes);
    const QByteArray &held = _s->kept.back();
    // The final 0 tells libzip not to free the memory, which stays owned by the kept list.
    zip_source_t *source = zip_source_buffer(_s->za, held.constData(), zip_uint64_t(held.size()), 0);
    if (!source)
        throw ArchiveError(archiveErrorText(_s->za));
    // Without the overwrite flag a name already in the archive makes this fail, so a duplicate
    // ends in an ArchiveError. The source passes to the archive only on success, hence the free
    // below.
    const zip_int64_t index = zip_file_add(_s->za, utf8Name.constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        _s->kept.pop_back();
        throw ArchiveError(QStringLiteral("%1: %2").arg(QString::fromUtf8(utf8Name), archiveErrorText(_s->za)));
    }
    const auto i = zip_uint64_t(index);
    zip_set_file_compression(_s->za, i, ZIP_CM_DEFLATE, 0);
    zip_file_set_mtime(_s->za, i, time_t(modified.toSecsSinceEpoch()), 0);
    // The upper 16 bits of the attributes hold the Unix mode, here a regular file with rw-r--r--.
    zip_file_set_external_attributes(_s->za, i, 0, ZIP_OPSYS_UNIX, zip_uint32_t(0100644) << 16);
}

namespace {
// What libzip reads a streamed entry from.
struct Stream {
    // Gives the next piece of the entry; an empty piece means the end, so it must not return one
    // midway.
    std::function<QByteArray()> next;
    QByteArray piece;
    qsizetype at = 0;
    bool ended = false;
    zip_error_t error;
};

// The callback through which libzip pulls a streamed entry while the archive is being closed.
// Opening does not rewind, so the bytes can be drawn once only.
zip_int64_t readStream(void *state, void *data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto *s = static_cast<Stream *>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_READ: {
        zip_uint64_t given = 0;
        try {
            while (given < length && !s->ended) {
                // True at the start as well, when both are 0, so the first piece is fetched here
                // too. With pieces of 5 and 3 bytes and a request for 6, the call copies 5,
                // fetches again, copies 1 and leaves at on 1.
                if (s->at == s->piece.size()) {
                    s->piece = s->next();
                    s->at = 0;
                    s->ended = s->piece.isEmpty();
                    continue;
                }
                const auto n = std::min<zip_uint64_t>(length - given, zip_uint64_t(s->piece.size() - s->at));
                std::memcpy(static_cast<char *>(data) + given, s->piece.constData() + s->at, n);
                given += n;
                s->at += qsizetype(n);
            }
        } catch (const std::exception &) {
            // An exception must not pass through libzip's C code, so it becomes a read error,
            // which makes zip_close() fail and finish() throw.
            zip_error_set(&s->error, ZIP_ER_READ, 0);
            return -1;
        }
        return zip_int64_t(given);
    }
    case ZIP_SOURCE_STAT: {
        auto *st = static_cast<zip_stat_t *>(data);
        zip_stat_init(st); // the size is known only once it is read
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->error, data, length);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&s->error);
        // The Stream belongs to the source from its creation on and is deleted with it, whether
        // the archive is closed or discarded.
        delete s;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}
} // namespace

// Adds an entry without holding its content in memory. next is called only inside finish(), so
// whatever it refers to has to live until then.
void ZipWriter::addStream(const QString &name, std::function<QByteArray()> next, const QDateTime &modified)
{
    if (!_s->za)
        throw ArchiveError(QStringLiteral("the archive is already finished"));
    const QByteArray utf8Name = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).toUtf8();
    auto *stream = new Stream{std::move(next), {}, 0, false, {}};
    zip_error_init(&stream->error);
    zip_source_t *source = zip_source_function(_s->za, readStream, stream);
    if (!source) {
        // No source was made, so no free command will ever come and the Stream is deleted by hand.
        // In the failure further down, zip_source_free() does it through readStream.
        zip_error_fini(&stream->error);
        delete stream;
        throw ArchiveError(archiveErrorText(_s->za));
    }
    const zip_int64_t index = zip_file_add(_s->za, utf8Name.constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        throw ArchiveError(QStringLiteral("%1: %2").arg(QString::fromUtf8(utf8Name), archiveErrorText(_s->za)));
    }
    const auto i = zip_uint64_t(index);
    zip_set_file_compression(_s->za, i, ZIP_CM_DEFLATE, 0);
    zip_file_set_mtime(_s->za, i, time_t(modified.toSecsSinceEpoch()), 0);
    zip_file_set_external_attributes(_s->za, i, 0, ZIP_OPSYS_UNIX, zip_uint32_t(0100644) << 16);
}

int ZipWriter::count() const
{
    return _s->za ? int(zip_get_num_entries(_s->za, 0)) : 0;
}

QByteArray ZipWriter::finish(const ArchiveProgress &progress)
{
    if (!_s->za)
        throw ArchiveError(QStringLiteral("the archive is already finished"));
    if (progress) {
        // libzip holds on to this copy and deletes it through the second lambda. Progress is
        // reported in thousandths: a fraction of 0.25 arrives as 250 of 1000.
        auto *callback = new ArchiveProgress(progress);
        zip_register_progress_callback_with_state(
            _s->za, 0.001,
            [](zip_t *, double fraction, void *ud) {
                (*static_cast<ArchiveProgress *>(ud))(qint64(fraction * 1000), 1000);
            },
            [](void *ud) { delete static_cast<ArchiveProgress *>(ud); }, callback);
    }
    // A failed close leaves the archive open, so it is discarded here. The null pointer then makes
    // later add() and finish() calls throw.
    if (zip_close(_s->za) < 0) {
        const QString text = archiveErrorText(_s->za);
        zip_discard(_s->za);
        _s->za = nullptr;
        throw ArchiveError(text);
    }
    _s->za = nullptr;
    // The bytes may go only now, as zip_close() was still reading them.
    _s->kept.clear();
    if (!_s->buffer)
        return QByteArray(); // written into its file

    zip_stat_t st;
    zip_stat_init(&st);
    QByteArray out;
    if (zip_source_stat(_s->buffer, &st) < 0 || zip_source_open(_s->buffer) < 0)
        throw ArchiveError(QStringLiteral("the archive cannot be read back"));
    out.resize(qsizetype(st.size));
    zip_int64_t total = 0;
    // A read may return less than asked for, so it is repeated until the size is reached; stopping
    // short is reported below.
    while (total < zip_int64_t(st.size)) {
        const zip_int64_t n = zip_source_read(_s->buffer, out.data() + total, st.size - zip_uint64_t(total));
        if (n <= 0)
            break;
        total += n;
    }
    zip_source_close(_s->buffer);
    zip_source_free(_s->buffer);
    _s->buffer = nullptr;
    if (total != zip_int64_t(st.size))
        throw ArchiveError(QStringLiteral("the archive cannot be read back"));
    return out;
}

// ---------------------------------------------------------------- reading

struct ZipReader::State {
    QByteArray bytes; // the archive's memory, which libzip reads in place
    zip_t *za = nullptr;
    std::vector<Entry> entries;
    ArchiveLimits limits;

    // The body runs before the members are destroyed, so libzip lets go of bytes while they still
    // exist. It also cleans up when the reader's constructor throws after opening.
    ~State()
    {
        if (za)
            zip_discard(za);
    }
};

ZipReader::ZipReader(QByteArray bytes, ArchiveLimits limits) : _s(std::make_unique<State>())
{
    _s->bytes = std::move(bytes);
    _s->limits = limits;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_buffer_create(_s->bytes.constData(), zip_uint64_t(_s->bytes.size()), 0, &error);
    if (source) {
        // ZIP_CHECKCONS has libzip compare the archive's headers on opening and refuse one that
        // contradicts itself. On failure the source is still ours to free.
        _s->za = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
        if (!_s->za)
            zip_source_free(source);
    }
    if (!_s->za) {
        const QString text = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw ArchiveError(QStringLiteral("الملف ليس أرشيف ZIP صالحًا: %1").arg(text));
    }
    zip_error_fini(&error);

    const zip_int64_t count = zip_get_num_entries(_s->za, 0);
    if (count > limits.maxEntries)
        throw ArchiveError(
            QStringLiteral("عدد الملفات داخل النسخة (%1) يتجاوز الحد المسموح (%2)").arg(count).arg(limits.maxEntries));
    qint64 total = 0;
    qint64 files = 0; // what the entries besides data.json unpack to
    _s->entries.reserve(size_t(count));
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(_s->za, zip_uint64_t(i), ZIP_FL_ENC_GUESS, &st) < 0)
            throw ArchiveError(archiveErrorText(_s->za));
        // A size libzip does not know counts as 0, and reading such an entry fails as soon as it
        // yields a byte. One too big for qint64 turns negative and is refused next.
        const qint64 size = (st.valid & ZIP_STAT_SIZE) ? qint64(st.size) : 0;
        // Comparing with what is left avoids an overflowing sum: with a limit of 100 and 80 used,
        // a size of 30 is more than the remaining 20 and is refused.
        if (size < 0 || size > limits.maxTotalBytes - total)
            throw ArchiveError(QStringLiteral("حجم محتوى النسخة بعد فك الضغط يتجاوز الحد المسموح (%1 ميغابايت)")
                                   .arg(megabytes(limits.maxTotalBytes)));
        total += size;
        const qint64 stored = (st.valid & ZIP_STAT_COMP_SIZE) ? qint64(st.comp_size) : 0;
        // Entries are kept in archive order, so an index into this list is also libzip's index;
        // find(), read() and readTo() depend on that.
        _s->entries.push_back({QString::fromUtf8((st.valid & ZIP_STAT_NAME) ? st.name : ""), size, stored});
        if (_s->entries.back().name != QLatin1String("data.json")) // which has bounds of its own
            files += size;
    }
    const qint64 archiveBytes = std::max<qint64>(1, _s->bytes.size());
    // Whole division: with a bound of 10 and an archive of 100 bytes, 999 unpacked bytes give 9
    // and pass, while 1000 give 10 and are refused, provided the floor is passed too.
    if (files > limits.totalInflationFloorBytes && files / archiveBytes >= limits.maxInflation)
        throw ArchiveError(QStringLiteral("محتوى النسخة بعد فك الضغط (%1 ميغابايت) أكبر بكثير مما تحمله نسخة "
                                          "بحجمها (%2 ميغابايت)؛ رُفضت دون المساس بالبيانات الحالية")
                               .arg(megabytes(files))
                               .arg(megabytes(archiveBytes)));
}

ZipReader::~ZipReader() = default;
// Moving hands over only the pointer to the State, so the memory libzip reads stays where it is. A
// moved-from reader has no State and may only be destroyed or assigned to.
ZipReader::ZipReader(ZipReader &&) noexcept = default;
ZipReader &ZipReader::operator=(ZipReader &&) noexcept = default;

const std::vector<ZipReader::Entry> &ZipReader::entries() const
{
    return _s->entries;
}

// The match is exact, including case, and the first of several equal names wins.
std::optional<int> ZipReader::find(const QString &name) const
{
    for (size_t i = 0; i < _s->entries.size(); ++i) {
        if (_s->entries[i].name == name)
            return int(i);
    }
    return std::nullopt;
}

// Returns the whole entry or throws; a partly filled buffer is never handed out. An index out of
// range throws std::out_of_range from at(), not ArchiveError.
QByteArray ZipReader::read(int index) const
{
    const Entry &entry = _s->entries.at(size_t(index));
    zip_file_t *file = zip_fopen_index(_s->za, zip_uint64_t(index), 0);
    if (!file)
        throw ArchiveError(QStringLiteral("%1: %2").arg(entry.name, archiveErrorText(_s->za)));
    QByteArray out(qsizetype(entry.size), Qt::Uninitialized);
    qint64 got = 0;
    QString failure;
    while (got < entry.size) {
        const zip_int64_t n = zip_fread(file, out.data() + got, zip_uint64_t(entry.size - got));
        if (n < 0) {
            failure = QString::fromUtf8(zip_error_strerror(zip_file_get_error(file)));
            break;
        }
        // The data ended before the declared size; the check after the loop turns that into an
        // error.
        if (n == 0)
            break;
        got += n;
    }
    if (failure.isEmpty() && got != entry.size)
        failure = zipErrorText(ZIP_ER_INCONS);
    if (failure.isEmpty()) {
        // One more read reaches the end, where the CRC and the real length are checked; an entry that
        // inflates past its declared size is damaged (or a bomb) and is not read on.
        char extra = 0;
        const zip_int64_t n = zip_fread(file, &extra, 1);
        if (n < 0)
            failure = QString::fromUtf8(zip_error_strerror(zip_file_get_error(file)));
        else if (n > 0)
            failure = zipErrorText(ZIP_ER_INCONS);
    }
    // The error text was copied above because it belongs to the file, which is closed on success
    // and failure alike before anything is thrown.
    zip_fclose(file);
    if (!failure.isEmpty())
        throw ArchiveError(QStringLiteral("%1: %2").arg(entry.name, failure));
    return out;
}

// Passes the entry on in pieces of at most 1 MiB. The checksum is verified only at the end, so
// what the sink has received is provisional until this returns without throwing.
void ZipReader::readTo(int index, const std::function<void(const char *, qint64)> &sink) const
{
    const Entry &entry = _s->entries.at(size_t(index));
    zip_file_t *file = zip_fopen_index(_s->za, zip_uint64_t(index), 0);
    if (!file)
        throw ArchiveError(QStringLiteral("%1: %2").arg(entry.name, archiveErrorText(_s->za)));
    // Closes the entry on every way out, including an exception from the sink.
    const std::unique_ptr<zip_file_t, int (*)(zip_file_t *)> closing(file, zip_fclose);
    constexpr qint64 kPiece = 1 << 20;
    // At least one byte, so that an empty entry still has room for the final read. An entry of 2.5
    // MiB is asked for as 1 MiB, 1 MiB, 0.5 MiB and then 1 byte, if each read is filled.
    std::vector<char> piece(std::size_t(std::min<qint64>(kPiece, std::max<qint64>(entry.size, 1))));
    qint64 got = 0;
    for (;;) {
        // One more read past the declared size reaches the end, where the CRC and the real length are
        // checked; an entry that inflates past its declared size is damaged (or a bomb) and is not read on.
        const zip_uint64_t want =
            zip_uint64_t(std::min<qint64>(qint64(piece.size()), std::max<qint64>(entry.size - got, 1)));
        const zip_int64_t n = zip_fread(file, piece.data(), want);
        if (n < 0)
            throw ArchiveError(QStringLiteral("%1: %2").arg(
                entry.name, QString::fromUtf8(zip_error_strerror(zip_file_get_error(file)))));
        if (n == 0)
            break;
        // Checked before the sink is called, so it never gets more than the declared size.
        if (got + n > entry.size)
            throw ArchiveError(QStringLiteral("%1: %2").arg(entry.name, zipErrorText(ZIP_ER_INCONS)));
        sink(piece.data(), qint64(n));
        got += n;
    }
    if (got != entry.size)
        throw ArchiveError(QStringLiteral("%1: %2").arg(entry.name, zipErrorText(ZIP_ER_INCONS)));
}

// ---------------------------------------------------------------- backups

bool looksLikeZip(const QByteArray &bytes)
{
    // Looks for the signature of a first local file header; an archive without entries starts with
    // a different one and gives false.
    return bytes.startsWith(QByteArrayLiteral("PK\x03\x04"));
}

DecodedBackup decodeBackupBytes(const QByteArray &bytes, const ArchiveLimits &limits)
{
    DecodedBackup out;
    // The reader is returned along with the document, so attachments can be read later without
    // opening the archive again.
    out.archive = std::make_shared<ZipReader>(bytes, limits);
    const std::optional<int> dataIndex = out.archive->find(QStringLiteral("data.json"));
    if (!dataIndex)
        throw ArchiveError(kNoDataJson);
    // Refused on its declared size, before a byte is inflated; read() refuses one that inflates past it.
    const ZipReader::Entry &entry = out.archive->entries()[size_t(*dataIndex)];
    if (entry.size > limits.maxDocumentBytes)
        throw ArchiveError(QStringLiteral("ملف البيانات في النسخة أكبر من الحد المسموح (%1 ميغابايت)")
                               .arg(megabytes(limits.maxDocumentBytes)));
    // The ratio matters only above the floor. If libzip gives no compressed size it counts as 0,
    // and the floor alone decides.
    if (entry.size > std::max(limits.inflationFloorBytes, limits.maxInflation * entry.compressedSize))
        throw tooLargeForARealOffice();
    const QByteArray json = out.archive->read(*dataIndex);
    // Has to run before the parser, since it bounds the memory that parsing would take.
    checkDocumentShape(json, entry.compressedSize, limits);
    kovra::Value parsed;
    try {
        parsed = kovra::Value::fromJsonText(std::string_view(json.constData(), size_t(json.size())));
    } catch (const std::exception &e) {
        throw ArchiveError(QStringLiteral("data.json: %1").arg(QString::fromUtf8(e.what())));
    }
    // Valid JSON whose top level is a list or a plain value is refused as well.
    if (!parsed.isMap())
        throw ArchiveError(kBadDocument);
    out.document = parsed.toMap();
    return out;
}

// Goes by prefix alone and is wider than restoreTargetOf(): "orlumo/x.txt" counts as an attachment
// here but gets no target there.
bool isAttachmentEntry(const QString &name)
{
    static const QStringList prefixes = {
        QStringLiteral("attachments/"),
        QStringLiteral("orlumo/"),
        QStringLiteral("documents/attachments/"),
        QStringLiteral("documents/orlumo/"),
        QStringLiteral("app_support/attachments/"),
        QStringLiteral("app_support/orlumo/"),
    };
    for (const QString &p : prefixes) {
        if (name.startsWith(p))
            return true;
    }
    return false;
}

const QStringList &attachmentTrees()
{
    static const QStringList trees = {QStringLiteral("attachments"), QStringLiteral("orlumo/companies")};
    return trees;
}

// Maps an entry name to a root folder and a path below it, or to nothing if the name may not be
// restored. A name without a known root prefix goes under Documents.
std::optional<RestoreTarget> restoreTargetOf(const QString &entryName)
{
    RestoreTarget target{RestoreRoot::Documents, entryName};
    if (entryName.startsWith(QLatin1String("documents/"))) {
        // 10 is the length of "documents/" and 12 below that of "app_support/". One prefix is
        // removed, so "documents/documents/attachments/a" is left outside the trees and refused.
        target.relativePath = entryName.mid(10);
    } else if (entryName.startsWith(QLatin1String("app_support/"))) {
        target.root = RestoreRoot::ApplicationSupport;
        target.relativePath = entryName.mid(12);
    }
    const QString &path = target.relativePath;
    if (path.contains(QLatin1Char('\\')) || path.contains(QChar(0)))
        return std::nullopt; // a Windows separator could climb out where "/" alone cannot
    if (path.size() >= 2 && path[1] == QLatin1Char(':') && path[0].isLetter())
        return std::nullopt; // a drive letter
#ifdef Q_OS_WIN
    if (path.contains(QLatin1Char(':')))
        return std::nullopt; // an alternate data stream
#endif
    const QStringList segments = path.split(QLatin1Char('/'));
    for (const QString &s : segments) {
        if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String(".."))
            return std::nullopt; // covers a leading "/" too
    }
    bool inTree = false;
    for (const QString &tree : attachmentTrees()) {
        const int depth = int(tree.count(QLatin1Char('/'))) + 1;
        // Whole segments are compared and at least one must follow the tree:
        // "attachments/7/scan.pdf" passes, while "attachments2/a" and "orlumo/companies" do not.
        if (segments.size() > depth && segments.mid(0, depth).join(QLatin1Char('/')) == tree)
            inTree = true;
    }
    if (!inTree)
        return std::nullopt;
    return target;
}

} // namespace orlumo
