// The company screens driven by the keyboard alone, in Arabic and in English: finding and opening a
// company, walking the cards, adding one with a worker and its expiry date, saving and leaving.
#include "editor_fixture.h"

#include "models/company_entries.h"
#include "screens/companies/companies_grid.h"
#include "screens/companies/company_details_page.h"
#include "widgets/confirm_dialog.h"
#include "widgets/dialog_overlay.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>

using namespace orlumo;
using orlumo::test::entry;

namespace {

QWidget *focused()
{
    return QApplication::focusWidget();
}

void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    ASSERT_TRUE(focused()) << "nothing has the focus";
    QTest::keyClick(focused(), Qt::Key(key), modifiers);
}

// The key that moves to the next card in reading order: left in Arabic, right in English.
Qt::Key nextKey(const QString &language)
{
    return language == QLatin1String("ar") ? Qt::Key_Left : Qt::Key_Right;
}
Qt::Key previousKey(const QString &language)
{
    return language == QLatin1String("ar") ? Qt::Key_Right : Qt::Key_Left;
}

} // namespace

class CompanyKeysTest : public orlumo::test::EditorFixture, public ::testing::WithParamInterface<const char *> {
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        useLanguage(language());
        CompaniesScreen::setDetailsPageFactory([this](std::shared_ptr<Company> company, int) -> QWidget * {
            auto *page = new QWidget;
            page->setObjectName(QStringLiteral("openedPage"));
            opened << company->name;
            return page;
        });
    }
    void TearDown() override
    {
        CompaniesScreen::setDetailsPageFactory(nullptr);
        EditorFixture::TearDown();
    }
    QString language() const { return QString::fromLatin1(GetParam()); }
    // Back from the page a card or a suggestion opened.
    void closeOpened()
    {
        auto *page = find<QWidget>("openedPage");
        ASSERT_TRUE(page);
        closePage(page);
        flush();
    }
    CompanyCard *focusedCard() const { return qobject_cast<CompanyCard *>(focused()); }
    int focusedPosition() const { return focusedCard() ? focusedCard()->position() : -1; }

    QStringList opened;
};

TEST_P(CompanyKeysTest, EnterInTheSearchOpensTheFirstOrTheChosenSuggestion)
{
    store("Acme Trading", "111");
    store("acme", "222");
    store("Other", "333", {entry({{"name", "Acme Ali"}})});
    openList();
    auto *search = find<QLineEdit>("companySearchField");

    typeInto(search, "acme");
    ASSERT_EQ(findAll<SuggestionRow>("searchSuggestion").size(), 3);
    press(Qt::Key_Return);
    flush();
    EXPECT_EQ(opened, QStringList{"acme"}) << "the exact name is the first suggestion";
    closeOpened();

    // Down walks the suggestions, Up walks back and leaves them for the field.
    typeInto(search, "acme");
    press(Qt::Key_Down);
    auto *row = qobject_cast<SuggestionRow *>(focused());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->result().displayName, "acme");
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    ASSERT_TRUE(qobject_cast<SuggestionRow *>(focused()));
    EXPECT_EQ(qobject_cast<SuggestionRow *>(focused())->result().displayName, "Acme Ali");
    press(Qt::Key_Down);
    EXPECT_EQ(qobject_cast<SuggestionRow *>(focused())->result().displayName, "Acme Ali") << "the last row stays";
    press(Qt::Key_Up);
    EXPECT_EQ(qobject_cast<SuggestionRow *>(focused())->result().displayName, "Acme Trading");
    press(Qt::Key_Return);
    flush();
    EXPECT_EQ(opened, (QStringList{"acme", "Acme Trading"}));
    EXPECT_TRUE(search->text().isEmpty());
    closeOpened();

    // A worker's suggestion opens the company the worker belongs to; Space chooses as Enter does.
    typeInto(search, "ali");
    press(Qt::Key_Down);
    press(Qt::Key_Space);
    flush();
    EXPECT_EQ(opened.last(), "Other");
    closeOpened();

    typeInto(search, "acme");
    press(Qt::Key_Down);
    press(Qt::Key_Up);
    EXPECT_EQ(focused(), search) << "up from the first suggestion is the field again";

    // No suggestion: Enter opens nothing, Down goes to the cards that match.
    typeInto(search, "zzz");
    press(Qt::Key_Return);
    flush();
    EXPECT_EQ(opened.size(), 3);
    typeInto(search, "othe");
    ASSERT_EQ(findAll<SuggestionRow>("searchSuggestion").size(), 1);
    typeInto(search, "");
    press(Qt::Key_Down);
    EXPECT_EQ(focusedPosition(), 0) << "without suggestions Down goes to the first card";
}

