// Where tutorial images are read from, and the 5 MB limit of a picked one.
#include "services/tutorials/image_service.h"
#include "services/tutorials/tutorial_image_loader.h"
#include "support/scripted_server.h"
#include "tutorial_fixture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

namespace orlumo::test {
namespace {

// Adds a helper for files of an exact size. Everything it writes lies under the test's own home or
// the image folder.
class TutorialImagesTest : public TutorialTest {
protected:
    // Creates missing parent folders, then sets the length without writing any content, so only
    // the size and the place of such a file mean anything. The path comes back so that a call can
    // stand inside an expression.
    QString write(const QString &path, qint64 size)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_TRUE(f.resize(size));
        return path;
    }
};

// The limit is inclusive: 5 x 1024 x 1024 = 5,242,880 bytes pass and 5,242,881 do not. Neither
// file holds a real picture, so storing judges by size and not by content.
TEST_F(TutorialImagesTest, FiveMegabytesAreAcceptedOneByteMoreIsNot)
{
    const QString exact = write(home() + QStringLiteral("/pictures/exact.png"), 5'242'880);
    const QString over = write(home() + QStringLiteral("/pictures/over.png"), 5'242'881);
    const ImageService::Picked accepted = ImageService::storePickedImage(exact);
    ASSERT_EQ(accepted.result, ImageService::PickResult::stored);
    // Copied into the image folder under a new name and read from there.
    EXPECT_TRUE(accepted.location.endsWith(QLatin1String(".png")));
    EXPECT_FALSE(QDir::isAbsolutePath(accepted.location));
    const auto stored = ImageService::readableFile(accepted.location);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(QFileInfo(*stored).size(), 5'242'880);
    EXPECT_EQ(ImageService::storePickedImage(over).result, ImageService::PickResult::tooLarge);
    // One file in the folder is the accepted copy; the refused picture has left nothing behind,
    // not even a partial copy.
    EXPECT_EQ(QDir(ImageService::imagesDirectoryPath()).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(ImageService::storePickedImage(home() + QStringLiteral("/pictures/missing.png")).result,
              ImageService::PickResult::failed);
}

// Pins down the two gates for an image location: which local files may be read, and which
// addresses may be fetched. Locations can come from a server's record, so both gates must hold for
// arbitrary text.
TEST_F(TutorialImagesTest, OnlyTheImageFolderAndHttpsAreRead)
{
    // A folder an earlier version left readable to everyone is made the owner's alone.
    QDir().mkpath(ImageService::imagesDirectoryPath());
    QFile::setPermissions(ImageService::imagesDirectoryPath(), QFileDevice::Permissions(0x7755));
    ImageService::initialize();
    const QString folder = ImageService::imagesDirectoryPath();
    // In Qt's flags each hex digit is one class: owner, user, group, others. The mask drops the
    // owner digit and keeps the other three, so 0x0700 means that group and others have no access
    // at all.
    EXPECT_EQ(QFileInfo(folder).permissions() & 0x0777, 0x0700);
    write(folder + QStringLiteral("/a.png"), 10);
    write(folder + QStringLiteral("/sub/b.png"), 10);
    const QString outside = write(home() + QStringLiteral("/secret.txt"), 10);
    // The link itself lies inside the folder and only its target is outside, so a check on the
    // path's text alone would let it through.
    QFile::link(outside, folder + QStringLiteral("/link.png"));

    EXPECT_EQ(ImageService::getAbsoluteImagePath(QStringLiteral("a.png")), folder + QStringLiteral("/a.png"));
    // Resolving a name is not permission: an absolute path comes back unchanged even when it lies
    // outside the folder. Code that opens a file has to go through readableFile, which refuses
    // this same path below.
    EXPECT_EQ(ImageService::getAbsoluteImagePath(outside), outside);
    EXPECT_TRUE(ImageService::readableFile(QStringLiteral("a.png")));
    EXPECT_TRUE(ImageService::readableFile(QStringLiteral("sub/b.png")));
    EXPECT_TRUE(ImageService::readableFile(folder + QStringLiteral("/a.png")));
    EXPECT_FALSE(ImageService::readableFile(outside));                            // a path from a server's record
    EXPECT_FALSE(ImageService::readableFile(QStringLiteral("../../secret.txt"))); // out through ".."
    EXPECT_FALSE(ImageService::readableFile(QStringLiteral("link.png")));         // out through a link
    EXPECT_FALSE(ImageService::readableFile(QStringLiteral("missing.png")));
    // A folder is refused although it exists and lies inside the image folder.
    EXPECT_FALSE(ImageService::readableFile(QStringLiteral("sub")));

    // The refused addresses fail in different ways: plain http, a scheme that merely begins with
    // "http", https without a host, and a local file. A test on the first letters would pass some
    // of them.
    EXPECT_TRUE(ImageService::fetchableAddress(QStringLiteral("https://office.test/img/a.png")));
    EXPECT_FALSE(ImageService::fetchableAddress(QStringLiteral("http://office.test/img/a.png")));
    EXPECT_FALSE(ImageService::fetchableAddress(QStringLiteral("httpx://office.test/a.png")));
    EXPECT_FALSE(ImageService::fetchableAddress(QStringLiteral("https:///etc/passwd")));
    EXPECT_FALSE(ImageService::fetchableAddress(QStringLiteral("file:///etc/passwd")));
}

// Decoding for a box must give the size that is shown and not the full picture, since 4000 x 3000
// pixels at four bytes each take about 48 MB.
TEST_F(TutorialImagesTest, APhonePhotoIsDecodedAtTheSizeItIsShownAt)
{
    // A 12-megapixel photo, as a phone takes it.
    QImage photo(4000, 3000, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    ASSERT_TRUE(photo.save(&out, "JPEG", 80));
    // A default QSize as the box means that no limit applies.
    struct Case {
        const char *name;
        QSize box;
        TutorialImageLoader::Fit fit;
        QSize expected;
    };
    // Cover fills the box and cuts the rest: at 1200 wide the photo would be 900 high, and 220 of
    // that is kept. Contain takes the smaller ratio: 400/4000 = 0.1 against 400/3000 gives 400 x
    // 300. For 8000 x 100 the height decides: 100/3000 of 4000 is 133.
    const Case cases[] = {
        {"a page's wide, low box keeps only the band it shows", QSize(1200, 220), TutorialImageLoader::Fit::cover,
         QSize(1200, 220)},
        {"a square tile", QSize(300, 300), TutorialImageLoader::Fit::cover, QSize(300, 300)},
        {"whole inside a box", QSize(400, 400), TutorialImageLoader::Fit::contain, QSize(400, 300)},
        {"no box: the whole picture", QSize(), TutorialImageLoader::Fit::cover, QSize(4000, 3000)},
        {"a box larger than the picture: never enlarged", QSize(8000, 100), TutorialImageLoader::Fit::contain,
         QSize(133, 100)},
    };
    for (const Case &c : cases) {
        // Each case opens its own buffer, because decoding moves the read position and the next
        // case has to start at the first byte.
        QBuffer in(&jpeg);
        in.open(QIODevice::ReadOnly);
        const QImage decoded = TutorialImageLoader::decodeScaled(&in, c.box, c.fit);
        EXPECT_EQ(decoded.size(), c.expected) << c.name;
    }
}

// Covers the whole loading path: fetch, keep on disk, and decode for the box asked for. The
// server's list of seen requests shows whether the network was used.
TEST_F(TutorialImagesTest, AFetchedPictureIsReadFromTheDiskCacheTheNextTime)
{
    QImage picture(640, 480, QImage::Format_RGB32);
    picture.fill(Qt::darkRed);
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&out, "PNG"));
    ScriptedServer server(true);
    // The broken picture is answered with status 200 and an image type, so only decoding its bytes
    // can show that it is none.
    server.answer = [&](const SeenRequest &r) {
        if (r.path.endsWith(QLatin1String("/broken.png")))
            return ScriptedAnswer{200, "image/png", "not a picture", {}};
        return ScriptedAnswer{200, "image/png", png, {}};
    };
    useServer(server.url());
    const QString address = server.url().toString() + QStringLiteral("/files/photo.png");
    // The first box is half the picture's size and the second is its full size. A cache that kept
    // only the reduced picture would have lost detail the second one needs.
    const QImage first = run(TutorialImageLoader::load(address, QSize(320, 240), TutorialImageLoader::Fit::contain));
    EXPECT_EQ(first.size(), QSize(320, 240));
    EXPECT_EQ(server.seen.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(TutorialImageLoader::cachedFile(address)));
    // Again, and larger: from the cache, not the network.
    const QImage again = run(TutorialImageLoader::load(address, QSize(640, 480), TutorialImageLoader::Fit::contain));
    EXPECT_EQ(again.size(), QSize(640, 480));
    EXPECT_EQ(server.seen.size(), 1) << "the picture was downloaded again";
    // What is no picture is not kept.
    const QString broken = server.url().toString() + QStringLiteral("/files/broken.png");
    EXPECT_TRUE(run(TutorialImageLoader::load(broken, QSize(100, 100))).isNull());
    EXPECT_FALSE(QFileInfo::exists(TutorialImageLoader::cachedFile(broken)));
}

} // namespace
} // namespace orlumo::test
