// Archives made by the writer and restored elsewhere, restores that break off half way, the entries
// that are written back and those that are not.
#include "backup_fixture.h"

#include "utils/logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <zip.h>

using namespace orlumo;
using namespace orlumo::test;
using kovra::Value;

namespace {

// One archive entry as libzip reads it back. Only mode is derived: it is the upper half of the
// entry's external attributes, where Unix archivers keep the file type and permissions.
struct ArchiveEntry {
    QString name;
    quint32 mode;
    QByteArray bytes;
};

std::vector<ArchiveEntry> readArchive(const QString &path)
{
    std::vector<ArchiveEntry> out;
    int error = 0;
    zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    EXPECT_TRUE(za) << error;
    if (!za)
        return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        // ZIP_FL_ENC_RAW hands the name over as the stored bytes, without libzip guessing an
        // encoding. The fromUtf8 below then makes the Arabic names match only if the writer stored
        // UTF-8.
        zip_stat(za, zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_RAW), ZIP_FL_ENC_RAW, &st);
        zip_uint8_t os = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(za, zip_uint64_t(i), 0, &os, &attributes);
        // Every entry has to be deflated, even a tiny one; an entry that is merely stored fails
        // here.
        EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
        // The buffer starts uninitialised, so the byte count expected from zip_fread is also what
        // shows that all of it was filled.
        QByteArray bytes(qsizetype(st.size), Qt::Uninitialized);
        zip_file_t *f = zip_fopen_index(za, zip_uint64_t(i), 0);
        EXPECT_EQ(zip_fread(f, bytes.data(), st.size), zip_int64_t(st.size));
        zip_fclose(f);
        // For example, attributes of 0x81A40000 shifted by 16 give 0x81A4, which is 0100644: a
        // regular file with rw-r--r--.
        out.push_back({QString::fromUtf8(st.name), attributes >> 16, bytes});
    }
    zip_close(za);
    return out;
}

// Takes a finished archive out of the temporary folder, so that later checks for an empty
// temporary folder see only what a restore left there. QFile::rename does not overwrite, so the
// target must not exist yet. The target path is returned even when the rename failed and was
// reported.
QString moveOut(const QString &archive, const QString &to)
{
    QDir().mkpath(QFileInfo(to).path());
    EXPECT_TRUE(QFile::rename(archive, to));
    return to;
}

class RoundTripTest : public BackupTest {};

