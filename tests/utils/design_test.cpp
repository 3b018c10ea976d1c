/*
 * Checks the painted look by numbers: grid geometry as exact coordinates, then the background and
 * the boxes drawn into off-screen images and read back pixel by pixel. Each painted image is first
 * filled with a known ground, so a pixel shows what the painter added to it. A painter is ended
 * before its image is read.
 */
#include "utils/premium_design.h"
#include "utils/tech_background_painter.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

using namespace orlumo;

TEST(TechBackground, GridOfAHundredSquare)
{
    QList<qreal> xs, ys;
    // Equal x at both ends means a vertical line, which gives its x; the others give their y. At a
    // spacing of 40 a side of 100 holds 0, 40 and 80, and 120 falls outside.
    for (const QLineF &l : TechBackgroundPainter::gridLines(QSizeF(100, 100))) {
        if (l.x1() == l.x2())
            xs << l.x1();
        else
            ys << l.y1();
    }
    EXPECT_EQ(xs, QList<qreal>({0, 40, 80}));
    EXPECT_EQ(ys, QList<qreal>({0, 40, 80}));
    EXPECT_EQ(TechBackgroundPainter::gridDots(QSizeF(100, 100)),
              QList<QPointF>({QPointF(0, 0), QPointF(40, 80), QPointF(80, 40)}));
    EXPECT_TRUE(TechBackgroundPainter::gridLines(QSizeF(0, 0)).isEmpty());
}

TEST(TechBackground, PaintsLinesFaintAndDotsTwiceAsStrong)
{
    QImage img(100, 100, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    TechBackgroundPainter(QColor(0x00, 0xE5, 0xFF), 0.2).paint(p, img.size());
    p.end();
    const int line = img.pixelColor(40, 20).alpha();
    const int dot = img.pixelColor(39, 79).alpha();
    // An opacity of 0.2 on the 0 to 255 scale is 51.
    EXPECT_NEAR(line, 51, 3);
    EXPECT_GT(dot, line);
    EXPECT_EQ(img.pixelColor(20, 20).alpha(), 0);
    EXPECT_EQ(img.pixelColor(60, 61).alpha(), 0) << "no dot where x + y is not a multiple of 120";
}

// A box's shadow shows below it and never through it, whether the box is opaque or see-through.
TEST(BoxShadow, FallsBelowTheBoxAndNeverShowsThroughIt)
{
    const struct {
        const char *look;
        QColor fill;
    } looks[] = {{"opaque", QColor(Qt::white)}, {"see-through", QColor::fromRgbF(1, 1, 1, 0.5)}};
    for (const auto &look : looks) {
        SCOPED_TRACE(look.look);
        BoxDecoration d;
        d.color = look.fill;
        d.borderRadius = 6;
        d.shadowColor = QColor::fromRgbF(0, 0, 0, 0.6);
        d.shadowBlur = 10;
        d.shadowOffset = QPointF(0, 4);
        QImage img(120, 120, QImage::Format_ARGB32_Premultiplied);
        const QColor ground(0x80, 0x80, 0x80);
        img.fill(ground);
        QPainter p(&img);
        // The box covers x 20 to 100 and y 20 to 80, and its shadow is shifted 4 down. So (60, 70)
        // lies inside the box, and (60, 83) lies below it where the shadow still reaches.
        d.paint(p, QRectF(20, 20, 80, 60));
        p.end();
        // Inside: the box over the ground alone, with nothing of the shadow under it.
        QImage alone(1, 1, QImage::Format_ARGB32_Premultiplied);
        alone.fill(ground);
        QPainter q(&alone);
        // The expected colour is blended by a painter too, so it is rounded as the box's own fill
        // is. For the half-transparent fill, a shadow left underneath would make the two differ.
        q.fillRect(QRect(0, 0, 1, 1), look.fill);
        q.end();
        EXPECT_EQ(QColor(img.pixel(60, 70)), QColor(alone.pixel(0, 0)));
        // Just below the box, the shadow darkens the ground.
        EXPECT_LT(qGray(img.pixel(60, 83)), qGray(ground.rgb()));
    }
}

TEST(GlassBox, DefaultsAndGivenValues)
{
    const BoxDecoration d = PremiumDesign::glassBox();
    EXPECT_EQ(d.borderRadius, 16);
    EXPECT_EQ(d.color, QColor::fromRgbF(1, 1, 1, 0.1));
    EXPECT_GT(d.borderWidth, 0);
    // rgb() sets the top byte to 0xFF, so the mask leaves only red, green and blue; the opacity is
    // checked separately.
    EXPECT_EQ(d.borderColor.rgb() & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_LT(d.borderColor.alphaF(), 1.0);
    EXPECT_GT(d.shadowBlur, 0);

    const BoxDecoration e = PremiumDesign::glassBox(8, QColor(20, 27, 45));
    EXPECT_EQ(e.borderRadius, 8);
    EXPECT_EQ(e.color, QColor(20, 27, 45));

    QImage img(120, 120, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    QPainter p(&img);
    d.paint(p, QRectF(20, 20, 80, 60));
    p.end();
    // White at 0.1 over black gives about 25. With a radius of 16 the corner's arc is centred on
    // (36, 36), and pixel (21, 21) is about 20 away from it, so it stays black.
    EXPECT_GT(qGray(img.pixel(60, 50)), 15) << "white at 10 % over black";
    EXPECT_EQ(qGray(img.pixel(21, 21)), 0) << "the corner is rounded off";
}
