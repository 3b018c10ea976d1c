// Back on the company list from a company's page: the opened company comes first, what was written
// meanwhile shows, and the search works on the list as it now stands.
#include "companies_fixture.h"

#include "screens/companies/companies_grid.h"
#include "screens/companies/companies_screen.h"
#include "widgets/page_push.h"

#include <QPointer>

#include <functional>

using namespace orlumo;
using orlumo::test::entry;

namespace {

// Keeps the order of the list, so one comparison checks both which companies are there and how
// they are sorted.
QStringList names(const std::vector<std::shared_ptr<Company>> &list)
{
    QStringList out;
    for (const auto &c : list)
        out << c->name;
    return out;
}

// A display name is a company's or a worker's, so the result mixes both in the order they are
// suggested.
QStringList suggested(const std::vector<SearchResult> &results)
{
    QStringList out;
    for (const auto &r : results)
        out << r.displayName;
    return out;
}

} // namespace

// Puts a bare widget in place of the details page, which lets a test write to the store while the
// list is covered and choose when to go back.
class ReturnToListTest : public orlumo::test::CompanyScreenTest {
protected:
    void SetUp() override
    {
        CompanyScreenTest::SetUp();
        // The factory belongs to the class, not to one screen, and captures this fixture, so it
        // must not outlive the test.
        CompaniesScreen::setDetailsPageFactory([this](std::shared_ptr<Company>, int) -> QWidget * {
            auto *page = new QWidget;
            page->setObjectName(QStringLiteral("openedPage"));
            opened = page;
            return page;
        });
    }
    // Clears the factory before the base is torn down; left in place, it would call into a fixture
    // that no longer exists.
    void TearDown() override
    {
        CompaniesScreen::setDetailsPageFactory(nullptr);
        CompanyScreenTest::TearDown();
    }
    // Opens the card at position as a click does, runs while on the page, then goes back.
    void openAndReturn(CompaniesScreen *screen, int position, const std::function<void()> &whileOpen)
    {
        clock().advance(1000); // each opening later than the one before
        find<CompanyGrid>("companiesGrid")->onOpen(position);
        flush();
        ASSERT_TRUE(opened);
        // Runs before the page is closed, so the list has to pick up the write on return. A null
        // function stands for a visit without writes.
        if (whileOpen)
            whileOpen();
        closePage(opened);
        flush();
        ASSERT_FALSE(screen->isLoading());
    }

    // Turns null by itself when the page is deleted, so a later round cannot mistake a page
    // already gone for a newly opened one.
    QPointer<QWidget> opened;
};

// The cases run in order on one store and one screen, each starting from what the last one left,
// so they cannot be moved or dropped singly. Opening Gamma and then Beta gives Beta, Gamma, Alpha:
// the latest opened comes first.
TEST_F(ReturnToListTest, TheOpenedCompanyComesFirstAndWritesMadeMeanwhileShow)
{
    store("Alpha", "100", {entry({{"name", "Badr"}})});
    store("Beta", "200");
    store("Gamma", "300", {entry({{"name", "Bilal"}})});
    auto *screen = new CompaniesScreen(*db, ctx(), window());
    screen->setGeometry(window()->rect());
    screen->show();
    flush();
    ASSERT_EQ(screen->shownCompanies().size(), 3u);

    struct Case {
        const char *what;
        QString opened; // by name, from the list as it is shown
        std::function<void()> whileOpen;
        QStringList listed;
        QStringList suggestedForB;
    };
    // Suggestions for "b" put companies before workers, and workers follow the list: with Gamma
    // ahead of Alpha, Bilal comes before Badr, and once Alpha is opened Badr comes first.
    const Case cases[] = {
        {"nothing written", "Gamma", nullptr, {"Gamma", "Alpha", "Beta"}, {"Beta", "Bilal", "Badr"}},
        {"nothing written again", "Beta", nullptr, {"Beta", "Gamma", "Alpha"}, {"Beta", "Bilal", "Badr"}},
        {"a company renamed",
         "Alpha",
         [this] {
             // Index 1 is Beta's place in the store, which opening pages does not change, though
             // the screen shows Beta first by now. After the rename it still comes second, so its
             // last opening is kept under the new name.
             auto beta = db->getAllCompanies()[1];
             ASSERT_EQ(beta->name, "Beta");
             beta->name = "Delta";
             db->updateCompany(beta);
         },
         {"Alpha", "Delta", "Gamma"},
         {"Badr", "Bilal"}},
        {"a company added",
         "Gamma",
         [this] { store("Bravo", "400"); },
         {"Gamma", "Alpha", "Delta", "Bravo"},
         {"Bravo", "Bilal", "Badr"}},
        {"a company archived",
         "Delta",
         [this] {
             // Archiving Gamma must also take its worker Bilal out of the suggestions.
             for (const auto &c : db->getAllCompanies())
                 if (c->name == "Gamma")
                     db->archiveCompany(c);
         },
         {"Delta", "Alpha", "Bravo"},
         {"Bravo", "Badr"}},
        {"a worker renamed",
         "Alpha",
         [this] {
             auto alpha = db->getAllCompanies()[0];
             ASSERT_EQ(alpha->name, "Alpha");
             // Changes the company through a function handed to the store, unlike the rename
             // above, which alters the object first. The list has to notice both ways.
             db->updateCompany(alpha, [](Company &c) { c.workers = MapList{entry({{"name", "Basim"}})}; });
         },
         {"Alpha", "Delta", "Bravo"},
         {"Bravo", "Basim"}},
        {"a company deleted",
         "Bravo",
         [this] {
             for (const auto &c : db->getAllCompanies())
                 if (c->name == "Delta")
                     db->deleteCompany(c);
         },
         {"Bravo", "Alpha"},
         {"Bravo", "Basim"}},
        {"the whole store restored",
         "Alpha",
         [this] {
             // The restore replaces everything, including Alpha, whose page is open at that
             // moment. Going back has to work although the opened company is gone.
             auto restored = std::make_shared<Company>();
             restored->name = "Zeta";
             restored->workers = MapList{entry({{"name", "Bob"}})};
             db->importFromJson({{"companies", kovra::Value::List{kovra::Value(restored->toMap())}}});
         },
         {"Zeta"},
         {"Bob"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Read anew in each round, since every visit can change the order; indexOf() gives -1 for
        // a name that is not shown.
        const auto shown = names(screen->shownCompanies());
        const int position = int(shown.indexOf(c.opened));
        ASSERT_GE(position, 0);
        openAndReturn(screen, position, c.whileOpen);
        EXPECT_EQ(names(screen->loadedCompanies()), c.listed);
        EXPECT_EQ(names(screen->shownCompanies()), c.listed);
        // The cards are compared apart from the screen's own lists, because the grid could still
        // hold old cards while the lists are right.
        QStringList carded;
        for (CompanyCard *card : find<CompanyGrid>("companiesGrid")->cards())
            carded << card->company()->name;
        EXPECT_EQ(carded, c.listed);

        // The search follows the new order and the new names.
        typeInto(find<QLineEdit>("companySearchField"), "b");
        flush();
        EXPECT_EQ(suggested(screen->suggestions()), c.suggestedForB);
        // Clears the query, so the next round looks up its position in the full list.
        typeInto(find<QLineEdit>("companySearchField"), "");
        flush();
    }
}
