// Every shared control in both languages and both looks. With ORLUMO_TEST_SHOTS=DIR the
// pictures land in DIR for a person to look at; the checks make sure right to left is
// really mirrored and left to right is not.
#include "widget_fixture.h"

#include "services/app/language_service.h"
#include "services/app/sections_visibility_notifier.h"
#include "services/app/theme_provider.h"
#include "support/shots.h"
#include "utils/app_theme.h"
#include "utils/premium_design.h"
#include "utils/system_color_scheme.h"
#include "utils/tech_background_painter.h"
#include "utils/text.h"
#include "widgets/action_button.h"
#include "widgets/confirm_dialog.h"
#include "widgets/custom_text_field.h"
#include "widgets/dialog_overlay.h"
#include "widgets/empty_state.h"
#include "widgets/help_sheet.h"
#include "widgets/language_selector.h"
#include "widgets/page_title.h"
#include "widgets/settings/sections_visibility_card.h"
#include "widgets/sheet_overlay.h"
#include "widgets/simple_language_toggle.h"
#include "widgets/snack_message.h"
#include "widgets/theme_binding.h"
#include "widgets/theme_mode_selector.h"
#include "widgets/theme_switcher.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyleFactory>
#include <QVBoxLayout>

using namespace orlumo;
using orlumo::test::WidgetTest;

namespace {

// The page background of the dark look, with a glass card on it.
class Backdrop : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The look is read from the palette at each paint, so a palette change is enough to switch the
    // page. The grid is drawn in the dark look alone.
    void paintEvent(QPaintEvent *) override
    {
        const AppTheme &t = AppTheme::forPalette(palette());
        QPainter p(this);
        p.fillRect(rect(), t.background);
        if (t.dark)
            TechBackgroundPainter(t.primary, 0.03).paint(p, size());
    }
};

class GlassCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppTheme &t = AppTheme::forPalette(palette());
        QPainter p(this);
        // The margin keeps the shadow inside the widget, which clips what it paints. It is deeper
        // below, where the light look's shadow is shifted 4 down: a widget of 100 by 120 gets a
        // box of 84 by 94.
        const QRectF box = QRectF(rect()).adjusted(8, 8, -8, -18);
        if (t.dark) {
            PremiumDesign::glassBox().paint(p, box);
        } else {
            BoxDecoration plain{t.surface, t.border, 1, 12, QColor(0, 0, 0, 20), 10, QPointF(0, 4)};
            plain.paint(p, box);
        }
    }
};

// Holds plain pointers for the checks and owns nothing: the widgets belong to the backdrop's tree
// and so to the window. Copies are therefore cheap and stay valid as long as the backdrop lives.
struct Gallery {
    QWidget *titleBar;
    PageTitle *title;
    SimpleLanguageToggle *toggle;
    ThemeSwitcher *switcher;
    LanguageSelector *selector;
    ThemeModeSelector *modes;
    CustomTextField *name;
    CustomTextField *password;
    CustomTextField *empty;
    ActionButton *save;
    ActionButton *busy;
    EmptyState *emptyState;
    SectionsVisibilityCard *sections;
    QLabel *cardText;
};

