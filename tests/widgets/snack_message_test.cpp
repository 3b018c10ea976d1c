#include "widget_fixture.h"
#include "widgets/snack_message.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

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

// A message must never take the click meant for the page: the full-width Save button at the bottom of an
// editor stays clickable while "saved" floats, and a second save goes through.
TEST_F(SnackMessageTest, AButtonOfThePageKeepsItsClickWhileAMessageFloats)
{
    auto *page = new QWidget(window());
    page->setGeometry(window()->rect());
    auto *save = new QPushButton(QStringLiteral("حفظ"), page);
    save->setGeometry(16, window()->height() - 64, window()->width() - 32, 48);
    page->show();
    int saves = 0;
    QObject::connect(save, &QPushButton::clicked, [&] { ++saves; });

    QTest::mouseClick(save, Qt::LeftButton);
    showSnackMessage(window(), QStringLiteral("تم تعديل المؤسسة بنجاح"));
    ASSERT_TRUE(host()->isVisible());
    EXPECT_FALSE(host()->geometry().intersects(save->geometry())) << "the message covers the button";
    // Where a person clicks: the middle of the button, as the window finds it.
    const QPoint middle = save->geometry().center();
    QWidget *under = window()->childAt(middle);
    ASSERT_EQ(under, save);
    QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(window(), middle));
    EXPECT_EQ(saves, 2);
}

// An office's morning brings a hundred expiry alerts that stay until closed: they wait in their own
// place, summed up, and a message the person must read (a wrong room password) shows at once beside them.
TEST_F(SnackMessageTest, ManyStickyAlertsAreSummedUpAndNeverHoldBackAnotherMessage)
{
    int viewed = 0;
    SnackOptions alert;
    alert.group = QStringLiteral("expiry");
    alert.groupSummary = [](int n) { return QStringLiteral("%1 alerts").arg(n); };
    alert.durationMs = std::numeric_limits<int>::max();
    alert.closeButton = true;
    alert.actionLabel = QStringLiteral("View");
    alert.onAction = [&] { ++viewed; };

    showSnackMessage(window(), QStringLiteral("alert 1"), false, alert);
    showSnackMessage(window(), QStringLiteral("alert 2"), false, alert);
    EXPECT_EQ(host()->groupText(), "alert 1") << "a few alerts show one after another";
    for (int i = 3; i <= 120; ++i)
        showSnackMessage(window(), QStringLiteral("alert %1").arg(i), false, alert);
    EXPECT_EQ(host()->groupText(), "120 alerts");

    showSnackMessage(window(), QStringLiteral("كلمة مرور الغرفة غير صحيحة"), true);
    EXPECT_EQ(host()->plainText(), QStringLiteral("كلمة مرور الغرفة غير صحيحة"));
    QCoreApplication::processEvents(); // the summary of a burst is redrawn once, on the next turn
    QStringList shown;
    for (QLabel *label : host()->findChildren<QLabel *>(QStringLiteral("snackMessageText")))
        if (label->isVisible())
            shown << label->text();
    EXPECT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown.contains(QStringLiteral("كلمة مرور الغرفة غير صحيحة")));
    EXPECT_TRUE(shown.contains(QStringLiteral("120 alerts")));

    // The error goes on its own clock; the summary stays until the person acts on it.
    clock().advance(4000);
    EXPECT_EQ(host()->plainText(), QString());
    EXPECT_EQ(host()->groupText(), "120 alerts");
    QPushButton *view = nullptr;
    for (QPushButton *b : host()->findChildren<QPushButton *>(QStringLiteral("snackAction")))
        if (b->isVisible())
            view = b;
    ASSERT_NE(view, nullptr);
    QTest::mouseClick(view, Qt::LeftButton);
    EXPECT_EQ(viewed, 1);
    EXPECT_EQ(host()->groupCount(), 0) << "the summary stood for all of them";
    EXPECT_FALSE(host()->isShowing());
}

// A page opened while a message floats (a save that goes back to the list) neither hides the message nor
// has its buttons covered by it.
TEST_F(SnackMessageTest, APageOpenedUnderAMessageKeepsItOnTopAndClearOfItsButtons)
{
    showSnackMessage(window(), QStringLiteral("تم الحفظ"));
    auto *page = new QWidget(window());
    page->setGeometry(window()->rect());
    auto *add = new QPushButton(QStringLiteral("إضافة"), page);
    add->setGeometry(16, window()->height() - 60, window()->width() - 32, 44);
    page->show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(host()->geometry().intersects(add->geometry()));
    QWidget *atMessage = window()->childAt(host()->geometry().center());
    EXPECT_TRUE(atMessage == host() || host()->isAncestorOf(atMessage)) << "the page covers the message";
}

// Alerts that stay until closed sit in a strip of their own at the foot of the window: a page full of
// cards (the company list, an editor's fields) gives way to them, so none of its buttons is covered, and
// takes its room back when they close.
TEST_F(SnackMessageTest, StickyAlertsTakeAStripOfTheirOwnAndCoverNoCard)
{
    auto *page = new QWidget;
    auto *rows = new QVBoxLayout(page);
    for (int i = 0; i < 12; ++i)
        rows->addWidget(new QPushButton(QStringLiteral("مؤسسة %1").arg(i)));
    auto *col = new QVBoxLayout(window());
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(page);
    QCoreApplication::processEvents();
    const int fullHeight = page->height();

    SnackOptions alert;
    alert.group = QStringLiteral("expiry");
    alert.groupSummary = [](int n) { return QStringLiteral("%1 alerts").arg(n); };
    alert.durationMs = std::numeric_limits<int>::max();
    alert.closeButton = true;
    for (int i = 1; i <= 30; ++i)
        showSnackMessage(window(), QStringLiteral("alert %1").arg(i), false, alert);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_TRUE(host()->isVisible());
    EXPECT_LT(page->height(), fullHeight);
    const QRect card(host()->mapTo(window(), QPoint(0, 0)), host()->size());
    for (QPushButton *b : page->findChildren<QPushButton *>()) {
        const QRect shown(b->mapTo(window(), QPoint(0, 0)), b->size());
        EXPECT_FALSE(shown.intersects(card)) << b->text().toStdString();
    }
    EXPECT_GE(card.top(), page->geometry().bottom()) << "below the page, not over its first card";

    // A plain message shown with them takes its place in the strip too.
    showSnackMessage(window(), QStringLiteral("تم الحفظ"));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_GE(host()->mapTo(window(), QPoint(0, 0)).y(), page->geometry().bottom());
    clock().advance(4000);
    QCoreApplication::processEvents();

    host()->clearAll();
    QCoreApplication::processEvents();
    EXPECT_EQ(page->height(), fullHeight);
}
