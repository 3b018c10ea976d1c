// The company list keeps its cards and binds them to other institutions: a card bound again must look
// and act exactly like one made for its new institution, with nothing left of the one before.
#include "companies_fixture.h"

#include "screens/companies/companies_grid.h"
#include "screens/companies/companies_screen.h"
#include "widgets/page_push.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

using namespace orlumo;
using company_list::WorkerExpiryCounts;
using orlumo::test::entry;

namespace {

struct Shown {
    const char *what;
    QString name;
    QString ownerId;
    bool duplicate;
    WorkerExpiryCounts counts;
};

const Shown kShown[] = {
    {"long Arabic name, badge, every chip",
     QStringLiteral("مؤسسة الحربي للتجارة والمقاولات العامة والتوريدات والخدمات اللوجستية المحدودة"),
     "1012345678",
     true,
     {3, 1, 2}},
    {"short name, no owner, no workers", "Acme", "", false, {0, 0, 0}},
    {"expired only", QStringLiteral("مخبز النخيل"), "77", false, {5, 2, 0}},
    {"expiring only, badge", "Zeta Trading", "2020", true, {4, 0, 1}},
};

std::shared_ptr<Company> companyOf(const Shown &s)
{
    auto c = std::make_shared<Company>();
    c->name = s.name;
    c->ownerId = s.ownerId;
    return c;
}

QImage picture(QWidget *w)
{
    QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    w->render(&image);
    return image;
}

// The texts a card shows, by object name (their places are compared in the pictures).
QStringList shownTexts(CompanyCard *card)
{
    QStringList out;
    for (QLabel *label : card->findChildren<QLabel *>())
        if (label->isVisibleTo(card))
            out << label->objectName() + u'=' + label->text();
    out.sort();
    return out;
}

} // namespace

class CardBindingTest : public orlumo::test::CompanyScreenTest {
protected:
    // A card on a grid (whose sheet styles it) at the size the grid gives cards.
    CompanyCard *placed(CompanyCard *card)
    {
        card->setGeometry(0, 0, 460, 160);
        card->show();
        card->settleLayout();
        return card;
    }
    CompanyGrid *grid()
    {
        if (!_grid) {
            _grid = new CompanyGrid(window());
            _grid->setGeometry(window()->rect());
            _grid->show();
        }
        return _grid;
    }
    // A card freshly made for s, to compare a rebound one with.
    CompanyCard *fresh(const std::shared_ptr<Company> &company, const Shown &s, int position)
    {
        return placed(new CompanyCard(company, position, s.duplicate, s.counts, grid()->viewport()));
    }

    QPointer<CompanyGrid> _grid;
};

TEST_F(CardBindingTest, ACardBoundAgainShowsTheNewInstitutionAndNothingOfTheOld)
{
    for (const auto &[language, dark] : {std::pair{"ar", false}, std::pair{"en", true}}) {
        useLanguage(QString::fromLatin1(language));
        useDarkLook(dark);
        for (const Shown &from : kShown) {
            for (const Shown &to : kShown) {
                if (&from == &to)
                    continue;
                SCOPED_TRACE(std::string(language) + (dark ? " dark: " : " light: ") + from.what + " -> " + to.what);
                auto old = companyOf(from);
                auto now = companyOf(to);
                CompanyCard *card = placed(new CompanyCard(old, 0, from.duplicate, from.counts, grid()->viewport()));
                flush();
                card->bind(now, 7, to.duplicate, to.counts);
                card->settleLayout();
                CompanyCard *made = fresh(now, to, 7);

                EXPECT_EQ(card->company(), now);
                EXPECT_EQ(card->position(), 7);
                EXPECT_EQ(shownTexts(card), shownTexts(made));
                for (const QString &text : shownTexts(card)) {
                    if (!from.ownerId.isEmpty() && from.ownerId != to.ownerId) {
                        EXPECT_FALSE(text.endsWith(u'=' + from.ownerId)) << text.toStdString();
                    }
                }
                EXPECT_EQ(picture(card), picture(made)) << "drawn as a card made for it";
                delete card;
                delete made;
            }
        }
    }
}