// Builds the page once. The test then switches look and language on the same widgets, so whatever
// a control fails to renew in place shows in the pictures or the checks.
Gallery build(QWidget *window, LanguageService &language, ThemeProvider &theme, SectionsVisibilityNotifier &sections)
{
    Gallery g{};
    auto *backdrop = new Backdrop(window);
    // Taken once, with no layout to keep it up to date, so the window must have its final size
    // before build() is called.
    backdrop->setGeometry(window->rect());
    auto *col = new QVBoxLayout(backdrop);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    g.titleBar = new QWidget(backdrop);
    g.titleBar->setProperty("orlumoRole", QStringLiteral("titleBar"));
    // Lets the bar paint a background that comes from a style sheet, which a bare QWidget may
    // otherwise leave out.
    g.titleBar->setAttribute(Qt::WA_StyledBackground);
    auto *bar = new QHBoxLayout(g.titleBar);
    bar->setContentsMargins(12, 6, 12, 6);
    // The stretch comes first and pushes the two controls to the trailing end: right in English,
    // left in Arabic.
    bar->addStretch(1);
    g.toggle = new SimpleLanguageToggle(language, g.titleBar);
    g.toggle->setIconColor(Qt::white);
    bar->addWidget(g.toggle);
    g.switcher = new ThemeSwitcher(theme, 22, g.titleBar);
    bar->addWidget(g.switcher);
    col->addWidget(g.titleBar);

    auto *body = new QGridLayout;
    body->setContentsMargins(24, 12, 24, 18);
    body->setHorizontalSpacing(24);
    body->setVerticalSpacing(16);
    col->addLayout(body, 1);

    g.title = new PageTitle(QString(), Icon::Inbox, backdrop);
    // The bar is item 0 and the grid item 1 by now, so inserting at 1 puts the title between them.
    col->insertWidget(1, g.title);
    g.selector = new LanguageSelector(language, backdrop);
    body->addWidget(g.selector, 0, 0);
    g.modes = new ThemeModeSelector(theme, backdrop);
    // Leading, not left, so the selector keeps to the right of its cell when the page is mirrored.
    body->addWidget(g.modes, 0, 1, Qt::AlignLeading | Qt::AlignVCenter);

    g.name = new CustomTextField(QString(), Icon::Search, false, KeyboardKind::Text, backdrop);
    // Data a person typed, not a caption: it stays Arabic in the English rounds too, and the test
    // checks that.
    g.name->setText(QStringLiteral("مؤسسة النور للمقاولات"));
    body->addWidget(g.name, 1, 0);
    g.password = new CustomTextField(QString(), Icon::Lock, true, KeyboardKind::Text, backdrop);
    g.password->setText("portal-pass");
    body->addWidget(g.password, 1, 1);
    g.empty = new CustomTextField(QString(), Icon::Info, false, KeyboardKind::Phone, backdrop);
    body->addWidget(g.empty, 2, 0);

    auto *buttons = new QHBoxLayout;
    g.save = new ActionButton(
        QString(), Icon::Check, [] {}, false, backdrop);
    // Built in the loading state, so the pictures show a busy button beside a usable one.
    g.busy = new ActionButton(
        QString(), Icon::Add, [] {}, true, backdrop);
    buttons->addWidget(g.save);
    buttons->addWidget(g.busy);
    buttons->addStretch(1);
    body->addLayout(buttons, 2, 1);

    g.sections = new SectionsVisibilityCard(sections, backdrop);
    body->addWidget(g.sections, 3, 0, 1, 2);

    g.emptyState = new EmptyState(QString(), Icon::Inbox, backdrop);
    body->addWidget(g.emptyState, 4, 0);
    auto *card = new GlassCard(backdrop);
    card->setMinimumHeight(120);
    auto *cardCol = new QVBoxLayout(card);
    cardCol->setContentsMargins(28, 24, 28, 34);
    g.cardText = new QLabel(card);
    g.cardText->setWordWrap(true);
    cardCol->addWidget(g.cardText);
    body->addWidget(card, 4, 1);

    // The captions left empty above are filled in here. g is captured by value because the local
    // ends with build(), while the widgets it points to live on under the backdrop.
    followLanguage(backdrop, [g] {
        g.title->setTitle(_tr("المؤسسات", "Companies"));
        g.name->setLabel(_tr("اسم المؤسسة", "Company name"));
        g.password->setLabel(_tr("كلمة مرور البوابة", "Portal password"));
        g.empty->setLabel(_tr("رقم الجوال", "Mobile number"));
        g.save->setLabel(_tr("حفظ", "Save"));
        g.busy->setLabel(_tr("إضافة", "Add"));
        g.emptyState->setMessage(_tr("لا توجد مؤسسات بعد\nاضغط + لإضافة مؤسسة", "No companies yet\nTap + to add one"));
        g.cardText->setText(_tr("بطاقة زجاجية فوق شبكة الخلفية في الوضع الداكن.",
                                "A glass card over the background grid of the dark look."));
    });
    // A child added to a window that is already visible stays hidden until it is shown itself.
    backdrop->show();
    return g;
}

// Maps to the window's coordinates, so widgets with different parents can be compared. Centres are
// used because edges would depend on the widgets' widths.
int centreX(QWidget *w, QWidget *window)
{
    return w->mapTo(window, w->rect().center()).x();
}

// Lets pending layouts settle first, as they would before the screen is drawn.
void shot(QWidget *window, const QString &name)
{
    QCoreApplication::processEvents();
    test::saveShot(window, name);
}

} // namespace

