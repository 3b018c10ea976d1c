// Attachment copies on a temporary home: folder names, copies, entries, the file-type table, the
// paths the screens use, what may be opened and how pictures are decoded.
#include "details_fixture.h"

#include "models/company_entries.h"
#include "services/app/file_opener.h"
#include "services/app/remote_image_source.h"
#include "services/attachments/attachment_helpers.h"
#include "support/task_result.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>

using namespace orlumo;
using namespace orlumo::test;
using kovra::Value;

namespace {

// A file that cannot be opened gives the same empty result as an empty file, so a comparison
// proves that a copy exists only when the expected content is not empty.
QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Keeps the order in which the map returns its keys, so a comparison with a list checks the order
// too.
QStringList keysOf(const Value::Map &map)
{
    QStringList out;
    for (const Value &key : map.keys())
        out << key.toString();
    return out;
}

// The folder lies inside root once ".." and "." are resolved.
bool staysInside(const QString &folder, const QString &root)
{
    // The added slash keeps a sibling with the same beginning from passing: "/a/rec2" starts with
    // "/a/rec" but not with "/a/rec/". The root itself does not count as inside either. cleanPath
    // works on the text alone and does not follow links.
    return QDir::cleanPath(folder).startsWith(QDir::cleanPath(root) + u'/');
}

} // namespace

class AttachmentFilesTest : public DetailsTest {
protected:
    // Runs copyInto to its end and returns the entries it made, leaving the error text in
    // lastError. If copyInto fails, the assignment through out is never reached and the returned
    // list is empty. The lambda captures nothing and takes its data as parameters, because a
    // coroutine keeps its parameters in its own frame, while captures would vanish with the
    // temporary lambda.
    MapList copy(const QString &folder, const QStringList &picked)
    {
        MapList made;
        auto result =
            trackTask([](AttachmentFiles *f, QString folder, QStringList picked, MapList *out) -> QCoro::Task<> {
                *out = co_await f->copyInto(folder, picked);
            }(files.get(), folder, picked, &made));
        // The wait must come before the return: the coroutine writes through a pointer to the
        // local variable made.
        EXPECT_TRUE(waitUntil([&] { return result->done; }));
        lastError = result->error;
        return made;
    }
    // Belongs to the latest copy() call and is empty when that call succeeded.
    QString lastError;
};

