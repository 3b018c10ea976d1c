/*
 * Opens help sheets by topic key over the fixture's window and checks them through named widgets:
 * title, tips, tool tip and panel height. The texts must follow the current language, an unknown
 * key must still give a sheet, and a drag must either keep the panel within its limits or close
 * it. A closed sheet goes away only once flushDeletes() has run.
 */
#include "widget_fixture.h"

#include "utils/text.h"
#include "widgets/help_sheet.h"
#include "widgets/sheet_overlay.h"

#include <QLabel>
#include <QSignalSpy>
#include <QToolButton>

using namespace orlumo;
using orlumo::test::WidgetTest;

class HelpSheetTest : public WidgetTest {
protected:
    QStringList tips() const
    {
        QStringList out;
        for (QLabel *l : window()->findChildren<QLabel *>("helpSheetTip"))
            out << l->text();
        return out;
    }
    QWidget *panel() const { return find<QWidget>("sheetPanel"); }
    // A positive dy drags down and lowers the panel. The move event is built by hand so that it
    // reports the left button as held.
    void drag(QWidget *w, int dy)
    {
        const QPoint start = w->rect().center();
        QTest::mousePress(w, Qt::LeftButton, {}, start);
        QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(0, dy)),
                         w->mapToGlobal(QPointF(start + QPoint(0, dy))), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &move);
        QTest::mouseRelease(w, Qt::LeftButton, {}, start + QPoint(0, dy));
    }
};

TEST_F(HelpSheetTest, ShowsTheTopicInTheCurrentLanguage)
{
    setCurrentLanguageCode("en");
    HelpSheet::show(window(), "settings");
    EXPECT_EQ(find<QLabel>("helpSheetTitle")->text(), "Help — Settings");
    EXPECT_EQ(tips().size(), 2);
    EXPECT_EQ(find<QToolButton>("helpSheetClose")->toolTip(), "Close");
    find<SheetOverlay>("sheetOverlay")->close();
    // Until the closed English sheet is deleted, a lookup by name could still find its labels
    // instead of the Arabic ones.
    flushDeletes();

    setCurrentLanguageCode("ar");
    HelpSheet::show(window(), "settings");
    EXPECT_EQ(find<QLabel>("helpSheetTitle")->text(), QStringLiteral("تعليمات — الإعدادات"));
    EXPECT_EQ(tips().size(), 3);
    EXPECT_EQ(find<QLabel>("helpSheetEmpty"), nullptr);
}

TEST_F(HelpSheetTest, UnknownKeyShowsTheNoInstructionsLine)
{
    // No language is set here, so the fixture's Arabic start applies. With no topic to name, the
    // title repeats the general word for help.
    HelpSheet::show(window(), "somewhere");
    EXPECT_EQ(find<QLabel>("helpSheetTitle")->text(), QStringLiteral("تعليمات — تعليمات"));
    EXPECT_TRUE(tips().isEmpty());
    EXPECT_EQ(find<QLabel>("helpSheetEmpty")->text(), QStringLiteral("لا توجد تعليمات لهذه الصفحة بعد."));
}

TEST_F(HelpSheetTest, OpensAtFiftyFivePercentAndDragsWithinItsBounds)
{
    SheetOverlay *sheet = HelpSheet::show(window(), "home");
    QSignalSpy closed(sheet, &ModalOverlay::closed);
    EXPECT_NEAR(panel()->height(), 600 * 0.55, 1);
    EXPECT_EQ(panel()->geometry().bottom(), 599);

    QWidget *handle = find<QWidget>("sheetDragHandle");
    // The panel opens at 330 pixels. Up 500 would give 830, held at 540; down 300 gives 240; down
    // 60 gives 180, under the floor of 210, where it settles.
    drag(handle, -500);
    EXPECT_NEAR(panel()->height(), 600 * 0.9, 1) << "never beyond 90 %";
    drag(handle, 300);
    EXPECT_NEAR(panel()->height(), 600 * 0.4, 1);
    drag(handle, 60);
    EXPECT_NEAR(panel()->height(), 600 * 0.35, 1) << "a short drag below the floor springs back";
    EXPECT_EQ(closed.count(), 0);
    window()->resize(800, 400);
    EXPECT_NEAR(panel()->height(), 400 * 0.35, 1) << "the height follows the window";

    // The panel is now 140 high, so 120 down leaves 20, far enough below the floor to close it.
    drag(find<QWidget>("helpSheetHeader"), 120);
    EXPECT_EQ(closed.count(), 1) << "dragged well down, the sheet closes";
}

TEST_F(HelpSheetTest, CrossAndScrimClose)
{
    struct Case {
        const char *how;
        std::function<void()> close;
    };
    const Case cases[] = {
        {"cross", [this] { QTest::mouseClick(find<QToolButton>("helpSheetClose"), Qt::LeftButton); }},
        {"scrim", [this] { clickAt(QPoint(400, 40)); }},
        {"escape", [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }},
    };
    // Escape is sent to the focus widget, so that case also needs the opened sheet to have taken
    // the focus.
    for (const Case &c : cases) {
        SheetOverlay *sheet = HelpSheet::show(window(), "tasks");
        QSignalSpy closed(sheet, &ModalOverlay::closed);
        c.close();
        EXPECT_EQ(closed.count(), 1) << c.how;
        flushDeletes();
        EXPECT_EQ(find<SheetOverlay>("sheetOverlay"), nullptr) << c.how;
    }
    // A press inside the sheet keeps it open.
    SheetOverlay *sheet = HelpSheet::show(window(), "tasks");
    QSignalSpy closed(sheet, &ModalOverlay::closed);
    clickAt(panel()->geometry().center());
    EXPECT_EQ(closed.count(), 0);
}
