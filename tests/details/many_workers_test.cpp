// A company of many workers: its details page opens with the first worker cards and makes the next as
// the page is scrolled towards its end, in the company's order, until every worker has its card.
#include "details_fixture.h"

#include "models/company_entries.h"
#include "screens/companies/add_edit_company_screen.h"
#include "screens/companies/company_details_page.h"
#include "widgets/page_push.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

using namespace orlumo;
using namespace orlumo::test;
using kovra::Value;

class ManyWorkersTest : public DetailsScreenTest {
protected:
    QStringList shownWorkers() const
    {
        QStringList out;
        for (QWidget *card : findAll<QWidget>("workerDetailsCard"))
            out << card->findChild<QLabel *>("workerDetailsName")->text();
        return out;
    }
    static QStringList firstWorkers(int count)
    {
        QStringList out;
        for (int i = 0; i < count; ++i)
            out << QStringLiteral("Worker %1").arg(i);
        return out;
    }
};

TEST_F(ManyWorkersTest, CardsComeAsThePageNearsItsEndUntilEveryWorkerHasOne)
{
    const struct {
        int workers;
        bool allAtOnce;
    } cases[] = {{3, true}, {60, false}};
    for (const auto &c : cases) {
        auto company = store(QStringLiteral("Company of %1").arg(c.workers), "1050");
        for (int i = 0; i < c.workers; ++i)
            company->workers.push_back(Value::Map{{"name", QStringLiteral("Worker %1").arg(i)},
                                                  {"iqama", QString::number(2400000000LL + i)},
                                                  {"documents", Value::List{}},
                                                  {"attachments", Value::List{}}});
        db->updateCompany(company);
        auto *page = new CompanyDetailsPage(*db, company, 0);
        pushPage(window(), page);
        flush();

        const QStringList first = shownWorkers();
        ASSERT_FALSE(first.isEmpty());
        EXPECT_EQ(first, firstWorkers(int(first.size()))) << "in the company's order";
        if (c.allAtOnce) {
            // On a slow machine a step may stop early; the rest must still come without a scroll.
            EXPECT_TRUE(QTest::qWaitFor([&] { return shownWorkers().size() == c.workers; }, 5000))
                << shownWorkers().size();
        } else {
            EXPECT_LT(first.size(), c.workers) << "not every card at once";
            // Once the cards stop coming, without a scroll some are still missing.
            qsizetype settled = -1;
            for (int waited = 0; waited < 10000 && shownWorkers().size() != settled; waited += 250) {
                settled = shownWorkers().size();
                QTest::qWait(250);
            }
            EXPECT_LT(settled, c.workers) << "more cards only as the page nears its end";
            QScrollBar *bar = page->findChild<QScrollArea *>("detailsScroll")->verticalScrollBar();
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    bar->setValue(bar->maximum());
                    return shownWorkers().size() == c.workers;
                },
                60000))
                << shownWorkers().size() << " max " << bar->maximum() << " value " << bar->value();
            EXPECT_EQ(shownWorkers(), firstWorkers(c.workers));
        }

        // After a rebuild (a save in the editor, a change of language) it starts again from the first.
        page->rebuild();
        flush();
        const QStringList again = shownWorkers();
        EXPECT_EQ(again, firstWorkers(int(again.size())));
        if (!c.allAtOnce) {
            EXPECT_LT(again.size(), c.workers);
        }
        closePage(page);
        flush();
    }
}

// Back from the editor the page keeps the cards made so far, and the place reached among them, unless
// the save changed the company; then it shows the company as saved.
TEST_F(ManyWorkersTest, BackFromASaveTheCardsStayUnlessTheSaveChangedThem)
{
    const struct {
        const char *what;
        QString renamed; // the first worker's new name; empty: saved as it was
    } cases[] = {{"saved unchanged", {}}, {"first worker renamed", QStringLiteral("Renamed worker")}};
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto company = store(QStringLiteral("Company %1").arg(n), QString::number(1060 + n));
        ++n;
        for (int i = 0; i < 40; ++i)
            company->workers.push_back(Value::Map{{"name", QStringLiteral("Worker %1").arg(i)},
                                                  {"iqama", QString::number(2500000000LL + 100 * n + i)},
                                                  {"documents", Value::List{}},
                                                  {"attachments", Value::List{}}});
        db->updateCompany(company);
        auto *page = new CompanyDetailsPage(*db, company, 0);
        pushPage(window(), page);
        flush();
        QScrollBar *bar = page->findChild<QScrollArea *>("detailsScroll")->verticalScrollBar();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                bar->setValue(bar->maximum());
                return shownWorkers().size() == 40;
            },
            60000));
        const QPointer<QWidget> lastCard = findAll<QWidget>("workerDetailsCard").back();

        page->openEditor();
        flush();
        auto *editor = window()->findChild<AddEditCompanyScreen *>();
        ASSERT_TRUE(editor);
        if (!c.renamed.isEmpty()) {
            const QString uiId = entries::uiIdOf(editor->form().list(EntryList::Workers).front());
            ASSERT_TRUE(editor->form().setText(EntryList::Workers, uiId, "name", c.renamed));
        }
        const QPointer<AddEditCompanyScreen> leaving(editor);
        editor->saveCompany();
        ASSERT_TRUE(waitUntil([&] { return !leaving || !leaving->isVisible(); }));
        flush();

        if (c.renamed.isEmpty()) {
            EXPECT_TRUE(lastCard) << "the cards were made again";
            EXPECT_EQ(shownWorkers(), firstWorkers(40));
        } else {
            ASSERT_FALSE(shownWorkers().isEmpty());
            EXPECT_EQ(shownWorkers().front(), c.renamed);
            EXPECT_EQ(entries::text(company->workers.front(), "name"), c.renamed);
        }
        closePage(page);
        flush();
        db->deleteCompany(company); // the next case's workers bear the same names
    }
}
