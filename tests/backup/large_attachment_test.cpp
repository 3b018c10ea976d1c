// An archive of a few megabytes that unpacks to gigabytes of attachments: refused before anything is
// touched when its size and ratio are past the bounds, and written a piece at a time when they are not,
// so memory stays small either way.
#include "backup_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zlib.h>

#include <iostream>

using namespace orlumo;
using namespace orlumo::test;
using kovra::Value;

// Named: the tests of one area are compiled as one unit.
namespace large_attachment {

constexpr qint64 kMiB = qint64(1) << 20;

void put16(QByteArray &b, quint32 v)
{
    b.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
}

void put32(QByteArray &b, quint32 v)
{
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

struct ZipPart {
    QByteArray name;
    QByteArray stored; // as it lies in the archive
    quint16 method;    // 0 stored, 8 deflated
    quint32 crc;
    quint32 size; // unpacked
};

QByteArray header(const ZipPart &p, bool central, quint32 offset)
{
    QByteArray h;
    put32(h, central ? 0x02014b50 : 0x04034b50);
    if (central)
        put16(h, 20);
    put16(h, 20);
    put16(h, 0x0800); // UTF-8 name
    put16(h, p.method);
    put16(h, 0);
    put16(h, 0x5C21); // 2026-01-01
    put32(h, p.crc);
    put32(h, quint32(p.stored.size()));
    put32(h, p.size);
    put16(h, quint16(p.name.size()));
    put16(h, 0);
    if (central) {
        put16(h, 0); // comment
        put16(h, 0); // disk
        put16(h, 0); // internal attributes
        put32(h, 0); // external attributes
        put32(h, offset);
    }
    return h + p.name;
}

// A ZIP of parts, written by hand: libzip would deflate gigabytes of zeros for minutes.
QByteArray zipOfParts(const std::vector<ZipPart> &parts)
{
    QByteArray out, central;
    for (const ZipPart &p : parts) {
        const quint32 offset = quint32(out.size());
        out += header(p, false, 0) + p.stored;
        central += header(p, true, offset);
    }
    const quint32 centralAt = quint32(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint16(parts.size()));
    put16(out, quint16(parts.size()));
    put32(out, quint32(central.size()));
    put32(out, centralAt);
    put16(out, 0);
    return out;
}

// n MiB of zeros, deflated: one MiB deflated once, ending in a full flush (byte aligned, nothing carried
// over), so the same piece repeated is the whole stream; a final empty block ends it.
ZipPart zerosPart(const QByteArray &name, qint64 mebibytes)
{
    const QByteArray mebibyte(kMiB, '\0');
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    QByteArray piece(64 * 1024, '\0');
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(mebibyte.constData()));
    zs.avail_in = uInt(mebibyte.size());
    zs.next_out = reinterpret_cast<Bytef *>(piece.data());
    zs.avail_out = uInt(piece.size());
    EXPECT_EQ(deflate(&zs, Z_FULL_FLUSH), Z_OK);
    EXPECT_EQ(zs.avail_in, 0u);
    piece.resize(piece.size() - qsizetype(zs.avail_out));
    QByteArray end(64, '\0');
    zs.next_in = nullptr;
    zs.avail_in = 0;
    zs.next_out = reinterpret_cast<Bytef *>(end.data());
    zs.avail_out = uInt(end.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    end.resize(end.size() - qsizetype(zs.avail_out));
    deflateEnd(&zs);

    const uLong one = crc32(0, reinterpret_cast<const Bytef *>(mebibyte.constData()), uInt(mebibyte.size()));
    uLong crc = one;
    for (qint64 i = 1; i < mebibytes; ++i)
        crc = crc32_combine(crc, one, z_off_t(kMiB));
    return {name, piece.repeated(mebibytes) + end, 8, quint32(crc), quint32(mebibytes * kMiB)};
}

ZipPart storedPart(const QByteArray &name, const QByteArray &bytes)
{
    return {name, bytes, 0, quint32(crc32(0, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size()))),
            quint32(bytes.size())};
}

const Value::Map kOneTask{{"companies", Value::List{}},
                          {"transactions", Value::List{Value(Value::Map{{"content", "مهمة النسخة"}})}},
                          {"accounts", Value::List{}}};

// The peak of resident memory from now on, as the kernel counts it (VmHWM, reset here).
class PeakMemory {
public:
    PeakMemory()
    {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        _reset = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
        _start = read("VmRSS:");
    }
    bool measured() const { return _reset; }
    // How far the peak rose above the resident memory at the start.
    qint64 riseBytes() const { return read("VmHWM:") - _start; }

private:
    static qint64 read(const char *field)
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith(field))
                return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toLongLong() * 1024;
        return 0;
    }
    bool _reset = false;
    qint64 _start = 0;
};

