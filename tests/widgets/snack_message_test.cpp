#include "widget_fixture.h"
#include "widgets/snack_message.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace orlumo;
using orlumo::test::WidgetTest;

class SnackMessageTest : public WidgetTest {
protected:
    SnackHost *host() const { return find<SnackHost>("snackHost"); }
    QColor fill() const
    {
        const QImage img = host()->grab().toImage();
        return img.pixelColor(img.width() / 2, 4);
    }
};

TEST_F(SnackMessageTest, MessagesQueueOneAfterAnotherOnTheClock)
{
    showSnackMessage(window(), "first");
    showSnackMessage(window(), "second", true);
    showSnackMessage(window(), "third");
    ASSERT_NE(host(), nullptr);
    EXPECT_EQ(host()->currentText(), "first");
    EXPECT_EQ(host()->waitingCount(), 2);
    EXPECT_EQ(find<QLabel>("snackMessageText")->text(), "first");

    clock().advance(3999);
    EXPECT_EQ(host()->currentText(), "first");
    clock().advance(1);
    EXPECT_EQ(host()->currentText(), "second");
    clock().advance(4000);
    EXPECT_EQ(host()->currentText(), "third");
    clock().advance(4000);
    EXPECT_FALSE(host()->isShowing());
    EXPECT_FALSE(host()->isVisible());
}

TEST_F(SnackMessageTest, GreenUnlessAnErrorOrAColourIsGiven)
{
    struct Case {
        bool isError;
        QColor background;
        QColor expected;
    };
    const Case cases[] = {
        {false, {}, QColor(0x4C, 0xAF, 0x50)},
        {true, {}, QColor(0xF4, 0x43, 0x36)},
        {true, QColor(0xD5, 0x00, 0xF9), QColor(0xD5, 0x00, 0xF9)},
    };
    for (const Case &c : cases) {
        SnackOptions o;
        o.background = c.background;
        showSnackMessage(window(), "message", c.isError, o);
        EXPECT_EQ(fill(), c.expected);
        host()->dismissCurrent();
    }
}

TEST_F(SnackMessageTest, FloatsAtTheBottomOverThePage)
{
    auto *page = new QWidget(window());
    page->setGeometry(window()->rect());
    page->show();
    showSnackMessage(window(), "saved");
    const QRect r = host()->geometry();
    EXPECT_GT(r.top(), window()->height() / 2);
    EXPECT_LE(r.bottom(), window()->height());
    EXPECT_LT(r.width(), window()->width());
    QWidget *atCentre = window()->childAt(r.center());
    EXPECT_TRUE(atCentre == host() || host()->isAncestorOf(atCentre));
    window()->resize(500, 400);
    EXPECT_LE(host()->geometry().bottom(), 400);
}

TEST_F(SnackMessageTest, ActionAndCloseEndTheMessageAndTheNextFollows)
{
    int runs = 0;
    SnackOptions withAction;
    withAction.actionLabel = "Retry";
    withAction.onAction = [&] { ++runs; };
    SnackOptions withClose;
    withClose.closeButton = true;
    withClose.durationMs = 5000;
    showSnackMessage(window(), "failed", true, withAction);
    showSnackMessage(window(), "closable", false, withClose);
    showSnackMessage(window(), "last");

    QTest::mouseClick(find<QPushButton>("snackAction"), Qt::LeftButton);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(host()->currentText(), "closable");
    flushDeletes();
    EXPECT_EQ(find<QPushButton>("snackAction"), nullptr);

    clock().advance(4999);
    EXPECT_EQ(host()->currentText(), "closable");
    QTest::mouseClick(find<QToolButton>("snackClose"), Qt::LeftButton);
    EXPECT_EQ(host()->currentText(), "last");
    // The cancelled timer of the closed message does not cut the next one short.
    clock().advance(3999);
    EXPECT_EQ(host()->currentText(), "last");
}

TEST_F(SnackMessageTest, NoWidgetShowsNothing)
{
    showSnackMessage(nullptr, "gone");
    EXPECT_EQ(host(), nullptr);
}
