// The company list as a person sees it: the suggestion panel under the search field and the cards
// of the grid.
#include "companies_fixture.h"

#include "models/company_entries.h"
#include "screens/companies/companies_grid.h"
#include "screens/companies/companies_screen.h"
#include "support/shots.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>

using namespace orlumo;
using orlumo::test::entry;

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

// Cards are as tall as what they show, whole and side by side as the width allows, in both languages.
TEST_F(CompanyListScreenTest, CardsFitWhatTheyShowAndTheGridUsesTheWidth)
{
    const QString soon = entries::isoMidnight(clock().now().date().addDays(10));
    const QString past = entries::isoMidnight(clock().now().date().addDays(-3));
    store(QStringLiteral("مؤسسة الحربي للتجارة والمقاولات العامة والتوريدات والخدمات اللوجستية المحدودة"), "1012345678",
          {entry({{"name", "Ali"}, {"expiry", soon}}), entry({{"name", "Omar"}, {"expiry", past}})});
    store("Acme Trading", "2020202020");
    store("acme trading", "3030303030");
    for (int i = 0; i < 3; ++i)
        store(QStringLiteral("Company %1").arg(i), QString::number(4000 + i));

    struct Case {
        int width;
        int columns;
    };
    for (const char *language : {"ar", "en"}) {
        useLanguage(QString::fromLatin1(language));
        for (const Case c : {Case{800, 1}, Case{1000, 2}, Case{1400, 3}}) {
            SCOPED_TRACE(std::string(language) + " " + std::to_string(c.width));
            CompaniesScreen *screen = openList(c.width);
            auto *grid = find<CompanyGrid>("companiesGrid");
            const QList<CompanyCard *> cards = grid->cards();
            ASSERT_EQ(cards.size(), 6);
            EXPECT_EQ(grid->columns(), c.columns);
            // The first row fills the width, in reading order.
            for (int i = 1; i < c.columns; ++i) {
                EXPECT_EQ(cards[i]->y(), cards[0]->y());
                EXPECT_EQ(cards[i]->x() < cards[i - 1]->x(), QString::fromLatin1(language) == "ar");
            }
            const int lineSpacing = cards[0]->findChild<QWidget *>("companyCardName")->fontMetrics().lineSpacing();
            for (CompanyCard *card : cards) {
                const QString name = card->company()->name;
                // Tall enough for all it holds, and at most one name line more than that.
                const int needed = card->heightForWidth(card->width());
                EXPECT_GE(card->height(), needed) << name.toStdString();
                EXPECT_LE(card->height(), needed + lineSpacing) << name.toStdString();
                for (QWidget *child : card->findChildren<QWidget *>()) {
                    if (!child->isVisibleTo(card))
                        continue;
                    const QRect inCard(child->mapTo(card, QPoint(0, 0)), child->size());
                    EXPECT_TRUE(card->rect().contains(inCard)) << child->objectName().toStdString();
                }
                for (QLabel *chip : card->findChildren<QLabel *>("statChipLabel")) {
                    if (chip->isVisibleTo(card)) {
                        EXPECT_GE(chip->width(), chip->sizeHint().width()) << chip->text().toStdString();
                    }
                }
                for (CompanyCard *other : cards)
                    EXPECT_TRUE(other == card || !other->geometry().intersects(card->geometry()));
            }
            orlumo::test::saveShot(window(), QStringLiteral("company_grid_%1_%2").arg(language).arg(c.width));
            delete screen;
            flush();
        }
    }
}

// Names come from people, files and the server: markup in them is shown as typed, never followed.
TEST_F(CompanyListScreenTest, MarkupInANameIsShownAsItIs)
{
    const QString name = QStringLiteral("<b>Bold</b> <img src=/etc/hostname>");
    store(name, "1000");
    CompaniesScreen *screen = openList(1000);
    // The card paints its name itself; the search suggestion shows it in a label.
    auto *field = find<QLineEdit>("companySearchField");
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("<b"));
    flush();
    int shown = 0;
    for (QLabel *label : screen->findChildren<QLabel *>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
        shown += label->text() == name;
    }
    EXPECT_GE(shown, 1) << "the suggestion shows the name as typed";
}
