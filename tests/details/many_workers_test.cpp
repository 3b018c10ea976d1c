// A company of many workers: its details page opens with the first worker cards and makes the next as
// the page is scrolled towards its end, in the company's order, until every worker has its card.
#include "details_fixture.h"

#include "screens/companies/company_details_page.h"
#include "widgets/page_push.h"

#include <QLabel>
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