TEST_P(CompanyKeysTest, TabGoesThroughTheCardsInReadingOrderAndTheArrowsWalkTheGrid)
{
    for (int i = 0; i < 5; ++i)
        store(QStringLiteral("Company %1").arg(i), QString::number(100 + i));
    window()->resize(1000, 760);
    openList();
    auto *grid = find<CompanyGrid>("companiesGrid");
    ASSERT_EQ(grid->columns(), 2);
    const bool arabic = language() == QLatin1String("ar");

    // Tab: the field, the add button, then every card followed by its own delete button.
    find<QLineEdit>("companySearchField")->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Tab);
    EXPECT_EQ(focused()->objectName(), "addCompanyButton");
    CompanyCard *before = nullptr;
    for (int position = 0; position < 5; ++position) {
        press(Qt::Key_Tab);
        ASSERT_EQ(focusedPosition(), position) << focused()->objectName().toStdString();
        CompanyCard *card = focusedCard();
        if (before && before->y() == card->y()) {
            EXPECT_EQ(card->x() < before->x(), arabic) << "the second card of a row follows the reading direction";
        }
        before = card;
        press(Qt::Key_Tab);
        EXPECT_EQ(focused()->objectName(), "companyCardDelete");
        EXPECT_EQ(focused()->parentWidget(), card);
    }
    for (int i = 0; i < 3; ++i)
        press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focusedPosition(), 3) << "Shift+Tab walks back through the same stops";

    // Arrows: next and previous in reading order (mirrored in Arabic), up and down by a row.
    grid->focusCard(0);
    struct Step {
        Qt::Key key;
        int position;
    };
    for (const Step step : {Step{nextKey(language()), 1}, Step{Qt::Key_Down, 3}, Step{previousKey(language()), 2},
                            Step{Qt::Key_Down, 4}, Step{Qt::Key_Down, 4}, Step{nextKey(language()), 4},
                            Step{Qt::Key_Up, 2}, Step{Qt::Key_Home, 0}, Step{Qt::Key_Up, 0}, Step{Qt::Key_End, 4}}) {
        press(step.key);
        EXPECT_EQ(focusedPosition(), step.position) << QTest::toString(step.key);
    }

    // Enter and Space open the focused card, and only it.
    grid->focusCard(2);
    ASSERT_EQ(focusedPosition(), 2);
    const QString second = focusedCard()->company()->name;
    press(Qt::Key_Return);
    flush();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.last(), second);
    closeOpened();
    grid->focusCard(3);
    const QString third = focusedCard()->company()->name;
    press(Qt::Key_Space);
    flush();
    EXPECT_EQ(opened.last(), third);
    closeOpened();
    // Enter on a card's delete button asks about that card; it does not open it.
    grid->focusCard(1);
    press(Qt::Key_Tab);
    ASSERT_EQ(focused()->objectName(), "companyCardDelete");
    press(Qt::Key_Return);
    flush();
    EXPECT_EQ(opened.size(), 2);
    EXPECT_TRUE(find<QWidget>("confirmDialog")) << "the delete question";
    EXPECT_EQ(focused()->objectName(), "confirmDialogCancel") << "the safe choice has the focus";
    press(Qt::Key_Return);
    flush();
    EXPECT_FALSE(find<QWidget>("confirmDialog"));
    EXPECT_EQ(db->getAllCompanies(false).size(), 5u) << "Enter on the safe choice deletes nothing";
}

