// What a screen reader and a keyboard user meet of the floating messages: each shows as an alert, which
// a screen reader reads out where the focus stays, the focus never falls onto the alert strip by itself, dialogs and
// sheets stand above it, and its words follow the language.
#include "support/looks.h"
#include "utils/text.h"
#include "widget_fixture.h"
#include "widgets/custom_title_bar.h"
#include "widgets/sheet_overlay.h"
#include "widgets/snack_message.h"

#include <QAccessible>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

using namespace orlumo;
using orlumo::test::WidgetTest;

namespace {

// What a screen reader finds in the window for a message: the shown alert and the words it reads.
QStringList alertsIn(QWidget *window)
{
    QStringList out;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisible())
            continue;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
        if (iface && iface->role() == QAccessible::AlertMessage)
            out << iface->text(QAccessible::Name);
    }
    return out;
}

SnackOptions expiryAlert()
{
    SnackOptions o;
    o.group = QStringLiteral("expiry");
    o.durationMs = std::numeric_limits<int>::max();
    o.closeButton = true;
    o.actionLabelNow = [] { return _tr("عرض", "View"); };
    o.onAction = [] {};
    return o;
}

} // namespace

class SnackReaderTest : public WidgetTest {
protected:
    void TearDown() override
    {
        test::applyLanguage(QStringLiteral("ar"));
        // A click ends keyboard use: later tests start without the focus mark.
        QTest::mouseClick(window(), Qt::LeftButton);
        WidgetTest::TearDown();
    }
    SnackHost *host() const { return find<SnackHost>("snackHost"); }
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    bool focusOnStrip() const
    {
        QWidget *focus = QApplication::focusWidget();
        return focus && host() && host()->isAncestorOf(focus);
    }
};

TEST_F(SnackReaderTest, EveryMessageIsReadOutAsAnAlertAndTheFocusStaysPut)
{
    auto *field = new QLineEdit(window());
    field->show();
    field->setFocus(Qt::TabFocusReason);
    struct Case {
        const char *text;
        bool isError;
        bool grouped;
    };
    const Case cases[] = {
        {"تم إضافة المؤسسة بنجاح", false, false},
        {"تعذر الحفظ", true, false},
        {"ينتهي إقامة عامل (Rahul) اليوم!", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        showSnackMessage(window(), QString::fromUtf8(c.text), c.isError, c.grouped ? expiryAlert() : SnackOptions());
        settle();
        EXPECT_EQ(alertsIn(window()), QStringList{QString::fromUtf8(c.text)});
        EXPECT_EQ(QApplication::focusWidget(), field);
        host()->clearAll();
        settle();
    }
}

// A save closes the page that held the focus, or a section switch hides it: the toolkit hands the focus
// to the next control in line, which may be the strip's "View". It goes to the page instead; a person
// still reaches the strip with Tab.
TEST_F(SnackReaderTest, TheStripNeverTakesTheFocusByItself)
{
    auto *col = new QVBoxLayout(window());
    auto *first = new QPushButton(QStringLiteral("الأول"));
    auto *last = new QPushButton(QStringLiteral("الأخير"));
    col->addWidget(first);
    col->addWidget(last);
    showSnackMessage(window(), QStringLiteral("ينتهي إقامة عامل اليوم!"), false, expiryAlert());
    settle();
    ASSERT_TRUE(host()->isVisible());

    last->setFocus(Qt::TabFocusReason);
    last->hide();
    settle();
    EXPECT_FALSE(focusOnStrip());
    EXPECT_EQ(QApplication::focusWidget(), first);

    // The page that held the focus goes away altogether.
    auto *page = new QPushButton(QStringLiteral("صفحة"));
    col->addWidget(page);
    page->setFocus(Qt::TabFocusReason);
    delete page;
    settle();
    EXPECT_FALSE(focusOnStrip());

    first->setFocus(Qt::TabFocusReason);
    QTest::keyClick(first, Qt::Key_Tab);
    settle();
    EXPECT_TRUE(focusOnStrip()) << "Tab reaches the strip";
}

TEST_F(SnackReaderTest, ASheetStandsAboveTheStripAndItsButtonsTakeClicks)
{
    auto *col = new QVBoxLayout(window());
    col->addWidget(new QPushButton(QStringLiteral("صفحة")));
    for (int i = 0; i < 5; ++i)
        showSnackMessage(window(), QStringLiteral("تنبيه %1").arg(i), false, expiryAlert());
    settle();
    ASSERT_TRUE(host()->isVisible());

    auto *content = new QWidget;
    auto *rows = new QVBoxLayout(content);
    rows->addStretch(1);
    auto *pick = new QPushButton(QStringLiteral("اختر ملفاً"));
    rows->addWidget(pick);
    SheetOptions options;
    options.initialHeight = 0.9;
    SheetOverlay *sheet = SheetOverlay::open(window(), content, options);
    settle();
    const QPoint centre = pick->mapTo(window(), pick->rect().center());
    QWidget *under = window()->childAt(centre);
    EXPECT_TRUE(under == pick || pick->isAncestorOf(under)) << (under ? under->objectName().toStdString() : "none");
    const QPoint stripCentre = host()->mapTo(window(), host()->rect().center());
    QWidget *atStrip = window()->childAt(stripCentre);
    EXPECT_FALSE(atStrip == host() || host()->isAncestorOf(atStrip)) << "the scrim covers the strip";

    sheet->close();
    flushDeletes();
    settle();
    atStrip = window()->childAt(host()->mapTo(window(), host()->rect().center()));
    EXPECT_TRUE(atStrip == host() || host()->isAncestorOf(atStrip)) << "back on top once the sheet closes";
}

TEST_F(SnackReaderTest, ItsWordsFollowALiveLanguageSwitch)
{
    test::applyLanguage(QStringLiteral("ar"));
    auto *bar = new CustomTitleBar(QStringLiteral("مركز التنبيهات"), true, {}, {}, window());
    bar->show();
    showSnackMessage(window(), QStringLiteral("ينتهي إقامة عامل اليوم!"), false, expiryAlert());
    settle();
    auto *back = find<QToolButton>("titleBarBack");
    ASSERT_TRUE(back);
    struct Case {
        const char *language;
        const char *view;
        const char *back;
    };
    const Case cases[] = {{"ar", "عرض", "رجوع"}, {"en", "View", "Back"}, {"ar", "عرض", "رجوع"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        test::applyLanguage(QString::fromLatin1(c.language));
        settle();
        auto *view = find<QPushButton>("snackAction");
        ASSERT_TRUE(view);
        EXPECT_EQ(view->text(), QString::fromUtf8(c.view));
        EXPECT_EQ(back->toolTip(), QString::fromUtf8(c.back));
        EXPECT_EQ(back->accessibleName(), QString::fromUtf8(c.back));
        EXPECT_EQ(host()->groupCount(), 1) << "the alert is the same one";
    }
}
