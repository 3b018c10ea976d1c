/*
 * Exercises the shared controls one at a time in the fixture's window: text fields, the action
 * button, the theme controls, the section chips and the replaced icons. Controls backed by a
 * provider or notifier are checked in both directions: input must change the provider and, in some
 * tests, the stored setting, and a change in the provider must show in the control. Several tests
 * switch the language while the control exists, so captions and tooltips have to be renewed in
 * place. The Arabic texts expected before such a switch rely on the fixture starting in Arabic.
 */
#include "widget_fixture.h"

#include "services/app/sections_visibility_notifier.h"
#include "services/app/theme_provider.h"
#include "utils/system_color_scheme.h"
#include "utils/text.h"
#include "widgets/accounts/account_icons.h"
#include "widgets/action_button.h"
#include "widgets/companies/company_icons.h"
#include "widgets/custom_text_field.h"
#include "widgets/empty_state.h"
#include "widgets/page_title.h"
#include "widgets/settings/sections_visibility_card.h"
#include "widgets/tasks/task_icons.h"
#include "widgets/theme_mode_selector.h"
#include "widgets/theme_switcher.h"

#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

using namespace orlumo;
using orlumo::test::WidgetTest;

class ControlsTest : public WidgetTest {};

TEST_F(ControlsTest, MaskedFieldHidesItsTextUntilRevealed)
{
    auto *field = new CustomTextField(_tr("كلمة المرور", "Password"), Icon::Eye, true, KeyboardKind::Text, window());
    field->show();
    QTest::keyClicks(field->lineEdit(), "s3cret");
    EXPECT_EQ(field->text(), "s3cret");
    // displayText() is what the field draws after masking, while text() is what it holds.
    // Comparing both shows that the mask changes the view and not the value.
    EXPECT_NE(field->lineEdit()->displayText(), "s3cret");

    auto *reveal = field->findChild<QToolButton *>("revealButton");
    ASSERT_NE(reveal, nullptr);
    EXPECT_EQ(reveal->toolTip(), QStringLiteral("إظهار"));
    QTest::mouseClick(reveal, Qt::LeftButton);
    EXPECT_TRUE(field->isRevealed());
    EXPECT_EQ(field->lineEdit()->displayText(), "s3cret");
    EXPECT_EQ(reveal->toolTip(), QStringLiteral("إخفاء"));

    // The language changes while the text is revealed, so the tooltip must be translated and still
    // name the action for the present state: Hide, not Show.
    setCurrentLanguageCode("en");
    EXPECT_EQ(reveal->toolTip(), "Hide");
    QTest::mouseClick(reveal, Qt::LeftButton);
    EXPECT_FALSE(field->isRevealed());
    EXPECT_NE(field->lineEdit()->displayText(), "s3cret");
    EXPECT_EQ(reveal->toolTip(), "Show");
    EXPECT_EQ(field->text(), "s3cret");
}

TEST_F(ControlsTest, PlainFieldHasNoRevealAndShowsItsText)
{
    auto *field = new CustomTextField("الاسم", Icon::Search, false, KeyboardKind::Phone, window());
    EXPECT_EQ(field->findChild<QToolButton *>("revealButton"), nullptr);
    field->setText("0555");
    // A field built without masking has to ignore this call. Were it obeyed, displayText() would
    // return mask characters instead of 0555.
    field->setRevealed(false);
    EXPECT_EQ(field->lineEdit()->displayText(), "0555");
    EXPECT_TRUE(field->lineEdit()->inputMethodHints() & Qt::ImhDialableCharactersOnly);
}

TEST_F(ControlsTest, LoadingActionButtonIgnoresPresses)
{
    int presses = 0;
    // The fourth argument starts the button in its loading state.
    auto *button = new ActionButton(
        "حفظ", Icon::Check, [&] { ++presses; }, true, window());
    button->show();
    QTest::mouseClick(button, Qt::LeftButton);
    // click() goes round mouse handling, so a button that merely swallowed mouse events would
    // still count a press here.
    button->click();
    EXPECT_EQ(presses, 0);
    // The caption is taken off while loading but must be remembered, since setLoading(false) has
    // to bring it back without a new setLabel().
    EXPECT_TRUE(button->text().isEmpty());

    button->setLoading(false);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(button->text(), QStringLiteral("حفظ"));
}

