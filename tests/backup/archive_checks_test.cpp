// Files that are refused, each with the sentence the user is shown, and what a refusal leaves behind:
// the same records, no safety copy, the reason as the last restore error.
#include "backup_fixture.h"

#include <QDir>
#include <QFile>

using namespace orlumo;
using namespace orlumo::test;
using kovra::Value;

namespace {

// The least data that passes: all three lists must be there, and one of them must hold a record.
// Cases that test something else start from it, so that the fault they add is the one that gets
// reported.
const Value::Map kOneTask{{"companies", Value::List{}},
                          {"transactions", Value::List{Value(Value::Map{{"content", "مهمة واحدة"}})}},
                          {"accounts", Value::List{}}};

// Puts data.json first and the other entries after it, so an archive with three more entries
// counts four.
QByteArray archiveOf(const QByteArray &json, std::vector<RawEntry> more = {})
{
    std::vector<RawEntry> entries{{"data.json", json}};
    entries.insert(entries.end(), more.begin(), more.end());
    return rawZip(entries);
}

QByteArray zeros(qsizetype n)
{
    return QByteArray(n, '\0');
}

class ArchiveChecksTest : public BackupTest {};

// Each case is validated and then restored. The restore must fail with the same sentence the
// validation gave, and the exported records and attachment hashes taken beforehand must still
// match after each case, so damage shows at the case that did it.
TEST_F(ArchiveChecksTest, EveryRefusalHasItsSentenceAndLeavesTheStoreAlone)
{
    fillStore(*office, QStringLiteral("قبل"));
    const std::string before = office->exported();
    const auto filesBefore = office->attachmentFiles();
    const QString folder = home() + QStringLiteral("/incoming");
    const QString failed = QStringLiteral("فشل التحقق من النسخة: ");

    struct Case {
        const char *what;
        QByteArray bytes; // empty: no file at all
        QString message;  // the whole sentence, or its start when prefixOnly
        bool prefixOnly = false;
        ArchiveLimits limits = {};
    };
    // The size floor is 128 bytes. These 127 are turned away for their length, while the same
    // bytes plus one more reach the decoder and fail with its reason.
    const QByteArray junk127(127, 'z');
    // The note of 200 letters lifts this above the size floor, so it is refused for its form and
    // not its length.
    const QByteArray plainJson = QByteArray::fromStdString(
        Value(Value::Map{{"companies", Value::List{}}, {"note", QString(200, 'a')}}).toJsonText());
    // Where sizes add up past the limit, three entries declare 0xFFFFFFF0 bytes each. Two make
    // 8,589,934,560, still 32 below the 8192 MiB limit, and the third takes the sum to
    // 12,884,901,840. A 32-bit sum would wrap to 4,294,967,248 and pass. The lowered limits are an
    // entry count and a byte total: 3 MiB of zeros meet a total of 2 MiB, and data.json with three
    // files meets a count of three.
    const Case cases[] = {
        {"no file", {}, QStringLiteral("ملف النسخة الاحتياطية غير موجود")},
        {"127 bytes", junk127, QStringLiteral("ملف النسخة صغير جدًا أو تالف")},
        {"128 bytes are decoded", junk127 + 'z', failed, true},
        {"plain JSON of the older form", plainJson, failed, true},
        {"no data.json", rawZip({{"documents/attachments/a.txt", QByteArray(200, 'a')}}),
         failed + QStringLiteral("ملف البيانات غير موجود في النسخة الاحتياطية")},
        {"data.json is no object", archiveOf("[1,2,3]" + QByteArray(200, ' ')),
         failed + QStringLiteral("صيغة بيانات النسخة الاحتياطية غير صالحة")},
        {"data.json is no UTF-8", archiveOf("{\"version\":\"2.0\",\"x\":\"\xff\xfe\"}" + QByteArray(200, ' ')), failed,
         true},
        {"version 1.9", archiveOf(dataJson(Value(kOneTask), QStringLiteral("1.9"))),
         QStringLiteral("إصدار النسخة غير مدعوم: 1.9")},
        {"no version", archiveOf(dataJson(Value(kOneTask), std::nullopt)), QStringLiteral("إصدار النسخة غير مدعوم: ")},
        {"data is no object", archiveOf(dataJson(Value(Value::List{}))),
         QStringLiteral("هيكل البيانات داخل النسخة غير صالح")},
        {"tasks in place of transactions",
         archiveOf(dataJson(Value(Value::Map{{"companies", Value::List{}},
                                             {"accounts", Value::List{}},
                                             {"tasks", Value::List{Value(Value::Map{{"content", "x"}})}}}))),
         QStringLiteral("مفتاح البيانات transactions غير موجود أو ليس قائمة")},
        {"first company is no object",
         archiveOf(dataJson(Value(Value::Map{{"companies", Value::List{Value(1), Value(Value::Map{})}},
                                             {"accounts", Value::List{}},
                                             {"transactions", Value::List{}}}))),
         QStringLiteral("محتوى companies غير صالح داخل النسخة الاحتياطية")},
        {"all lists empty",
         archiveOf(dataJson(Value(
             Value::Map{{"companies", Value::List{}}, {"accounts", Value::List{}}, {"transactions", Value::List{}}}))),
         QStringLiteral("النسخة لا تحتوي بيانات أساسية صالحة للاستعادة")},
        {"a record that cannot be read",
         archiveOf(dataJson(Value(Value::Map{{"companies", Value::List{Value(Value::Map{{"isArchived", "yes"}})}},
                                             {"accounts", Value::List{}},
                                             {"transactions", Value::List{}}}))),
         failed, true},
        {"damaged data.json", withWrongCrc(archiveOf(dataJson(Value(kOneTask))), "data.json"), failed, true},
        {"sizes that add up past the limit",
         withDeclaredSize(archiveOf(dataJson(Value(kOneTask)), {{"documents/attachments/a", zeros(1000)},
                                                                {"documents/attachments/b", zeros(1000)}}),
                          0xFFFFFFF0u),
         failed + QStringLiteral("حجم محتوى النسخة بعد فك الضغط يتجاوز الحد المسموح (8192 ميغابايت)")},
        {"a bomb past a lowered limit",
         archiveOf(dataJson(Value(kOneTask)), {{"documents/attachments/zeros", zeros(3 << 20)}}),
         failed + QStringLiteral("حجم محتوى النسخة بعد فك الضغط يتجاوز الحد المسموح (2 ميغابايت)"), false,
         ArchiveLimits{100, 2 << 20}},
        {"too many entries",
         archiveOf(
             dataJson(Value(kOneTask)),
             {{"documents/attachments/1", "1"}, {"documents/attachments/2", "2"}, {"documents/attachments/3", "3"}}),
         failed + QStringLiteral("عدد الملفات داخل النسخة (4) يتجاوز الحد المسموح (3)"), false,
         ArchiveLimits{3, 1 << 30}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = folder + QStringLiteral("/backup.zip");
        // All cases share one path, so the file of the case before must go, or a case without
        // bytes would find it.
        QFile::remove(path);
        if (!c.bytes.isEmpty())
            writeTemp(folder, QStringLiteral("backup.zip"), c.bytes);
        // Set for each case, since lowered limits would otherwise stay in force for the next one.
        office->backups->setLimits(c.limits);

        const BackupValidation validation = finish(office->backups->validateBackupFile(path));
        EXPECT_FALSE(validation.ok);
        if (c.prefixOnly) {
            EXPECT_TRUE(validation.message.startsWith(c.message)) << validation.message.toStdString();
            EXPECT_GT(validation.message.size(), c.message.size()) << "the reason follows";
        } else {
            EXPECT_EQ(validation.message, c.message);
        }

        // A pending change gives the queue something to lose. A restore that cleared it before
        // checking the file would raise clears above zero.
        office->queue.calls.push_back({"update", "kept", "company"});
        EXPECT_FALSE(finish(office->backups->restoreBackup(path)));
        EXPECT_EQ(office->backups->lastRestoreError(), validation.message);
        EXPECT_EQ(office->exported(), before);
        EXPECT_EQ(office->attachmentFiles(), filesBefore);
        EXPECT_EQ(office->queue.clears, 0) << "nothing is cleared for a refused file";
        EXPECT_TRUE(QDir(office->ctx->paths().temporary()).isEmpty(QDir::Files)) << "no safety copy is left";
    }
}

// data.json is parsed whole: a few kilobytes must not become gigabytes. Each is refused with its
// sentence before it is built, by validation and by the restore alike.
TEST_F(ArchiveChecksTest, ASmallFileThatWouldParseIntoGigabytesIsRefused)
{
    fillStore(*office, QStringLiteral("قبل"));
    const std::string before = office->exported();
    const QString failed = QStringLiteral("فشل التحقق من النسخة: ");
    const QString tooLarge = failed + QStringLiteral("بيانات النسخة أكبر مما تحمله نسخة مكتب حقيقية");
    // Splices raw text into the companies list, so millions of items can be written without
    // building them as values here. The other two lists are present, so the data is not refused
    // for a missing key.
    const auto document = [](const QByteArray &companies) {
        return R"({"version":"2.0_encrypted","data":{"companies":[)" + companies +
               R"(],"accounts":[],"transactions":[]}})";
    };
    // Joins n copies with commas: three copies of 0 give 0,0,0. The reserve counts one comma per
    // copy, one byte more than is used, so the twenty million zeros go into a single block of 40
    // MB.
    const auto repeated = [](const QByteArray &item, int n) {
        QByteArray out;
        out.reserve(qsizetype(item.size() + 1) * n);
        for (int i = 0; i < n; ++i) {
            if (i)
                out += ',';
            out += item;
        }
        return out;
    };
    // The two large lists come to about 6 MB and 40 MB of text, well below the 256 MiB allowed for
    // data.json, so the size check alone would let them through. The nested brackets balance, so
    // the depth limit of 64 refuses them and not a syntax error. The last case declares
    // 1,500,000,000 bytes, above the limit for data.json but below the 8192 MiB allowed for the
    // whole archive, so it gets the narrower sentence.
    const struct {
        const char *what;
        QByteArray archive;
        QString message;
    } cases[] = {
        {"two million empty companies", archiveOf(document(repeated("{}", 2'000'000))), tooLarge},
        {"one company of twenty million empty workers",
         archiveOf(document(R"({"name":"x","workers":[)" + repeated("0", 20'000'000) + "]}")), tooLarge},
        {"lists nested past any record", archiveOf(document(QByteArray(100, '[') + QByteArray(100, ']'))),
         failed + QStringLiteral("بيانات النسخة متداخلة أعمق من الحد المسموح (64)")},
        {"a data.json that declares 1.5 GB",
         withDeclaredSize(archiveOf(document(R"({"name":"x"})") + QByteArray(2000, ' ')), 1'500'000'000u),
         failed + QStringLiteral("ملف البيانات في النسخة أكبر من الحد المسموح (256 ميغابايت)")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // If an archive grew past this, the case would no longer show a small file unpacking into
        // a huge one.
        EXPECT_LT(c.archive.size(), 200'000) << "small on disk";
        const QString path = writeTemp(home(), QStringLiteral("hostile.zip"), c.archive);
        EXPECT_EQ(finish(office->backups->validateBackupFile(path)).message, c.message);
        EXPECT_FALSE(finish(office->backups->getBackupInfo(path)));
        EXPECT_FALSE(finish(office->backups->restoreBackup(path)));
        EXPECT_EQ(office->backups->lastRestoreError(), c.message);
        EXPECT_EQ(office->exported(), before);
    }
}

TEST_F(ArchiveChecksTest, ASingleTaskIsEnoughAndIsSummarised)
{
    // Three of the four files lie in folders that count as attachments. notes/other.txt does not,
    // and neither does data.json, hence the 3 expected below. The stray file does not make the
    // archive invalid.
    const QString path = writeTemp(home(), QStringLiteral("one.zip"),
                                   archiveOf(dataJson(Value(kOneTask)), {{"documents/attachments/a.txt", "a"},
                                                                         {"app_support/orlumo/companies/c/b.txt", "b"},
                                                                         {"orlumo/companies/c/old.txt", "c"},
                                                                         {"notes/other.txt", "d"}}));
    const BackupValidation validation = finish(office->backups->validateBackupFile(path));
    EXPECT_TRUE(validation.ok);
    EXPECT_EQ(validation.message, QStringLiteral("النسخة سليمة وقابلة للاستعادة"));
    EXPECT_EQ(validation.attachmentsInArchive, 3);

    const std::optional<BackupSummary> summary = finish(office->backups->getBackupInfo(path));
    ASSERT_TRUE(summary);
    const Value::Map expected{{"version", "2.0_encrypted"},
                              {"backup_type", "full_with_attachments"},
                              {"backup_timestamp", "2026-03-15T10:00:00.000"},
                              {"user_id", "guest"},
                              {"encrypted", false},
                              {"companies_count", 0},
                              {"accounts_count", 0},
                              {"transactions_count", 1},
                              {"attachments_count", 3},
                              {"file_size", QFileInfo(path).size()}};
    // Compared as JSON text, so a missing key, an extra one or a number turned into text fails as
    // well as a wrong count.
    EXPECT_EQ(Value(summary->toMap()).toJsonText(), Value(expected).toJsonText());

    EXPECT_TRUE(finish(office->backups->restoreBackup(path)));
    ASSERT_EQ(office->db->getAllTransactions().size(), 1u);
    EXPECT_EQ(office->db->getAllTransactions()[0]->content, QStringLiteral("مهمة واحدة"));
}

} // namespace

// A file written from pieces as the archive is compressed (a large office's records) reads back as the
// pieces joined, beside a file added whole; a piece that cannot be made fails the archive.
TEST(ZipStreamTest, AStreamedFileReadsBackWholeAndAFailedPieceFailsTheArchive)
{
    std::vector<QByteArray> pieces;
    // Every fiftieth piece, from the first, is 300,000 bytes and the others are at most 900: piece
    // 1 has 8 and piece 129 has 4. The changing letters show pieces that were lost or swapped. No
    // piece is empty, because an empty one ends the stream.
    for (int i = 0; i < 400; ++i)
        pieces.push_back(QByteArray(i % 50 == 0 ? 300'000 : 1 + i * 7 % 900, char('a' + i % 26)));
    QByteArray whole;
    for (const QByteArray &piece : pieces)
        whole += piece;

    ZipWriter zip;
    // The callback holds references to at and pieces, so both must stay alive until finish has
    // drawn the last piece.
    std::size_t at = 0;
    zip.addStream(
        QStringLiteral("data.json"), [&]() { return at < pieces.size() ? pieces[at++] : QByteArray(); },
        QDateTime(QDate(2026, 3, 15), QTime(10, 0)));
    zip.add(QStringLiteral("documents/note.txt"), "ملاحظة", QDateTime(QDate(2026, 3, 15), QTime(10, 0)));
    const ZipReader reader(zip.finish());
    ASSERT_EQ(reader.entries().size(), 2u);
    EXPECT_EQ(reader.entries()[0].size, whole.size());
    EXPECT_EQ(reader.read(*reader.find(QStringLiteral("data.json"))), whole);
    EXPECT_EQ(reader.read(*reader.find(QStringLiteral("documents/note.txt"))), QByteArray("ملاحظة"));

    ZipWriter failing;
    int made = 0;
    failing.addStream(
        QStringLiteral("data.json"),
        [&]() -> QByteArray {
            // Three pieces succeed and the fourth call throws, so the failure comes partway
            // through the file. The runtime_error must come out of finish as an ArchiveError, and
            // no shortened archive may be returned.
            if (++made > 3)
                throw std::runtime_error("a record could not be read");
            return QByteArray(1000, 'x');
        },
        QDateTime(QDate(2026, 3, 15), QTime(10, 0)));
    EXPECT_THROW(failing.finish(), ArchiveError);
}
