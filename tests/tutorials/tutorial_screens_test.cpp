// The tutorial screens on a service without a server: the sidebar rule, the news rule of the new
// button, and how the screens look in both languages and looks.
#include "screens/tutorials/image_picker_widget.h"
#include "screens/tutorials/rating_dialog.h"
#include "screens/tutorials/tutorial_detail_screen.h"
#include "screens/tutorials/tutorial_editor_screen.h"
#include "screens/tutorials/tutorial_image_view.h"
#include "screens/tutorials/tutorials_v2_screen.h"
#include "services/tutorials/image_service.h"
#include "state/home_rules.h"
#include "state/tutorial_editor_rules.h"
#include "state/tutorial_list_rules.h"
#include "support/looks.h"
#include "support/shots.h"
#include "tutorial_screen_fixture.h"
#include "utils/announcement_keywords.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

namespace orlumo::test {
namespace {

// Each test starts with four categories and an opened service that has no server, so the lists a
// screen shows are written straight into the service's fields.
class TutorialScreensTest : public TutorialScreenTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, because the two calls below use the helpers and objects it
        // sets up.
        TutorialScreenTest::SetUp();
        // The order matters: the editor falls back to the first category when its preset is
        // unknown, and a test below expects that to be the news category.
        setCategories({QStringLiteral("آخر الأخبار"), QStringLiteral("الإعلانات"), QStringLiteral("الإقامات"),
                       QStringLiteral("الجوازات")});
        openedService();
    }
    // Puts a tutorial straight into the service's main list, with the title doubling as its
    // description. No signal is emitted, so tests call this before building a screen or follow it
    // with setTab() or a changed() of their own.
    std::shared_ptr<Tutorial> published(const QString &id, const QString &title, const QString &category,
                                        const char *created = "2026-01-01T09:00:00")
    {
        auto t = tutorial(id, created);
        t->title = title;
        t->description = title;
        t->category = category;
        service->tutorials.push_back(t);
        return t;
    }
    // The page images are read on the work pool.
    static void imagesRead(QWidget *root)
    {
        // Each view counts as finished once it has loaded or failed. A page whose file is missing
        // therefore doesn't hold the wait until its time runs out, and a root without image views
        // passes at once.
        EXPECT_TRUE(waitUntil([root] {
            for (auto *view : root->findChildren<TutorialImageView *>()) {
                if (!view->isLoaded() && !view->hasFailed())
                    return false;
            }
            return true;
        }));
        // A loaded picture can change the height of its page, so the layout gets time to follow
        // before anything is measured or drawn.
        settle();
    }
    TutorialsV2Screen *section(int width)
    {
        auto *screen = new TutorialsV2Screen(std::nullopt, env());
        show(screen, width);
        return screen;
    }
};

TEST_F(TutorialScreensTest, SidebarFromNineHundredEightyPixels)
{
    // 980 is the narrowest width with a sidebar and 979 the widest without. Going down and back up
    // shows that the screen follows a resize in both directions, not just its width at creation.
    TutorialsV2Screen *screen = section(980);
    EXPECT_TRUE(screen->sidebarShown());
    window->resize(979, 760);
    // The screen is resized along with the window, so it has exactly the tested width whatever the
    // window around it does.
    screen->resize(979, 760);
    settle();
    EXPECT_FALSE(screen->sidebarShown());
    window->resize(980, 760);
    screen->resize(980, 760);
    settle();
    EXPECT_TRUE(screen->sidebarShown());
}

