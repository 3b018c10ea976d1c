// The assistant section driven as a user drives it, against the stand-in's AI proxy.
#include "assistant_fakes.h"
#include "assistant_fixture.h"
#include "screens/assistant/ai_assistant_screen.h"
#include "screens/assistant/message_bubble.h"
#include "services/app/file_opener.h"
#include "support/looks.h"
#include "support/shots.h"
#include "support/shown_window.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlumo::test {
namespace {

// Puts the fixture's service behind a real window. Each test installs its own recording opener, so
// a link that is followed is noted down and no browser or mail program is started.
class AssistantScreenTest : public ShownWindowTest<AssistantTest> {
protected:
    void SetUp() override
    {
        ShownWindowTest<AssistantTest>::SetUp();
        FileOpener::setInstance(&opener);
    }
    void TearDown() override
    {
        // Taken out before the rest is torn down: the opener is a member of this fixture and must
        // not stay installed after it.
        FileOpener::setInstance(nullptr);
        ShownWindowTest<AssistantTest>::TearDown();
    }

    // Adds a new screen over the shared service to the window. The layout is made once and reused,
    // so a test that opens a second screen deletes the first beforehand.
    AIAssistantScreen *open()
    {
        auto *screen = new AIAssistantScreen(&service(), window());
        if (!window()->layout())
            new QVBoxLayout(window());
        window()->layout()->addWidget(screen);
        screen->show();
        flush();
        return screen;
    }
    // Messages count questions and answers alike. The count alone would not do, because a question
    // is in the list before its answer; the screen must also have stopped waiting.
    bool answered(AIAssistantScreen *screen, std::size_t messages)
    {
        return waitUntil([&] { return screen->messages().size() >= messages && !screen->isWaiting(); });
    }
    static QList<MessageBubble *> bubbles(AIAssistantScreen *screen) { return screen->findChildren<MessageBubble *>(); }
    // Lets the eased scroll run its course on the test clock.
    void settle()
    {
        // The first flush lets the scroll start, the clock then carries it past its end, and the
        // second flush applies the final position.
        flush();
        clock().advance(400);
        flush();
    }

    RecordingOpener opener;
};

TEST_F(AssistantScreenTest, WelcomeOffersTheFourQuestionsAndAChipAsksItsOwn)
{
    AIAssistantScreen *screen = open();
    auto *welcome = find<QWidget>("assistantWelcome");
    ASSERT_TRUE(welcome);
    EXPECT_TRUE(welcome->isVisible());
    QStringList chips;
    for (QPushButton *chip : findAll<QPushButton>("assistantQuickQuestion"))
        chips << chip->text();
    EXPECT_EQ(chips, AIAssistantScreen::quickQuestions);
    EXPECT_EQ(window()->focusWidget(), find<QLineEdit>("assistantInput"));

    QTest::mouseClick(findAll<QPushButton>("assistantQuickQuestion").at(1), Qt::LeftButton);
    // Checked before waiting for the reply: the question stands in the list and the thinking sign
    // is shown while the answer is still out.
    ASSERT_EQ(screen->messages().size(), 1u);
    EXPECT_EQ(screen->messages()[0].text, QStringLiteral("نقل الكفالة في قوى"));
    EXPECT_TRUE(screen->isWaiting());
    EXPECT_TRUE(find<QWidget>("assistantThinking")->isVisible());
    EXPECT_TRUE(find<QLineEdit>("assistantInput")->text().isEmpty());

    ASSERT_TRUE(answered(screen, 2));
    EXPECT_EQ(screen->messages()[1].role, QStringLiteral("assistant"));
    EXPECT_TRUE(screen->messages()[1].text.contains(QStringLiteral("www.qiwa.sa")));
    EXPECT_FALSE(find<QWidget>("assistantThinking")->isVisible());
    EXPECT_FALSE(welcome->isVisible());
}

TEST_F(AssistantScreenTest, EnterAndTheSendButtonSendTheTrimmedTextAndBlanksSendNothing)
{
    AIAssistantScreen *screen = open();
    auto *field = find<QLineEdit>("assistantInput");

    field->setText(QStringLiteral("   "));
    QTest::keyClick(field, Qt::Key_Return);
    QTest::mouseClick(find<QToolButton>("assistantSend"), Qt::LeftButton);
    EXPECT_TRUE(screen->messages().empty());
    // A refused blank text stays in the field as typed; the field is cleared only when something
    // is sent.
    EXPECT_EQ(field->text(), QStringLiteral("   "));

    field->setText(QStringLiteral("  شروط تجديد الإقامة  "));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(answered(screen, 2));
    field->setText(QStringLiteral("طريقة سداد الرسوم"));
    QTest::mouseClick(find<QToolButton>("assistantSend"), Qt::LeftButton);
    ASSERT_TRUE(answered(screen, 4));
    EXPECT_EQ(screen->messages()[0].text, QStringLiteral("شروط تجديد الإقامة"));
    EXPECT_EQ(screen->messages()[2].text, QStringLiteral("طريقة سداد الرسوم"));
    EXPECT_EQ(window()->focusWidget(), field);
}

// The user's bubbles stand at the right edge and the assistant's at the left, in both reading
// directions, never wider than three quarters of the screen; the list ends scrolled to the last one.
TEST_F(AssistantScreenTest, BubblesKeepTheirSidesAndWidth)
{
    for (const char *language : {"ar", "en"}) {
        SCOPED_TRACE(language);
        useLanguage(QString::fromLatin1(language));
        // Kept low, so that eight messages cannot fit and the list has to scroll.
        window()->resize(640, 420);
        AIAssistantScreen *screen = open();
        for (const QString &question : AIAssistantScreen::quickQuestions) {
            find<QLineEdit>("assistantInput")->setText(question);
            QTest::keyClick(find<QLineEdit>("assistantInput"), Qt::Key_Return);
            // The question has joined the list by the time the size is read, so one more is its
            // answer: 1 + 1 for the first question, 7 + 1 for the fourth.
            ASSERT_TRUE(answered(screen, screen->messages().size() + 1));
        }
        settle();
        const QList<MessageBubble *> all = bubbles(screen);
        ASSERT_EQ(all.size(), 8);
        for (MessageBubble *bubble : all) {
            // Bubble and viewport are both mapped to the screen's coordinates; their own positions
            // are relative to different parents and could not be compared.
            const QRect r(bubble->mapTo(screen, QPoint(0, 0)), bubble->size());
            EXPECT_LE(r.width(), screen->width() * 3 / 4);
            auto *scroll = screen->findChild<QScrollArea *>("assistantMessages");
            const QRect lane(scroll->viewport()->mapTo(screen, QPoint(0, 0)), scroll->viewport()->size());
            if (bubble->fromUser())
                EXPECT_NEAR(r.right(), lane.right() - 4, 6);
            else
                EXPECT_NEAR(r.left(), lane.left() + 4, 6);
        }
        QScrollBar *bar = screen->findChild<QScrollArea *>("assistantMessages")->verticalScrollBar();
        // Without an overflow both value and maximum would be 0, and the check for the end of the
        // list would pass without any scrolling.
        EXPECT_GT(bar->maximum(), 0);
        EXPECT_EQ(bar->value(), bar->maximum());
        // Removed before the next language, so that the lookups by object name find only the new
        // screen's widgets.
        delete screen;
    }
}

// An answer for a section the user has left is dropped; coming back shows the welcome state, and the
// next question still carries the answered turns.
TEST_F(AssistantScreenTest, LeavingAndComingBackKeepsTheConversationOnTheServerSideOnly)
{
    // The delay holds the answer back until the screen has been deleted.
    setProxy(QStringLiteral("answer"), 300);
    AIAssistantScreen *screen = open();
    find<QLineEdit>("assistantInput")->setText(QStringLiteral("شروط تجديد الإقامة"));
    QTest::keyClick(find<QLineEdit>("assistantInput"), Qt::Key_Return);
    delete screen;
    // The service belongs to the fixture and outlives the screen, so the question and its answer
    // still enter the history. The flush afterwards gives anything still aimed at the deleted
    // screen a chance to run within this test.
    ASSERT_TRUE(waitUntil([&] { return service().history().size() == 2; }));
    flush();

    setProxy(QStringLiteral("answer"));
    screen = open();
    EXPECT_TRUE(screen->messages().empty());
    EXPECT_TRUE(find<QWidget>("assistantWelcome")->isVisible());
    find<QLineEdit>("assistantInput")->setText(QStringLiteral("استعلام عن تأشيرة"));
    QTest::keyClick(find<QLineEdit>("assistantInput"), Qt::Key_Return);
    ASSERT_TRUE(answered(screen, 2));
    const nlohmann::json got = received();
    ASSERT_EQ(got.size(), 1u);
    // The new screen shows no messages, yet its first request carries the two turns answered for
    // the old one.
    EXPECT_EQ(got[0].at("body").at("history").size(), 2u);
    EXPECT_EQ(got[0].at("body").at("history")[0].at("content"), "شروط تجديد الإقامة");
}

// Only the pattern's matches become links, each opening its own target through the opener; markup in
// an answer is shown as it is and leads nowhere.
TEST_F(AssistantScreenTest, MessagesShowTheirTextAsItIsWithLinks)
{
    const QString message = QStringLiteral("<a href=\"file:///etc/passwd\">x</a> <img src=\"/tmp/a.png\">\n"
                                           "زر www.qiwa.sa أو اكتب إلى help@office.sa أو WWW.X.SA");
    MessageText text(message);
    QTextDocument shown;
    // Rendering the HTML and reading it back as plain text must give the message unchanged, which
    // holds only if its markup was escaped and its line break kept.
    shown.setHtml(text.text());
    EXPECT_EQ(shown.toPlainText(), message);
    EXPECT_FALSE(text.text().contains(QStringLiteral("<img")));
    EXPECT_FALSE(text.text().contains(QStringLiteral("href=\"file")));

    QStringList hrefs;
    // Links are read from the rendered document rather than searched for in the HTML. One link may
    // be split over several fragments, so duplicates are removed before counting.
    for (QTextBlock block = shown.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor())
                hrefs << it.fragment().charFormat().anchorHref();
    hrefs.removeDuplicates();
    ASSERT_EQ(hrefs.size(), 3);
    for (const QString &href : hrefs)
        emit text.linkActivated(href);
    // Activated by hand, as the message contains no such link. The opened list is compared whole
    // below, so this address must not reach the opener.
    emit text.linkActivated(QStringLiteral("file:///etc/passwd"));
    EXPECT_EQ(opener.opened, (QList<QUrl>{QUrl(QStringLiteral("https://www.qiwa.sa")),
                                          QUrl(QStringLiteral("mailto:help@office.sa"))}));
}

TEST_F(AssistantScreenTest, LooksInLightAndDark)
{
    forEachLook([&](const QString &suffix) {
        // Each look is taken at a narrow and a wide size, and the layout is checked twice at each:
        // empty with the welcome, then filled with the conversation.
        for (const int width : {360, 900}) {
            SCOPED_TRACE(suffix.toStdString() + " " + std::to_string(width));
            window()->resize(width, 700);
            AIAssistantScreen *screen = open();
            EXPECT_TRUE(layoutFaults(screen).isEmpty()) << layoutFaults(screen).join('\n').toStdString();
            saveShot(screen, QStringLiteral("assistant_welcome_%1_%2").arg(suffix).arg(width));
            for (const QString &question : AIAssistantScreen::quickQuestions) {
                find<QLineEdit>("assistantInput")->setText(question);
                QTest::keyClick(find<QLineEdit>("assistantInput"), Qt::Key_Return);
                ASSERT_TRUE(answered(screen, screen->messages().size() + 1));
            }
            settle();
            EXPECT_TRUE(layoutFaults(screen).isEmpty()) << layoutFaults(screen).join('\n').toStdString();
            saveShot(screen, QStringLiteral("assistant_conversation_%1_%2").arg(suffix).arg(width));
            delete screen;
        }
    });
}

} // namespace
} // namespace orlumo::test