TEST_F(ControlsTest, ThemeSwitcherTogglesAndNamesTheOtherLook)
{
    // Fixes the system look to dark, so the starting state does not depend on the machine. The
    // tooltip names the look a press leads to, hence the light one first.
    SystemColorScheme::setOverride(true);
    ThemeProvider provider(ctx());
    auto *switcher = new ThemeSwitcher(provider, 22, window());
    switcher->show();
    EXPECT_EQ(switcher->toolTip(), QStringLiteral("التبديل إلى الوضع الفاتح"));
    EXPECT_EQ(switcher->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(switcher, Qt::LeftButton);
    EXPECT_FALSE(provider.isDarkMode());
    // The mode is stored as this exact text, so a changed spelling would no longer match settings
    // already saved.
    EXPECT_EQ(settings().getString("themeMode"), "ThemeMode.light");
    EXPECT_EQ(switcher->toolTip(), QStringLiteral("التبديل إلى الوضع الداكن"));
    setCurrentLanguageCode("en");
    EXPECT_EQ(switcher->toolTip(), "Switch to Dark Mode");
    QTest::mouseClick(switcher, Qt::LeftButton);
    EXPECT_TRUE(provider.isDarkMode());
}

TEST_F(ControlsTest, ThemeModeSelectorShowsAndSetsTheMode)
{
    SystemColorScheme::setOverride(true);
    ThemeProvider provider(ctx());
    auto *selector = new ThemeModeSelector(provider, window());
    selector->show();
    EXPECT_LE(selector->width(), 140);
    EXPECT_EQ(selector->currentText(), QStringLiteral("وضع النظام"));

    struct Case {
        int index;
        bool useSystem;
        QString text;
    };
    // The selector starts on the system mode, so beginning with index 1 makes each row a real
    // change. The last row returns to the system mode, which the toggle after the loop builds on.
    const Case cases[] = {
        {1, false, QStringLiteral("وضع داكن")},
        {0, false, QStringLiteral("وضع فاتح")},
        {2, true, QStringLiteral("وضع النظام")},
    };
    for (const Case &c : cases) {
        // Sends the signal a person's choice sends. Emitting it does not move the combo box's own
        // index, so the text checked below has to come back by way of the provider.
        emit selector->activated(c.index);
        EXPECT_EQ(provider.useSystemTheme(), c.useSystem);
        EXPECT_EQ(selector->currentText(), c.text);
    }
    // A change made elsewhere shows here too.
    provider.toggleThemeMode();
    // The last case left the system mode, which the override makes dark, so one toggle leads to
    // light.
    EXPECT_EQ(selector->currentText(), QStringLiteral("وضع فاتح"));
    setCurrentLanguageCode("en");
    EXPECT_EQ(selector->currentText(), "Light Mode");
    EXPECT_EQ(selector->itemText(2), "System Mode");
}

TEST_F(ControlsTest, SectionChipsFollowAndSetTheFlags)
{
    SectionsVisibilityNotifier notifier(ctx());
    auto *card = new SectionsVisibilityCard(notifier, window());
    card->show();
    auto *tasks = card->findChild<QPushButton *>("sectionChip_tasks");
    ASSERT_NE(tasks, nullptr);
    EXPECT_FALSE(tasks->isVisible()) << "a ring shows while the flags load";
    // Loading the flags has to reach the card through the notifier: the test never tells the card
    // to refresh.
    notifier.loadSettings();
    EXPECT_TRUE(tasks->isVisible());
    EXPECT_TRUE(tasks->isChecked());
    EXPECT_EQ(tasks->text(), QStringLiteral("المهام"));
    QTest::mouseClick(tasks, Qt::LeftButton);
    // One click runs the whole path: the chip changes the notifier, the notifier writes the
    // setting, and the chip shows the new state.
    EXPECT_FALSE(notifier.showTasks());
    EXPECT_EQ(settings().getBool("show_tasks_section"), false);
    EXPECT_FALSE(tasks->isChecked());
    setCurrentLanguageCode("en");
    EXPECT_EQ(card->findChild<QPushButton *>("sectionChip_companies")->text(), "Institutions");
}

TEST_F(ControlsTest, AReplacedControlIconDrawsTheSetsIconInTheRulesColourWhereItsOwnWas)
{
    // make builds a control that has an icon of its own, and paint draws the icon that is to
    // replace it. Three unrelated controls show that the replacement does not depend on the kind
    // of control.
    struct Case {
        const char *what;
        std::function<QWidget *(QWidget *)> make;
        IconPainter paint;
    };
    const Case cases[] = {
        {"empty state", [](QWidget *w) -> QWidget * { return new EmptyState("لا شيء", Icon::Inbox, w); },
         painterFor(CompanyIcon::Building)},
        {"page title", [](QWidget *w) -> QWidget * { return new PageTitle("العنوان", Icon::Info, w); },
         painterFor(AccountIcon::Wallet)},
        {"field",
         [](QWidget *w) -> QWidget * {
             return new CustomTextField("الاسم", Icon::Search, false, KeyboardKind::Text, w);
         },
         painterFor(TaskIcon::Receipt)},
    };
    // The rule below returns this colour whatever palette it is given, so finding it after a
    // palette change shows that the rule, not the control, coloured the icon.
    const QColor ruleColour(0x12, 0x34, 0x56);
    for (const Case &c : cases) {
        QWidget *control = c.make(window());
        control->resize(320, 200);
        control->show();
        // The pointer is used again after the replacement, so the control's icon view has to stay
        // the same object and merely draw something else.
        auto *own = control->findChild<IconView *>();
        ASSERT_NE(own, nullptr) << c.what;
        const QRect place = own->geometry();
        const QImage before = own->grab().toImage();

        replaceControlIcon(control, c.paint, [&](const QPalette &) { return ruleColour; });
        // A change of look makes the control recolour its icon; the rule stays in charge.
        QEvent change(QEvent::PaletteChange);
        // sendEvent() delivers at once and leaves ownership here, which an event on the stack
        // needs. A posted event would be deleted by Qt.
        QCoreApplication::sendEvent(control, &change);

        // A reference picture with the same painter, width, colour and parent, so the two grabs
        // can be compared pixel for pixel.
        auto *expected = new PaintedIconView(c.paint, own->width(), control);
        expected->setColor(ruleColour);
        const QImage after = own->grab().toImage();
        EXPECT_NE(after, before) << c.what;
        EXPECT_EQ(after, expected->grab().toImage()) << c.what;
        EXPECT_EQ(own->geometry(), place) << c.what;
        EXPECT_TRUE(own->isVisible()) << c.what;
        // Also deletes its children, the icon view and the reference, so the next case starts
        // without them.
        delete control;
    }
}
