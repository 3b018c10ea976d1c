/*
 * Supplies the backup tests with a working office and with archives made by hand. An Office runs
 * the database and the backup manager below one home folder, on a clock the test sets, with a
 * recording change queue beside them and a BreakableStore between manager and database that can
 * fail an import halfway. Tests fill it with known records and files, take exported and
 * attachmentFiles before an operation, and compare them afterwards. The archive helpers write zip
 * bytes directly or overwrite header fields, to make files an ordinary backup would not produce.
 */
#include "backup_fixture.h"

#include "support/raw_record.h"
#include "utils/app_context.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <cstring>

namespace orlumo::test {

using kovra::Value;

QCoro::Task<> RecordingChangeQueue::addToQueue(QString action, Value::Map, QString recordId, QString type, bool)
{
    calls.push_back({action, recordId, type});
    co_return;
}

QCoro::Task<> RecordingChangeQueue::clearQueue()
{
    calls.clear();
    ++clears;
    co_return;
}

// With the flag set, only the companies are passed on before the error, so the caller is left with
// a half-finished import to undo.
void BreakableStore::importFromJson(const Value::Map &data)
{
    if (!breakNextImport) {
        _real.importFromJson(data);
        return;
    }
    // Dropped before the throw, so that the next import, such as one that puts the old data back,
    // goes through.
    breakNextImport = false;
    _real.importFromJson(Value::Map{{"companies", data.value("companies")}});
    if (onBreak)
        onBreak();
    throw DatabaseError(QStringLiteral("لا توجد مساحة كافية على القرص"));
}

QCoro::Task<bool> BreakableStore::enqueueFullSyncSnapshot()
{
    co_return co_await _real.enqueueFullSyncSnapshot();
}

Office::Office(const QString &homeFolder, const std::optional<QString> &user) : home(homeFolder)
{
    QDir().mkpath(home);
    auto clock = std::make_unique<ManualClock>(QDateTime(QDate(2026, 3, 15), QTime(10, 0)));
    // Taken while the pointer is still here: the next line moves ownership into the context, but
    // the clock itself stays at the same address.
    turns.emplace(clock.get());
    ctx = std::make_unique<AppContext>(Paths(home), std::move(clock));
    engine = std::make_unique<kovra::KovraImpl>();
    DatabaseNeighbours n;
    n.changeQueue = &queue;
    db = std::make_unique<DatabaseService>(*ctx, *engine, n);
    store = std::make_unique<BreakableStore>(*db);
    backups = std::make_unique<BackupManager>(
        *ctx, *store, &queue,
        std::make_shared<EncryptionService>(std::make_shared<SettingsLegacyKeySource>(ctx->settings())));
    auto opening = db->initialize(user);
    EXPECT_TRUE(opening.isReady());
}

Office::~Office()
{
    // Users go before what they use: the manager refers to the store, the store to the database,
    // and the database to the engine and the context, which is destroyed after this body.
    backups.reset();
    store.reset();
    db.reset();
    engine.reset();
}

std::string Office::exported() const
{
    return Value(db->exportToJson()).toJsonText();
}

std::map<QString, QByteArray> Office::attachmentFiles() const
{
    // Maps each file's path relative to home to the SHA-256 of its content, over both roots and
    // each attachment tree, so a moved, missing or altered file changes the map. A tree that does
    // not exist adds nothing.
    std::map<QString, QByteArray> out;
    const QDir base(home);
    for (const QString &root : {ctx->paths().documents(), ctx->paths().applicationSupport()}) {
        for (const QString &tree : attachmentTrees()) {
            QDirIterator it(root + QLatin1Char('/') + tree, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                QFile f(path);
                EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
                out[base.relativeFilePath(path)] =
                    QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
            }
        }
    }
    return out;
}

void Office::writeFile(const QString &pathBelowHome, const QByteArray &bytes) const
{
    const QString path = home + QLatin1Char('/') + pathBelowHome;
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

namespace {

// Writes a record the real adapter cannot read and returns the bytes it added to the box file. A
// second engine registers a raw adapter under the same type id, so the stored type looks genuine
// while body decides the content. The result is the file from its former length on, which relies
// on the box growing only at its end. A box file that is not there yet has length 0 and comes back
// whole.
QByteArray storeUnreadable(const QString &folder, const QString &boxName, int typeId,
                           std::function<void(kovra::BinaryWriter &)> body)
{
    const QString file = folder + QLatin1Char('/') + boxName + QStringLiteral(".kovra");
    const qint64 before = QFileInfo(file).size();
    {
        kovra::KovraImpl other;
        other.init(folder);
        other.registerAdapter(std::make_shared<RawRecordAdapter>(typeId));
        auto box = other.openBox(boxName);
        auto record = std::make_shared<RawRecord>();
        record->body = std::move(body);
        box.put(qint64(900'000 + typeId), kovra::Value(record));
        box.close();
    }
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll().mid(before);
}

} // namespace

// A password stored as a number where the reader expects text.
QByteArray storeUnreadableCompany(const QString &folder, const QString &boxName)
{
    return storeUnreadable(folder, boxName, Company::kTypeId, writeUnreadableCompanyBody);
}

// A due date that is no date.
QByteArray storeUnreadableAccount(const QString &folder, const QString &boxName)
{
    return storeUnreadable(folder, boxName, AccountModel::kTypeId, [](kovra::BinaryWriter &w) {
        w.writeString("real account");
        w.writeDouble(900);
        w.writeDouble(300);
        w.writeString("not a date");
        w.writeList({});
    });
}

void BackupTest::SetUp()
{
    OrlumoTest::SetUp();
    office = std::make_unique<Office>(home() + QStringLiteral("/office"));
}

void BackupTest::TearDown()
{
    office.reset();
    OrlumoTest::TearDown();
}

void BackupTest::finish(QCoro::Task<> task)
{
    finishTask(std::move(task), 300000);
}

// Arabic names, an archived company, a daily cash sheet beside a customer account, tasks, and
// attachment files in both roots, one five folders deep.
void BackupTest::fillStore(Office &o, const QString &tag) const
{
    auto company = std::make_shared<Company>();
    // The tag goes into names, contents and paths, so two stores filled with different tags differ
    // in records and files alike.
    company->name = QStringLiteral("مؤسسة النور ") + tag;
    company->ownerPhone = QStringLiteral("0501234567");
    company->ownerExtra = {Value::Map{{"site", "qiwa"}, {"password", QStringLiteral("s3cr3t-") + tag}}};
    company->workers = {Value::Map{{"name", "أحمد علي"}, {"iqama", "2345678901"}},
                        Value::Map{{"name", "Ravi"}, {"iqama", "2987654321"}}};
    o.db->addCompany(company);
    auto archived = std::make_shared<Company>();
    archived->name = QStringLiteral("شركة مؤرشفة ") + tag;
    o.db->addCompany(archived);
    o.db->archiveCompany(archived);
    auto customer = std::make_shared<AccountModel>();
    customer->name = QStringLiteral("حساب عميل ") + tag;
    customer->totalDue = 1500.5;
    o.db->addAccount(customer);
    auto sheet = std::make_shared<AccountModel>();
    sheet->name = QStringLiteral("يومية ") + tag;
    sheet->isDailyAccount = true;
    sheet->items = {Value::Map{{"amount", 20.25}, {"note", "نقدي"}}};
    o.db->addAccount(sheet);
    auto task = std::make_shared<TransactionModel>();
    task->content = QStringLiteral("تجديد إقامة ") + tag;
    o.db->addTransaction(task);

    o.writeFile(QStringLiteral("support/orlumo/companies/c-") + tag +
                    QStringLiteral("/workers/أحمد علي/جوازات/2026/مارس/passport.pdf"),
                "%PDF passport of " + tag.toUtf8());
    o.writeFile(QStringLiteral("support/orlumo/companies/c-") + tag + QStringLiteral("/company_attachments/سجل.png"),
                QByteArray(70'000, 'x') + tag.toUtf8());
    o.writeFile(QStringLiteral("documents/attachments/old-") + tag + QStringLiteral(".txt"), "older attachment");
}

// ---------------------------------------------------------------- hand-made archives

QByteArray rawZip(const std::vector<RawEntry> &entries)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t *za = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    // zip_close drops the archive's reference to the buffer. This extra one keeps the finished
    // bytes readable until zip_source_free below.
    zip_source_keep(buffer);
    for (const RawEntry &e : entries) {
        // The last argument of 0 leaves the bytes with the caller. libzip reads them in zip_close,
        // so entries must live until then, as the reference parameter does.
        zip_source_t *s = zip_source_buffer(za, e.bytes.constData(), zip_uint64_t(e.bytes.size()), 0);
        const zip_int64_t i = zip_file_add(za, e.name.constData(), s, ZIP_FL_ENC_RAW);
        EXPECT_GE(i, 0) << e.name.toStdString();
        zip_set_file_compression(za, zip_uint64_t(i), ZIP_CM_DEFLATE, 0);
    }
    EXPECT_EQ(zip_close(za), 0);
    zip_stat_t st;
    zip_stat_init(&st);
    zip_source_stat(buffer, &st);
    QByteArray out(qsizetype(st.size), Qt::Uninitialized);
    zip_source_open(buffer);
    zip_source_read(buffer, out.data(), st.size);
    zip_source_close(buffer);
    zip_source_free(buffer);
    zip_error_fini(&error);
    return out;
}

QByteArray dataJson(const Value &data, std::optional<QString> version)
{
    Value::Map doc;
    if (version)
        doc.insert("version", *version);
    doc.insert("backup_type", "full_with_attachments");
    doc.insert("backup_timestamp", "2026-03-15T10:00:00.000");
    doc.insert("user_id", "guest");
    doc.insert("encrypted", false);
    doc.insert("data", data);
    return QByteArray::fromStdString(Value(doc).toJsonText());
}

namespace {

quint16 u16(const QByteArray &b, qsizetype at)
{
    return quint16(uchar(b[at])) | quint16(uchar(b[at + 1])) << 8;
}

void put32(QByteArray &b, qsizetype at, quint32 v)
{
    // Lowest byte first, as zip stores numbers: 0x12345678 becomes 78 56 34 12.
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xff);
}

// Calls patch(headerStart, isCentral) for the local and central header of each entry named name
// (every entry when name is empty).
template <typename Patch> void forHeaders(QByteArray &zip, const QByteArray &name, Patch patch)
{
    // The two bytes after PK tell the headers apart: 3 4 for local, 1 2 for central. The 46-byte
    // check cannot skip a local header in a whole archive, since its central entry still follows.
    // For data.json, a local header at 0 has the length 9 at offset 26 and the name at 30.
    for (qsizetype at = 0; (at = zip.indexOf("PK", at)) >= 0; at += 2) {
        if (at + 46 > zip.size())
            break;
        const bool local = zip[at + 2] == 3 && zip[at + 3] == 4;
        const bool central = zip[at + 2] == 1 && zip[at + 3] == 2;
        if (!local && !central)
            continue;
        const qsizetype nameAt = at + (local ? 30 : 46);
        const quint16 nameLength = u16(zip, at + (local ? 26 : 28));
        if (name.isEmpty() || zip.mid(nameAt, nameLength) == name)
            patch(at, central);
    }
}

} // namespace

QByteArray withWrongCrc(QByteArray zip, const QByteArray &entry)
{
    // Both copies of the checksum change, at 14 in the local header and 16 in the central one, so
    // they agree with each other and only the data contradicts them.
    forHeaders(zip, entry, [&zip](qsizetype at, bool central) { put32(zip, at + (central ? 16 : 14), 0x12345678); });
    return zip;
}

QByteArray withDeclaredSize(QByteArray zip, quint32 size)
{
    // Changes the uncompressed size, at 22 or 24, in the headers of every entry. The compressed
    // size stays, so the data can still be found.
    forHeaders(zip, {}, [&zip, size](qsizetype at, bool central) { put32(zip, at + (central ? 24 : 22), size); });
    return zip;
}

QString writeTemp(const QString &folder, const QString &name, const QByteArray &bytes)
{
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    return path;
}

} // namespace orlumo::test
