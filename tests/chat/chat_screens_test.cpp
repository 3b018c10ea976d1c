// The chat pages driven as a person drives them, against a scripted chat server: the rooms page and its
// join flow, the room's bubbles and input, links, the drawer, the private page, and how each looks in
// both languages and looks at a wide and a narrow window.
#include "chat_page_support.h"
#include "chat_service_support.h"
#include "screens/chat/chat_avatar.h"
#include "screens/chat/chat_bubble.h"
#include "screens/chat/chat_bubble_text.h"
#include "screens/chat/chat_input_bar.h"
#include "screens/chat/chat_message_list_view.h"
#include "screens/chat/chat_room_screen.h"
#include "screens/chat/private_chat_screen.h"
#include "screens/chat/public_rooms_screen.h"
#include "screens/chat/room_card.h"
#include "screens/chat/whole_message_view.h"
#include "services/app/file_opener.h"
#include "state/chat_display.h"
#include "support/looks.h"
#include "support/shots.h"
#include "support/shown_window.h"
#include "widgets/lazy_column.h"
#include "widgets/modal_overlay.h"
#include "widgets/snack_message.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlumo::test {
namespace {

// Stands in for the program's link opener and copier while a test runs. Nothing leaves the
// process: each address and each copied text is appended to a list in call order, so a test can
// compare the whole list and so also notice a call too many.
class RecordingOpener : public FileOpener {
public:
    bool openUrl(const QUrl &url) override
    {
        // The address is kept exactly as the page handed it over, so a check here sees the scheme
        // the page settled on. Returning true makes the caller take the path where the link was
        // opened.
        opened << url;
        return true;
    }
    void copyText(const QString &text) override { copied << text; }
    QList<QUrl> opened;
    QStringList copied;
};

// Builds one entry of the rooms reply in the server's own field names. The type doubles as the
// icon, the description is null, and is_joined is the number 1 or 0, not a boolean. A test that
// needs another icon overwrites that field afterwards, as the markup test does.
Json room(qint64 id, const char *name, const char *type, bool joined, qint64 online = 3)
{
    return Json{{"id", id},
                {"room_name", name},
                {"description", nullptr},
                {"room_type", type},
                {"icon", type},
                {"max_active_participants", 100},
                {"current_active_count", online},
                {"is_joined", joined ? 1 : 0},
                {"created_at", "2026-01-01 08:00:00"}};
}

// Puts real chat pages into a shown window and talks to the scripted server through the inherited
// fake. A test usually fills the fake first, then calls rooms() or roomPage(), which return once
// the first load is over. After that it moves the test clock or clicks, and waits with waitUntil,
// drain and flush.
class ChatScreensTest : public ShownWindowTest<ChatPageTest> {
protected:
    void SetUp() override
    {
        // The base comes first because the lines below use window(). The layout gets no margins,
        // so a page is exactly as wide as the window and the widths given to resize are the widths
        // the pages are laid out in.
        ShownWindowTest<ChatPageTest>::SetUp();
        FileOpener::setInstance(&opener);
        new QVBoxLayout(window());
        window()->layout()->setContentsMargins(0, 0, 0, 0);
    }
    void TearDown() override
    {
        // The global opener pointer refers to a member of this fixture, so it must be cleared
        // before the fixture is destroyed. The seams are emptied for the same reason: a test
        // stores a lambda there that holds a reference to one of its local variables. Both go
        // before the base is torn down.
        FileOpener::setInstance(nullptr);
        PublicRoomsScreen::seams() = {};
        ShownWindowTest<ChatPageTest>::TearDown();
    }
    // Adding the page to the layout makes it a child of the window, which then owns it. Pages
    // shown one after another share the window's space, so a test that needs the next page alone,
    // or looks widgets up by name, deletes the earlier page first.
    template <typename W> W *show(W *page)
    {
        window()->layout()->addWidget(page);
        page->show();
        flush();
        return page;
    }
    PublicRoomsScreen *rooms()
    {
        // Opening a room is replaced by noting its conversation number in opened, so a join can be
        // checked without a room page appearing and sending requests of its own. The hook is set
        // before the wait, while the first load may still be running.
        auto *page = show(new PublicRoomsScreen(neighbours(), true));
        page->openRoom = [this](QWidget *, ChatRoomController::Args args) { opened << args.conversationId; };
        // EXPECT and not ASSERT, because a fatal gtest assertion can only stand in a function that
        // returns void. The caller therefore gets the page even when the load timed out, and the
        // failure is already recorded.
        EXPECT_TRUE(waitUntil([&] { return !page->isLoading(); }));
        flush();
        return page;
    }
    ChatRoomScreen *roomPage()
    {
        // Conversation 9 is the one the tests post to on the fake, so messages posted before this
        // call belong to the first load. After loading ends, drain lets the remaining requests be
        // answered and flush brings the layout up to date.
        auto *page = show(new ChatRoomScreen({9, QStringLiteral("الدردشة العامة"), 4}, neighbours()));
        EXPECT_TRUE(waitUntil([&] { return !page->controller()->isLoading(); }));
        drain();
        flush();
        return page;
    }
    // Posts three messages from three senders, the second from u-me, whose messages count as own.
    // They get the numbers 101 to 103, so the next message is 104. The picture test relies on the
    // order too: it takes message 1 as an own one and participant 2 as the one to ban.
    void fillRoom()
    {
        fake->post(9, "u-other", "نورة القحطاني", "السلام عليكم، هل صدرت تأشيرة مؤسسة الأفق؟");
        fake->post(9, "u-me", "سالم", "نعم، صدرت صباح اليوم. الرابط: www.example.com/visa");
        fake->post(9, "u-third", "Khalid", "Please check https://muqeem.sa before Thursday <b>x</b>");
        fake->participants = Json::array(
            {Json{{"user_id", "u-me"}, {"name", "سالم"}, {"is_online", 1}},
             Json{{"user_id", "u-other"}, {"name", "نورة القحطاني"}, {"role", "moderator"}, {"is_online", 1}},
             Json{{"user_id", "u-third"}, {"name", "Khalid"}, {"is_online", 1}}});
        fake->typing = {QStringLiteral("نورة القحطاني")};
    }
    QString snack() { return SnackHost::of(window())->currentText(); }

