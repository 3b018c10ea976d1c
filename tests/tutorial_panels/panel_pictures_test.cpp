// The panels in Arabic and English, light and dark, with cards of every kind: nothing clipped or
// overlapping.
#include "panel_fixture.h"
#include "screens/tutorial_panels/tutorial_admin_screen.h"
#include "screens/tutorial_panels/tutorial_moderator_screen.h"
#include "support/looks.h"
#include "support/shots.h"

#include <QPushButton>
#include <QTabWidget>

namespace orlumo::test {
namespace {

// Opens each panel in every look that forEachLook supplies, steps through its views or tabs, and
// fails on any fault layoutFaults reports. After each check it saves a picture named after the
// panel, the view and the look. fillForPictures() runs once before the looks, while show() makes a
// new screen inside each one, so no widget is carried over from the look before.
class PanelPicturesTest : public PanelTest {
protected:
    void fillForPictures()
    {
        auto first = tutorial(QStringLiteral("1"), "2026-01-01T09:00:00");
        first->title = QStringLiteral("تجديد الإقامة عبر منصة مقيم خطوة بخطوة");
        // A long paragraph beside the short description of the second tutorial, so that both
        // wrapped and single-line text are laid out.
        first->description = QStringLiteral(
            "شرح مفصل لخطوات تجديد الإقامة للعمالة المنزلية والتجارية، مع الرسوم المطلوبة والمستندات اللازمة "
            "وما يجب التأكد منه قبل الدفع، وكيفية طباعة الإيصال بعد التجديد ومتابعة الطلب حتى يكتمل.");
        first->viewCount = 1250;
        first->averageRating = 4.5;
        first->totalRatings = 12;
        first->pages.push_back(
            std::make_shared<TutorialPage>(QStringLiteral("1"), QStringLiteral("البداية"), QStringLiteral("..."), 1));
        auto second = tutorial(QStringLiteral("2"), "2026-02-01T09:00:00", QStringLiteral("pending"));
        // The tags are meant to appear as typed. A QLabel left to detect the format by itself
        // could take them as rich text and hide them.
        second->title = QStringLiteral("Commercial register renewal <b>not bold</b>");
        second->description = QStringLiteral("Short one.");
        second->authorName = QStringLiteral("Khalid Al-Harbi");
        auto third = tutorial(QStringLiteral("3"), "2026-01-15T09:00:00", QStringLiteral("rejected"));
        third->category = QStringLiteral("الجوازات");
        // The second tutorial is in both lists, so the managed view shows a pending card next to
        // an approved one.
        service->tutorials = {first, second};
        service->pendingModeration = {second};
        service->rejectedModeration = {third};
        // The second request has an id that is not a whole number, and neither category nor
        // requester. readTutorialRequest turns such a request into one that cannot be acted on,
        // with fallback texts, so both kinds of request card are drawn.
        service->tutorialRequests = {
            Json::parse(R"({"id": 4, "title": "نقل الكفالة", "description": "كيف أنقل كفالة عامل منزلي؟",
                            "category": "الإقامات", "requester_name": "سارة"})"),
            Json::parse(R"({"id": "x", "title": "بلا رقم"})")};
    }
};

TEST_F(PanelPicturesTest, TheModeratorPanelInEveryLook)
{
    fillForPictures();
    forEachLook([this](const QString &suffix) {
        auto *screen = show<TutorialModeratorScreen>();
        for (const char *view : {"moderatorViewPending", "moderatorViewManaged", "moderatorViewRejected"}) {
            screen->findChild<QPushButton *>(QString::fromLatin1(view))->click();
            settle();
            // The faults are joined into one string and compared with an empty one, so a failure
            // prints each fault on a line of its own.
            EXPECT_EQ(layoutFaults(screen).join(QLatin1Char('\n')).toStdString(), "")
                << suffix.toStdString() << " " << view;
            saveShot(screen, QStringLiteral("moderator_%1_%2").arg(QString::fromLatin1(view), suffix));
        }
    });
}

TEST_F(PanelPicturesTest, TheAdminPanelInEveryLook)
{
    fillForPictures();
    forEachLook([this](const QString &suffix) {
        auto *screen = show<TutorialAdminScreen>();
        // The admin panel has four tabs, and a tab is built only when it comes into view. Each
        // must therefore be selected and settled before its layout can be checked.
        for (int index = 0; index < 4; ++index) {
            screen->tabs()->setCurrentIndex(index);
            settle();
            EXPECT_EQ(layoutFaults(screen).join(QLatin1Char('\n')).toStdString(), "")
                << suffix.toStdString() << " tab " << index;
            saveShot(screen, QStringLiteral("admin_tab%1_%2").arg(index).arg(suffix));
        }
        // A narrow window.
        window()->resize(560, 760);
        // show() set the geometry once from the window's size, so after the resize the screen is
        // fitted again by hand; otherwise the check would measure the wide layout.
        screen->setGeometry(window()->rect());
        screen->tabs()->setCurrentIndex(1);
        settle();
        EXPECT_EQ(layoutFaults(screen).join(QLatin1Char('\n')).toStdString(), "") << suffix.toStdString() << " narrow";
        saveShot(screen, QStringLiteral("admin_narrow_%1").arg(suffix));
        // The window outlives the screen, and show() takes its size from it. Without this the next
        // look would start narrow.
        window()->resize(1000, 760);
    });
}

} // namespace
} // namespace orlumo::test
