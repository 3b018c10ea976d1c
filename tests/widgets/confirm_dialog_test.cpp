/*
 * Drives the confirmation dialog with real mouse and key events over the fixture's window and
 * checks what reaches its callback. The answer has three values: true for confirm, false for
 * cancel and nullopt for a dismissal. Dialogs and buttons are looked up by object name, so a
 * changed name breaks these tests as surely as changed behaviour. Loops that open one dialog after
 * another call flushDeletes() after each close, or a lookup could find the dialog that is on its
 * way out. One test goes through the coroutine form, which must resume with the same answer.
 */
#include "widget_fixture.h"
#include "widgets/confirm_dialog.h"
#include "widgets/dialog_overlay.h"

#include "utils/text.h"

#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>

using namespace orlumo;
using orlumo::test::WidgetTest;

class ConfirmDialogTest : public WidgetTest {};

namespace {
// Samples the fill of a button: halfway across, but on the image's fourth row, because at half the
// height the caption's letters could be hit instead.
QColor centreColor(QWidget *w)
{
    const QImage img = w->grab().toImage();
    return img.pixelColor(img.width() / 2, 3);
}
} // namespace

TEST_F(ConfirmDialogTest, EachWayOfClosingGivesItsAnswerOnce)
{
    struct Case {
        const char *how;
        std::function<void(QWidget *)> close;
        std::optional<bool> expected;
    };
    // The buttons are looked up when close runs, not when the table is built, since no dialog
    // exists yet at this point.
    const Case cases[] = {
        {"confirm", [this](QWidget *) { QTest::mouseClick(find<QPushButton>("confirmDialogConfirm"), Qt::LeftButton); },
         true},
        {"cancel", [this](QWidget *) { QTest::mouseClick(find<QPushButton>("confirmDialogCancel"), Qt::LeftButton); },
         false},
        {"press beside it", [this](QWidget *) { clickAt(QPoint(10, 10)); }, std::nullopt},
        {"escape", [](QWidget *) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }, std::nullopt},
    };
    for (const Case &c : cases) {
        int calls = 0;
        // Starts at a value other than the expected one, so a callback that never runs cannot
        // pass: expected true starts at false, expected false at true, and nullopt, through
        // value_or(true), at false.
        std::optional<bool> answer = !c.expected.value_or(true);
        DialogOverlay *dialog =
            showConfirmDialog(window(), "حذف", "هل تريد الحذف؟", "حذف", false, [&](std::optional<bool> r) {
                ++calls;
                answer = r;
            });
        ASSERT_TRUE(dialog->isVisible()) << c.how;
        c.close(dialog);
        flushDeletes();
        // Counted after the deletion as well, so a second call made while the dialog is destroyed
        // would show up as 2.
        EXPECT_EQ(calls, 1) << c.how;
        EXPECT_EQ(answer, c.expected) << c.how;
        EXPECT_EQ(find<DialogOverlay>("confirmDialog"), nullptr) << c.how << ": the dialog is gone";
    }
}

TEST_F(ConfirmDialogTest, CancelSpeaksTheInterfaceLanguageAndDangerIsRed)
{
    for (const auto &[language, label] :
         std::vector<std::pair<QString, QString>>{{"ar", QStringLiteral("إلغاء")}, {"en", QStringLiteral("Cancel")}}) {
        // Set before the dialog is built. The confirm caption comes from the caller, so Cancel is
        // the text that shows which language the dialog itself chose.
        setCurrentLanguageCode(language);
        showConfirmDialog(window(), "Delete", "Delete this company?", "Delete", true, [](std::optional<bool>) {});
        auto *cancel = find<QPushButton>("confirmDialogCancel");
        ASSERT_TRUE(cancel);
        EXPECT_EQ(cancel->text(), label) << language.toStdString();
        QTest::mouseClick(cancel, Qt::LeftButton);
        flushDeletes();
    }
    setCurrentLanguageCode("en");
    showConfirmDialog(window(), "Delete", "Delete this company?", "Delete", true, [](std::optional<bool>) {});
    auto *cancel = find<QPushButton>("confirmDialogCancel");
    auto *confirm = find<QPushButton>("confirmDialogConfirm");
    ASSERT_TRUE(cancel && confirm);
    EXPECT_EQ(confirm->text(), "Delete");
    EXPECT_EQ(find<QLabel>("confirmDialogMessage")->text(), "Delete this company?");
    const QColor danger = centreColor(confirm);
    // Limits on two channels accept any clear red without fixing the shade. A white button has red
    // 255 too, but fails on green, which must stay below 120.
    EXPECT_GT(danger.red(), 200);
    EXPECT_LT(danger.green(), 120);
    QTest::mouseClick(cancel, Qt::LeftButton);
    flushDeletes();

    // The same question without danger must turn the limits round: green above 150 and red below
    // 120.
    showConfirmDialog(window(), "حفظ", "حفظ التغييرات؟", "حفظ", false, [](std::optional<bool>) {});
    const QColor safe = centreColor(find<QPushButton>("confirmDialogConfirm"));
    EXPECT_GT(safe.green(), 150);
    EXPECT_LT(safe.red(), 120);
}