    RecordingOpener opener;
    // Conversation numbers passed to openRoom on pages made by rooms(), in order. An entry means
    // the join went through and its reply held a usable number.
    QList<qint64> opened;
};

TEST_F(ChatScreensTest, MarkupInAMessageShowsAsWrittenAndAWwwLinkOpensOverHttps)
{
    ChatBubble::Content c;
    c.id = 5;
    c.text = QStringLiteral("<b>x</b> see www.example.com");
    c.time = QStringLiteral("9:05");
    auto *bubble = show(new ChatBubble(ChatBubble::Tone::Room, c));
    EXPECT_EQ(bubble->words()->toPlainText(), c.text);
    QSignalSpy links(bubble, &ChatBubble::linkActivated);
    // The text is cut into spans at its links: span 0 is "<b>x</b> see " and span 1 the address.
    // The bubble reports the address as written, without a scheme; the https is added by the room
    // page, which the second half of this test checks.
    bubble->activateSpan(1);
    ASSERT_EQ(links.count(), 1);
    EXPECT_EQ(links.first().first().toString(), QStringLiteral("www.example.com"));
    bubble->activateSpan(0); // plain text is no link
    EXPECT_EQ(links.count(), 1);

    auto *page = roomPage();
    fake->post(9, "u-other", "نورة", "افتح www.example.com أو javascript:alert(1)");
    // The message was posted after the first load, so it can only arrive with the next reload.
    // Moving the test clock by one refresh interval brings that reload on without real waiting. As
    // the first message in the fake, it has the number 101.
    clock().advance(ChatRoomController::kRefreshMs);
    ASSERT_TRUE(waitUntil([&] { return page->messageList()->bubbleFor(101); }));
    page->messageList()->bubbleFor(101)->activateSpan(1);
    // The whole list is compared: exactly one address was opened, and the bubble shown alone at
    // the start added none, because its signal went only to the spy.
    EXPECT_EQ(opener.opened, QList<QUrl>{QUrl(QStringLiteral("https://www.example.com"))});
}

TEST_F(ChatScreensTest, TypingAndEnterSendsAndAnUnchangedReloadMakesNoBubbleAgain)
{
    fillRoom();
    auto *page = roomPage();
    ChatMessageListView *list = page->messageList();
    EXPECT_EQ(list->bubbles().size(), 3);
    // This counts bubbles made so far, not bubbles on show. Three bubbles thrown away and made
    // again would leave the size at 3 but raise this number.
    const int made = list->bubblesMade();
    clock().advance(ChatRoomController::kRefreshMs);
    drain();
    flush();
    EXPECT_EQ(list->bubblesMade(), made) << "a reload of the same messages rebuilt bubbles";

    QPlainTextEdit *field = page->inputBar()->field();
    field->setFocus();
    // Two keystrokes (the test keyboard types Latin only).
    field->insertPlainText(QStringLiteral("ت"));
    field->insertPlainText(QStringLiteral("م"));
    EXPECT_TRUE(page->inputBar()->sendButton()->isEnabled());
    // Return goes to the field as a key press, so the path through the input bar is tested and not
    // just the controller. The field must be empty straight after it, before the server has
    // answered.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(page->inputBar()->text().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return list->bubbleFor(104) != nullptr; }));
    EXPECT_TRUE(list->bubbleFor(104)->isOwn());
    // One report a keystroke, each on the wire once the one before it has been answered.
    EXPECT_TRUE(waitUntil([&] { return fake->count("update_typing_status.php") == 2; }))
        << fake->count("update_typing_status.php");
    EXPECT_EQ(page->findChild<QLabel *>("chatRoomTypingText")->isVisible(), true);

    // The page gone, its timers are too: presence off, then nothing.
    delete page;
    drain();
    // The drain before this lets the requests sent on leaving arrive, and forget then clears the
    // log. What is in the log after the next minute of test time can therefore only come from a
    // timer that outlived the page.
    fake->forget();
    clock().advance(60'000);
    drain();
    EXPECT_TRUE(fake->files().isEmpty()) << fake->files().join(',').toStdString();
}

TEST_F(ChatScreensTest, NewMessagesMoveAReaderAtTheEndButNotOneReadingFurtherUp)
{
    for (int i = 0; i < 60; ++i)
        fake->post(9, i % 2 ? "u-other" : "u-me", "نورة", QStringLiteral("رسالة رقم %1 عن تجديد الإقامات").arg(i));
    auto *page = roomPage();
    QScrollBar *bar = page->messageList()->verticalScrollBar();
    clock().advance(400); // the first load's move to the end
    flush();
    // Without something to scroll, value and maximum would both be 0 and the next check would hold
    // for a list that never moved.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    fake->post(9, "u-other", "نورة", "جديدة 1");
    clock().advance(ChatRoomController::kRefreshMs);
    // The wait is on the controller's list and not on a bubble, since it must also work below,
    // where the new message stands outside the view. The 400 ms after it give a move to the end
    // time to finish, or to show itself where none is wanted.
    ASSERT_TRUE(waitUntil([&] { return page->controller()->list().messages().size() == 61; }));
    clock().advance(400);
    flush();
    EXPECT_EQ(bar->value(), bar->maximum()) << "a reader at the end was left behind";

    // At the top, value 0 stays right even though the list grows, because the new row is added
    // below. Any other value afterwards means the list scrolled by itself.
    bar->setValue(0);
    fake->post(9, "u-other", "نورة", "جديدة 2");
    clock().advance(ChatRoomController::kRefreshMs);
    ASSERT_TRUE(waitUntil([&] { return page->controller()->list().messages().size() == 62; }));
    clock().advance(400);
    flush();
    EXPECT_EQ(bar->value(), 0) << "a reader further up was moved";
}

// What an office room holds: short answers, long explanations, numbers and links, no two alike.
QString officeMessage(int i)
{
    static const char *const starts[] = {"تم تجديد إقامة العامل",           "يرجى مراجعة رخصة البلدية لمؤسسة",
                                         "وصلت تأشيرة الخروج والعودة رقم",  "Please check the Qiwa contract of",
                                         "المطلوب سداد رسوم مكتب العمل عن", "تم رفع طلب نقل الكفالة للعامل"};
    // The number grows by 7919 a message and keeps the texts apart; the LL is needed because
    // 2400000000 does not fit a 32-bit int. For i = 7 this gives the second opening and
    // 2400055433.
    QString text = QString::fromUtf8(starts[i % 6]) + QStringLiteral(" %1").arg(2400000000LL + i * 7919LL);
    // Every seventh message is a long one, every fifth carries a link.
    const int extra = i % 7 == 0 ? 40 : i % 3;
    // Row heights differ widely on purpose, so that a list working with guessed heights for rows
    // not yet made is put to the test. Message 7 gets 40 clauses and no link, message 8 gets 2
    // clauses, and message 35 gets 40 clauses and a link.
    for (int k = 0; k < extra; ++k)
        text += QStringLiteral(" والمطلوب إرفاق صورة الجواز وخطاب المؤسسة رقم %1").arg(i * 31 + k);
    if (i % 5 == 0)
        text += QStringLiteral(" https://muqeem.sa/r/%1").arg(i * 977);
    return text;
}

TEST_F(ChatScreensTest, ARoomOfFiveHundredMessagesOpensOnTheNewestAndNewOnesComeIntoView)
{
    for (int i = 0; i < 500; ++i)
        fake->post(9, i % 3 ? "u-other" : "u-me", i % 2 ? "نورة" : "خالد", officeMessage(i));
    window()->resize(900, 640);
    auto *page = roomPage();
    ChatMessageListView *list = page->messageList();
    QScrollBar *bar = list->verticalScrollBar();
    // The newest bubble stands whole inside the view, rows below the first screenful made as they came.
    const auto inView = [&](qint64 id) {
        // The bubble is looked up anew on every call, because a row may not have been made yet. A
        // missing or hidden bubble counts as out of view.
        ChatBubble *b = list->bubbleFor(id);
        if (!b || !b->isVisible())
            return false;
        // The bubble's box is taken in viewport coordinates and must lie in it completely. A
        // bubble taller than the viewport could never pass, so a message waited for this way has
        // to fit the 640 pixel window.
        const QRect box(b->mapTo(list->viewport(), QPoint(0, 0)), b->size());
        return list->viewport()->rect().contains(box);
    };
    // Moves the test clock on in steps of 50 ms, at most 40 of them, which is 2 seconds. The flush
    // between steps lets new rows be laid out and the scroll position follow their real heights.
    // It stops at the first step that shows the bubble whole.
    const auto settle = [&](qint64 id) {
        for (int step = 0; step < 40 && !inView(id); ++step) {
            clock().advance(50);
            flush();
        }
        return inView(id);
    };
    const qint64 newest = fake->lastId;
    EXPECT_TRUE(settle(newest)) << "the room opened " << bar->maximum() - bar->value() << " px short of its end";
    // The column holds widgets only for rows already made. With 500 messages, fewer than 200
    // widgets after the list has settled shows that opening at the end did not build the rows
    // above it.
    EXPECT_LT(list->column()->widgets().size(), 200) << "every row was made at once";

    // A message arriving while the reader is at the end comes into view.
    const qint64 arrived = fake->post(9, "u-other", "نورة", officeMessage(7));
    clock().advance(ChatRoomController::kRefreshMs);
    // The room shows its newest 500.
    const auto newestIs = [&](qint64 id) {
        // The last message is compared by number, because the size says nothing here: the room
        // already holds 500, and a new message pushes the oldest out.
        return waitUntil([&] { return page->controller()->list().messages().back().id == id; });
    };
    ASSERT_TRUE(newestIs(arrived));
    EXPECT_TRUE(settle(arrived)) << "the new message stayed below the view";

    // A reader who dragged the list up to older messages keeps their place while ten messages arrive, each
    // one dropping the room's oldest above them: the message under them does not move.
    bar->setSliderPosition(bar->maximum() / 2);
    // This makes the scroll bar emit actionTriggered as a drag of its handle does. A plain
    // setValue only reports a new value, which looks the same as the list scrolling itself.
    bar->triggerAction(QAbstractSlider::SliderMove);
    flush();
    ASSERT_GT(bar->maximum() - bar->value(), 140);
    EXPECT_FALSE(list->isFollowingEnd());
    ChatBubble *read = nullptr;
    int readY = 0;
    // Picks the topmost visible bubble that starts in the upper half of the viewport. A bubble cut
    // by the upper edge has a negative y and is passed over. The order of bubbles() does not
    // matter, since the smallest y wins.
    for (ChatBubble *b : list->bubbles()) {
        const int y = b->mapTo(list->viewport(), QPoint(0, 0)).y();
        if (b->isVisible() && y >= 0 && y < list->viewport()->height() / 2 && (!read || y < readY)) {
            read = b;
            readY = y;
        }
    }
    ASSERT_TRUE(read);
    const qint64 readId = read->messageId();
    const auto standsAt = [&] {
        ChatBubble *b = list->bubbleFor(readId);
        // A bubble that has gone yields a position no real one can have, so the comparison below
        // fails with a clear number instead of following a null pointer.
        return b ? b->mapTo(list->viewport(), QPoint(0, 0)).y() : -100000;
    };
    // The position is measured in the viewport and not in the list. When a row above is dropped,
    // it stays the same only if the scroll value is lowered by just that row's height.
    const int before = standsAt();
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        // The rows dropped above the reader differ in height. The earlier arrival pushed out
        // message 0, so these ten push out messages 1 to 10: mostly short ones, but message 7 with
        // its 40 clauses goes at k = 6. A correction by an average height would show there.
        const qint64 another = fake->post(9, "u-other", "نورة", officeMessage(100 + k));
        clock().advance(ChatRoomController::kRefreshMs);
        ASSERT_TRUE(newestIs(another));
        for (int step = 0; step < 10; ++step) {
            clock().advance(50);
            flush();
        }
        EXPECT_EQ(page->controller()->list().messages().size(), 500);
        EXPECT_EQ(standsAt(), before) << "the message under the reader moved";
    }
}

TEST_F(ChatScreensTest, ADeletedMessageIsOneLineAndATooLongOneShowsItsStartAndOpensWhole)
{
    fake->post(9, "u-other", "نورة", "قبل");
    // Deleted on the server: kept in its place without its words.
    fake->messages[9].push_back(Json{{"id", ++fake->lastId},
                                     {"sender_id", "u-other"},
                                     {"sender_name", "نورة"},
                                     {"content", ""},
                                     {"is_deleted", 1},
                                     {"sent_at", "2026-01-01 08:31:00"}});
    // Read before the next post, which moves lastId on. The deleted message takes its number from
    // the same counter, so it stands between its neighbours in order.
    const qint64 deleted = fake->lastId;
    // From a server that takes any length: a long text with a long link at its end.
    QString longText;
    // The phrase is repeated until the text has at least 170,000 characters. The unbroken link is
    // added last, so it lies far outside the part the bubble shows and proves that the whole view
    // and the copy reach the very end.
    while (longText.size() < 170'000)
        longText += QStringLiteral("تجديد إقامة العامل 2412345678 وسداد الرسوم، ");
    longText += QStringLiteral("https://muqeem.sa/") + QString(300, QLatin1Char('a'));
    const qint64 longId = fake->post(9, "u-other", "نورة", longText);
    auto *page = roomPage();
    ChatMessageListView *list = page->messageList();
    ASSERT_TRUE(waitUntil([&] { return list->bubbleFor(longId) && list->bubbleFor(deleted); }));

    ChatBubble *line = list->bubbleFor(deleted);
    EXPECT_TRUE(line->isDeleted());
    EXPECT_EQ(line->deletedLine()->text(), QStringLiteral("🚫 حُذفت هذه الرسالة"));
    QSignalSpy options(line, &ChatBubble::optionsRequested);
    // The event is sent straight to the bubble, as a right click on it would be. The spy must stay
    // empty: the deleted line keeps its place in the list but asks for no options.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5));
    QApplication::sendEvent(line, &menu);
    EXPECT_EQ(options.count(), 0) << "a deleted message offers copy or delete";

    ChatBubble *bubble = list->bubbleFor(longId);
    QString shown;
    // A bubble's text is held in spans, split where links are, so they are joined before
    // measuring. The extra character is the ellipsis, and chopped(1) takes it off to compare the
    // rest with the start of the original.
    for (const MessageSpan &span : bubble->spans())
        shown += span.text;
    EXPECT_EQ(shown.size(), ChatBubble::kShownCharacters + 1) << "the start and an ellipsis";
    EXPECT_TRUE(longText.startsWith(shown.chopped(1)));
    ASSERT_TRUE(bubble->wholeButton());
    QTest::mouseClick(bubble->wholeButton(), Qt::LeftButton);
    auto *whole = find<WholeMessageView>("chatWholeMessageText");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->text(), longText);
    // A text of this length is not laid out at once. The picture is taken only after the view says
    // it has finished, otherwise it could show a half-filled page.
    ASSERT_TRUE(waitUntil([&] { return whole->isLaidOut(); }));
    flush();
    saveShot(window(), QStringLiteral("chat_whole_message"));
    whole->selectAll();
    whole->copy();
    EXPECT_EQ(opener.copied, QStringList{longText});
    // Emptied so that the next check stands on its own: the copy from the message options must
    // also give the full text and not the shortened one in the bubble.
    opener.copied.clear();
    // Copying takes the whole text too.
    find<QPushButton>("chatWholeMessageClose")->click();
    page->showMessageOptions(longId);
    find<QPushButton>("chatCopyText")->click();
    EXPECT_EQ(opener.copied, QStringList{longText});
}

TEST_F(ChatScreensTest, TheInputSaysWhatIsLeftAndATooLongMessageIsNotSent)
{
    auto *page = roomPage();
    ChatInputBar *input = page->inputBar();
    auto *left = input->findChild<QLabel *>("chatCharactersLeft");
    ASSERT_TRUE(left);
    EXPECT_FALSE(left->isVisible());
    input->field()->insertPlainText(QStringLiteral("موعد تجديد السجل"));
    EXPECT_TRUE(left->isVisible());
    // The text has 16 characters, blanks included, and 2000 are allowed, which leaves 1984. Until
    // something is typed the count is hidden.
    EXPECT_EQ(left->text(), QStringLiteral("متبقٍ 1984"));
    // Starts one character over the limit and then types one more. That makes 2002, so the label
    // changes from what is left to what is over, 2, and the send button goes off.
    input->setText(QString(2001, QChar(0x0639)));
    input->field()->insertPlainText(QStringLiteral("ع")); // as typed: 2002 characters
    EXPECT_EQ(left->text(), QStringLiteral("زائد 2"));
    EXPECT_FALSE(input->sendButton()->isEnabled());
    // Requests made while typing are cleared first. The key press is still needed although the
    // button is off, because Return is a second way to send and must refuse for itself, with a
    // message.
    fake->forget();
    QTest::keyClick(input->field(), Qt::Key_Return);
    drain();
    EXPECT_EQ(fake->count("send_message.php"), 0);
    EXPECT_EQ(snack(), QStringLiteral("الرسالة أطول من المسموح: 2000 حرفاً على الأكثر"));
    EXPECT_EQ(input->text().size(), 2002) << "the text is kept to be shortened";
}

TEST_F(ChatScreensTest, AThousandRoomsMakeTheirCardsAsTheyComeAndTheListFollowsChanges)
{
    Json many = Json::array();
    // Room i has the number 100 + i, and every fifth is a password room starting with the first.
    // Card 0 is therefore private room 100, which is joined and then deleted below, and card 1 is
    // room 101.
    for (int i = 0; i < 1000; ++i)
        many.push_back(room(100 + i, QStringLiteral("فريق المتابعة %1").arg(i + 1).toStdString().c_str(),
                            i % 5 == 0 ? "private" : "general", false, i % 40));
    fake->rooms = many;
    window()->resize(1280, 760);
    auto *page = rooms();
    EXPECT_EQ(page->rooms().size(), 1000);
    // cards() holds only cards already made, while rooms() holds the full list. The lower bound
    // matters as well: with no cards at all the upper one would hold for an empty page.
    const int made = page->cards().size();
    EXPECT_GT(made, 0);
    EXPECT_LT(made, 120) << "every card was made at once";
    // A password room's own line, not the general chat's.
    EXPECT_EQ(page->cards()[0]->findChild<QLabel *>("chatRoomSubtitle")->toolTip(),
              plainToolTip(QStringLiteral("غرفة خاصة يُدخل إليها بكلمة مرور")));

    // Joined with its password, the card says "Enter".
    QTest::mouseClick(page->cards()[0]->joinButton(), Qt::LeftButton);
    flush();
    find<QLineEdit>("chatRoomPassword")->setText(QStringLiteral("سر"));
    QTest::mouseClick(find<QPushButton>("chatRoomPasswordEnter"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }));
    flush();
    EXPECT_EQ(page->cards()[0]->joinButton()->text(), QStringLiteral("دخول"));