// A kept card follows a change of look or language as a new one would show it.
TEST_F(CardBindingTest, AKeptCardFollowsTheLookAndTheLanguage)
{
    const Shown &s = kShown[0];
    auto company = companyOf(s);
    CompanyCard *card = placed(new CompanyCard(company, 0, s.duplicate, s.counts, grid()->viewport()));
    flush();
    for (const auto &[language, dark] : {std::pair{"en", true}, std::pair{"ar", true}, std::pair{"ar", false}}) {
        SCOPED_TRACE(std::string(language) + (dark ? " dark" : " light"));
        useLanguage(QString::fromLatin1(language));
        useDarkLook(dark);
        flush();
        // The list binds its cards again on a change of language; the look reaches them by itself.
        card->bind(company, 0, s.duplicate, s.counts);
        card->settleLayout();
        CompanyCard *made = fresh(company, s, 0);
        EXPECT_EQ(shownTexts(card), shownTexts(made));
        EXPECT_EQ(picture(card), picture(made));
        delete made;
    }
}

class CardPoolScreenTest : public orlumo::test::CompanyScreenTest {
protected:
    void SetUp() override
    {
        CompanyScreenTest::SetUp();
        CompaniesScreen::setDetailsPageFactory([this](std::shared_ptr<Company> company, int) -> QWidget * {
            openedCompany = company;
            openedPage = new QWidget;
            return openedPage;
        });
    }
    void TearDown() override
    {
        CompaniesScreen::setDetailsPageFactory(nullptr);
        CompanyScreenTest::TearDown();
    }
    std::shared_ptr<Company> openedCompany;
    QPointer<QWidget> openedPage;
};

// Typing narrows, widens and clears the list: the cards shown are those of the shown list, each at its
// place, and a click opens the institution the card shows; cards kept for later are not shown.
TEST_F(CardPoolScreenTest, CardsShownAreThoseOfTheListAndOpenWhatTheyShow)
{
    for (int i = 0; i < 40; ++i)
        store(QStringLiteral("Company %1").arg(i), QString::number(5000 + i),
              {entry({{"name", i % 3 ? QStringLiteral("Worker %1").arg(i) : QStringLiteral("Sami")}})});
    auto *screen = new CompaniesScreen(*db, ctx(), window());
    screen->setGeometry(window()->rect());
    screen->show();
    flush();
    auto *grid = find<CompanyGrid>("companiesGrid");
    auto *field = find<QLineEdit>("companySearchField");

    for (const char *query : {"", "company 1", "sami", "company 3", "", "zzz", "50", "company 2", ""}) {
        SCOPED_TRACE(query);
        typeInto(field, QString::fromLatin1(query));
        flush();
        const auto &shown = screen->shownCompanies();
        const QList<CompanyCard *> cards = grid->cards();
        ASSERT_EQ(cards.isEmpty(), shown.empty());
        QList<CompanyCard *> visible;
        for (CompanyCard *card : grid->findChildren<CompanyCard *>())
            if (card->isVisible())
                visible << card;
        EXPECT_EQ(QSet<CompanyCard *>(visible.begin(), visible.end()), QSet<CompanyCard *>(cards.begin(), cards.end()));
        for (CompanyCard *card : cards) {
            ASSERT_LT(std::size_t(card->position()), shown.size());
            EXPECT_EQ(card->company(), shown[std::size_t(card->position())]);
        }
        if (cards.isEmpty())
            continue;
        CompanyCard *last = cards.last();
        const auto expected = last->company();
        click(last);
        flush();
        EXPECT_EQ(openedCompany, expected);
        closePage(openedPage);
        flush();
    }
}