TEST_F(AttachmentFilesTest, FolderNamesStayOneSafeSegmentInsideTheCompanyTree)
{
    // Each row gives a worker's name, the position and the expected folder name. Forbidden and
    // control characters become one underscore each, so "A/B:C?" gives "A_B_C_". Trailing dots and
    // spaces do too: "Omar . " ends in three of them and gives "Omar___". Dots further in stay, as
    // in "v1.2 final_". A device name before the first dot gets an underscore in front, as in
    // "_nul.txt", while "COM10" and "CONSOLE" merely resemble one and stay unchanged.
    struct Case {
        Value name;
        // The position shows only when the name is missing or empty: "" at position 4 gives
        // "worker_4", while ".." at position 3 gives "__".
        int position;
        QString expected;
    } cases[] = {
        {Value(QStringLiteral("A/B:C?")), 1, QStringLiteral("A_B_C_")},
        {Value(QStringLiteral("أحمد علي")), 1, QStringLiteral("أحمد علي")},
        {Value(QStringLiteral("..")), 3, QStringLiteral("__")},
        {Value(QStringLiteral(".")), 3, QStringLiteral("_")},
        {Value(QStringLiteral("")), 4, QStringLiteral("worker_4")},
        {Value(), 2, QStringLiteral("worker_2")},
        {Value(QStringLiteral("a/b")), 1, QStringLiteral("a_b")},
        {Value(QStringLiteral("..\\..\\x")), 1, QStringLiteral(".._.._x")},
        {Value(QStringLiteral("<>:\"/\\|?*")), 1, QStringLiteral("_________")},
        {Value(QStringLiteral("v1.2 final.")), 1, QStringLiteral("v1.2 final_")},
        // Control characters, and what Windows would drop or take as a device.
        {Value(QStringLiteral("Ali\nSaleh\t\x7f")), 1, QStringLiteral("Ali_Saleh__")},
        {Value(QString::fromUtf16(u"A\u0085B")), 1, QStringLiteral("A_B")},
        {Value(QStringLiteral("Omar . ")), 1, QStringLiteral("Omar___")},
        {Value(QStringLiteral("CON")), 1, QStringLiteral("_CON")},
        {Value(QStringLiteral("nul.txt")), 1, QStringLiteral("_nul.txt")},
        {Value(QStringLiteral("Com1")), 1, QStringLiteral("_Com1")},
        {Value(QStringLiteral("LPT9 .x")), 1, QStringLiteral("_LPT9 .x")},
        {Value(QString::fromUtf16(u"COM\u00b9")), 1, QString::fromUtf16(u"_COM\u00b9")},
        {Value(QStringLiteral("CONSOLE")), 1, QStringLiteral("CONSOLE")},
        {Value(QStringLiteral("COM10")), 1, QStringLiteral("COM10")},
    };
    for (const Case &c : cases) {
        kovra::Value::Map worker;
        // A null name is left out of the map altogether, so that row tests a worker without the
        // key and not one with a null value.
        if (!c.name.isNull())
            worker.insert("name", c.name);
        const QString key = AttachmentFiles::workerKey(worker, c.position);
        EXPECT_EQ(key, c.expected) << c.name.stringOr("(null)").toStdString();
        const QString folder = files->workerFolder(QStringLiteral("rec"), key);
        // Checks the resulting path as well as the text of the key: a key left as ".." would look
        // like a single segment and still lead out of the workers folder.
        EXPECT_TRUE(staysInside(folder, files->attachmentRoot() + QStringLiteral("/rec/workers")))
            << folder.toStdString();
    }

    // A company without a record id gets a key made from the current time. The clock has to stand
    // still between this reading and the companyKey call, or the two stamps would differ.
    const QString stamp = QString::number(clock().nowMs());
    struct KeyCase {
        QString recordId;
        QString expected;
    } keys[] = {
        {QStringLiteral("3f2b-11"), QStringLiteral("3f2b-11")},
        {QString(), QStringLiteral("new_") + stamp},
        {QStringLiteral(".."), QStringLiteral("__")},
        {QStringLiteral("../../etc"), QStringLiteral(".._.._etc")},
    };
    for (const KeyCase &k : keys) {
        const QString key = files->companyKey(k.recordId);
        EXPECT_EQ(key, k.expected);
        EXPECT_TRUE(staysInside(files->companyFolder(key), files->attachmentRoot())) << key.toStdString();
    }
    EXPECT_EQ(files->companyFolder(QStringLiteral("k")),
              paths().applicationSupport() + QStringLiteral("/orlumo/companies/k/company_attachments"));
}

TEST_F(AttachmentFilesTest, CopiesLandInTheFolderWithTheirEntries)
{
    const QString pdf = makeFile(QStringLiteral("report.final.PDF"), "pdf bytes");
    const QString readme = makeFile(QStringLiteral("README"), "hello");
    const QString folder = files->companyFolder(QStringLiteral("rec1"));
    const MapList made = copy(folder, {pdf, readme});
    ASSERT_TRUE(lastError.isEmpty()) << lastError.toStdString();
    ASSERT_EQ(made.size(), 2u);

    // Target names are the time in milliseconds, an underscore and the picked name, so the
    // expected paths can be put together from the same clock.
    const QString stamp = QString::number(clock().nowMs());
    const Value::Map &first = made[0];
    EXPECT_EQ(keysOf(first), (QStringList{"id", "name", "originalName", "path", "size", "extension", "uploadedAt"}));
    // Only the last dot splits the name: "report.final.PDF" becomes "report.final" and ".PDF". The
    // extension keeps its dot and its capitals.
    EXPECT_EQ(entries::text(first, "name"), "report.final");
    EXPECT_EQ(entries::text(first, "originalName"), "report.final.PDF");
    EXPECT_EQ(entries::text(first, "extension"), ".PDF");
    EXPECT_EQ(entries::text(first, "path"), folder + "/" + stamp + "_report.final.PDF");
    // The size is in bytes: "pdf bytes" has nine characters of one byte each.
    EXPECT_EQ(first.value("size").toInt(), 9);
    EXPECT_EQ(entries::text(first, "uploadedAt"), "2026-03-15T10:00:00.000");
    EXPECT_EQ(contentOf(entries::text(first, "path")), "pdf bytes");

    // Without a dot the whole file name is the name and the extension is an empty string.
    EXPECT_EQ(entries::text(made[1], "name"), "README");
    EXPECT_EQ(entries::text(made[1], "extension"), "");
    EXPECT_EQ(entries::text(made[1], "path"), folder + "/" + stamp + "_README");
}