TEST_F(RoundTripTest, ARestoreIntoAFreshHomeGivesTheSameRecordsAndFiles)
{
    fillStore(*office, QStringLiteral("أ"));
    // Taken before the backup and used twice: as the expected tail of data.json and as the
    // expected export of the restored store.
    const std::string records = office->exported();
    const auto files = office->attachmentFiles();
    ASSERT_EQ(files.size(), 3u);

    // The spy has to be connected before the backup starts, or the progress it reports would be
    // missed.
    QSignalSpy progress(office->backups.get(), &BackupManager::progress);
    const QString temporary = finish(office->backups->createBackup(QStringLiteral("u-7")));
    // Progress emitted on a pool thread can reach this one as queued events. Without this pass the
    // final report might still be waiting when progress.last() is read.
    QCoreApplication::processEvents();
    ASSERT_FALSE(progress.isEmpty()) << "the work on the pool reports how far it is";
    EXPECT_EQ(progress.last(), (QList<QVariant>{QStringLiteral("create"), qint64(1000), qint64(1000)}));
    EXPECT_TRUE(temporary.startsWith(office->ctx->paths().temporary() + QStringLiteral("/backup_")));
    // Qt keeps one hexadecimal digit per class of user, so 0x0077 covers the group and other bits.
    // It is not the octal 077 of chmod. A file with mode 0600 gives 0 here.
    EXPECT_EQ(QFileInfo(temporary).permissions() & 0x0077, 0) << "owner only: it holds portal passwords";
    const std::vector<ArchiveEntry> entries = readArchive(temporary);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].name, QStringLiteral("data.json"));
    EXPECT_FALSE(entries[0].bytes.contains('\n'));
    const Value doc = Value::fromJsonText(entries[0].bytes.toStdString());
    // Collected into a vector rather than a set, so the order of the members is checked along with
    // their names.
    std::vector<QString> members;
    for (const auto &[key, value] : doc.toMap())
        members.push_back(key.toString());
    EXPECT_EQ(members,
              (std::vector<QString>{"version", "backup_type", "backup_timestamp", "user_id", "encrypted", "data"}));
    // The version text says encrypted while the flag checked below is false. Both belong to the
    // expected format, and neither may be derived from the other.
    EXPECT_EQ(doc["version"].toString(), QStringLiteral("2.0_encrypted"));
    // A fixed text can be expected because the office runs on a clock that the test controls.
    EXPECT_EQ(doc["backup_timestamp"].toString(), QStringLiteral("2026-03-15T10:00:00.000"));
    EXPECT_EQ(doc["user_id"].toString(), QStringLiteral("u-7"));
    EXPECT_FALSE(doc["encrypted"].toBool());
    std::vector<QString> lists;
    for (const auto &[key, value] : doc["data"].toMap())
        lists.push_back(key.toString());
    EXPECT_EQ(lists, (std::vector<QString>{"companies", "transactions", "accounts"}));
    // This compares text, not parsed values: data has to be the last member, and its bytes must
    // equal the store's export with no reformatting in between.
    EXPECT_TRUE(entries[0].bytes.toStdString().ends_with(",\"data\":" + records + "}"))
        << "the records' text as the store writes it";
    std::vector<QString> names;
    for (const ArchiveEntry &e : entries) {
        names.push_back(e.name);
        EXPECT_EQ(e.mode, 0100644u) << e.name.toStdString();
    }
    // The order counts here too: the records first, then the documents tree, then the application
    // support tree. The three paths after data.json are the three files counted at the start.
    EXPECT_EQ(names, (std::vector<QString>{
                         "data.json",
                         "documents/attachments/old-أ.txt",
                         "app_support/orlumo/companies/c-أ/company_attachments/سجل.png",
                         "app_support/orlumo/companies/c-أ/workers/أحمد علي/جوازات/2026/مارس/passport.pdf",
                     }));

    const QString archive = moveOut(temporary, home() + QStringLiteral("/kept/backup.zip"));
    // A second office with its own home shows that entry names depend on the two roots and not on
    // the folder where the backup was made.
    Office fresh(home() + QStringLiteral("/fresh"));
    ASSERT_TRUE(finish(fresh.backups->restoreBackup(archive))) << fresh.backups->lastRestoreError().toStdString();
    EXPECT_TRUE(fresh.backups->lastRestoreWarning().isEmpty());
    EXPECT_EQ(fresh.exported(), records);
    // The two maps can be equal only because their keys do not contain the home folder, which
    // differs between the offices.
    EXPECT_EQ(fresh.attachmentFiles(), files);
    EXPECT_TRUE(QDir(fresh.ctx->paths().temporary()).isEmpty(QDir::Files)) << "the safety copy is gone";
}

// Plants links that lead back up, out of the tree and to a sibling, then checks which names the
// archive holds. What decides is where a link ends, not that it is a link.
TEST_F(RoundTripTest, TheWriterStaysInsideItsTreesAndNeverOverwritesAnotherArchive)
{
    fillStore(*office, QStringLiteral("l"));
    const QString support = office->ctx->paths().applicationSupport();
    office->writeFile(QStringLiteral("outside/secret.txt"), "not an attachment");
    office->writeFile(QStringLiteral("support/orlumo/updates/setup.exe"), "update");
    QDir().mkpath(support + QStringLiteral("/orlumo/companies/loop"));
    // This link points at its own ancestor. A walk that followed it would find
    // companies/loop/back/loop/back and so on without end.
    ASSERT_TRUE(QFile::link(support + QStringLiteral("/orlumo/companies"),
                            support + QStringLiteral("/orlumo/companies/loop/back")));
    // A linked folder and, below, a linked file both lead to the same secret, because a walk may
    // treat folders and files in separate branches.
    ASSERT_TRUE(
        QFile::link(office->home + QStringLiteral("/outside"), support + QStringLiteral("/orlumo/companies/loop/out")));
    ASSERT_TRUE(QFile::link(office->home + QStringLiteral("/outside/secret.txt"),
                            support + QStringLiteral("/orlumo/companies/loop/secret.txt")));
    office->writeFile(QStringLiteral("support/orlumo/companies/loop/inside.txt"), "in");
    // The counterpart: a link whose target stays inside the tree. It has to be packed under its
    // own name, next to the file it points at.
    ASSERT_TRUE(QFile::link(support + QStringLiteral("/orlumo/companies/loop/inside.txt"),
                            support + QStringLiteral("/orlumo/companies/loop/alias.txt")));

    // The test does not advance the clock between the two calls, so a name built from the time
    // alone would be the same twice and the second backup would replace the first.
    const QString first = finish(office->backups->createBackup(std::nullopt));
    const QString second = finish(office->backups->createBackup(std::nullopt)); // the same millisecond
    EXPECT_NE(first, second);
    std::vector<QString> names;
    for (const ArchiveEntry &e : readArchive(first))
        names.push_back(e.name);
    for (const QString &name : names) {
        // The slashes around back matter: they catch anything reached through the looping link,
        // not a name that merely contains the word.
        EXPECT_FALSE(name.contains(QStringLiteral("secret")) || name.contains(QStringLiteral("updates")) ||
                     name.contains(QStringLiteral("/back/")))
            << name.toStdString();
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "app_support/orlumo/companies/loop/alias.txt"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "app_support/orlumo/companies/loop/inside.txt"), names.end());
    // Reading the second archive shows that it is complete as well. A backup made without a user
    // id records guest.
    EXPECT_EQ(Value::fromJsonText(readArchive(second)[0].bytes.toStdString())["user_id"].toString(), "guest");
}