// Only the cards in view exist: the arrows bring the next ones into view and give them the focus.
TEST_P(CompanyKeysTest, ArrowsReachCardsBeyondTheView)
{
    for (int i = 0; i < 40; ++i)
        store(QStringLiteral("Company %1").arg(i, 2, 10, QLatin1Char('0')), QString::number(1000 + i));
    window()->resize(800, 500);
    openList();
    auto *grid = find<CompanyGrid>("companiesGrid");
    ASSERT_EQ(grid->columns(), 1);
    ASSERT_LT(grid->cards().size(), 40);
    grid->focusCard(0);
    for (int i = 1; i < 12; ++i) {
        press(Qt::Key_Down);
        ASSERT_EQ(focusedPosition(), i);
    }
    press(Qt::Key_End);
    ASSERT_EQ(focusedPosition(), 39);
    const QRect inView(focusedCard()->mapTo(grid->viewport(), QPoint(0, 0)), focusedCard()->size());
    EXPECT_TRUE(grid->viewport()->rect().contains(inView)) << "the focused card is seen whole";
    const QString last = focusedCard()->company()->name;
    press(Qt::Key_Return);
    flush();
    EXPECT_EQ(opened.last(), last);
    // Scrolling away by other means does not leave the focus on a card bound to another company.
    closeOpened();
    grid->focusCard(0);
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    flush();
    if (CompanyCard *card = focusedCard()) {
        EXPECT_EQ(card->position(), 0);
    }
}

TEST_P(CompanyKeysTest, AddACompanyWithAWorkerAndItsExpiryDateFromTheKeyboard)
{
    openList();
    find<QLineEdit>("companySearchField")->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Tab);
    ASSERT_EQ(focused()->objectName(), "addCompanyButton");
    press(Qt::Key_Return);
    flush();
    ASSERT_TRUE(editor());
    EXPECT_EQ(focused(), find<QLineEdit>("ownerNameFieldInput")) << "the page opens on its first field";
    QTest::keyClicks(focused(), "Keys Co");
    press(Qt::Key_Tab);
    QTest::keyClicks(focused(), "1010");

    // The workers' add button, reached with Tab, adds a worker and puts the focus in its name.
    auto *add = find<QPushButton>("workersSectionAdd");
    for (int i = 0; i < 40 && focused() != add; ++i)
        press(Qt::Key_Tab);
    ASSERT_EQ(focused(), add);
    press(Qt::Key_Return);
    flush();
    const QList<EntryCard *> workers = cards("workerCard");
    ASSERT_EQ(workers.size(), 1);
    EXPECT_EQ(focused(), input(workers[0], "workerNameField"));
    QTest::keyClicks(focused(), "Ali");

    // Tab reaches the expiry tile inside the card, then the rest of the card, and only then Save.
    QWidget *tileBox = workers[0]->findChild<DateTile *>("workerExpiryTile")->findChild<QWidget *>("dateTileBox");
    QStringList seen;
    for (int i = 0; i < 10 && focused() != tileBox; ++i) {
        press(Qt::Key_Tab);
        seen << focused()->objectName();
    }
    ASSERT_EQ(focused(), tileBox) << seen.join(", ").toStdString();
    EXPECT_FALSE(seen.contains("saveCompanyButton"));

    // Enter opens the picker on its field; the first Enter reads the typed date, the next confirms it.
    press(Qt::Key_Return);
    flush();
    auto *text = find<QLineEdit>("datePickerText");
    ASSERT_TRUE(text);
    EXPECT_EQ(focused(), text);
    text->selectAll();
    QTest::keyClicks(text, "5-3-2027");
    press(Qt::Key_Return);
    EXPECT_EQ(text->text(), "05/03/2027");
    ASSERT_TRUE(find<QWidget>("flexibleDatePicker")) << "the first Enter only reads the date";
    press(Qt::Key_Return);
    flush();
    EXPECT_FALSE(find<QWidget>("flexibleDatePicker"));
    EXPECT_EQ(focused(), tileBox) << "the focus is back on the tile";
    EXPECT_EQ(workers[0]->findChild<DateTile *>("workerExpiryTile")->date(), QDate(2027, 3, 5));
    // Space opens it too; Escape closes it without a change.
    press(Qt::Key_Space);
    flush();
    ASSERT_TRUE(find<QWidget>("flexibleDatePicker"));
    press(Qt::Key_Escape);
    flush();
    EXPECT_FALSE(find<QWidget>("flexibleDatePicker"));

    for (int i = 0; i < 10 && focused()->objectName() != "saveCompanyButton"; ++i) {
        press(Qt::Key_Tab);
        ASSERT_TRUE(editor()->isAncestorOf(focused())) << focused()->objectName().toStdString();
    }
    ASSERT_EQ(focused()->objectName(), "saveCompanyButton") << "the new worker's card comes before Save";

    // Ctrl+S from inside a field saves and leaves.
    input(workers[0], "workerPhoneField")->setFocus();
    press(Qt::Key_S, Qt::ControlModifier);
    flush();
    EXPECT_FALSE(editor());
    const auto companies = db->getAllCompanies(false);
    ASSERT_EQ(companies.size(), 1u);
    EXPECT_EQ(companies[0]->name, "Keys Co");
    EXPECT_EQ(companies[0]->ownerId, "1010");
    ASSERT_EQ(companies[0]->workers.size(), 1u);
    EXPECT_EQ(companies[0]->workers[0].value("name").stringOr(), "Ali");
    EXPECT_EQ(companies[0]->workers[0].value("expiry").stringOr(), entries::isoMidnight(QDate(2027, 3, 5)));
}

