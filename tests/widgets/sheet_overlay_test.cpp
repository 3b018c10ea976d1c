/*
 * Checks how high a sheet fitted to its content becomes and which overlay Escape closes when a
 * dialog stands on a sheet. Key presses go to the focus widget, so the second test depends on the
 * focus moving to the dialog and then back to the sheet.
 */
#include "widget_fixture.h"

#include "widgets/confirm_dialog.h"
#include "widgets/dialog_overlay.h"
#include "widgets/sheet_overlay.h"

#include <QLabel>
#include <QSignalSpy>
#include <QVBoxLayout>

using namespace orlumo;
using orlumo::test::WidgetTest;

class SheetOverlayTest : public WidgetTest {};

namespace {
QWidget *contentOfHeight(int h)
{
    auto *w = new QWidget;
    auto *col = new QVBoxLayout(w);
    // Without margins the content needs exactly h pixels.
    col->setContentsMargins(0, 0, 0, 0);
    auto *filler = new QLabel("content");
    filler->setFixedHeight(h);
    col->addWidget(filler);
    return w;
}
} // namespace

TEST_F(SheetOverlayTest, FittedSheetTakesWhatItsContentNeedsUpToItsTop)
{
    SheetOptions fit;
    fit.fitContent = true;
    fit.maxHeight = 0.75;
    SheetOverlay *small = SheetOverlay::open(window(), contentOfHeight(100), fit);
    const int smallHeight = small->panel()->height();
    EXPECT_GE(smallHeight, 100);
    // Leaves up to 59 pixels for what the panel adds around the content.
    EXPECT_LT(smallHeight, 160);
    small->close();

    SheetOverlay *tall = SheetOverlay::open(window(), contentOfHeight(2000), fit);
    // The content wants 2000, but 0.75 of the window's 600 is the limit.
    EXPECT_EQ(tall->panel()->height(), 450);
    EXPECT_LE(tall->panel()->width(), fit.maxWidth);
}

TEST_F(SheetOverlayTest, EscapeClosesOnlyTheTopmostOverlay)
{
    SheetOverlay *sheet = SheetOverlay::open(window(), contentOfHeight(80));
    QSignalSpy sheetClosed(sheet, &ModalOverlay::closed);
    // Starts as true so that the empty answer expected below proves the callback ran.
    std::optional<bool> answer = true;
    showConfirmDialog(window(), "t", "m", "ok", false, [&](std::optional<bool> r) { answer = r; });

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(answer, std::nullopt);
    EXPECT_EQ(sheetClosed.count(), 0);
    flushDeletes();
    // isAncestorOf() does not count the sheet itself, hence the second comparison.
    EXPECT_TRUE(sheet->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == sheet)
        << "the focus goes back to the sheet";

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(sheetClosed.count(), 1);
}