TEST_F(RoundTripTest, OnlyAttachmentTreesAreWrittenBackAndDamageShowsInTheWarning)
{
    // Puts a record in the store so that at least one box file has content; the largest file is
    // picked below and must not be empty.
    office->db->addTransaction(std::make_shared<TransactionModel>());
    const QString support = office->ctx->paths().applicationSupport();
    const QDir supportDir(support);
    const QStringList boxFiles = supportDir.entryList(QDir::Files, QDir::Size); // the largest first: a box
    ASSERT_FALSE(boxFiles.isEmpty());
    const QString aBox = boxFiles.first();
    QFile box(support + QLatin1Char('/') + aBox);
    ASSERT_TRUE(box.open(QIODevice::ReadOnly));
    const QByteArray boxBytes = box.readAll();
    box.close();
    ASSERT_FALSE(boxBytes.isEmpty());
    office->writeFile(QStringLiteral("outside/keep.txt"), "outside");
    // A folder link inside an allowed tree: the entry documents/attachments/link/keep.txt looks
    // harmless by name but would land in outside/keep.txt.
    QDir().mkpath(office->ctx->paths().documents() + QStringLiteral("/attachments"));
    ASSERT_TRUE(QFile::link(office->home + QStringLiteral("/outside"),
                            office->ctx->paths().documents() + QStringLiteral("/attachments/link")));

    struct Case {
        QByteArray name;
        QString writtenAt; // below the home; empty: not written
    };
    // The first four are written. A documents/ or app_support/ prefix selects the root, and an
    // untagged name falls under documents: attachments/untagged.txt becomes
    // documents/attachments/untagged.txt. The rest climb, are absolute, carry a drive letter, lie
    // outside the attachment trees, pass through a link or are damaged.
    const Case cases[] = {
        {"documents/attachments/a.txt", "documents/attachments/a.txt"},
        {"app_support/orlumo/companies/c1/workers/w/x.pdf", "support/orlumo/companies/c1/workers/w/x.pdf"},
        {"attachments/untagged.txt", "documents/attachments/untagged.txt"},
        {"orlumo/companies/c2/untagged.txt", "documents/orlumo/companies/c2/untagged.txt"},
        {"documents/attachments/../../escaped.txt", ""},
        {"documents/../outside/escaped.txt", ""},
        {"app_support/orlumo/companies/..\\..\\escaped.txt", ""},
        {"documents//etc/escaped.txt", ""},
        {"/tmp/escaped.txt", ""},
        {"C:/escaped.txt", ""},
        {"documents/C:/attachments/escaped.txt", ""},
        {"app_support/" + aBox.toUtf8(), ""},
        {"app_support/orlumo/updates/setup.exe", ""},
        {"documents/orlumo_auto_backups/daily/old.zip", ""},
        {"documents/attachments/link/keep.txt", ""},
        {"documents/attachments/damaged.bin", ""},
    };
    std::vector<RawEntry> entries{
        {"data.json", dataJson(Value(Value::Map{{"companies", Value::List{Value(Value::Map{{"name", "مؤسسة"}})}},
                                                {"transactions", Value::List{}},
                                                {"accounts", Value::List{}}}))}};
    // Each entry's content names the entry, so a file written from the wrong one would be noticed.
    for (const Case &c : cases)
        entries.push_back({c.name, "bytes of " + c.name});
    // The checksum is spoiled after the archive is built, so only this entry is unreadable and the
    // others must still be restored.
    const QString path = writeTemp(home(), QStringLiteral("mixed.zip"),
                                   withWrongCrc(rawZip(entries), "documents/attachments/damaged.bin"));

    // Refused and damaged entries do not fail the restore; they show only in the warning checked
    // at the end.
    ASSERT_TRUE(finish(office->backups->restoreBackup(path))) << office->backups->lastRestoreError().toStdString();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        if (!c.writtenAt.isEmpty()) {
            QFile written(office->home + QLatin1Char('/') + c.writtenAt);
            ASSERT_TRUE(written.open(QIODevice::ReadOnly));
            EXPECT_EQ(written.readAll(), "bytes of " + c.name);
        }
    }
    EXPECT_FALSE(QFileInfo::exists(home() + QStringLiteral("/escaped.txt")));
    // Where climbing names would end up: documents/attachments/../../escaped.txt resolves to
    // escaped.txt in the office's home, and documents/../outside/escaped.txt to its outside
    // folder.
    EXPECT_FALSE(QFileInfo::exists(office->home + QStringLiteral("/escaped.txt")));
    EXPECT_FALSE(QFileInfo::exists(office->home + QStringLiteral("/outside/escaped.txt")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/escaped.txt")));
    EXPECT_FALSE(QFileInfo::exists(office->home + QStringLiteral("/support/orlumo/updates/setup.exe")));
    QFile outside(office->home + QStringLiteral("/outside/keep.txt"));
    ASSERT_TRUE(outside.open(QIODevice::ReadOnly));
    EXPECT_EQ(outside.readAll(), "outside");
    QFile boxAfter(support + QLatin1Char('/') + aBox);
    ASSERT_TRUE(boxAfter.open(QIODevice::ReadOnly));
    // Only inequality can be asked for, since importing the records may itself rewrite the box.
    // What must not appear is the content the archive carried under the box's name.
    EXPECT_NE(boxAfter.readAll(), "bytes of app_support/" + aBox.toUtf8());
    // Counted: the four written, the climbing and the linked ones under documents/attachments, the
    // backslashed one, the damaged one, and app_support/orlumo/updates, as every "orlumo/" entry counts.
    EXPECT_EQ(office->backups->lastRestoreWarning(),
              QStringLiteral("تمت الاستعادة مع تحذير: المرفقات المستعادة 4 من أصل 9"));
}

// Someone left links where the restore writes its files: what they point at stays as it was.
TEST_F(RoundTripTest, ALinkAtATargetFileIsReplacedNeverWrittenThrough)
{
    const QString outside = office->home + QStringLiteral("/outside");
    office->writeFile(QStringLiteral("outside/victim.txt"), "victim");
    office->writeFile(QStringLiteral("outside/folder/keep.txt"), "keep");
    struct Case {
        QString entry;      // below documents/ or app_support/ in the archive
        QString onDisk;     // below the home
        QString linkTarget; // empty: a real folder stands at the name
    };
    // Covers a link to a file under each root, a link to nothing, a link to a folder, and a real
    // folder. Writing through the dangling link would create outside/created.txt, which is checked
    // for below.
    const Case cases[] = {
        {"documents/attachments/to-file.txt", "documents/attachments/to-file.txt", outside + "/victim.txt"},
        {"app_support/orlumo/companies/c/w/to-file.pdf", "support/orlumo/companies/c/w/to-file.pdf",
         outside + "/victim.txt"},
        {"documents/attachments/dangling.txt", "documents/attachments/dangling.txt", outside + "/created.txt"},
        {"documents/attachments/to-folder", "documents/attachments/to-folder", outside + "/folder"},
        {"documents/attachments/a-folder", "documents/attachments/a-folder", QString()},
    };
    std::vector<RawEntry> entries{
        {"data.json", dataJson(Value(Value::Map{{"companies", Value::List{Value(Value::Map{{"name", "مؤسسة"}})}},
                                                {"transactions", Value::List{}},
                                                {"accounts", Value::List{}}}))}};
    for (const Case &c : cases) {
        const QString path = office->home + QLatin1Char('/') + c.onDisk;
        QDir().mkpath(QFileInfo(path).path());
        // The folder gets a child so that it is not empty and cannot be removed by a plain rmdir
        // to make room for the file.
        if (c.linkTarget.isEmpty())
            ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inside")));
        else
            ASSERT_TRUE(QFile::link(c.linkTarget, path));
        entries.push_back({c.entry.toUtf8(), "from the archive: " + c.entry.toUtf8()});
    }
    const QString archive = writeTemp(home(), QStringLiteral("links.zip"), rawZip(entries));

    ASSERT_TRUE(finish(office->backups->restoreBackup(archive))) << office->backups->lastRestoreError().toStdString();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry.toStdString());
        const QFileInfo written(office->home + QLatin1Char('/') + c.onDisk);
        if (c.linkTarget.isEmpty()) {
            EXPECT_TRUE(written.isDir()) << "a folder is no file to replace";
            continue;
        }
        // The link itself must be gone and a regular file with the archive's bytes must stand at
        // its name.
        EXPECT_FALSE(written.isSymLink());
        QFile f(written.filePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "from the archive: " + c.entry.toUtf8());
    }
    QFile victim(outside + QStringLiteral("/victim.txt"));
    ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
    EXPECT_EQ(victim.readAll(), "victim");
    EXPECT_FALSE(QFileInfo::exists(outside + QStringLiteral("/created.txt")));
    // Nothing was added to the linked folder and its own file was not removed, so the link was
    // replaced without touching its target.
    EXPECT_EQ(QDir(outside + QStringLiteral("/folder")).entryList(QDir::Files), QStringList{"keep.txt"});
    // The four links were replaced by files; the entry blocked by the real folder is counted in
    // the total but not as restored.
    EXPECT_EQ(office->backups->lastRestoreWarning(),
              QStringLiteral("تمت الاستعادة مع تحذير: المرفقات المستعادة 4 من أصل 5"));
}

// Runs twice, with sync on and off: first a restore that breaks off and must leave the old data,
// then one from the same archive that succeeds and must leave the right sync queue.
TEST_F(RoundTripTest, AnImportThatBreaksOffPutsEverythingBack)
{
    for (const bool syncOn : {true, false}) {
        SCOPED_TRACE(syncOn);
        // Each pass has its own home, so neither records nor settings carry over from the other.
        office = std::make_unique<Office>(home() + (syncOn ? QStringLiteral("/on") : QStringLiteral("/off")));
        office->ctx->settings().setBool("sync_enabled", syncOn);
        fillStore(*office, QStringLiteral("ب"));
        const QString archive =
            moveOut(finish(office->backups->createBackup(std::nullopt)), office->home + QStringLiteral("/b.zip"));

        // The store now holds two sets that differ from the one in the archive, so a rollback that
        // left the imported data, or only part of the old, changes the export.
        office->db->clearAllData();
        fillStore(*office, QStringLiteral("قبل"));
        fillStore(*office, QStringLiteral("قبل2"));
        const std::string before = office->exported();
        const auto filesBefore = office->attachmentFiles();
        office->store->breakNextImport = true;

        EXPECT_FALSE(finish(office->backups->restoreBackup(archive)));
        EXPECT_EQ(office->backups->lastRestoreError(), QStringLiteral("لا توجد مساحة كافية على القرص"));
        EXPECT_EQ(office->exported(), before);
        // Checks that each old file is back unchanged; extra files left by the broken restore
        // would not fail this loop.
        for (const auto &[path, hash] : filesBefore)
            EXPECT_EQ(office->attachmentFiles()[path], hash) << path.toStdString();
        EXPECT_TRUE(QDir(office->ctx->paths().temporary()).isEmpty(QDir::Files)) << "the safety copy is gone";

        // And a restore that goes through queues exactly one update per restored record.
        office->queue.calls.push_back({"delete", "from-before", "company"});
        // The break applies to one import only, so this second restore goes through without
        // resetting the flag. The delete queued just above must be gone afterwards, whether sync
        // is on or off.
        ASSERT_TRUE(finish(office->backups->restoreBackup(archive)));
        std::vector<QString> queued;
        for (const auto &call : office->queue.calls)
            queued.push_back(call.action + QLatin1Char(':') + call.type + QLatin1Char(':') + call.recordId);
        std::vector<QString> expected;
        if (syncOn) {
            for (const auto &c : office->db->getAllCompanies(true))
                expected.push_back(QStringLiteral("update:company:") + c->recordId);
            // Transactions are queued under the type task, not transaction.
            for (const auto &t : office->db->getAllTransactions())
                expected.push_back(QStringLiteral("update:task:") + t->recordId);
            for (const auto &a : office->db->getAllAccounts())
                expected.push_back(QStringLiteral("update:account:") + a->recordId);
            // Five is what a single fillStore leaves, as the archive was made from one; it also
            // keeps the comparison from passing on empty lists.
            EXPECT_EQ(expected.size(), 5u);
        }
        // Compares the order as well: companies, then tasks, then accounts. With sync off,
        // expected stays empty, so nothing at all may be queued.
        EXPECT_EQ(queued, expected);
    }
}

} // namespace