class GalleryTest : public WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        // Has to happen before build(), which sizes the backdrop to the window.
        window()->resize(960, 720);
    }
    void TearDown() override
    {
        // The test binds the theme to the application, so the style sheet and the palette are
        // reset here, or later tests would run in the last look.
        qApp->setStyleSheet(QString());
        QApplication::setPalette(QApplication::style()->standardPalette());
        WidgetTest::TearDown();
    }
};

TEST_F(GalleryTest, EveryControlInBothLanguagesAndLooks)
{
    LanguageService language(ctx());
    ThemeProvider theme(ctx());
    SectionsVisibilityNotifier sections(ctx());
    sections.loadSettings();
    // One section is switched off, so the card shows a chip in each state.
    sections.setAccountsVisible(false);
    bindAppTheme(theme);
    const Gallery g = build(window(), language, theme, sections);

    for (const bool dark : {false, true}) {
        if (dark)
            theme.setDarkMode();
        else
            theme.setLightMode();
        for (const bool arabic : {true, false}) {
            language.changeLanguage(arabic ? AppLocale::arabicSaudi() : AppLocale::englishUs());
            // Positions are compared next, so the layouts must have been mirrored first.
            QCoreApplication::processEvents();
            // Names the round and its pictures: Arabic in the dark look gives ar_dark and the file
            // name gallery_ar_dark.
            const QString tag = QString(arabic ? "ar" : "en") + (dark ? "_dark" : "_light");
            SCOPED_TRACE(tag.toStdString());

            // Arabic reads from the right: leading things sit right of trailing ones.
            const auto leadsBefore = [&](QWidget *a, QWidget *b) {
                // Strict in both directions, so two widgets with the same centre fail as well. In
                // Arabic the toggle's centre must have the larger x than the switcher's, in
                // English the smaller.
                return arabic ? centreX(a, window()) > centreX(b, window())
                              : centreX(a, window()) < centreX(b, window());
            };
            EXPECT_TRUE(leadsBefore(g.toggle, g.switcher));
            EXPECT_TRUE(leadsBefore(g.selector, g.modes));
            EXPECT_TRUE(leadsBefore(g.name, g.password));
            EXPECT_TRUE(leadsBefore(g.save, g.busy));
            const auto icons = g.selector->findChildren<IconView *>();
            // The next line indexes the list, so a missing icon has to end the test here.
            ASSERT_EQ(icons.size(), 2);
            EXPECT_TRUE(leadsBefore(icons[0], icons[1])) << "language icon first, chevron last";
            EXPECT_TRUE(leadsBefore(g.name->findChild<IconView *>(), g.name->lineEdit()));
            EXPECT_EQ(g.name->text(), QStringLiteral("مؤسسة النور للمقاولات"));
            shot(window(), "gallery_" + tag);

            // The error message gets the fullest row, with long text, an action and a close
            // button, where a crowded or badly mirrored layout shows first.
            SnackOptions withAction;
            withAction.actionLabel = _tr("إعادة", "Retry");
            withAction.onAction = [] {};
            withAction.closeButton = true;
            showSnackMessage(window(),
                             _tr("تعذر حفظ المؤسسة، حاول مرة أخرى", "The company could not be saved, try again"), true,
                             withAction);
            shot(window(), "snack_error_" + tag);
            // The error is cleared before the success message is shown, so that each picture holds
            // its own message.
            SnackHost::of(window())->dismissCurrent();
            showSnackMessage(window(), _tr("تم حفظ المؤسسة", "Company saved"));
            shot(window(), "snack_success_" + tag);
            SnackHost::of(window())->dismissCurrent();

            DialogOverlay *confirm =
                showConfirmDialog(window(), _tr("أرشفة المؤسسة", "Archive company"),
                                  _tr("هل تريد نقل هذه المؤسسة إلى الأرشيف؟ يمكنك استعادتها لاحقاً.",
                                      "Move this company to the archive? You can restore it later."),
                                  _tr("أرشفة", "Archive"), true, [](std::optional<bool>) {});
            shot(window(), "confirm_" + tag);
            // Closed without an answer, which the empty callback above accepts. Left open, the
            // dialog would lie over the next pictures.
            confirm->close();

            SheetOverlay *sheet = HelpSheet::show(window(), "workers");
            shot(window(), "help_" + tag);
            sheet->close();

            DialogOverlay *choice = g.selector->openDialog();
            shot(window(), "language_dialog_" + tag);
            choice->close();
            // Clears away the overlays closed in this round, so the next language or look starts
            // from the page alone.
            flushDeletes();
        }
    }
}