TEST_F(TutorialScreensTest, SidebarChoosesTheCategoryAndCountsStayWhole)
{
    published(QStringLiteral("a"), QStringLiteral("الإقامة"), QStringLiteral("الإقامات"));
    published(QStringLiteral("n"), QStringLiteral("خبر اليوم"), QStringLiteral("آخر الأخبار"));
    // This one goes into her own list and not into the published one, so it can appear under the
    // "mine" tab alone.
    auto mine = tutorial(QStringLiteral("m"), "2026-01-01T09:00:00", QStringLiteral("rejected"));
    mine->category = QStringLiteral("آخر الأخبار");
    service->myTutorials = {mine};
    TutorialsV2Screen *screen = section(1100);
    // Two tutorials are published, yet one is shown while no category is chosen. The news item
    // turns up once its own tile is clicked below.
    EXPECT_EQ(screen->shownTutorials().size(), 1u);
    QPushButton *newsTile = nullptr;
    // The tiles share one object name, so the right one is found by its text, which has to equal
    // the category name exactly.
    for (auto *tile : screen->findChildren<QPushButton *>(QStringLiteral("categoryTile"))) {
        if (tile->text() == QStringLiteral("آخر الأخبار"))
            newsTile = tile;
    }
    ASSERT_NE(newsTile, nullptr);
    newsTile->click();
    settle();
    ASSERT_EQ(screen->shownTutorials().size(), 1u);
    EXPECT_EQ(screen->shownTutorials()[0]->id, "n");
    // Back to all: her own rejected news item stays in her list, counted, with its badge.
    screen->setCategory(QString());
    screen->setTab(QStringLiteral("mine"));
    settle();
    ASSERT_EQ(screen->shownTutorials().size(), 1u);
    EXPECT_EQ(screen->shownTutorials()[0]->id, "m");
    // The chip's text is a label followed by the count in brackets, so just the ending is compared
    // and the label may vary with the language.
    auto *mineChip = screen->findChild<QPushButton *>(QStringLiteral("tabMine"));
    ASSERT_NE(mineChip, nullptr);
    EXPECT_TRUE(mineChip->text().endsWith(QStringLiteral("(1)")));
    EXPECT_NE(screen->findChild<QWidget *>(QStringLiteral("rejectedBadge")), nullptr);
}

TEST_F(TutorialScreensTest, NewsRuleForAUserAndAModerator)
{
    setCurrentLanguageCode(QStringLiteral("en"));
    // The preset category has a blank on each side. The screen trims it, otherwise it would match
    // no category and the news rule would not apply.
    auto *screen = new TutorialsV2Screen(QStringLiteral(" آخر الأخبار "), env());
    show(screen);
    EXPECT_EQ(screen->selectedCategory(), QStringLiteral("آخر الأخبار"));
    auto *newButton = screen->findChild<QPushButton *>(QStringLiteral("tutorialsNew"));
    ASSERT_NE(newButton, nullptr);
    EXPECT_EQ(newButton->text(), "New News");
    // The button stays clickable for a plain user: the click is answered with a message, and no
    // editor page is opened.
    newButton->click();
    settle();
    EXPECT_EQ(snackText(), "Posting in Latest News is for moderators and admins only");
    EXPECT_EQ(topPage<TutorialEditorScreen>(), nullptr);

    // The moderator is given a different category than the news one. The role alone opens the news
    // editor; the list of moderated categories does not limit it.
    setRole(UserRole::moderator, {QStringLiteral("الإقامات")});
    // The refusal from the first click may still be on screen, and the last check of this test
    // expects no message at all.
    SnackHost::of(window.get())->clearAll();
    newButton->click();
    settle();
    auto *editor = topPage<TutorialEditorScreen>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->selectedCategory(), QStringLiteral("آخر الأخبار"));
    EXPECT_TRUE(snackText().isEmpty());
}