TEST_F(AttachmentFilesTest, ACopyReplacesAnExistingTargetAndAFailureStopsThePick)
{
    const QString target = home() + QStringLiteral("/out/target.txt");
    QDir().mkpath(home() + QStringLiteral("/out"));
    {
        // The inner block closes the file, so its content is on disk before the copy starts.
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The old content is longer than the three bytes of "new" on purpose. A copy that wrote
        // over it without truncating would leave the tail behind, and the exact comparison below
        // would show it.
        f.write("a much longer old content that must not survive");
    }
    const QString source = makeFile(QStringLiteral("new.txt"), "new");
    auto result = trackTask(AttachmentHelpers::copyFileTo(source, target));
    ASSERT_TRUE(waitUntil([&] { return result->done; }));
    EXPECT_TRUE(result->error.isEmpty()) << result->error.toStdString();
    EXPECT_EQ(contentOf(target), "new");

    // The second of three is gone: the first copy stays, the third is never made, the error names it.
    const QString a = makeFile(QStringLiteral("a.txt"));
    const QString missing = home() + QStringLiteral("/picked/missing.txt");
    const QString c = makeFile(QStringLiteral("c.txt"));
    const QString folder = files->companyFolder(QStringLiteral("rec2"));
    // The returned entries are ignored, since after a failure the proof lies in lastError and in
    // what the folder holds.
    copy(folder, {a, missing, c});
    EXPECT_TRUE(lastError.contains(QStringLiteral("missing.txt"))) << lastError.toStdString();
    const QStringList left = QDir(folder).entryList(QDir::Files);
    ASSERT_EQ(left.size(), 1);
    // Only the end of the name is compared, because the copy carries the time stamp in front.
    EXPECT_TRUE(left[0].endsWith(QStringLiteral("_a.txt")));
}

TEST_F(AttachmentFilesTest, FileTypeTableAndImageTest)
{
    // Capitals do not matter, but the leading dot does: ".PDF" is Pdf while "pdf" is Generic. An
    // extension missing from the table, such as ".tiff", is Generic as well and therefore not
    // treated as an image.
    struct Case {
        const char *extension;
        FileKind kind;
    } cases[] = {
        {".pdf", FileKind::Pdf},        {".PDF", FileKind::Pdf},        {".docx", FileKind::TextDocument},
        {".XLS", FileKind::Table},      {".pptx", FileKind::Slideshow}, {".txt", FileKind::TextSnippet},
        {".rar", FileKind::ArchiveBox}, {".JPG", FileKind::Image},      {".webp", FileKind::Image},
        {".mov", FileKind::Video},      {".wav", FileKind::Audio},      {"", FileKind::Generic},
        {"pdf", FileKind::Generic},     {".tiff", FileKind::Generic},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AttachmentHelpers::fileKind(c.extension), c.kind) << c.extension;
        // Ties the two functions together: isImageFile must be true for exactly those rows whose
        // kind is Image, so one cannot change without the other.
        EXPECT_EQ(AttachmentHelpers::isImageFile(c.extension), c.kind == FileKind::Image) << c.extension;
    }
}

