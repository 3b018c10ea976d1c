// A company of thousands of workers in the editor: cards exist only near the view, a worker far
// down is edited once the page is scrolled to it, and the save reaches the store and the list.
#include "editor_fixture.h"

#include "models/company_entries.h"
#include "screens/companies/companies_grid.h"
#include "widgets/lazy_column.h"

#include <QScrollArea>
#include <QScrollBar>

using namespace orlumo;
using namespace orlumo::test;
using kovra::Value;

class ManyWorkersEditorTest : public EditorFixture {
protected:
    static constexpr int kWorkers = 2000;

    EntryCard *cardNumbered(int number) const
    {
        for (EntryCard *card : cards("workerCard"))
            if (card->number() == number)
                return card;
        return nullptr;
    }
    // Scrolls the editor's page so that the worker at index stands at the top of the view.
    void scrollToWorker(AddEditCompanyScreen *page, int index)
    {
        auto *column = page->findChild<LazyColumn *>("workerCards");
        auto *scroll = page->findChild<QScrollArea *>("editorScroll");
        ASSERT_TRUE(column && scroll);
        const int y = column->mapTo(scroll->widget(), QPoint(0, column->rowTop(index))).y();
        scroll->verticalScrollBar()->setValue(y);
        ASSERT_TRUE(QTest::qWaitFor([&] { return cardNumbered(index + 1) != nullptr; }, 10000)) << index;
        flush();
    }
};

TEST_F(ManyWorkersEditorTest, AWorkerFarDownIsEditedSavedAndFoundBackOnTheList)
{
    MapList workers;
    for (int i = 0; i < kWorkers; ++i)
        workers.push_back(entry({{"name", QStringLiteral("Worker %1").arg(i)},
                                 {"iqama", QString::number(2400000000LL + i)},
                                 {"phone", QStringLiteral("05%1").arg(10000000 + i)},
                                 {"documents", Value::List{}},
                                 {"attachments", Value::List{}}}));
    store("Big Co", "7000", workers);
    CompaniesScreen *list = openList();
    // Without a details page, a card opens the editor.
    find<CompanyGrid>("companiesGrid")->onOpen(0);
    flush();
    AddEditCompanyScreen *page = editor();
    ASSERT_TRUE(page);
    page->expandWorkersSection();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cardNumbered(1) != nullptr; }, 10000));
    flush();
    const auto bounded = [this] { return cards("workerCard").size() < 40; };
    EXPECT_TRUE(bounded()) << cards("workerCard").size();

    const struct {
        int index;
        const char *name;
    } edits[] = {{1499, "Renamed Far Down"}, {kWorkers - 1, "Renamed Last"}, {700, "Renamed Between"}};
    for (const auto &e : edits) {
        SCOPED_TRACE(e.index);
        scrollToWorker(page, e.index);
        EntryCard *card = cardNumbered(e.index + 1);
        ASSERT_TRUE(card);
        EXPECT_EQ(input(card, "workerIqamaField")->text(), QString::number(2400000000LL + e.index))
            << "a card made late shows its own worker";
        type(card, "workerNameField", QString::fromLatin1(e.name));
        EXPECT_TRUE(bounded()) << cards("workerCard").size();
    }

    save();
    ASSERT_TRUE(QTest::qWaitFor([this] { return editor() == nullptr; }, 10000));
    const auto stored = db->getAllCompanies()[0];
    ASSERT_EQ(stored->workers.size(), std::size_t(kWorkers));
    for (const auto &e : edits)
        EXPECT_EQ(stored->workers[std::size_t(e.index)].value("name").toString(), QString::fromLatin1(e.name));
    EXPECT_EQ(stored->workers[1498].value("name").toString(), "Worker 1498");
    EXPECT_EQ(stored->workers[1498].value("iqama").toString(), "2400001498");

    // Back on the list, the search finds the new names.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->isLoading(); }, 10000));
    typeInto(find<QLineEdit>("companySearchField"), "renamed far");
    flush();
    ASSERT_EQ(list->suggestions().size(), 1u);
    EXPECT_EQ(list->suggestions()[0].displayName, "Renamed Far Down");
}
