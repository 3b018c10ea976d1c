// A wrapped label keeps room for letters that draw past their advance, whatever font draws them.
#include "widget_fixture.h"

#include "support/looks.h"
#include "widgets/whole_text_label.h"

#include <QImage>

using namespace orlumo;
using orlumo::test::WidgetTest;

class WholeTextLabelTest : public WidgetTest {};

namespace {

// The ink of the label drawn into a clear picture.
QRect inkOf(QWidget *label)
{
    // A pixel with alpha above 0 counts as ink, so the picture starts fully transparent, and
    // DrawChildren without DrawWindowBackground keeps the widget's own background out of it.
    QImage picture(label->size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    label->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    // A null rectangle united with a 1 x 1 one gives that one, so the first inked pixel starts the
    // bounds, and a label that drew nothing returns a null rectangle.
    QRect ink;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (qAlpha(picture.pixel(x, y)) > 0)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

} // namespace

TEST_F(WholeTextLabelTest, EveryLetterStaysInsideTheLabelAtEveryWidth)
{
    orlumo::test::ApplicationFont font; // the bundled Arabic font, whose final letters reach past their advance
    struct Case {
        const char *what;
        QString text;
        Qt::LayoutDirection direction;
        bool italic;
    };
    const Case cases[] = {
        {"an Arabic question, right to left",
         QStringLiteral("هل تريد حظر \u2068عبدالرحمن بن عبدالعزيز آل سعود\u2069 نهائياً من هذه الغرفة؟\n\nلن "
                        "يتمكن من الدخول مرة أخرى."),
         Qt::RightToLeft, false},
        {"slanted letters leaning past the line's end", QStringLiteral("Do you want to ban Wolff from this room? fff"),
         Qt::LeftToRight, true},
        {"one word longer than any line", QString(60, QChar(u'W')), Qt::LeftToRight, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WholeTextLabel label(c.text, window());
        label.setLayoutDirection(c.direction);
        // AlignLeading follows the layout direction: the text starts at the right edge in the
        // Arabic case and at the left in the other two.
        label.setAlignment(Qt::AlignTop | Qt::AlignLeading);
        QFont f = label.font();
        f.setItalic(c.italic);
        label.setFont(f);
        label.show();
        QStringList cut;
        // Tries 120, 127 and so on up to 414, 43 widths, and collects the bad ones so that one run
        // reports them together instead of stopping at the first.
        for (int width = 120; width <= 420; width += 7) {
            const int height = label.heightForWidth(width);
            // Drawn with room below to spare: what falls below the height it asked for would be cut.
            label.resize(width, height + 30);
            // One pixel column must stay clear on each side: at width 120 the columns are 0 to
            // 119, so ink may span 1 to 118. With a height of 40 the lowest inked row may be 39.
            const QRect ink = inkOf(&label);
            // A null rectangle has left() 0 and would be listed as cut; stopping here tells a
            // label that drew nothing from one that drew too far.
            ASSERT_FALSE(ink.isNull());
            if (ink.left() < 1 || ink.right() > width - 2 || ink.bottom() >= height)
                cut << QStringLiteral("%1 (ink %2..%3, below %4 of %5)")
                           .arg(width)
                           .arg(ink.left())
                           .arg(ink.right())
                           .arg(ink.bottom())
                           .arg(height);
        }
        EXPECT_TRUE(cut.isEmpty()) << "cut at widths " << cut.join(", ").toStdString();
    }
}

TEST_F(WholeTextLabelTest, FollowsItsTextAndFont)
{
    WholeTextLabel label(QStringLiteral("سطر"), window());
    const int oneLine = label.heightForWidth(200);
    label.setText(QStringLiteral("سطر\nسطر ثان\nوثالث"));
    EXPECT_GT(label.heightForWidth(200), oneLine * 2);
    const int small = label.heightForWidth(200);
    QFont larger = label.font();
    larger.setPointSizeF(larger.pointSizeF() * 2);
    label.setFont(larger);
    EXPECT_GT(label.heightForWidth(200), small);
}