TEST_F(AttachmentFilesTest, DisplayAndOpenPathsPreferTheLocalCopy)
{
    const QString server = QStringLiteral("https://files.example/a.png");
    // The rows list the expected local, network and open paths for an entry. A local path wins and
    // leaves the network path empty; otherwise the web address serves for both display and
    // opening. An empty localPath counts as missing, and a null or absent path gives empty strings
    // in all three places.
    struct Case {
        Value::Map entry;
        QString local, network, open;
    } cases[] = {
        {entry({{"path", "/c/a.png"}}), "/c/a.png", "", "/c/a.png"},
        {entry({{"path", server}, {"localPath", "/c/a.png"}, {"isCloud", true}}), "/c/a.png", "", "/c/a.png"},
        {entry({{"path", server}}), "", server, server},
        {entry({{"path", server}, {"localPath", ""}}), "", server, server},
        {entry({{"path", Value()}}), "", "", ""},
        {entry({}), "", "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(attachment_paths::localDisplayPath(c.entry), c.local);
        EXPECT_EQ(attachment_paths::networkDisplayPath(c.entry), c.network);
        EXPECT_EQ(attachment_paths::openPath(c.entry), c.open);
    }
    // Plain http counts as a cloud address here, although the preview test further down expects
    // such an address not to be fetched.
    EXPECT_TRUE(attachment_paths::isCloudAttachment("http://x"));
    EXPECT_FALSE(attachment_paths::isCloudAttachment("ftp://x"));
    EXPECT_FALSE(attachment_paths::isCloudAttachment(""));
}

TEST_F(AttachmentFilesTest, OnlyWebAddressesAndFilesInsideTheAttachmentFoldersOpen)
{
    const QString root = files->attachmentRoot();
    const QString inside = root + QStringLiteral("/rec/company_attachments/1_scan.pdf");
    const QString downloaded = files->downloadRoot() + QStringLiteral("/x.pdf");
    const QString script = root + QStringLiteral("/rec/company_attachments/2_run.sh");
    const QString outside = makeFile(QStringLiteral("secret.pdf"));
    // Starts with the attachment root as text but climbs out of it through "..", so comparing the
    // beginning of the raw path would not be enough to judge it.
    const QString escape = root + QStringLiteral("/rec/../../../../picked/secret.pdf");
    const QString link = root + QStringLiteral("/rec/company_attachments/3_link.pdf");
    // Creates the files as empty ones, since a missing file inside the folders would be judged
    // NotFound. It also creates the company_attachments folder that the link below is placed in.
    for (const QString &p : {inside, downloaded, script}) {
        QDir().mkpath(QFileInfo(p).absolutePath());
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The link lies in an attachment folder by name but points to a file elsewhere. It must be
    // judged by its destination, which is why Outside is expected.
    ASSERT_TRUE(QFile::link(outside, link));

    // Besides ordinary files, the rows cover targets that are not openable files: a folder inside
    // the root is Outside, a missing file inside is NotFound, a web address without a host is
    // Outside and an empty target is Nothing. A script inside the folders is not refused but gives
    // AskFirst.
    struct Case {
        QString target;
        OpenVerdict verdict;
    } cases[] = {
        {inside, OpenVerdict::LocalFile},
        {downloaded, OpenVerdict::LocalFile},
        {script, OpenVerdict::AskFirst},
        {outside, OpenVerdict::Outside},
        {escape, OpenVerdict::Outside},
        {link, OpenVerdict::Outside},
        {root + QStringLiteral("/rec"), OpenVerdict::Outside},
        {root + QStringLiteral("/rec/company_attachments/gone.pdf"), OpenVerdict::NotFound},
        // Decided by where it points, before anything is looked up: no probe of a share or a missing file.
        {home() + QStringLiteral("/elsewhere/gone.pdf"), OpenVerdict::Outside},
        {QStringLiteral("\\\\fileserver\\share\\scan.pdf"), OpenVerdict::Outside},
        {QStringLiteral("//fileserver/share/scan.pdf"), OpenVerdict::Outside},
        {QStringLiteral("https://files.example/a.pdf"), OpenVerdict::Web},
        {QStringLiteral("http://files.example/a.pdf"), OpenVerdict::Web},
        {QStringLiteral("https://"), OpenVerdict::Outside},
        {QString(), OpenVerdict::Nothing},
    };
    for (const Case &c : cases) {
        const OpenPlan plan = planOpen(c.target, files->openableFolders());
        // The casts let a failure print the verdicts as plain numbers.
        EXPECT_EQ(int(plan.verdict), int(c.verdict)) << c.target.toStdString();
        if (c.verdict == OpenVerdict::LocalFile) {
            // The address to open must be built from the canonical path, so that what gets opened
            // is the resolved file and not the spelling that was passed in.
            EXPECT_EQ(plan.url, QUrl::fromLocalFile(QFileInfo(c.target).canonicalFilePath()));
        }
    }
    // Nothing is created under home()/none, so the answer has to come from the name alone.
    // "setup.EXE" shows that capitals are ignored, and "README" that a name without an extension
    // is not runnable.
    struct Runnable {
        const char *name;
        bool runnable;
    } runnable[] = {{"setup.EXE", true}, {"x.bat", true},  {"x.ps1", true},  {"x.desktop", true},
                    {"x.pdf", false},    {"x.jpg", false}, {"README", false}};
    for (const Runnable &r : runnable)
        EXPECT_EQ(isRunnableFile(home() + "/none/" + r.name), r.runnable) << r.name;
}

TEST_F(AttachmentFilesTest, PicturesDecodeReducedToTheirBox)
{
    const QString big = makeImage(home() + QStringLiteral("/img/big.png"), QSize(2400, 1800));
    // The target is twice the box, 232 x 180 for 116 x 90. With the last argument true the picture
    // has to cover it, so the larger factor counts: 180/1800 = 0.1 against 232/2400, or about
    // 0.097. That gives 240 x 180, well within the width limit checked below.
    const QImage cover = AttachmentHelpers::decodeScaled(big, {}, QSize(116, 90), true);
    ASSERT_FALSE(cover.isNull());
    EXPECT_LE(cover.width(), 2 * 160);
    EXPECT_EQ(cover.height(), 180);
    // With false the picture has to fit inside the doubled box, so the smaller factor counts and
    // the width comes out at exactly 232.
    const QImage fit = AttachmentHelpers::decodeScaled(big, {}, QSize(116, 90), false);
    EXPECT_EQ(fit.width(), 232);

    // A small picture is not blown up; a broken one gives nothing.
    const QString small = makeImage(home() + QStringLiteral("/img/small.png"), QSize(40, 30));
    EXPECT_EQ(AttachmentHelpers::decodeScaled(small, {}, QSize(116, 90), true).size(), QSize(40, 30));
    const QString broken = makeFile(QStringLiteral("broken.png"), "not a picture");
    EXPECT_TRUE(AttachmentHelpers::decodeScaled(broken, {}, QSize(116, 90), true).isNull());

    QImage loaded;
    // The path is taken by value, so the coroutine has its own copy while the image loads.
    auto result = trackTask([](QString path, QImage *out) -> QCoro::Task<> {
        *out = co_await AttachmentHelpers::loadScaledImage(path, QSize(70, 50), true);
    }(big, &loaded));
    ASSERT_TRUE(waitUntil([&] { return result->done; }));
    // Here the width decides: 140/2400 is larger than 100/1800, so the height becomes 1800 * 140 /
    // 2400 = 105.
    EXPECT_EQ(loaded.size(), QSize(140, 105)); // covers twice 70 x 50
}

TEST_F(AttachmentFilesTest, PreviewsUseTheLocalCopyFirstAndFetchOnlyHttps)
{
    const QString local = makeImage(files->attachmentRoot() + QStringLiteral("/rec/local.png"), QSize(300, 200));
    // A valid picture, so when its rows give no image the reason is where it lies and not its
    // content.
    const QString foreign = makeImage(home() + QStringLiteral("/img/foreign.png"), QSize(300, 200));
    QImage png(QSize(10, 10), QImage::Format_RGB32);
    png.fill(Qt::red);
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        png.save(&buffer, "PNG");
    }
    // The fake source returns these bytes for whatever address it is asked for, so a refused http
    // address cannot be mistaken for a failed download.
    remote.answer = bytes;

    // Each row states whether a picture comes out and how many fetches that takes. In the last row
    // a localPath outside the folders gives no picture and no fetch, even though the entry also
    // has an https address: the preview does not fall back to the network there.
    struct Case {
        Value::Map entry;
        bool image;
        int fetches;
    } cases[] = {
        {entry({{"path", "https://files.example/a.png"}, {"localPath", local}}), true, 0},
        {entry({{"path", "https://files.example/a.png"}}), true, 1},
        {entry({{"path", "http://files.example/a.png"}}), false, 0},
        {entry({{"path", home() + "/img/gone.png"}}), false, 0},
        // A synced entry naming a file outside the application's folders is never read.
        {entry({{"path", foreign}}), false, 0},
        {entry({{"path", "https://files.example/a.png"}, {"localPath", foreign}}), false, 0},
    };
    for (const Case &c : cases) {
        // Emptied for each row so that the count below belongs to that row alone.
        remote.fetched.clear();
        QImage out;
        auto result = trackTask([](Value::Map e, QImage *o) -> QCoro::Task<> {
            *o = co_await loadAttachmentPreview(e, QSize(116, 90), true);
        }(c.entry, &out));
        ASSERT_TRUE(waitUntil([&] { return result->done; }));
        EXPECT_EQ(!out.isNull(), c.image) << entries::text(c.entry, "path").toStdString();
        EXPECT_EQ(int(remote.fetched.size()), c.fetches);
    }

    // The network source itself refuses plain http before any connection is made.
    QTcpServer server;
    // No port is given, so the system picks a free one. The server is there to notice a connection
    // attempt, not to answer it.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    NetworkImageSource network;
    // Starts out non-empty, so an empty result proves that fetch came back and its answer was
    // assigned.
    QByteArray got = "unset";
    auto result = trackTask([](NetworkImageSource *n, QUrl url, QByteArray *out) -> QCoro::Task<> {
        *out = co_await n->fetch(url);
    }(&network, QUrl(QStringLiteral("http://127.0.0.1:%1/a.png").arg(server.serverPort())), &got));
    ASSERT_TRUE(waitUntil([&] { return result->done; }));
    EXPECT_TRUE(got.isEmpty());
    // Waits up to 100 milliseconds; false means that no connection arrived in that time.
    EXPECT_FALSE(server.waitForNewConnection(100));
}