TEST_F(ConfirmDialogTest, ThePageBelowGetsNoClicksShortcutsOrFocus)
{
    int pagePresses = 0;
    auto *pageButton = new QPushButton("page", window());
    // Covers x 10 to 109 and y 10 to 39, so the later press at (20, 20) would land on this button
    // if no dialog lay over it.
    pageButton->setGeometry(10, 10, 100, 30);
    pageButton->show();
    QObject::connect(pageButton, &QPushButton::clicked, [&] { ++pagePresses; });
    int shortcutHits = 0;
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), window());
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++shortcutHits; });
    // Proves first that the shortcut fires in this window. Otherwise a count that stays put under
    // the dialog would prove nothing.
    QTest::keyClick(window(), Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(shortcutHits, 1) << "the shortcut works without a dialog";

    // Starts at true, so the nullopt checked at the end can come from the callback alone.
    std::optional<bool> answer = true;
    showConfirmDialog(window(), "t", "m", "ok", false, [&](std::optional<bool> r) { answer = r; });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(shortcutHits, 1);
    // Five presses are more than the two buttons, so focus gets the chance to wrap round and, if
    // the dialog did not hold it, to leak to the page.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_NE(QApplication::focusWidget(), pageButton);
    }
    // A press where the page button lies reaches the scrim: it dismisses, the button stays untouched.
    clickAt(QPoint(20, 20));
    EXPECT_EQ(pagePresses, 0);
    EXPECT_EQ(answer, std::nullopt);
}

namespace {
// The coroutine keeps references to the caller's variables while it is suspended, so both must
// outlive the answer. done is set after out, so once done is true the answer has been written.
QCoro::Task<> askAndRecord(QWidget *w, std::optional<bool> &out, bool &done)
{
    out = co_await askConfirmation(w, "t", "m", "ok");
    done = true;
}
} // namespace

TEST_F(ConfirmDialogTest, CoroutineFormResumesWithTheAnswer)
{
    std::optional<bool> answer;
    bool done = false;
    // A QCoro task starts running when called and returns at its first real suspension, so the
    // dialog is already open on the next line.
    auto task = askAndRecord(window(), answer, done);
    EXPECT_FALSE(done);
    QTest::mouseClick(find<QPushButton>("confirmDialogConfirm"), Qt::LeftButton);
    // No events are processed between the click and this check: the coroutine has to resume within
    // the click itself.
    EXPECT_TRUE(done);
    EXPECT_EQ(answer, true);
}

TEST_F(ConfirmDialogTest, ADangerQuestionOpensOnCancelAndNoKeyConfirmsIt)
{
    struct Case {
        bool danger;
        const char *focused;
    };
    for (const Case c : {Case{true, "confirmDialogCancel"}, Case{false, "confirmDialogConfirm"}}) {
        std::optional<bool> answer;
        showConfirmDialog(window(), "Delete", "Delete this company?", "Delete", c.danger,
                          [&](std::optional<bool> r) { answer = r; });
        QWidget *focus = QApplication::focusWidget();
        ASSERT_TRUE(focus) << c.danger;
        EXPECT_EQ(focus->objectName(), QString::fromLatin1(c.focused)) << c.danger;
        EXPECT_TRUE(focus->styleSheet().contains(QStringLiteral(":focus"))) << "the focus is marked";
        // The harmless question focuses its confirm button, and the key checks below are about
        // danger, so this case just closes its dialog by Cancel.
        if (!c.danger) {
            QTest::mouseClick(find<QPushButton>("confirmDialogCancel"), Qt::LeftButton);
            flushDeletes();
            continue;
        }
        // A default button can take Enter while another widget has the focus, so focus on Cancel
        // alone would not be enough.
        EXPECT_FALSE(find<QPushButton>("confirmDialogConfirm")->isDefault());
        QTest::keyClick(focus, Qt::Key_Return);
        flushDeletes();
        EXPECT_NE(answer, std::optional<bool>(true)) << "Enter on the dialog does not confirm";
        // Return may or may not press the focused Cancel button, and both are accepted. If the
        // dialog is still open, Space has to press Cancel, so either way the answer ends as false.
        if (find<DialogOverlay>("confirmDialog")) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            flushDeletes();
        }
        EXPECT_EQ(answer, std::optional<bool>(false)) << "Space presses Cancel";
    }
}