TEST_F(TutorialScreensTest, ModeratorPanelsSayNotAvailableUntilConnected)
{
    setCurrentLanguageCode(QStringLiteral("en"));
    setRole(UserRole::admin);
    TutorialsV2Screen *screen = section(1100);
    auto *manage = screen->findChild<QPushButton *>(QStringLiteral("tutorialManagement"));
    ASSERT_NE(manage, nullptr);
    EXPECT_NE(screen->findChild<QPushButton *>(QStringLiteral("tabPending")), nullptr);
    // No opener is set in seams() yet, so the click can do nothing but tell the user so.
    manage->click();
    settle();
    EXPECT_EQ(snackText(), "Not available yet");
    QWidget *opened = nullptr;
    // seams() is shared by all screens, and this function captures a local by reference. It is
    // taken out again right after the click, before the local goes out of scope and before another
    // test could meet it.
    TutorialsV2Screen::seams().openTutorialAdminScreen = [&](QWidget *from) { opened = from; };
    manage->click();
    TutorialsV2Screen::seams().openTutorialAdminScreen = nullptr;
    // The opener receives the tutorials screen itself as the place the request came from.
    EXPECT_EQ(opened, screen);
    // The role lost while on the pending tab: no pending chip, and the published list shows.
    published(QStringLiteral("p"), QStringLiteral("منشور"), QStringLiteral("الإقامات"));
    auto waiting = tutorial(QStringLiteral("w"), "2026-01-01T09:00:00", QStringLiteral("pending"));
    service->pendingModeration = {waiting};
    // The pending tab reads pendingModeration, not the main list, so "p" stays out although it was
    // added to the service as well.
    screen->setTab(QStringLiteral("pending"));
    ASSERT_EQ(screen->shownTutorials().size(), 1u);
    EXPECT_EQ(screen->shownTutorials()[0]->id, "w");
    // Dropping the permission record takes the role away. The screen learns of it through the
    // changed() emitted by hand on the next line, which makes it rebuild its tabs and leave the
    // pending one.
    record.reset();
    emit service->changed();
    settle();
    EXPECT_EQ(screen->findChild<QPushButton *>(QStringLiteral("tabPending")), nullptr);
    ASSERT_EQ(screen->shownTutorials().size(), 1u);
    EXPECT_EQ(screen->shownTutorials()[0]->id, "p");
}

TEST_F(TutorialScreensTest, EditorSavesNothingWhileARuleIsBroken)
{
    setCurrentLanguageCode(QStringLiteral("en"));
    // A null tutorial means a new one is being written, here with the announcement category chosen
    // beforehand.
    auto *editor = new TutorialEditorScreen(env(), nullptr, QStringLiteral("الإعلانات"));
    show(editor, 800);
    auto *content = editor->findChild<QPlainTextEdit *>(QStringLiteral("editorContent"));
    ASSERT_NE(content, nullptr);
    // The field itself stops at 180 characters in an announcement category.
    content->setPlainText(QString(200, u'x'));
    EXPECT_EQ(content->toPlainText().size(), 180);
    // With a title filled in, an empty title can't be what stops the save below.
    editor->findChild<QLineEdit *>(QStringLiteral("editorTitle"))->setText(QStringLiteral("t"));
    // The address has no scheme and is partly in capitals, and it still counts as a link. At 20
    // characters the text is well under the limit of 180, so the length rule plays no part.
    content->setPlainText(QStringLiteral("visit WWW.example.sa"));
    editor->findChild<QPushButton *>(QStringLiteral("tutorialSave"))->click();
    settle();
    auto *error = editor->findChild<QLabel *>(QStringLiteral("editorContentError"));
    // isVisibleTo() asks whether the label would show if the editor does, so the answer does not
    // depend on the state of the window around it.
    EXPECT_TRUE(error->isVisibleTo(editor));
    EXPECT_EQ(error->text(), "External links are not allowed in announcements");
    // The rules are checked before saving starts, so a broken one leaves the editor ready for the
    // next try.
    EXPECT_FALSE(editor->isSaving());
    // A preset category not in the list gives way to the first.
    auto *other = new TutorialEditorScreen(env(), nullptr, QStringLiteral("لا يوجد"));
    EXPECT_EQ(other->selectedCategory(), QStringLiteral("آخر الأخبار"));
    // This editor was built without a parent and never put into the window, so the test deletes it
    // itself.
    delete other;
}