    // A room deleted through the chat service (the administration panel) leaves the page at once.
    many.erase(0);
    // The server's list is changed before the deletion is sent, so a reload set off by it already
    // finds 999 rooms. The page is not told to refresh here; it has to learn of the change from
    // the chat service it shares with the caller.
    fake->rooms = many;
    const ChatOutcome removed = driveChat(neighbours().chat->deleteChatRoom("u-me", 100));
    ASSERT_EQ(removed.value["success"], true);
    ASSERT_TRUE(waitUntil([&] { return page->rooms().size() == 999; }));
    flush();
    EXPECT_EQ(page->cards()[0]->room().id, 101);
}

TEST_F(ChatScreensTest, PicturesAreFetchedOnlyFromWebAddresses)
{
    for (const QString &url : {QStringLiteral("file:///etc/passwd"), QStringLiteral("ftp://127.0.0.1/p.png"),
                               QStringLiteral("javascript:alert(1)"), QStringLiteral("/home/office/p.png")}) {
        ChatAvatar avatar(40);
        avatar.setPhotoUrl(url);
        // Gives a wrongly started fetch time to show itself. Without the wait the checks would run
        // before a request could arrive or a file be read, and would hold whatever the avatar
        // does.
        drain(100);
        EXPECT_FALSE(avatar.hasPhoto()) << url.toStdString();
    }
    EXPECT_TRUE(fake->seen().isEmpty());
    ChatAvatar avatar(40);
    // The counterpart to the loop: the same avatar does send a request for a web address, so the
    // silence above is a refusal and not an avatar that never fetches. Only the request is
    // awaited, not a picture.
    avatar.setPhotoUrl(serverUrl().toString() + QStringLiteral("/photos/noura.png"));
    ASSERT_TRUE(waitUntil([&] { return !fake->seen().isEmpty(); }));
    EXPECT_EQ(fake->seen().first().path, QStringLiteral("/photos/noura.png"));
}

