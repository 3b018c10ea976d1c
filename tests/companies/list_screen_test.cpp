// The company list as a person sees it: the suggestion panel under the search field and the cards
// of the grid.
#include "companies_fixture.h"

#include "screens/companies/companies_grid.h"
#include "screens/companies/companies_screen.h"
#include "support/shots.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QTest>

using namespace orlumo;

class CompanyListScreenTest : public orlumo::test::CompanyScreenTest {
protected:
    CompaniesScreen *openList(int width, int height = 760)
    {
        window()->resize(width, height);
        auto *screen = new CompaniesScreen(*db, ctx(), window());
        screen->setGeometry(window()->rect());
        screen->show();
        flush();
        return screen;
    }
};

// Typed a key at a time, each query shows its whole rows in the panel, or no panel at all.
TEST_F(CompanyListScreenTest, TheSuggestionPanelShowsItsRowsOrNothing)
{
    for (int i = 0; i < 12; ++i)
        store(QStringLiteral("Company %1").arg(i), QString::number(1000 + i));
    store("Corner Bakery", "2000");
    CompaniesScreen *screen = openList(820);
    auto *field = find<QLineEdit>("companySearchField");
    auto *panel = find<QWidget>("searchSuggestionPanel");
    field->setFocus();
    for (const char *key : {"c", "o", "r", "n", "x", "\b", "\b", "\b", "m"}) {
        if (*key == '\b')
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            QTest::keyClicks(field, QString::fromLatin1(key));
        flush();
        SCOPED_TRACE(field->text().toStdString());
        const std::size_t suggestions = screen->suggestions().size();
        ASSERT_EQ(panel->isVisible(), suggestions > 0);
        if (suggestions == 0)
            continue;
        const QList<SuggestionRow *> rows = findAll<SuggestionRow>("searchSuggestion");
        int rowsHeight = 0;
        for (SuggestionRow *row : rows) {
            EXPECT_TRUE(row->isVisible());
            rowsHeight += row->height();
        }
        EXPECT_EQ(std::size_t(rows.size()), suggestions);
        EXPECT_GE(panel->height(), std::min(200, rowsHeight)) << "the panel is as tall as its rows, 200 px at most";
        // The first row is seen whole inside the panel.
        auto *viewport = panel->findChild<QScrollArea *>()->viewport();
        const QRect first(rows.first()->mapTo(viewport, QPoint(0, 0)), rows.first()->size());
        EXPECT_TRUE(viewport->rect().contains(first));
    }
}