TEST_F(TutorialScreensTest, OwnCommentsAreDeletedOnThisDeviceOnly)
{
    setCurrentLanguageCode(QStringLiteral("en"));
    auto t = published(QStringLiteral("t"), QStringLiteral("شرح"), QStringLiteral("الإقامات"));
    // Builds a comment on this tutorial whose writer's name equals the user id. Without a parent
    // it is a top-level comment, with one it is a reply.
    auto comment = [&](const QString &id, const QString &userId, const char *created,
                       std::optional<QString> parent = std::nullopt) {
        auto c = std::make_shared<TutorialComment>();
        c->id = id;
        c->tutorialId = t->id;
        c->userId = userId;
        c->userName = userId;
        c->comment = QStringLiteral("نص ") + id;
        c->createdAt = at(created);
        c->parentCommentId = parent;
        return c;
    };
    // One comment by the signed-in user, one by someone else, and a reply by someone else that
    // hangs from the first. The heading counts replies too, which gives 3.
    service->comments = {comment("mine", "u-1", "2026-01-01T10:00:00"), comment("theirs", "u-9", "2026-01-01T11:00:00"),
                         comment("reply", "u-9", "2026-01-01T12:00:00", QStringLiteral("mine"))};
    auto *detail = new TutorialDetailScreen(env(), t);
    show(detail);
    EXPECT_EQ(detail->findChild<QLabel *>(QStringLiteral("commentsHeading"))->text(), "💬 Comments (3)");
    // A plain user may delete only their own comment.
    const auto menus = detail->findChildren<QToolButton *>(QStringLiteral("commentMenu"));
    ASSERT_EQ(menus.size(), 1);
    // The menu button sits directly on its comment's card, and the card carries the id of the
    // comment as a property.
    EXPECT_EQ(menus[0]->parentWidget()->property("commentId").toString(), "mine");
    // The menu entry only opens a confirmation. Nothing is deleted until its confirm button is
    // clicked.
    menus[0]->menu()->actions().first()->trigger();
    settle();
    auto *confirm = window->findChild<QPushButton *>(QStringLiteral("confirmDialogConfirm"));
    ASSERT_NE(confirm, nullptr);
    confirm->click();
    settle();
    EXPECT_EQ(snackText(), "Comment deleted");
    // The comment leaves the service's answer, and its id is kept in the settings. That stored id
    // is what keeps it hidden later on.
    EXPECT_EQ(service->getComments(t->id).size(), 2u);
    EXPECT_TRUE(settings()
                    .getStringList(QString::fromLatin1(TutorialService::hiddenCommentsKey))
                    .value_or(QStringList())
                    .contains(QStringLiteral("mine")));
    // Its reply stays in the count but has no card to hang from.
    EXPECT_EQ(detail->findChild<QLabel *>(QStringLiteral("commentsHeading"))->text(), "💬 Comments (2)");
    EXPECT_EQ(detail->findChildren<QWidget *>(QStringLiteral("replyCard")).size(), 0);
    // Nobody signed in: no delete menu anywhere.
    user.reset();
    // A second screen is built after the sign-out, so it never saw a user.
    auto *again = new TutorialDetailScreen(env(), t);
    show(again);
    EXPECT_TRUE(again->findChildren<QToolButton *>(QStringLiteral("commentMenu")).isEmpty());
}