TEST_P(CompanyKeysTest, EscapeLeavesTheEditorAskingFirstWhenSomethingIsUnsaved)
{
    openEditor();
    press(Qt::Key_Escape);
    flush();
    EXPECT_FALSE(editor()) << "nothing typed: Escape leaves at once";

    openEditor();
    QTest::keyClicks(focused(), "Draft");
    press(Qt::Key_Escape);
    flush();
    ASSERT_TRUE(find<QWidget>("confirmDialog")) << "typed text: Escape asks first";
    EXPECT_EQ(focused()->objectName(), "confirmDialogCancel");
    press(Qt::Key_Escape);
    flush();
    EXPECT_FALSE(find<QWidget>("confirmDialog"));
    ASSERT_TRUE(editor()) << "Escape on the question stays";
    EXPECT_EQ(find<QLineEdit>("ownerNameFieldInput")->text(), "Draft");

    // Backspace in a field edits it.
    press(Qt::Key_Backspace);
    EXPECT_TRUE(editor());
    EXPECT_EQ(find<QLineEdit>("ownerNameFieldInput")->text(), "Draf");

    press(Qt::Key_Left, Qt::AltModifier);
    flush();
    ASSERT_TRUE(find<QWidget>("confirmDialog")) << "Alt+Left asks as Escape does";
    press(Qt::Key_Tab);
    EXPECT_EQ(focused()->objectName(), "confirmDialogConfirm");
    press(Qt::Key_Return);
    flush();
    EXPECT_FALSE(editor());
    EXPECT_TRUE(db->getAllCompanies(true).empty());
}

TEST_P(CompanyKeysTest, TheDetailsPageOpensOnAControlAndItsKeysGoBack)
{
    auto company = store("Acme", "111", {entry({{"name", "Ali"}})});
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    for (const Case c : {Case{Qt::Key_Escape, {}}, Case{Qt::Key_Left, Qt::AltModifier}, Case{Qt::Key_Backspace, {}}}) {
        SCOPED_TRACE(QTest::toString(c.key));
        auto *page = new CompanyDetailsPage(*db, company);
        pushPage(window(), page);
        flush();
        ASSERT_TRUE(focused());
        EXPECT_TRUE(page->isAncestorOf(focused())) << "the focus is on the page";
        EXPECT_NE(focused()->objectName(), "detailsBackButton");
        EXPECT_NE(focused()->objectName(), "detailsDeleteButton");
        press(c.key, c.modifiers);
        flush();
        EXPECT_FALSE(window()->findChild<CompanyDetailsPage *>()) << "the key went back";
    }
}

// A worker document's tile copies on Enter or Ctrl+C, as a double click does, and says so in its hint.
TEST_P(CompanyKeysTest, AWorkerDocumentIsCopiedFromTheKeyboard)
{
    using kovra::Value;
    auto company = store(
        "Acme", "111",
        {entry({{"name", "Ali"}, {"documents", Value::List{Value(entry({{"name", "Passport"}, {"number", "P1"}}))}}})});
    auto *page = new CompanyDetailsPage(*db, company);
    pushPage(window(), page);
    flush();
    auto *tile = find<QWidget>("workerDocumentTile");
    ASSERT_TRUE(tile);
    EXPECT_TRUE(tile->toolTip().contains(language() == QLatin1String("ar") ? "Enter" : "press Enter"));
    SnackHost *snack = SnackHost::of(window());
    for (const Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        snack->dismissCurrent();
        flush();
        tile->setFocus(Qt::TabFocusReason);
        press(modifiers == Qt::ControlModifier ? Qt::Key_C : Qt::Key_Return, modifiers);
        flush();
        EXPECT_EQ(snack->currentText(), language() == QLatin1String("ar") ? QStringLiteral("تم نسخ بيانات الوثيقة")
                                                                          : QStringLiteral("Document data copied"));
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, CompanyKeysTest, ::testing::Values("ar", "en"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });
