// A tutorial as its reader meets it: phone photos read at the size shown and fetched once, answering a
// comment by a long press on its text or its reply button, replies set in from the reading start, and
// the chooser's Arabic size limit read in its order in either language.
#include "screens/tutorials/image_picker_widget.h"
#include "screens/tutorials/tutorial_detail_screen.h"
#include "screens/tutorials/tutorial_editor_screen.h"
#include "screens/tutorials/tutorial_image_view.h"
#include "screens/tutorials/tutorials_v2_screen.h"
#include "services/tutorials/image_service.h"
#include "services/tutorials/tutorial_image_loader.h"
#include "support/looks.h"
#include "support/scripted_server.h"
#include "support/shots.h"
#include "tutorial_screen_fixture.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextLayout>
#include <QToolButton>

#include <algorithm>

namespace orlumo::test {
namespace {

// Shows real pages in a window and drives them with mouse events. Each test builds its page after
// the service's boxes are open, and drops the window before it builds another.
class TutorialReaderTest : public TutorialScreenTest {
protected:
    // The service must exist before any page is built, because the tests put comments and
    // tutorials straight into its lists. Arabic is set last, as the language every test starts
    // from.
    void SetUp() override
    {
        TutorialScreenTest::SetUp();
        openedService();
        applyLanguage(QStringLiteral("ar"));
    }
    void TearDown() override
    {
        // A test may stop at a failed assertion while English is on, so the language is put back
        // here and not at the end of each test.
        applyLanguage(QStringLiteral("ar"));
        TutorialScreenTest::TearDown();
    }
    // Waits until each picture view has either loaded or failed. An empty set counts as not ready,
    // since all_of is true for no elements and the wait would end before the page had built its
    // views. Failure ends the wait too, so callers still check isLoaded.
    static void allRead(QWidget *root)
    {
        EXPECT_TRUE(waitUntil([root] {
            const auto views = root->findChildren<TutorialImageView *>();
            return !views.isEmpty() && std::all_of(views.begin(), views.end(), [](TutorialImageView *v) {
                return v->isLoaded() || v->hasFailed();
            });
        }));
        settle();
    }
    // Makes a comment by someone other than the signed-in user. An empty parent leaves the field
    // unset, which is what separates a comment from a reply. All get the same time, so time cannot
    // tell them apart.
    std::shared_ptr<TutorialComment> comment(const QString &id, const QString &parent, const QString &text)
    {
        auto c = std::make_shared<TutorialComment>();
        c->id = id;
        c->tutorialId = QStringLiteral("t1");
        c->userId = QStringLiteral("u-9");
        c->userName = QStringLiteral("Salem");
        c->comment = text;
        c->createdAt = at("2026-01-01T10:00:00");
        if (!parent.isEmpty())
            c->parentCommentId = parent;
        return c;
    }
    // The detail page of a tutorial with one comment answered once, scrolled to its comments.
    TutorialDetailScreen *threadPage()
    {
        // The reply stands before the comment it answers, so the page has to build the thread from
        // the parent's id and not from the list's order.
        service->comments = {comment(QStringLiteral("r1"), QStringLiteral("c1"), QStringLiteral("عفواً")),
                             comment(QStringLiteral("c1"), QString(), QStringLiteral("شكراً على الشرح الواضح"))};
        auto *detail = new TutorialDetailScreen(env(), tutorial(QStringLiteral("t1")));
        show(detail, 900, 700);
        auto *bar = detail->findChild<QScrollArea *>(QStringLiteral("tutorialBody"))->verticalScrollBar();
        // Scrolling can change the layout and with it the bar's maximum, so the second pass goes
        // to the end as it stands after the first.
        for (int i = 0; i < 2; ++i) {
            bar->setValue(bar->maximum());
            settle();
        }
        return detail;
    }
    // Cards of one kind share an object name, so the comment's id, kept as a property, picks the
    // right one. A null result means that no such card is shown, and callers assert on it.
    static QWidget *cardOf(QWidget *root, const char *name, const QString &id)
    {
        for (QWidget *card : root->findChildren<QWidget *>(QString::fromLatin1(name)))
            if (card->property("commentId").toString() == id)
                return card;
        return nullptr;
    }
};

// A 12-megapixel phone photo as a JPEG.
QByteArray phonePhoto()
{
    // One flat colour keeps the JPEG small and quick to make, while decoding it still yields all
    // twelve million pixels.
    QImage photo(4000, 3000, QImage::Format_RGB32);
    photo.fill(QColor(0x4D, 0x80, 0x99));
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    photo.save(&out, "JPEG", 80);
    return jpeg;
}

// Takes the same six pictures through three layouts: narrow, wide, and a second opening. The held
// sizes must follow the box, while the number of downloads stays at six.
TEST_F(TutorialReaderTest, SixPhonePhotosAreReadAtTheSizeShownAndFetchedOnce)
{
    const QByteArray jpeg = phonePhoto();
    ASSERT_FALSE(jpeg.isEmpty());
    ScriptedServer server(true);
    const QString photoPath = QStringLiteral("/u/tutorial_images/");
    // Only paths in the picture folder get the photo. Anything else the page asks for gets a valid
    // empty list, so those requests succeed without adding data.
    server.answer = [&](const SeenRequest &r) {
        if (r.path.contains(photoPath))
            return ScriptedAnswer{200, "image/jpeg", jpeg, {}};
        return ScriptedAnswer{200, "application/json", R"({"success":true,"data":[]})", {}};
    };
    useServer(server.url());
    auto photos = tutorial(QStringLiteral("photos"));
    for (int i = 1; i <= 6; ++i)
        photos->pages.push_back(
            std::make_shared<TutorialPage>(QString::number(i), QStringLiteral("الخطوة %1").arg(i), QString(), i,
                                           server.url().toString() + photoPath + QStringLiteral("photo%1.jpg").arg(i)));
    // Counts picture requests only, since the page may send others. It reads the server's list at
    // each call, so the same helper serves before and after the resize.
    auto fetched = [&] {
        return std::count_if(server.seen.begin(), server.seen.end(),
                             [&](const SeenRequest &r) { return r.path.contains(photoPath); });
    };

    // A narrow window first, then a wide one: the pictures are read again for the larger box, from disk.
    auto *detail = new TutorialDetailScreen(env(), photos);
    show(detail, 300, 700);
    allRead(detail);
    EXPECT_EQ(fetched(), 6);
    auto views = detail->findChildren<TutorialImageView *>();
    ASSERT_EQ(views.size(), 6);
    // A 4:3 photo 220 high is 220 x 4/3 = 293 wide. Only in a view narrower than that does the
    // width limit the picture, so without this the wider window would have nothing larger to ask
    // for.
    ASSERT_LT(views[0]->width(), 293) << "the narrow window is not narrow";
    // The sizes held in the narrow window are kept to show afterwards that each picture really
    // grew.
    QList<QSize> narrow;
    for (TutorialImageView *view : views) {
        ASSERT_TRUE(view->isLoaded()) << view->location().toStdString();
        const QSize held = view->imageSize();
        narrow << held;
        // Whole inside its box (as it stood when read: a scroll bar may have taken a little since).
        EXPECT_LE(held.width(), view->width() * 5 / 4) << view->location().toStdString();
        EXPECT_LE(held.height(), view->height()) << view->location().toStdString();
    }
    // The page is resized along with the window, so the new width reaches the views whether or not
    // the window lays out its content itself.
    window->resize(1200, 700);
    detail->resize(1200, 700);
    settle();
    // Reading again happens after the resize and not within it, so the sizes are polled. Each
    // round settles first to let layout and decoding go on.
    EXPECT_TRUE(waitUntil([&] {
        settle();
        return std::all_of(views.begin(), views.end(), [](TutorialImageView *v) {
            // A 4:3 photo in a box 220 pixels high.
            return v->imageSize() == QSize(293, 220);
        });
    })) << "the pictures were not read again for the wider view";
    for (int i = 0; i < views.size(); ++i)
        EXPECT_GT(views[i]->imageSize().width(), narrow[i].width());
    EXPECT_EQ(fetched(), 6) << "a larger view downloaded the pictures again";
    // Kept as privately as the image folder.
    EXPECT_EQ(QFileInfo(TutorialImageLoader::cacheFolder()).permissions() & 0x0777, 0x0700);

    // The next opening reads them from the disk cache.
    window.reset();
    // Dropping the window ends the first page and its views, so nothing they hold in memory can
    // serve the second opening.
    settle();
    auto *again = new TutorialDetailScreen(env(), photos);
    show(again, 900, 700);
    allRead(again);
    // The wait accepts a failed view as finished. Without this check, six failures would also
    // leave the download count at six and pass.
    for (TutorialImageView *view : again->findChildren<TutorialImageView *>())
        EXPECT_TRUE(view->isLoaded()) << view->location().toStdString();
    EXPECT_EQ(fetched(), 6) << "the pictures were downloaded again at the second opening";
}

// Tells a tap from a long press on the same label, then tries the button, then the same press on a
// reply. Each time the page's replying id is the evidence, and it is cleared before the next
// attempt.
TEST_F(TutorialReaderTest, ALongPressOnACommentsTextOrItsReplyButtonStartsAReply)
{
    TutorialDetailScreen *detail = threadPage();
    QWidget *card = cardOf(detail, "commentCard", QStringLiteral("c1"));
    ASSERT_NE(card, nullptr);
    auto *text = card->findChild<QLabel *>(QStringLiteral("commentText"));
    ASSERT_NE(text, nullptr);

    // A tap on the text (to select it, or by chance) answers nothing.
    QTest::mouseClick(text, Qt::LeftButton, {}, text->rect().center());
    // The condition is never true, so this is a plain wait of 700 ms that keeps events running. A
    // reply started late by the tap would show up in that time.
    waitUntil([] { return false; }, 700);
    EXPECT_FALSE(detail->replyingToCommentId().has_value()) << "a tap started a reply";

    // The label may be deleted while the mouse is still held down. The guarded pointer then turns
    // null, where a plain one would dangle.
    QPointer<QLabel> pressed = text;
    // There is no release yet: the reply has to start while the button is held, which the wait
    // below checks.
    QTest::mousePress(text, Qt::LeftButton, {}, text->rect().center());
    EXPECT_TRUE(waitUntil([&] { return detail->replyingToCommentId() == QStringLiteral("c1"); }))
        << "a long press on the comment's text starts no reply";
    // The card is drawn anew, highlighted: the release may find the old one gone.
    if (pressed)
        QTest::mouseRelease(pressed, Qt::LeftButton, {}, pressed->rect().center());
    settle();
    EXPECT_NE(detail->findChild<QWidget *>(QStringLiteral("replyBanner")), nullptr);
    detail->cancelReply();
    settle();

    // The button does it too; a reply has none, and a long press on it answers nothing.
    card = cardOf(detail, "commentCard", QStringLiteral("c1"));
    ASSERT_NE(card, nullptr);
    auto *button = card->findChild<QToolButton *>(QStringLiteral("commentReply"));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());
    button->click();
    settle();
    EXPECT_EQ(detail->replyingToCommentId(), QStringLiteral("c1"));
    detail->cancelReply();
    settle();
    QWidget *reply = cardOf(detail, "replyCard", QStringLiteral("r1"));
    ASSERT_NE(reply, nullptr);
    // Threads are one level deep on the page: a reply offers no button to answer it.
    EXPECT_EQ(reply->findChild<QToolButton *>(QStringLiteral("commentReply")), nullptr);
    auto *replyText = reply->findChild<QLabel *>(QStringLiteral("commentText"));
    // Held for the same 700 ms as the wait after the tap, and released only then, so the press has
    // the time in which an answer could start.
    QTest::mousePress(replyText, Qt::LeftButton, {}, replyText->rect().center());
    waitUntil([] { return false; }, 700);
    QTest::mouseRelease(replyText, Qt::LeftButton, {}, replyText->rect().center());
    EXPECT_FALSE(detail->replyingToCommentId().has_value()) << "a reply was answered";
}

// Measures both cards in window coordinates in each language. The inset must be on the side where
// reading starts, the right in Arabic and the left in English, and the far edges must line up.
TEST_F(TutorialReaderTest, RepliesStandInFromTheReadingStart)
{
    struct Case {
        const char *language;
        int startInset; // how far the reply's reading start stands in from its comment's
    };
    for (const Case &c : {Case{"ar", 24}, Case{"en", 24}}) {
        applyLanguage(QString::fromLatin1(c.language));
        TutorialDetailScreen *detail = threadPage();
        QWidget *card = cardOf(detail, "commentCard", QStringLiteral("c1"));
        QWidget *reply = cardOf(detail, "replyCard", QStringLiteral("r1"));
        ASSERT_TRUE(card && reply) << c.language;
        // The two cards may have different parents, so their own positions cannot be compared.
        // Mapping both corners to the window puts them in one coordinate system.
        const QRect commentBox(card->mapTo(window.get(), QPoint(0, 0)), card->size());
        const QRect replyBox(reply->mapTo(window.get(), QPoint(0, 0)), reply->size());
        const bool rightToLeft = QString::fromLatin1(c.language) == QLatin1String("ar");
        // The subtraction is turned round with the direction so that an inset is positive in both.
        // If a comment's right edge is at 800 and its reply's at 776, the Arabic inset is 24.
        const int startInset =
            rightToLeft ? commentBox.right() - replyBox.right() : replyBox.left() - commentBox.left();
        // Zero here means the reply is narrower by exactly its inset. A card that was merely
        // shifted would give -24.
        const int endInset = rightToLeft ? replyBox.left() - commentBox.left() : commentBox.right() - replyBox.right();
        EXPECT_EQ(startInset, c.startInset) << c.language;
        EXPECT_EQ(endInset, 0) << c.language;
        saveShot(window.get(), QStringLiteral("tutorials_reply_thread_") + QString::fromLatin1(c.language));
        // The page goes with its window, so the next language starts on a new one and not on
        // widgets laid out for the other direction.
        window.reset();
        settle();
    }
}

// Where each character stands across the line as drawn (its middle) in a paragraph of that direction.
QList<qreal> middles(const QString &text, const QFont &font, Qt::LayoutDirection direction)
{
    QTextLayout layout(text, font);
    QTextOption option;
    // The direction is given explicitly because it decides the order in which mixed Arabic and
    // Latin runs are placed.
    option.setTextDirection(direction);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Far wider than any message, so the text stays on one line and horizontal positions can be
    // compared.
    line.setLineWidth(100'000);
    layout.endLayout();
    QList<qreal> out;
    // A character's two cursor edges swap places in right-to-left text, but their mean does not:
    // edges at 40 and 30 give 35, as do 30 and 40.
    for (int i = 0; i < text.size(); ++i)
        out << (line.cursorToX(i) + line.cursorToX(i + 1)) / 2;
    return out;
}

// The size limit mixes Arabic words, a Latin "5MB" and parentheses, which bidirectional layout may
// reorder. The test lays out the real texts again and compares where the characters land, so it
// does not depend on a screenshot.
TEST_F(TutorialReaderTest, TheChoosersSizeLimitReadsInItsOrderInEitherLanguage)
{
    ImageService::initialize();
    const QString big = home() + QStringLiteral("/big.jpg");
    {
        // The inner block closes the file before the picker looks at it. One byte above 5 x 1024 x
        // 1024 is enough to be refused.
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(5'242'881));
    }
    for (const char *language : {"ar", "en"}) {
        applyLanguage(QString::fromLatin1(language));
        auto *holder = new QWidget;
        show(holder, 600, 500);
        auto *picker = new ImagePickerWidget([](std::optional<QString>) {}, holder);
        picker->setGeometry(0, 0, 500, 320);
        picker->show();
        // Hands over the path as if it had been chosen, so no file dialog has to open.
        picker->onPicked({big});
        ASSERT_TRUE(waitUntil([&] { return !snackText().isEmpty(); })) << language;
        auto *message = window->findChild<QLabel *>(QStringLiteral("snackMessageText"));
        ASSERT_NE(message, nullptr);
        // The hint has no object name to search by; it is recognised by naming the PNG format.
        QLabel *hint = nullptr;
        for (QLabel *label : picker->findChildren<QLabel *>())
            if (label->text().contains(QLatin1String("PNG")))
                hint = label;
        ASSERT_NE(hint, nullptr);
        saveShot(window.get(), QStringLiteral("tutorials_picture_too_big_") + QString::fromLatin1(language));
        // Whichever direction the line is set in (a label's, the window's): one Arabic sentence.
        for (QLabel *label : {message, hint})
            for (const Qt::LayoutDirection direction :
                 {Qt::LayoutDirectionAuto, Qt::LeftToRight, Qt::RightToLeft, label->layoutDirection()}) {
                const QString text = label->text();
                const QList<qreal> x = middles(text, label->font(), direction);
                // Positions in the string come first: the parenthesis must open before the limit's
                // words and the digit in logical order. Only then do the places on the line say
                // anything about the display.
                const qsizetype open = text.indexOf(u'('), close = text.indexOf(u')'), five = text.indexOf(u'5');
                const qsizetype limit = text.indexOf(QStringLiteral("الأقصى"));
                ASSERT_TRUE(open >= 0 && close > open && five > open && limit > open) << text.toStdString();
                // Read from the right: "(", the limit's words, "5MB", ")" at the far left.
                EXPECT_GT(x[open], x[limit]) << language << " " << text.toStdString();
                EXPECT_GT(x[limit], x[five]) << language << " " << text.toStdString();
                // Nothing visible may stand left of the closing parenthesis. The parenthesis
                // itself, spaces and invisible format characters such as direction marks are
                // skipped, since they have no ink whose place a reader could see.
                for (qsizetype i = 0; i < text.size(); ++i) {
                    if (i != close && text[i].category() != QChar::Other_Format && !text[i].isSpace()) {
                        EXPECT_LT(x[close], x[i])
                            << language << " the parenthesis is not at the end: " << text.toStdString();
                    }
                }
            }
        // The message is cleared while its window still exists, so the next language waits for its
        // own message and cannot be satisfied by this one.
        SnackHost::of(window.get())->clearAll();
        window.reset();
        settle();
    }
}

// Saves a new tutorial from the section and checks that the message shown afterwards leaves the
// search field free. The list has to be long, so that the section is as full as in real use.
TEST_F(TutorialReaderTest, TheSavedMessageStandsClearOfTheSectionsSearchField)
{
    ScriptedServer server(true);
    // The lists' reloads fail, so the section keeps its screenful of cards (and their buttons).
    server.answer = [](const SeenRequest &r) {
        // Reads fail and writes succeed: the save goes through, yet no reload can replace the
        // thirty tutorials placed in the service.
        if (r.method == "GET")
            return ScriptedAnswer{503, "text/plain", "busy", {}};
        return ScriptedAnswer{200, "application/json", R"({"success":true})", {}};
    };
    useServer(server.url());
    const QString residence = QStringLiteral("الإقامات");
    setCategories({residence});
    for (int i = 0; i < 30; ++i)
        service->tutorials.push_back(tutorial(QStringLiteral("s%1").arg(i)));
    for (const char *language : {"ar", "en"}) {
        applyLanguage(QString::fromLatin1(language));
        auto *section = new TutorialsV2Screen(std::nullopt, env());
        show(section, 1100, 760);
        section->setCategory(residence);
        settle();
        section->findChild<QPushButton *>(QStringLiteral("tutorialsNew"))->click();
        settle();
        // A guarded pointer, because a successful save closes the editor. Its turning null is how
        // the wait below knows that the page is gone.
        QPointer<TutorialEditorScreen> editor = topPage<TutorialEditorScreen>();
        ASSERT_TRUE(editor) << language;
        editor->findChild<QLineEdit *>(QStringLiteral("editorTitle"))->setText(QStringLiteral("تجديد الإقامة"));
        editor->findChild<QPlainTextEdit *>(QStringLiteral("editorContent"))->setPlainText(QStringLiteral("الخطوات"));
        // Removes earlier messages just before saving, so the next text to appear comes from the
        // save.
        SnackHost::of(window.get())->clearAll();
        editor->findChild<QPushButton *>(QStringLiteral("tutorialSave"))->click();
        // Both conditions are needed: the message has to be measured over the section, after the
        // editor has gone, and not over the editor.
        ASSERT_TRUE(waitUntil([&] {
            settle();
            return !editor && !snackText().isEmpty();
        })) << language;
        waitUntil([] { return false; }, 300); // the section's reloads fail and it stands as it was
        settle();
        const QWidget *host = SnackHost::of(window.get());
        auto *search = section->findChild<QLineEdit *>(QStringLiteral("tutorialsSearch"));
        ASSERT_NE(search, nullptr);
        // The field's corner is mapped to the window, because the host's geometry is relative to
        // its parent. The comparison holds while the host is a direct child of the window.
        const QRect searchBox(search->mapTo(window.get(), QPoint(0, 0)), search->size());
        // Checked before the overlap, since a hidden host would cover nothing and let the next
        // check pass without meaning.
        EXPECT_TRUE(host->isVisible()) << language;
        EXPECT_FALSE(host->geometry().intersects(searchBox))
            << language << " the message " << snackText().toStdString() << " covers the search field";
        saveShot(window.get(), QStringLiteral("tutorials_saved_message_") + QString::fromLatin1(language));
        SnackHost::of(window.get())->clearAll();
        window.reset();
        settle();
    }
}

} // namespace
} // namespace orlumo::test
