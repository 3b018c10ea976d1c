// The profile header's photo: fetched from an https address and drawn in the ring, the person glyph
// otherwise.
#include "services/app/remote_image_source.h"
#include "support/fixture.h"
#include "widgets/settings/settings_ui.h"

#include <QBuffer>
#include <QFrame>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace orlumo::test {
namespace {

// Stands in for the network: it notes each address asked for and answers from a table, so a test
// can tell "not asked" from "asked and got nothing".
class PictureSource final : public RemoteImageSource {
public:
    // The address is taken by value, so the coroutine keeps its own copy for as long as it runs.
    QCoro::Task<QByteArray> fetch(QUrl url) override
    {
        asked << url.toString();
        // An address that is not in the table gives empty bytes, which plays the part of a failed
        // download.
        co_return answers.value(url.toString());
    }
    QStringList asked;
    QHash<QString, QByteArray> answers;
};

QByteArray png(QColor colour)
{
    // Wider than it is high, so the picture has to be fitted to the round frame.
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer writes straight into bytes and must be open before the image can be saved to it.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class ProfilePhotoTest : public OrlumoTest {
protected:
    void SetUp() override
    {
        OrlumoTest::SetUp();
        RemoteImageSource::setInstance(&source);
    }
    void TearDown() override
    {
        // The installed pointer leads to a member of this fixture, so it is taken back before the
        // fixture goes away.
        RemoteImageSource::setInstance(nullptr);
        OrlumoTest::TearDown();
    }
    PictureSource source;
};

TEST_F(ProfilePhotoTest, AnHttpsPhotoReplacesTheGlyphAndAnythingElseLeavesIt)
{
    source.answers.insert(QStringLiteral("https://photos.example/me.png"), png(Qt::red));
    struct Case {
        const char *url;
        bool asked;
        bool drawn;
    };
    const Case cases[] = {
        {"https://photos.example/me.png", true, true},
        {"https://photos.example/missing.png", true, false}, // no bytes
        {"http://photos.example/me.png", false, false},      // not https
        {"", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        // All cases share one source, so the record of an earlier case has to go first.
        source.asked.clear();
        std::unique_ptr<QFrame> header(SettingsUi::profileHeader({}, false, QStringLiteral("سارة"), c.url));
        // The condition is never met, so this spends the whole 50 ms handling events. Cases that
        // expect no request need that time too, or a late one would go unseen.
        waitUntil([] { return false; }, 50);
        // Any address that is given, even one that is refused, makes a "photo" label; without a
        // picture that label shows the glyph as its text.
        auto *avatar = header->findChild<QLabel *>(QString::fromUtf8(*c.url ? "photo" : "personIcon"));
        ASSERT_TRUE(avatar);
        EXPECT_EQ(!source.asked.isEmpty(), c.asked);
        EXPECT_EQ(!avatar->pixmap().isNull(), c.drawn);
        EXPECT_EQ(avatar->text().isEmpty(), c.drawn);
        if (c.drawn) {
            const QImage drawn = avatar->pixmap().toImage();
            EXPECT_EQ(drawn.pixelColor(drawn.width() / 2, drawn.height() / 2), QColor(Qt::red));
            // The corner of the square pixmap lies outside the circle and must be transparent.
            EXPECT_EQ(drawn.pixelColor(0, 0).alpha(), 0) << "cut to a circle";
        }
    }
}

// The banner draws the grid picture faintly over its gradient.
TEST_F(ProfilePhotoTest, TheBannerDrawsTheGridPictureOverItsGradient)
{
    std::unique_ptr<QFrame> header(SettingsUi::profileHeader({}, false, QStringLiteral("سارة"), {}));
    header->resize(400, 240);
    auto *banner = header->findChild<QWidget *>(QStringLiteral("banner"));
    ASSERT_TRUE(banner);
    EXPECT_TRUE(banner->property("hasPicture").toBool()) << "the picture is in the resources";
    // The header is not shown in this test, so the banner is given its size directly.
    banner->resize(400, 72);
    QImage drawn(banner->size(), QImage::Format_ARGB32);
    drawn.fill(Qt::black);
    banner->render(&drawn);
    // Along one row the grid lines make the colour jump; a plain gradient changes smoothly.
    int jumps = 0;
    const int y = 40;
    for (int x = 1; x < drawn.width(); ++x) {
        const QColor a = drawn.pixelColor(x - 1, y), b = drawn.pixelColor(x, y);
        // The three channel differences are added up; more than 12 between neighbours counts as a
        // grid line's edge.
        if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 12)
            ++jumps;
    }
    EXPECT_GT(jumps, 10);
}

} // namespace
} // namespace orlumo::test