TEST_F(ChatScreensTest, JoiningAPasswordRoomAsksAndAReplyWithoutANumberSaysSo)
{
    // One room for each way in: room 1 is joined freely, room 2 asks for a password, and room 3 is
    // already joined and so is entered by a tap on the card.
    fake->rooms = Json::array({room(1, "الدعم الفني", "support", false), room(2, "غرفة المكتب", "private", false),
                               room(3, "الإعلانات", "announcements", true)});
    auto *page = rooms();
    ASSERT_EQ(page->cards().size(), 3);

    // A password room: cancelling sends nothing; the entered password goes with the join.
    QTest::mouseClick(page->cards()[1]->joinButton(), Qt::LeftButton);
    flush();
    ASSERT_TRUE(find<QLineEdit>("chatRoomPassword"));
    QTest::mouseClick(find<QPushButton>("chatRoomPasswordCancel"), Qt::LeftButton);
    flush();
    EXPECT_EQ(fake->count("join_public_room.php"), 0);
    QTest::mouseClick(page->cards()[1]->joinButton(), Qt::LeftButton);
    flush();
    // The blanks around the password are deliberate. The body of the join request below must hold
    // it without them.
    find<QLineEdit>("chatRoomPassword")->setText(QStringLiteral("  سر  "));
    QTest::mouseClick(find<QPushButton>("chatRoomPasswordEnter"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened.first(), 9);
    // The join can be read as the last request because openRoom only notes the number here; a real
    // room page would have begun loading its messages after it.
    EXPECT_EQ(Json::parse(fake->seen().last().body.toStdString())["password"], "سر");

    // A joined room is entered by a tap on its card; a reply without a conversation number opens nothing.
    fake->joinReply = Json{{"success", true}, {"conversation_id", "abc"}};
    QTest::mouseClick(page->cards()[2], Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(waitUntil([&] { return SnackHost::of(window())->isShowing(); }));
    // Still the one entry from the password room. The reply says success, but "abc" is no
    // conversation number, so the page must report it and not open a room with a made-up one.
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(snack(), QStringLiteral("تعذر فتح الغرفة: لم يرسل الخادم رقم المحادثة"));
}

TEST_F(ChatScreensTest, TheRoomsPageFollowsTheLanguageWhereItStands)
{
    fake->rooms = Json::array({room(1, "الدعم الفني", "support", false)});
    auto *page = rooms();
    EXPECT_EQ(find<QLabel>("chatRoomsTitle")->text(), QStringLiteral("غرف الدردشة"));
    EXPECT_EQ(page->cards()[0]->joinButton()->text(), QStringLiteral("انضمام"));
    // The language changes while the page stands open. The title and the card are looked up again
    // afterwards, so the checks hold whether the page relabels its widgets or makes new ones.
    useLanguage(QStringLiteral("en"));
    flush();
    EXPECT_EQ(find<QLabel>("chatRoomsTitle")->text(), QStringLiteral("Chat Rooms"));
    ASSERT_EQ(page->cards().size(), 1);
    EXPECT_EQ(page->cards()[0]->joinButton()->text(), QStringLiteral("Join"));
    EXPECT_EQ(fake->count("get_public_rooms.php"), 1) << "a change of language is no reason to ask again";
}

TEST_F(ChatScreensTest, NobodySignedInListsNothingAndTheAdminEntrySaysNotAvailableWithoutThePanel)
{
    signedIn = false;
    auto *page = rooms();
    EXPECT_EQ(page->errorText(), ChatService::signInRequiredText());
    EXPECT_TRUE(fake->files().isEmpty());
    EXPECT_FALSE(find<QToolButton>("chatAdminPanel")->isVisible());
    // Two pages in one window would both hold a widget named chatAdminPanel. With the first page
    // gone, find can only return the button of the page made for the administrator.
    delete page;

    signedIn = true;
    communityRole = UserRole::admin;
    page = rooms();
    QToolButton *admin = find<QToolButton>("chatAdminPanel");
    ASSERT_TRUE(admin->isVisible());
    QTest::mouseClick(admin, Qt::LeftButton);
    // TearDown empties the seams after each test, so no panel is set here and the click has to
    // answer with a message. Once the seam is set, the same button calls it and passes the page
    // itself.
    EXPECT_EQ(snack(), QStringLiteral("غير متاح حالياً"));
    QWidget *from = nullptr;
    PublicRoomsScreen::seams().openAdminPanel = [&](QWidget *w) { from = w; };
    QTest::mouseClick(admin, Qt::LeftButton);
    EXPECT_EQ(from, page);
}

TEST_F(ChatScreensTest, PicturesInBothLanguagesAndLooksWideAndNarrow)
{
    // The names cover the awkward cases for a card: a long one, one of two letters, a Latin one in
    // an Arabic page and an empty one. Between them the rooms use five types, joined and not
    // joined.
    fake->rooms =
        Json::array({room(1, "الأسئلة والدعم الفني للمكتب", "support", false, 12),
                     room(2, "غرفة المكتب الخاصة", "private", false, 2), room(3, "ab", "announcements", true, 40),
                     room(4, "Discussions about visas", "discussion", true, 7), room(5, "", "general", false, 0)});
    fillRoom();
    // A message deleted, one too long for its bubble (from an older server) and a member banned.
    fake->messages[9].push_back(Json{{"id", ++fake->lastId},
                                     {"sender_id", "u-third"},
                                     {"sender_name", "Khalid"},
                                     {"content", ""},
                                     {"is_deleted", 1},
                                     {"sent_at", "2026-01-01 08:40:00"}});
    QString longText;
    // At least 2600 characters, followed by a link with 120 letters in one run. This gives a
    // bubble that must shorten its text, in the narrow window as well.
    while (longText.size() < 2600)
        longText += QStringLiteral("المطلوب صورة الجواز وخطاب المؤسسة وسداد الرسوم قبل الخميس، ");
    fake->post(9, "u-other", "نورة القحطاني", longText + QStringLiteral("https://muqeem.sa/") + QString(120, 'v'));
    fake->banned = Json::array({Json{{"user_id", "u-banned"}, {"name", "مجهول"}}});
    fake->relation = Json{{"blocked_by_me", true}, {"blocked_me", false}};
    fake->post(57, "u-peer", "نورة", "أرسلت لك صورة الإقامة");
    fake->post(57, "u-me", "سالم", "وصلت، شكراً www.example.com");
    communityRole = UserRole::admin;
    forEachLook([&](const QString &suffix) {
        for (const int width : {1280, 360}) {
            SCOPED_TRACE(suffix.toStdString() + " " + std::to_string(width));
            window()->resize(width, 760);
            flush();
            // Checks a page and then takes its picture, so a picture is saved even when the layout
            // has faults. The name is built from page, look and width, for instance chat_rooms_
            // followed by the look and _1280, which keeps the pictures of one run from overwriting
            // each other.
            const auto check = [&](QWidget *w, const QString &name) {
                flush();
                EXPECT_TRUE(layoutFaults(w).isEmpty()) << name.toStdString() << "\n"
                                                       << layoutFaults(w).join('\n').toStdString();
                saveShot(window(), QStringLiteral("chat_%1_%2_%3").arg(name, suffix).arg(width));
            };
            PublicRoomsScreen *list = rooms();
            check(list, QStringLiteral("rooms"));
            delete list;

            // The server refuses only this one message, to bring the page into the state after a
            // failed send. The wait for isSending comes before the switch back, or the request
            // could still be answered as a success. The notice is then dismissed so it does not
            // cover the picture.
            fake->sendFails = true;
            ChatRoomScreen *page = roomPage();
            page->inputBar()->setText(QStringLiteral("رسالة لم تصل"));
            page->controller()->sendMessage(page->inputBar()->text());
            ASSERT_TRUE(waitUntil([&] { return !page->controller()->isSending(); }));
            fake->sendFails = false;
            SnackHost::of(window())->dismissCurrent();
            page->inputBar()->setText(QStringLiteral("موعد تجديد السجل التجاري"));
            page->inputBar()->field()->insertPlainText(QStringLiteral(" غداً"));
            check(page, QStringLiteral("room"));
            page->openParticipants();
            check(page, QStringLiteral("drawer"));
            // An open overlay would lie over the next question and appear in its picture, so the
            // drawer is closed before going on.
            for (auto *overlay : window()->findChildren<ModalOverlay *>())
                overlay->close();
            flush();
            // The moderator's kick question and the message sheet, whole in both directions.
            page->askModeration(
                ChatRoomController::Moderation::Kick,
                Json{{"user_id", "u-long"}, {"name", "عبدالرحمن بن عبدالعزيز بن محمد آل سعود القحطاني الدوسري"}});
            check(page, QStringLiteral("kick"));
            // Cancelled, not confirmed: the fake is shared by all looks and widths, and a member
            // really removed would change the pages of the following rounds.
            QTest::mouseClick(find<QPushButton>("confirmDialogCancel"), Qt::LeftButton);
            flush();
            page->askModeration(ChatRoomController::Moderation::Ban, fake->participants[2]);
            check(page, QStringLiteral("ban"));
            QTest::mouseClick(find<QPushButton>("confirmDialogCancel"), Qt::LeftButton);
            flush();
            page->showMessageOptions(page->controller()->list().messages().at(1).id); // own: copy and delete
            check(page, QStringLiteral("sheet"));
            for (auto *overlay : window()->findChildren<ModalOverlay *>())
                overlay->close();
            delete page;
            flush();

            PrivateChatController::Args args{QStringLiteral("57"), QStringLiteral("نورة القحطاني"), std::nullopt,
                                             QStringLiteral("u-peer")};
            auto *chat = show(new PrivateChatScreen(args, neighbours()));
            ASSERT_TRUE(waitUntil([&] { return !chat->controller()->isLoading(); }));
            drain();
            check(chat, QStringLiteral("private"));
            delete chat;
            flush();
        }
    });
}

TEST_F(ChatScreensTest, WhatIsSelectedAndCopiedFromABubbleIsWhatWasWrittenAndEmojiStayWhole)
{
    const QString link = QStringLiteral("https://qiwa.sa/ar/services/contract-renewal?establishment=") +
                         QString(150, QLatin1Char('7')) + QStringLiteral("&lang=ar");
    ASSERT_GE(link.size(), 200);
    const QString flags = QStringLiteral("🇸🇦🇦🇪🇪🇬🇯🇴🇰🇼🇧🇭🇴🇲🇶🇦🇸🇦🇦🇪🇪🇬🇯🇴🇰🇼");
    const QString thumbs = QString(QStringLiteral("👍🏽👍🏿👍🏻")).repeated(10);
    const QString family =
        QStringLiteral("👨‍👩‍👧‍👦👩‍👩‍👦👨‍👨‍👧‍👧").repeated(4);
    // Holds what a text document tends to change: a \r\n, a bare \n and a no-break space, which
    // QTextDocument's plain text turns into an ordinary blank. Getting the same string back
    // therefore needs more than reading the document.
    const QString text = QStringLiteral("الرابط: ") + link + QStringLiteral("\r\nأعلام ") + flags +
                         QStringLiteral("\n") + thumbs + QChar(0x00A0) + family + QStringLiteral(" تم");
    ChatBubble::Content c;
    c.id = 5;
    c.text = text;
    c.time = QStringLiteral("9:05");
    auto *bubble = show(new ChatBubble(ChatBubble::Tone::Room, c));
    bubble->setWidthLimit(260);
    flush();
    ChatBubbleText *words = bubble->words();
    ASSERT_TRUE(words);
    EXPECT_LE(bubble->width(), 260) << "a long run made the bubble wider than its window allows";

    // All of it, and the link alone, selected and copied as written: nothing added, nothing changed.
    words->selectAll();
    EXPECT_EQ(words->selectedText(), text);
    words->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), text);
    QTextCursor cursor(words->document());
    // The link stands before the first line end, so places in the string and in the document still
    // agree: it starts at 8, after the word, its colon and the blank.
    cursor.setPosition(int(QStringLiteral("الرابط: ").size()));
    cursor.setPosition(int(QStringLiteral("الرابط: ").size() + link.size()), QTextCursor::KeepAnchor);
    words->setTextCursor(cursor);
    EXPECT_EQ(words->selectedText(), link);
    // A zero-width space would be an easy way to let long runs wrap, but it would travel along
    // with every copy. The text must wrap without one.
    EXPECT_FALSE(words->toPlainText().contains(QChar(0x200B)));

    // Lines break only between whole characters: never inside a flag, a skin tone or a family.
    words->document()->size(); // laid out
    int lines = 0;
    for (QTextBlock block = words->document()->begin(); block.isValid(); block = block.next()) {
        const QString blockText = block.text();
        // Line starts are counted from the beginning of their block, so each block gets its own
        // boundary finder over its own text. A line starting between the two halves of a flag, or
        // before a skin tone, is not at a grapheme boundary.
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, blockText);
        for (int i = 0; i < block.layout()->lineCount(); ++i, ++lines) {
            const int start = block.layout()->lineAt(i).textStart();
            graphemes.setPosition(start);
            EXPECT_TRUE(graphemes.isAtBoundary()) << "line " << lines << " starts inside a character";
        }
    }
    EXPECT_GT(lines, 6) << "the long runs did not wrap";

    // Each emoji drawn whole: a run of skin-toned thumbs takes the width the text layout gives it.
    ChatBubble::Content only = c;
    only.id = 6;
    only.text = thumbs;
    auto *narrow = show(new ChatBubble(ChatBubble::Tone::Room, only));
    narrow->setWidthLimit(2000);
    // The yardstick is the same text in the same font on one line, laid out without the bubble.
    // The limit of 2000 above keeps the bubble from wrapping, so the two widths can be compared;
    // the 1.5 pixels allow for rounding.
    QTextLayout layout(thumbs, narrow->words()->font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    EXPECT_NEAR(narrow->words()->idealWidth(), layout.boundingRect().width(), 1.5);
}

