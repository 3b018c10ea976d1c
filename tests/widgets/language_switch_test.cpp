/*
 * Switches the language through the toggle and through the selector's dialog, and checks that open
 * widgets change their texts in place. Both controls work on a LanguageService, which the tests
 * build on the fixture's context; the choice then shows in the widgets' texts, the page's layout
 * direction and the stored "selected_language" setting. Tests start in Arabic, so the first switch
 * is to English.
 */
#include "widget_fixture.h"

#include "services/app/language_service.h"
#include "utils/text.h"
#include "widgets/custom_text_field.h"
#include "widgets/dialog_overlay.h"
#include "widgets/language_selector.h"
#include "widgets/page_title.h"
#include "widgets/simple_language_toggle.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>

using namespace orlumo;
using orlumo::test::WidgetTest;

namespace {
// A page as later screens build one: texts set through followLanguage, input typed by the user.
class SamplePage : public QWidget {
public:
    explicit SamplePage(LanguageService &service, QWidget *parent) : QWidget(parent)
    {
        auto *col = new QVBoxLayout(this);
        toggle = new SimpleLanguageToggle(service, this);
        col->addWidget(toggle);
        title = new PageTitle(QString(), Icon::Inbox, this);
        col->addWidget(title);
        heading = new QLabel(this);
        col->addWidget(heading);
        name = new CustomTextField(QString(), Icon::Search, false, KeyboardKind::Text, this);
        col->addWidget(name);
        // The widgets are built with empty texts, so the callback has to run once at registration
        // as well as after a language change. It uses title, heading and name, which must
        // therefore exist before this call.
        followLanguage(this, [this] {
            ++retexts;
            title->setTitle(_tr("المؤسسات", "Companies"));
            heading->setText(_tr("اسم المؤسسة", "Company name"));
            name->setLabel(_tr("الاسم", "Name"));
        });
    }
    SimpleLanguageToggle *toggle;
    PageTitle *title;
    QLabel *heading;
    CustomTextField *name;
    int retexts = 0;
};
} // namespace

class LanguageSwitchTest : public WidgetTest {};

TEST_F(LanguageSwitchTest, PageIsReTextedInPlaceKeepingItsInput)
{
    LanguageService service(ctx());
    auto *page = new SamplePage(service, window());
    page->resize(window()->size());
    page->show();
    page->name->lineEdit()->setFocus();
    page->name->lineEdit()->insert(QStringLiteral("مؤسسة النور")); // as typed; QTest types ASCII only
    // After the insert the cursor stands at the end, position 11. Position 3 is neither start nor
    // end, so setting the text again, which moves the cursor to the end, would show.
    page->name->lineEdit()->setCursorPosition(3);
    // Kept to compare addresses after the switch: a rebuilt field would have another line edit.
    const QLineEdit *edit = page->name->lineEdit();
    // The tool tip names the language a click leads to, not the current one.
    EXPECT_EQ(page->toggle->toolTip(), "English");
    EXPECT_EQ(page->layoutDirection(), Qt::RightToLeft);
    EXPECT_GT(page->heading->mapTo(page, page->heading->rect().topRight()).x(), page->width() / 2)
        << "Arabic text starts on the right";

    QTest::mouseClick(page->toggle, Qt::LeftButton);
    EXPECT_EQ(page->heading->text(), "Company name");
    EXPECT_EQ(page->title->title(), "Companies");
    EXPECT_EQ(page->name->label(), "Name");
    EXPECT_EQ(page->toggle->toolTip(), QStringLiteral("العربية"));
    EXPECT_EQ(page->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(page->name->lineEdit(), edit) << "nothing is rebuilt";
    EXPECT_EQ(page->name->text(), QStringLiteral("مؤسسة النور"));
    EXPECT_EQ(page->name->lineEdit()->cursorPosition(), 3);
    // One run when the page was built and one for the switch; a higher count would mean the texts
    // are set more than once per change.
    EXPECT_EQ(page->retexts, 2);

    QTest::mouseClick(page->toggle, Qt::LeftButton);
    EXPECT_EQ(page->heading->text(), QStringLiteral("اسم المؤسسة"));
    EXPECT_EQ(page->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(settings().getString("selected_language"), "ar_SA");
}

TEST_F(LanguageSwitchTest, SelectorDialogChangesTheLanguageAndChoosingTheCurrentOneDoesNothing)
{
    LanguageService service(ctx());
    auto *selector = new LanguageSelector(service, window());
    selector->resize(360, 72);
    selector->show();
    EXPECT_EQ(selector->findChild<QLabel *>("languageSelectorCaption")->text(), QStringLiteral("اللغة"));
    EXPECT_EQ(selector->findChild<QLabel *>("languageSelectorName")->text(), QStringLiteral("العربية"));

    QTest::mouseClick(selector, Qt::LeftButton);
    auto *dialog = find<DialogOverlay>("languageDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("تغيير اللغة"));
    auto *arabicRow = dialog->findChild<QPushButton *>("languageOption_ar_SA");
    auto *englishRow = dialog->findChild<QPushButton *>("languageOption_en_US");
    // Stops the test here if a row is missing, since both pointers are used below.
    ASSERT_TRUE(arabicRow && englishRow);
    EXPECT_NE(arabicRow->findChild<QWidget *>("languageCurrentMark"), nullptr);
    EXPECT_EQ(englishRow->findChild<QWidget *>("languageCurrentMark"), nullptr);

    QTest::mouseClick(englishRow, Qt::LeftButton);
    // The dialog closes itself after a choice but is deleted later, so the lookup by name needs
    // this first.
    flushDeletes();
    EXPECT_EQ(find<DialogOverlay>("languageDialog"), nullptr);
    EXPECT_EQ(service.locale(), AppLocale::englishUs());
    EXPECT_EQ(selector->findChild<QLabel *>("languageSelectorName")->text(), "English");
    EXPECT_EQ(selector->findChild<QLabel *>("languageSelectorCaption")->text(), "Language");

    // The spy starts after the switch to English, so it sees only what choosing English again
    // does.
    QSignalSpy spy(&service, &LanguageService::languageChanged);
    dialog = selector->openDialog();
    EXPECT_EQ(dialog->titleLabel()->text(), "Change Language");
    QTest::mouseClick(dialog->findChild<QPushButton *>("languageOption_en_US"), Qt::LeftButton);
    EXPECT_EQ(spy.count(), 0);

    // The previous dialog has not been flushed yet. The lookup after the next flushDeletes()
    // therefore covers both: the one where the current language was chosen and the one closed by
    // its button.
    dialog = selector->openDialog();
    QTest::mouseClick(dialog->findChild<QPushButton *>("languageDialogClose"), Qt::LeftButton);
    flushDeletes();
    EXPECT_EQ(find<DialogOverlay>("languageDialog"), nullptr);
    // Closing without a choice leaves the stored language as it was.
    EXPECT_EQ(settings().getString("selected_language"), "en_US");
}