class LargeAttachmentTest : public BackupTest {};

TEST_F(LargeAttachmentTest, ThreeGigabytesOfZerosInThreeMegabytesAreRefusedWithNothingTouched)
{
    fillStore(*office, QStringLiteral("قبل"));
    const std::string before = office->exported();
    const auto filesBefore = office->attachmentFiles();
    const QByteArray archive = zipOfParts(
        {storedPart("data.json", dataJson(Value(kOneTask))), zerosPart("documents/attachments/zeros.bin", 3072)});
    EXPECT_LT(archive.size(), 8 * kMiB) << "small on disk";
    const QString path = writeTemp(home(), QStringLiteral("bomb.zip"), archive);

    PeakMemory peak;
    const BackupValidation validation = finish(office->backups->validateBackupFile(path));
    EXPECT_FALSE(validation.ok);
    EXPECT_TRUE(validation.message.startsWith(QStringLiteral("فشل التحقق من النسخة: محتوى النسخة بعد فك الضغط (3072 "
                                                             "ميغابايت) أكبر بكثير")))
        << validation.message.toStdString();
    EXPECT_FALSE(finish(office->backups->restoreBackup(path)));
    EXPECT_EQ(office->backups->lastRestoreError(), validation.message);
    EXPECT_EQ(office->exported(), before);
    EXPECT_EQ(office->attachmentFiles(), filesBefore);
    EXPECT_FALSE(QFile::exists(office->ctx->paths().documents() + QStringLiteral("/attachments/zeros.bin")));
    if (peak.measured()) {
        std::cout << "[ figure ] peak memory rise while refusing 3 GB of zeros: " << peak.riseBytes() / kMiB
                  << " MiB\n";
        EXPECT_LT(peak.riseBytes(), 256 * kMiB);
    }
}

// Below the size from which the ratio counts, an attachment far larger than what is held at once goes to
// disk a piece at a time.
TEST_F(LargeAttachmentTest, AnAttachmentWithinTheBoundsIsWrittenAPieceAtATime)
{
    fillStore(*office, QStringLiteral("قبل"));
    constexpr qint64 kSize = 384; // MiB; ctest keeps it small, the refusal above covers gigabytes
    const QByteArray archive = zipOfParts(
        {storedPart("data.json", dataJson(Value(kOneTask))), zerosPart("documents/attachments/zeros.bin", kSize)});
    const QString path = writeTemp(home(), QStringLiteral("large.zip"), archive);

    PeakMemory peak;
    ASSERT_TRUE(finish(office->backups->restoreBackup(path))) << office->backups->lastRestoreError().toStdString();
    const QString written = office->ctx->paths().documents() + QStringLiteral("/attachments/zeros.bin");
    EXPECT_EQ(QFileInfo(written).size(), kSize * kMiB);
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    file.seek(kSize * kMiB - 4096);
    EXPECT_EQ(file.read(4096), QByteArray(4096, '\0'));
    if (peak.measured()) {
        std::cout << "[ figure ] peak memory rise while restoring a " << kSize
                  << " MiB attachment: " << peak.riseBytes() / kMiB << " MiB\n";
        EXPECT_LT(peak.riseBytes(), kSize * kMiB / 3);
    }
    EXPECT_TRUE(office->backups->lastRestoreWarning().isEmpty());
}

} // namespace large_attachment