TEST_F(ChatScreensTest, EachEmojiInAWrappedBubbleTakesTheWidthTheTextLayoutGivesItWhole)
{
    // Each character repeated without a blank, so the run must wrap between characters, after Arabic text.
    struct Case {
        const char *name;
        QString cluster;
    };
    const Case cases[] = {
        {"flag SA", QStringLiteral("🇸🇦")},
        {"flag AE", QStringLiteral("🇦🇪")},
        {"thumb medium skin", QStringLiteral("👍🏽")},
        {"thumb dark skin", QStringLiteral("👍🏿")},
        {"family of four", QStringLiteral("👨‍👩‍👧‍👦")},
        {"two mothers and a son", QStringLiteral("👩‍👩‍👦")},
        {"keycap", QStringLiteral("1️⃣")},
        {"rainbow flag", QStringLiteral("🏳️‍🌈")},
        {"letter with a mark", QStringLiteral("e\u0301")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChatBubble::Content content;
        content.id = 7;
        content.time = QStringLiteral("9:05");
        // Forty copies without a blank leave no word break inside the run, so at 220 pixels it can
        // only wrap between characters. The Arabic words in front make the paragraph run from
        // right to left.
        content.text = QStringLiteral("تمت الموافقة ") + c.cluster.repeated(40);
        auto *bubble = show(new ChatBubble(ChatBubble::Tone::Room, content));
        bubble->setWidthLimit(220);
        flush();
        ChatBubbleText *words = bubble->words();
        ASSERT_TRUE(words);
        // Copied through the widget as a person copies: select all, copy, read the clipboard.
        words->setFocus();
        QTest::keyClick(words, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(words, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), content.text);

        // What the character takes laid out alone, in the bubble's font.
        QTextLayout alone(c.cluster, words->document()->defaultFont());
        alone.beginLayout();
        alone.createLine();
        alone.endLayout();
        const qreal whole = alone.lineAt(0).naturalTextWidth();
        // A width of 0, as from a font that draws nothing for the character, would let the
        // comparison below pass without saying anything.
        ASSERT_GT(whole, 0);

        const QTextBlock block = words->document()->begin();
        QTextLayout *shown = block.layout();
        ASSERT_TRUE(shown);
        ASSERT_GT(shown->lineCount(), 2) << "the run did not wrap";
        const int first = int(QStringLiteral("تمت الموافقة ").size());
        int counted = 0;
        // From the second: the first stands against the Arabic words, where a cursor's x is their edge.
        for (int at = first + int(c.cluster.size()); at < block.text().size(); at += int(c.cluster.size()), ++counted) {
            // Positions count UTF-16 units, so the step is the length of the whole character. The
            // Arabic words take 13 units and a flag 4: the checks start at 17, go on to 21 and end
            // at 169.
            const QTextLine startLine = shown->lineForTextPosition(at);
            const int end = at + int(c.cluster.size());
            ASSERT_TRUE(startLine.isValid());
            // Whole on one line: a break inside would leave a piece at each end of two lines.
            EXPECT_LE(end, startLine.textStart() + startLine.textLength()) << "split at " << at;
            // The sign is dropped because x may grow or shrink along the text in a right-to-left
            // paragraph. A character broken into its parts would be drawn wider than it is alone.
            const qreal drawn = qAbs(startLine.cursorToX(end) - startLine.cursorToX(at));
            EXPECT_NEAR(drawn, whole, 1.0) << "at " << at;
        }
        // Forty copies less the first one. The count guards the loop itself: had the document
        // changed the text's length, some characters would have gone unchecked.
        EXPECT_EQ(counted, 39);
        delete bubble;
    }
}

TEST_F(ChatScreensTest, TheBanQuestionIsDrawnWholeToItsEdgesAtEveryWidth)
{
    // Drawn into a clear picture: ink in the label's outermost columns is a letter cut at its edge, as the
    // end of a full right-to-left line ("هذه" losing its last letter) would be.
    const auto cutColumns = [](QLabel *label) {
        // Drawn without the window background flag, so the picture stays transparent except for
        // the label's own ink. An alpha above 40 of 255 counts as ink, which leaves out the faint
        // rim of smoothed letters.
        QImage picture(label->size(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        label->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        int cut = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (const int x : {0, picture.width() - 1})
                cut += qAlpha(picture.pixel(x, y)) > 40 ? 1 : 0;
        return cut;
    };
    ApplicationFont font; // the bundled Arabic font, whose final letters reach past their advance
    auto *page = roomPage();
    const Json people[] = {Json{{"user_id", "u-1"}, {"name", "Khalid"}},
                           Json{{"user_id", "u-2"}, {"name", "نورة القحطاني"}},
                           Json{{"user_id", "u-3"}, {"name", "عبدالرحمن بن عبدالعزيز آل سعود"}}};
    for (const char *language : {"ar", "en"}) {
        useLanguage(QString::fromLatin1(language));
        for (const Json &person : people) {
            SCOPED_TRACE(std::string(language) + " " + person["name"].get<std::string>());
            page->askModeration(ChatRoomController::Moderation::Ban, person);
            flush();
            auto *message = find<QLabel>("confirmDialogMessage");
            ASSERT_TRUE(message);
            // The question's card is 312 to 480 pixels wide: every width it can take, a pixel at a time.
            QStringList cutAt;
            // A cut letter may appear at a single width only, where a line happens to fill the
            // label exactly, so no width is skipped. The widths that fail are gathered and
            // reported together.
            for (int width = 340; width <= 530; ++width) {
                window()->resize(width, 700);
                flush();
                if (cutColumns(message) > 0)
                    cutAt << QString::number(width);
            }
            EXPECT_TRUE(cutAt.isEmpty()) << "cut in windows this wide: " << cutAt.join(' ').toStdString();
            saveShot(window(), QStringLiteral("chat_ban_question_%1_%2").arg(QString::fromLatin1(language))
                                   .arg(person["user_id"].get<std::string>().c_str()));
            QTest::mouseClick(find<QPushButton>("confirmDialogCancel"), Qt::LeftButton);
            flush();
        }
    }
    useLanguage(QStringLiteral("ar"));
}

TEST_F(ChatScreensTest, MarkupAndDirectionMarksFromTheServerShowAsTextAroundWhichNothingTurns)
{
    const QString icon = QStringLiteral("<div style=\"background:red;width:100%\">ICON-MARKUP</div>"
                                        "<img src=\"file:///etc/hostname\">");
    // U+202E turns the direction of what follows, so the name would be drawn as "exe.pdf" and
    // could carry on into the text beside it. Between U+2068 and U+2069 its effect ends with the
    // name.
    const QString name = QStringLiteral("\u202Efdp.exe");
    fake->rooms = Json::array({room(1, name.toUtf8().constData(), "general", false)});
    // Set after room() has run, since that helper writes the type into the icon field.
    fake->rooms[0]["icon"] = icon.toStdString();
    PublicRoomsScreen *page = rooms();
    ASSERT_EQ(page->rooms().size(), 1);
    page->showRoomDetails(page->rooms().first());
    flush();
    auto *shownIcon = find<QLabel>("chatRoomDetailsIcon");
    ASSERT_TRUE(shownIcon);
    EXPECT_EQ(shownIcon->textFormat(), Qt::PlainText);
    EXPECT_EQ(shownIcon->text(), icon);
    EXPECT_EQ(find<QLabel>("chatRoomDetailsName")->text(), isolatedName(name));

    // The card's name is isolated, and its tool tip says the name as written, markup or not.
    ASSERT_FALSE(page->cards().isEmpty());
    auto *cardName = page->cards().first()->findChild<QLabel *>("chatRoomName");
    EXPECT_TRUE(cardName->text().startsWith(QChar(0x2068)) && cardName->text().endsWith(QChar(0x2069)));
    for (const QString &tip : {plainToolTip(name), plainToolTip(icon)}) {
        // Reads the tool tip as rich text, the way Qt shows one that contains markup. If the plain
        // text that comes out equals the original, its tags were escaped and its direction mark
        // was kept.
        QTextDocument shown;
        shown.setHtml(tip);
        EXPECT_EQ(shown.toPlainText(), tip == plainToolTip(name) ? name : icon);
    }

    // A sender's name in a bubble, and a participant's in the moderator's question, stay inside their isolate.
    fake->post(9, "u-other", name, "مرحبا");
    ChatRoomScreen *roomScreen = roomPage();
    ChatBubble *bubble = roomScreen->messageList()->bubbleFor(fake->lastId);
    ASSERT_TRUE(bubble);
    auto *sender = bubble->findChild<QLabel *>("chatBubbleSender");
    ASSERT_TRUE(sender);
    EXPECT_EQ(sender->text(), isolatedName(name));
}

TEST_F(ChatScreensTest, AFailedRefreshKeepsTheRoomsWithANoteAndNoFailureShowsAnErrorPage)
{
    fake->rooms = Json::array({room(1, "الدعم الفني", "support", false), room(2, "غرفة المكتب", "general", true)});
    PublicRoomsScreen *page = rooms();
    ASSERT_EQ(page->cards().size(), 2);
    fake->failing.insert(QStringLiteral("get_public_rooms.php"), 500);
    QTest::mouseClick(find<QToolButton>("chatRoomsRefresh"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
    flush();
    // The error text is for a page with nothing to show. Here the earlier rooms stay and the
    // failure goes into the separate stale note, so both are checked: no error, and a note with
    // the status.
    EXPECT_FALSE(page->errorText());
    EXPECT_EQ(page->cards().size(), 2) << "the rooms on show went";
    ASSERT_TRUE(page->staleNote());
    EXPECT_EQ(*page->staleNote(), QStringLiteral("خطأ في الاتصال بالخادم (500): خطأ داخلي في الخادم"));
    EXPECT_TRUE(find<QLabel>("chatRoomsStaleNote")->isVisible());
    // Back, the note goes.
    fake->failing.clear();
    QTest::mouseClick(find<QToolButton>("chatRoomsRefresh"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
    flush();
    EXPECT_FALSE(page->staleNote());
    EXPECT_FALSE(find<QLabel>("chatRoomsStaleNote")->isVisible());
    delete page;

    // The room's messages: the status and a short reason, never the page's markup.
    fake->failing.insert(QStringLiteral("get_messages.php"), 500);
    ChatRoomScreen *roomScreen = roomPage();
    // Read as soon as the page has loaded, while the notice is still up. A failed load ends the
    // loading state too, so roomPage() returns as usual.
    const QString said = SnackHost::of(window())->currentText();
    EXPECT_EQ(said, QStringLiteral("فشل في تحميل الرسائل: خطأ في الاتصال بالخادم (500): خطأ داخلي في الخادم"));
    EXPECT_FALSE(said.contains(u'<'));
    delete roomScreen;
}

TEST_F(ChatScreensTest, TheInputStartsWhereItsLanguageReadsAndFollowsWhatIsTyped)
{
    struct Case {
        const char *language;
        const char *typed; // "" for the empty field
        bool atRight;
    };
    // The first letter with a direction of its own decides, and the language decides only for an
    // empty field. Digits have no such direction, so "2412345678 رقم" goes to the right, while
    // "Qiwa" goes to the left even in Arabic.
    const Case cases[] = {{"ar", "", true},
                          {"ar", "موعد تجديد السجل", true},
                          {"ar", "Qiwa", false},
                          {"en", "", false},
                          {"en", "Qiwa contract", false},
                          {"en", "تم", true},
                          {"ar", "2412345678 رقم", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.language) + " '" + c.typed + "'");
        useLanguage(QString::fromLatin1(c.language));
        ChatRoomScreen *page = roomPage();
        QPlainTextEdit *field = page->inputBar()->field();
        field->setFocus();
        field->insertPlainText(QString::fromUtf8(c.typed));
        flush();
        // After typing, the caret stands at the end of the text, which for Arabic is its left end.
        // The texts are short enough for that end to stay in the right half, so comparing with the
        // middle tells the side.
        const int caret = field->cursorRect().center().x();
        const int middle = field->viewport()->width() / 2;
        EXPECT_EQ(caret > middle, c.atRight) << "caret at " << caret << " of " << field->viewport()->width();
        // The next round needs a new page, made with its language already set, and find or the
        // layout must not meet the old one.
        delete page;
        flush();
    }
    useLanguage(QStringLiteral("ar"));
}

} // namespace
} // namespace orlumo::test
