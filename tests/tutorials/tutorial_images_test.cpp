// Where tutorial images are read from, and the 5 MB limit of a picked one.
#include "services/tutorials/image_service.h"
#include "tutorial_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace orlumo::test {
namespace {

class TutorialImagesTest : public TutorialTest {
protected:
    QString write(const QString &path, qint64 size)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_TRUE(f.resize(size));
        return path;
    }
};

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
    EXPECT_EQ(QDir(ImageService::imagesDirectoryPath()).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(ImageService::storePickedImage(home() + QStringLiteral("/pictures/missing.png")).result,
              ImageService::PickResult::failed);
}

TEST_F(TutorialImagesTest, OnlyTheImageFolderAndHttpsAreRead)
{
    // A folder an earlier version left readable to everyone is made the owner's alone.
    QDir().mkpath(ImageService::imagesDirectoryPath());
    QFile::setPermissions(ImageService::imagesDirectoryPath(), QFileDevice::Permissions(0x7755));
    ImageService::initialize();
    const QString folder = ImageService::imagesDirectoryPath();
    EXPECT_EQ(QFileInfo(folder).permissions() & 0x0777, 0x0700);
    write(folder + QStringLiteral("/a.png"), 10);
    write(folder + QStringLiteral("/sub/b.png"), 10);
    const QString outside = write(home() + QStringLiteral("/secret.txt"), 10);
    QFile::link(outside, folder + QStringLiteral("/link.png"));

    EXPECT_EQ(ImageService::getAbsoluteImagePath(QStringLiteral("a.png")), folder + QStringLiteral("/a.png"));
    EXPECT_EQ(ImageService::getAbsoluteImagePath(outside), outside);
    EXPECT_TRUE(ImageService::readableFile(QStringLiteral("a.png")));
    EXPECT_TRUE(ImageService::readableFile(QStringLiteral("sub/b.png")));
    EXPECT_TRUE(ImageService::readableFile(folder + QStringLiteral("/a.png")));
    EXPECT_FALSE(ImageService::readableFile(outside));                            // a path from a server's record
    EXPECT_FALSE(ImageService::readableFile(QStringLiteral("../../secret.txt"))); // out through ".."
    EXPECT_FALSE(ImageService::readableFile(QStringLiteral("link.png")));         // out through a link
    EXPECT_FALSE(ImageService::readableFile(QStringLiteral("missing.png")));
    EXPECT_FALSE(ImageService::readableFile(QStringLiteral("sub")));

    EXPECT_TRUE(ImageService::fetchableAddress(QStringLiteral("https://office.test/img/a.png")));
    EXPECT_FALSE(ImageService::fetchableAddress(QStringLiteral("http://office.test/img/a.png")));
    EXPECT_FALSE(ImageService::fetchableAddress(QStringLiteral("httpx://office.test/a.png")));
    EXPECT_FALSE(ImageService::fetchableAddress(QStringLiteral("https:///etc/passwd")));
    EXPECT_FALSE(ImageService::fetchableAddress(QStringLiteral("file:///etc/passwd")));
}

} // namespace
} // namespace orlumo::test