TEST_F(TutorialScreensTest, PicturesInBothLanguagesAndLooks)
{
    ApplicationFont font;
    // This comes before imagesDirectoryPath() is used, since the test writes its picture into that
    // folder.
    ImageService::initialize();
    // Right-to-left and left-to-right text in one overlong title puts wrapping and cutting to the
    // test in both layout directions.
    const QString longTitle = QStringLiteral("شرح طويل جداً عن تجديد الإقامة ونقل الكفالة وإصدار التأشيرات ") +
                              QStringLiteral("A very long English title about renewing residence permits and more");
    for (int i = 0; i < 6; ++i)
        published(QString::number(i), longTitle + QString::number(i), QStringLiteral("الإقامات"));
    QImage image(QSize(320, 200), QImage::Format_RGB32);
    image.fill(QColor(0x26, 0xA6, 0x9A));
    ASSERT_TRUE(image.save(ImageService::imagesDirectoryPath() + QStringLiteral("/page.png")));
    auto big = published(QStringLiteral("big"), longTitle, QStringLiteral("الإقامات"));
    // The text grows with the page number, from one phrase on page 1 to twenty on page 20. Pages
    // 1, 6, 11 and 16 have a picture, pages 2, 7, 12 and 17 name a file that does not exist, and
    // the other twelve have none, so all three states appear in one picture.
    for (int n = 1; n <= 20; ++n)
        big->pages.push_back(std::make_shared<TutorialPage>(QString::number(n), QStringLiteral("الصفحة %1").arg(n),
                                                            QStringLiteral("نص الصفحة ").repeated(n), n,
                                                            n % 5 == 1   ? QStringLiteral("page.png")
                                                            : n % 5 == 2 ? QStringLiteral("missing.png")
                                                                         : QString()));
    auto c = std::make_shared<TutorialComment>();
    c->id = QStringLiteral("1");
    c->tutorialId = big->id;
    c->userId = QStringLiteral("u-9");
    c->userName = QStringLiteral("Salem");
    c->comment = QStringLiteral("شكراً على الشرح");
    c->createdAt = at("2026-01-01T10:00:00");
    // The reply starts as a copy of the comment, so tutorial, writer and time are the same; its
    // id, parent and text are then changed.
    auto r = std::make_shared<TutorialComment>(*c);
    r->id = QStringLiteral("2");
    r->parentCommentId = QStringLiteral("1");
    r->comment = QStringLiteral("عفواً");
    // The reply stands before its parent, so the page has to place it by parent id and cannot rely
    // on the order of the list.
    service->comments = {r, c};

    // The body runs once per look, and the suffix goes into the picture names and failure
    // messages. Each screen is built anew inside it, so it starts out in the look it is drawn in.
    forEachLook([&](const QString &suffix) {
        auto *screen = section(1100);
        // Joining the faults and comparing with an empty string makes a failure print the faults
        // themselves instead of just their number.
        EXPECT_EQ(layoutFaults(screen).join(u'\n').toStdString(), "") << suffix.toStdString();
        saveShot(window.get(), QStringLiteral("tutorials_section_") + suffix);
        // 700 is below the sidebar limit of 980, so the second picture shows the section without
        // its sidebar.
        window->resize(700, 760);
        screen->resize(700, 760);
        settle();
        EXPECT_EQ(layoutFaults(screen).join(u'\n').toStdString(), "") << suffix.toStdString();
        saveShot(window.get(), QStringLiteral("tutorials_section_narrow_") + suffix);

        auto *detail = new TutorialDetailScreen(env(), big);
        show(detail, 900, 900);
        // Without this wait the picture could catch page images still loading, and their later
        // height would escape the layout check.
        imagesRead(detail);
        EXPECT_EQ(layoutFaults(detail).join(u'\n').toStdString(), "") << suffix.toStdString();
        saveShot(window.get(), QStringLiteral("tutorials_detail_") + suffix);
        // Its comments, at the end of the page.
        QScrollBar *bar = detail->findChild<QScrollArea *>(QStringLiteral("tutorialBody"))->verticalScrollBar();
        bar->setValue(bar->maximum());
        settle();
        // Settling after the first jump can lengthen the page, so maximum() is read again to reach
        // the real end.
        bar->setValue(bar->maximum());
        settle();
        EXPECT_EQ(layoutFaults(detail).join(u'\n').toStdString(), "") << suffix.toStdString();
        saveShot(window.get(), QStringLiteral("tutorials_detail_comments_") + suffix);

        auto *editor = new TutorialEditorScreen(env(), big);
        show(editor, 900, 900);
        imagesRead(editor);
        EXPECT_EQ(layoutFaults(editor).join(u'\n').toStdString(), "") << suffix.toStdString();
        saveShot(window.get(), QStringLiteral("tutorials_editor_") + suffix);

        // The dialog needs a parent to lie over, and a plain widget keeps other content out of the
        // picture.
        auto *holder = new QWidget;
        show(holder, 700, 700);
        auto *rating = new RatingDialog(env(), big, {}, holder);
        rating->open();
        // Four stars show chosen and unchosen stars side by side.
        rating->setRating(4);
        settle();
        EXPECT_EQ(layoutFaults(rating).join(u'\n').toStdString(), "") << suffix.toStdString();
        saveShot(window.get(), QStringLiteral("tutorials_rating_") + suffix);
    });
}

