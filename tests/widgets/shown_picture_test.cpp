// The picture a section fades out with is cut from the window's last frame: it must be exactly the
// widget, wherever it stands in the window, and a widget not on screen is drawn instead.
#include "widget_fixture.h"
#include "widgets/shown_picture.h"

#include <QPainter>

using namespace orlumo;
using orlumo::test::WidgetTest;

namespace {

// Different in every pixel row and column, so a picture cut one pixel off shows.
class Stripes final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        for (int x = 0; x < width(); ++x)
            for (int y = 0; y < height(); ++y)
                p.fillRect(x, y, 1, 1, QColor((x * 7) % 256, (y * 11) % 256, (x + y) % 256));
    }
};

QImage plain(const QPixmap &picture)
{
    return picture.toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class ShownPictureTest : public WidgetTest {};

TEST_F(ShownPictureTest, IsTheWidgetAsDrawnWhereverItStands)
{
    struct Case {
        const char *name;
        QRect geometry; // in its parent, which stands at (10, 20) of the window
    };
    const Case cases[] = {
        {"at the parent's corner", {0, 0, 60, 30}},
        {"inside", {35, 47, 80, 25}},
        {"at the window's far corner", {710, 550, 80, 30}},
    };
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
    auto *parent = new QWidget(window());
    parent->setGeometry(10, 20, 790, 580);
    parent->show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *stripes = new Stripes(parent);
        stripes->setGeometry(c.geometry);
        stripes->show();
        window()->repaint();
        const QPixmap picture = shownPicture(stripes);
        EXPECT_EQ(picture.deviceIndependentSize().toSize(), c.geometry.size());
        EXPECT_EQ(plain(picture), plain(stripes->grab()));
        delete stripes;
    }
}

TEST_F(ShownPictureTest, AWidgetNotOnScreenIsDrawnForIt)
{
    auto *stripes = new Stripes(window());
    stripes->setGeometry(5, 5, 40, 20);
    stripes->hide();
    window()->repaint();
    const QPixmap picture = shownPicture(stripes);
    EXPECT_EQ(plain(picture), plain(stripes->grab()));
}
