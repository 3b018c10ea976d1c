// What the editor lets through and the record a save sends.
#include "state/tutorial_detail_rules.h"
#include "state/tutorial_editor_rules.h"
#include "tutorial_fixture.h"
#include "utils/text.h"

namespace orlumo::test {
namespace {

class TutorialEditorRulesTest : public TutorialTest {
protected:
    // The language is put back here and not at the end of a test, because a failed ASSERT leaves
    // the test body early. The base fixture is taken down last.
    void TearDown() override
    {
        setCurrentLanguageCode(QStringLiteral("ar"));
        TutorialTest::TearDown();
    }
};

TEST_F(TutorialEditorRulesTest, SaveRulesInTheirOrder)
{
    const QString ads = QStringLiteral("الإعلانات");
    const QString news = QStringLiteral("آخر الأخبار");
    const QString plain = QStringLiteral("الإقامات");
    // The time against which the age of an announcement is measured, passed in through the context
    // so that the limit can be tested to the hour.
    const kovra::DateTime now = at("2026-03-10T12:00:00");
    // The user's own approved announcement of 23 hours ago, and one of 24 hours ago.
    auto recent = tutorial(QStringLiteral("mine-recent"), "2026-03-09T13:00:00");
    recent->category = ads;
    // From 12:00 on the 9th to 12:00 on the 10th is exactly 24 hours, which no longer blocks. The
    // one above, from 13:00, is 23 hours old and does.
    auto old = tutorial(QStringLiteral("mine-old"), "2026-03-09T12:00:00");
    old->category = ads;
    // Only one hour old and in the same category, so nothing but its author keeps it from blocking
    // a new announcement.
    auto others = tutorial(QStringLiteral("other"), "2026-03-10T11:00:00");
    others->category = ads;
    others->authorId = QStringLiteral("someone-else");

    User me;
    me.id = QStringLiteral("u-1");
    me.name = QStringLiteral("Huda");
    // Filled with an Arabic letter, so the limit is shown to count characters: each takes two
    // bytes in UTF-8, and a byte count would give 360.
    const QString exactly180(180, u'ب');
    const QString over180 = exactly180 + u'ب';

    struct Case {
        const char *name;
        // Written in the table as title, content, category and images, in that order.
        TutorialEditorInput input;
        bool moderator;
        std::vector<std::shared_ptr<Tutorial>> published;
        // The tutorial being edited, or null when a new one is being written.
        std::shared_ptr<const Tutorial> editing;
        // When false, the context is left without a user, and no announcement can then be called
        // the user's own.
        bool signedIn;
        TutorialSaveBlock expected;
    };
    const Case cases[] = {
        {"title only blanks",
         {QStringLiteral("  "), QStringLiteral("x"), plain, {}},
         false,
         {},
         nullptr,
         true,
         TutorialSaveBlock::titleRequired},
        {"content only blanks",
         {QStringLiteral("t"), QStringLiteral(" \n "), plain, {}},
         false,
         {},
         nullptr,
         true,
         TutorialSaveBlock::contentRequired},
        {"announcement of exactly 180 after trimming",
         {QStringLiteral("t"), QStringLiteral("  ") + exactly180 + QStringLiteral("  "), ads, {}},
         false,
         {},
         nullptr,
         true,
         TutorialSaveBlock::none},
        {"announcement of 181",
         {QStringLiteral("t"), over180, ads, {}},
         false,
         {},
         nullptr,
         true,
         TutorialSaveBlock::announcementTooLong},
        {"announcement with WWW. in capitals",
         {QStringLiteral("t"), QStringLiteral("see WWW.x.sa"), ads, {}},
         false,
         {},
         nullptr,
         true,
         TutorialSaveBlock::announcementLink},
        {"announcement with http: and no slashes",
         {QStringLiteral("t"), QStringLiteral("http:x"), ads, {}},
         false,
         {},
         nullptr,
         true,
         TutorialSaveBlock::none},
        {"tutorial with a link",
         {QStringLiteral("t"), QStringLiteral("https://x.sa"), plain, {}},
         false,
         {},
         nullptr,
         true,
         TutorialSaveBlock::none},
        {"no category",
         {QStringLiteral("t"), QStringLiteral("c"), std::nullopt, {}},
         false,
         {},
         nullptr,
         true,
         TutorialSaveBlock::categoryMissing},
        {"news by a user",
         {QStringLiteral("t"), QStringLiteral("c"), news, {}},
         false,
         {},
         nullptr,
         true,
         TutorialSaveBlock::newsNotAllowed},
        {"news by a moderator",
         {QStringLiteral("t"), QStringLiteral("c"), news, {}},
         true,
         {},
         nullptr,
         true,
         TutorialSaveBlock::none},
        {"second own announcement within 24 hours",
         {QStringLiteral("t"), QStringLiteral("c"), ads, {}},
         false,
         {recent},
         nullptr,
         true,
         TutorialSaveBlock::activeAnnouncement},
        {"saving that same announcement again",
         {QStringLiteral("t"), QStringLiteral("c"), ads, {}},
         false,
         {recent},
         recent,
         true,
         TutorialSaveBlock::none},
        {"own announcement 24 whole hours old",
         {QStringLiteral("t"), QStringLiteral("c"), ads, {}},
         false,
         {old},
         nullptr,
         true,
         TutorialSaveBlock::none},
        {"another author's announcement",
         {QStringLiteral("t"), QStringLiteral("c"), ads, {}},
         false,
         {others},
         nullptr,
         true,
         TutorialSaveBlock::none},
        {"nobody signed in: no 24-hour test",
         {QStringLiteral("t"), QStringLiteral("c"), ads, {}},
         false,
         {recent},
         nullptr,
         false,
         TutorialSaveBlock::none},
    };
    for (const Case &c : cases) {
        // A new context for each case, so that a user set for one row does not carry over to the
        // row where nobody is signed in.
        TutorialSaveContext context;
        if (c.signedIn)
            context.user = me;
        context.isAdminOrModerator = c.moderator;
        context.published = c.published;
        context.editing = c.editing;
        context.now = now;
        EXPECT_EQ(checkTutorialSave(c.input, context), c.expected) << c.name;
    }
}

TEST_F(TutorialEditorRulesTest, ThreeImagesGiveThreePages)
{
    // The page titles and the guest's name are taken from the interface language, so English is
    // set before the record is built.
    setCurrentLanguageCode(QStringLiteral("en"));
    TutorialEditorInput in{QStringLiteral("How to renew"),
                           QStringLiteral(" step one "),
                           QStringLiteral("الإقامات"),
                           {QStringLiteral("a.png"), QStringLiteral("b.png"), QStringLiteral("https://x.sa/c.png")}};
    TutorialSaveContext context;
    context.now = at("2026-03-10T12:00:00");
    const auto t = buildTutorialRecord(in, context);
    ASSERT_EQ(t->pages.size(), 3u);
    // The text goes to the first page with its outer blanks kept. Trimming belongs to the save
    // check and does not alter what is stored.
    EXPECT_EQ(*t->pages[0], TutorialPage("1", "How to renew", " step one ", 1, "a.png"));
    // Each picture after the first gets its own page with no text and a title that counts from the
    // page number, so the second is "Image 2".
    EXPECT_EQ(*t->pages[1], TutorialPage("2", "Image 2", "", 2, "b.png"));
    EXPECT_EQ(*t->pages[2], TutorialPage("3", "Image 3", "", 3, "https://x.sa/c.png"));
    // The first picture also serves as the thumbnail.
    EXPECT_EQ(t->thumbnailUrl, "a.png");
    EXPECT_EQ(t->attachedImages, in.images); // what reaches the server of them
    EXPECT_EQ(t->description, t->title);
    EXPECT_EQ(t->authorId, "guest");
    EXPECT_EQ(t->authorName, "User");
    EXPECT_EQ(t->status, "approved");
    // The pages read back into the same editor input.
    const TutorialEditorInput back = editorInputOf(*t);
    EXPECT_EQ(back.images, in.images);
    EXPECT_EQ(back.content, in.content);
    // No image: one page without one.
    in.images.clear();
    const auto bare = buildTutorialRecord(in, context);
    // The text still needs a place when there is no picture, so there is one page and not none.
    ASSERT_EQ(bare->pages.size(), 1u);
    EXPECT_TRUE(bare->pages[0]->imageUrl.isEmpty());
}

TEST_F(TutorialEditorRulesTest, AnEditKeepsWhatTheEditorDoesNotShow)
{
    auto edited = tutorial(QStringLiteral("t-9"), "2026-01-01T09:00:00", QStringLiteral("rejected"));
    edited->tags = {QStringLiteral("إعلان")};
    edited->isPinned = true;
    edited->isOfficial = true;
    edited->viewCount = 40;
    edited->totalRatings = 3;
    edited->averageRating = 4.5;
    edited->rejectedReason = QStringLiteral("ناقص");
    TutorialSaveContext context;
    // The person saving is not the author of the edited tutorial, so a mix-up of the two ids would
    // show below.
    context.user = User();
    context.user->id = QStringLiteral("moderator-1");
    context.editing = edited;
    context.now = at("2026-03-10T12:00:00");
    // The input is taken from the record itself, as when the editor is opened and saved unchanged.
    // Pins, counts and the refusal reason have no place in that input, so they can only have been
    // carried over from context.editing.
    const auto t = buildTutorialRecord(editorInputOf(*edited), context);
    EXPECT_EQ(t->id, "t-9");
    EXPECT_EQ(t->authorId, "u-1"); // the author stays, whoever edits
    // The creation time stays as it was, while the update time is taken from the context's clock.
    EXPECT_EQ(t->createdAt, edited->createdAt);
    EXPECT_EQ(t->updatedAt, context.now);
    EXPECT_EQ(t->tags, edited->tags);
    EXPECT_TRUE(t->isPinned);
    EXPECT_TRUE(t->isOfficial);
    EXPECT_EQ(t->viewCount, 40);
    EXPECT_EQ(t->totalRatings, 3);
    EXPECT_EQ(t->rejectedReason, "ناقص");
}

TEST_F(TutorialEditorRulesTest, WhatASaveSaysFollowsTheStatusTheServerGave)
{
    auto t = tutorial(QStringLiteral("t-1"));
    struct Case {
        bool editing;
        const char *status;
        const char *starts;
    };
    // The wording depends on both the kind of save and the status that came back, not on the
    // status the editor had asked for. A new tutorial that is sent to review must not be announced
    // as published.
    const Case cases[] = {
        {false, "pending", "📝 أُرسل الشرح للمراجعة، وسيظهر في قسم الإقامات"},
        {false, "approved", "✅ تم نشر الشرح بنجاح! يمكنك مشاهدته في قسم الإقامات"},
        {true, "pending", "📝 أُرسل التعديل للمراجعة"},
        {true, "approved", "تم تحديث الشرح بنجاح ✅"},
    };
    for (const Case &c : cases) {
        t->status = QString::fromLatin1(c.status);
        // Just the start is compared, which leaves the rest of the sentence free to change.
        EXPECT_TRUE(savedText(c.editing, *t).startsWith(QString::fromUtf8(c.starts)))
            << c.editing << c.status << " " << savedText(c.editing, *t).toStdString();
    }
    // Only an author's change of a published tutorial is sent back to review, and only it is warned of.
    t->status = QStringLiteral("approved");
    // The second argument says whether the user is an admin or moderator; their edits are not sent
    // back. A null record means a new tutorial, which has no published state to lose.
    EXPECT_TRUE(editSendsBackToReview(t.get(), false));
    EXPECT_FALSE(editSendsBackToReview(t.get(), true));
    EXPECT_FALSE(editSendsBackToReview(nullptr, false));
    t->status = QStringLiteral("rejected");
    // A rejected tutorial is not published, so editing it takes nothing away from readers and
    // needs no warning.
    EXPECT_FALSE(editSendsBackToReview(t.get(), false));
}

TEST_F(TutorialEditorRulesTest, ATutorialAsTheServerGivesItKeepsItsPicturesInTheEditor)
{
    // One page of text and the pictures as attached images: what every list reply holds.
    auto t = tutorial(QStringLiteral("t-2"));
    // This page has no image of its own, which is the case where the pictures must be found in
    // attachedImages.
    t->pages.push_back(std::make_shared<TutorialPage>("1", t->title, QStringLiteral("نص"), 1));
    t->attachedImages = {QStringLiteral("https://office.example/a.png"),
                         QStringLiteral("https://office.example/b.png")};
    const TutorialEditorInput in = editorInputOf(*t);
    // If the editor looked at the pages alone it would find no pictures here, and a save would
    // then drop both of them.
    EXPECT_EQ(in.images, t->attachedImages);
    TutorialSaveContext context;
    context.editing = t;
    context.now = at("2026-02-01T09:00:00");
    const auto record = buildTutorialRecord(in, context);
    // The first picture joins the page that holds the text and the second gets a page of its own:
    // two pictures give two pages, not three.
    ASSERT_EQ(record->pages.size(), 2u);
    EXPECT_EQ(record->pages[0]->imageUrl, t->attachedImages[0]);
    EXPECT_EQ(record->pages[1]->imageUrl, t->attachedImages[1]);
    // And the detail view shows them in the same places.
    const auto pages = shownPages(*t);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0]->content, QStringLiteral("نص"));
    EXPECT_EQ(pages[0]->imageUrl, t->attachedImages[0]);
    EXPECT_EQ(pages[1]->imageUrl, t->attachedImages[1]);
    // The pages returned are separate from the stored ones. Writing the picture into the stored
    // page would change a record that other views may share.
    EXPECT_EQ(t->pages[0]->imageUrl, QString()) << "the shown record is not changed";
}

} // namespace
} // namespace orlumo::test