TEST_F(TutorialScreensTest, AFileThatIsNoPictureIsRefused)
{
    ImageService::initialize();
    const QString real = picture(QStringLiteral("real.png"));
    QFile png(real);
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    // The bytes of a real picture are kept so that one case below can be cut from them.
    const QByteArray realBytes = png.readAll();
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    // The names all have picture endings, so a refusal has to come from the content. The first 40
    // bytes of a PNG hold its 8-byte signature and the whole 25-byte header chunk, so a check that
    // reads only the size would let "cut.png" through.
    const Case cases[] = {
        {"text.png", QByteArray("this is a letter, not a picture\n").repeated(20)},
        {"cut.png", realBytes.left(40)}, // a picture's header without the picture
        {"empty.jpg", QByteArray()},
    };
    auto *holder = new QWidget;
    show(holder, 600, 500);
    // Stays empty until the picker's callback runs. It is shared by all cases, so a call from any
    // refused file would show.
    std::optional<QString> chosen;
    auto *picker = new ImagePickerWidget([&](std::optional<QString> path) { chosen = path; }, holder);
    picker->setGeometry(0, 0, 500, 320);
    picker->show();
    for (const Case &c : cases) {
        // The file is written outside the image folder, so anything found in that folder
        // afterwards was put there by the picker.
        const QString path = home() + u'/' + QString::fromLatin1(c.name);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        // Calling onPicked() directly stands in for the file dialog, which a test can't operate.
        picker->onPicked({path});
        // The check runs in the background. Only once it has ended does an empty result mean
        // refusal and not just "not yet".
        ASSERT_TRUE(waitUntil([&] { return !picker->isChecking(); })) << c.name;
        EXPECT_FALSE(chosen.has_value()) << c.name;
        EXPECT_FALSE(picker->selectedImagePath().has_value()) << c.name;
        EXPECT_EQ(snackText(), QStringLiteral("الملف المختار ليس صورة يمكن عرضها")) << c.name;
        // All cases give the same message, so one left over from this round would satisfy the
        // check of the next.
        SnackHost::of(window.get())->clearAll();
        // Nothing of it stays in the image folder.
        EXPECT_EQ(QDir(ImageService::imagesDirectoryPath()).entryList(QDir::Files), QStringList()) << c.name;
    }
    // The picker that has just refused three files takes a real one, so a refusal leaves it
    // usable.
    picker->onPicked({real});
    ASSERT_TRUE(waitUntil([&] { return chosen.has_value(); }));
    // The path handed to the callback has to lead ImageService to a file it can read.
    EXPECT_TRUE(ImageService::readableFile(*chosen).has_value());
    EXPECT_EQ(snackText(), QStringLiteral("تم اختيار الصورة بنجاح"));
}

TEST_F(TutorialScreensTest, TheHomePagesAnnouncementStaysOneWithTheBuiltInCategories)
{
    setCategories({}); // no community categories: the service offers its built-in ones
    ASSERT_EQ(service->categories(), TutorialService::builtInCategories());
    const QString category = pickAnnouncementCategory(service->categories());
    EXPECT_TRUE(isAnnouncementCategory(category)) << category.toStdString();
    // The editor replaces a preset it does not know with the first category. The picked one must
    // therefore be in the built-in list, or the announcement would silently land somewhere else.
    auto *editor = new TutorialEditorScreen(env(), nullptr, category);
    show(editor, 900, 800);
    EXPECT_EQ(editor->selectedCategory(), category) << "the editor put it in another category";
    // The box on screen is compared as well, so what the user sees and what the editor would send
    // can't drift apart.
    EXPECT_EQ(editor->findChild<QComboBox *>(QStringLiteral("editorCategory"))->currentText(), category);
    EXPECT_TRUE(editor->findChild<QWidget *>(QStringLiteral("announcementNote"))->isVisible());
    // What it sends is an announcement the home page counts as one.
    const auto record =
        buildTutorialRecord(editor->input(), TutorialSaveContext{user, false, {}, nullptr, at("2026-01-01T09:00:00")});
    EXPECT_TRUE(isAnnouncement(record->category, record->tags));
}

} // namespace
} // namespace orlumo::test
