// The settings group bar: its open and closed looks, and the move between them on the clock.
#include "support/fixture.h"
#include "support/shots.h"
#include "support/shown_window.h"
#include "widgets/settings/settings_group_header.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

namespace orlumo::test {
namespace {

// Green stands well above red here (0xAF against 0x4C), which lets the tint of an open bar be
// recognised by its green exceeding its red.
const QColor kGreen(0x4C, 0xAF, 0x50);
// Added to a nominal duration so that the last step of a move falls inside the time advanced.
constexpr int kFrameMs = 16; // the clock animation's step

using Look = SettingsGroupHeader::Look;

class GroupHeaderTest : public ShownWindowTest<OrlumoTest> {
protected:
    // The bar is a child of window(). A test that makes several deletes each one before the next,
    // since they all take the same 420 by 48 place.
    SettingsGroupHeader *makeHeader(bool open, bool dark = false)
    {
        auto *header = new SettingsGroupHeader(QStringLiteral("▣"), kGreen, dark, QStringLiteral("النسخ الاحتياطي"),
                                               open, window());
        header->setGeometry(0, 0, 420, 48);
        header->show();
        flush();
        return header;
    }
};

// Sums the differences of the three colour channels, from 0 for equal colours to 765 for black
// against white. Alpha does not count: (10, 20, 30) against (13, 18, 30) gives 3 + 2 + 0 = 5.
int distance(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// How much ink the arrow has on its middle column below the centre, less what it has above it:
// positive when it points down.
int downwardInk(const QImage &arrow)
{
    // The corner pixel stands for the background, so the arrow must not reach it.
    const QColor paper = arrow.pixelColor(0, 0);
    // The middle of an even width lies between two columns, so both are read: a 20 pixel picture
    // uses columns 9 and 10. The picture must be at least 2 pixels wide for x - 1 to exist.
    const int x = arrow.width() / 2;
    int below = 0;
    int above = 0;
    for (int y = 0; y < arrow.height(); ++y) {
        const int ink = distance(arrow.pixelColor(x, y), paper) + distance(arrow.pixelColor(x - 1, y), paper);
        (y >= arrow.height() / 2 ? below : above) += ink;
    }
    return below - above;
}

} // namespace

TEST_F(GroupHeaderTest, RestLooksTintTheOpenBarAndTurnItsArrowOver)
{
    struct Case {
        bool open;
        bool dark;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(testing::Message() << "open " << c.open << " dark " << c.dark);
        useDarkLook(c.dark);
        auto *header = makeHeader(c.open, c.dark);
        EXPECT_EQ(header->look(), SettingsGroupHeader::restLook(c.open));
        EXPECT_FALSE(header->isMoving());

        // Inside the rounded bar, beside its border and away from the icon: the page shows through a
        // closed bar and the group colour tints an open one.
        const QImage bar = header->grab().toImage();
        // The bar ends at x = 420, so this 10 pixel square shows nothing but the page to its
        // right.
        const QImage page = window()->grab(QRect(430, 0, 10, 10)).toImage();
        const QColor inside = bar.pixelColor(6, bar.height() / 2);
        const QColor behind = page.pixelColor(5, 5);
        if (c.open) {
            EXPECT_GT(distance(inside, behind), 10) << inside.name().toStdString();
            EXPECT_GT(inside.green(), inside.red());
        } else {
            // A small allowance for rounding in the drawing; an open bar has to differ by more
            // than 10.
            EXPECT_LE(distance(inside, behind), 3) << inside.name().toStdString();
        }

        auto *arrow = header->findChild<QWidget *>(QStringLiteral("arrow"));
        ASSERT_TRUE(arrow);
        ASSERT_TRUE(arrow->isVisible());
        const int down = downwardInk(arrow->grab().toImage());
        if (c.open)
            EXPECT_LT(down, 0);
        else
            EXPECT_GT(down, 0);
        delete header;
    }
}

TEST_F(GroupHeaderTest, OpeningMovesFromTheClosedLookAndSettlesExactlyOnTheOpenOne)
{
    auto *header = makeHeader(false);
    header->setOpen(true);
    EXPECT_TRUE(header->isOpen());
    // setOpen changes the state at once, but the look stays at its start until the clock moves.
    EXPECT_EQ(header->look(), SettingsGroupHeader::restLook(false));
    EXPECT_TRUE(header->isMoving());

    clock().advance(SettingsGroupHeader::arrowMs / 2);
    const Look mid = header->look();
    EXPECT_GT(mid.fill, 0);
    EXPECT_LT(mid.fill, 1);
    EXPECT_GT(mid.arrow, 0);
    EXPECT_LT(mid.arrow, 180);
    saveShot(header, QStringLiteral("settings_group_header_opening"));

    // The half turn is the shorter of the two moves.
    clock().advance(SettingsGroupHeader::arrowMs - SettingsGroupHeader::arrowMs / 2 + kFrameMs);
    // If the fill were not longer than this, the checks below that it is still moving would mean
    // nothing.
    ASSERT_LT(SettingsGroupHeader::arrowMs + kFrameMs, SettingsGroupHeader::fillMs);
    EXPECT_EQ(header->look().arrow, 180);
    EXPECT_LT(header->look().fill, 1);
    EXPECT_TRUE(header->isMoving());

    clock().advance(SettingsGroupHeader::fillMs);
    EXPECT_EQ(header->look(), SettingsGroupHeader::restLook(true));
    EXPECT_FALSE(header->isMoving());
}

TEST_F(GroupHeaderTest, TurningBackHalfWayCarriesOnFromWhereTheBarIs)
{
    for (const bool startOpen : {false, true}) {
        SCOPED_TRACE(startOpen ? "from open" : "from closed");
        auto *header = makeHeader(startOpen);
        header->setOpen(!startOpen);
        clock().advance(SettingsGroupHeader::fillMs / 2);
        const Look mid = header->look();
        // Makes sure the bar has left its start; otherwise turning back would have nothing to
        // undo.
        ASSERT_NE(mid, SettingsGroupHeader::restLook(startOpen));
        header->setOpen(startOpen);
        EXPECT_EQ(header->look(), mid); // no jump to either end
        clock().advance(kFrameMs * 2);
        // Compares distances from the end now aimed at: 1 when the bar started open, 0 when it
        // started closed. Two frames after the turn that distance must already have shrunk.
        EXPECT_LT(std::abs(header->look().fill - (startOpen ? 1.0 : 0.0)), std::abs(mid.fill - (startOpen ? 1 : 0)));
        clock().advance(SettingsGroupHeader::fillMs + kFrameMs);
        EXPECT_EQ(header->look(), SettingsGroupHeader::restLook(startOpen));
        EXPECT_FALSE(header->isMoving());
        delete header;
    }
}

} // namespace orlumo::test
