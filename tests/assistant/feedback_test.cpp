// The feedback message: its text, how it travels in the chat link, and the screen that sends it.
#include "assistant_fakes.h"
#include "models/user.h"
#include "screens/feedback/feedback_screen.h"
#include "services/app/file_opener.h"
#include "services/auth/auth_service.h"
#include "state/feedback_message.h"
#include "support/fixture.h"
#include "support/looks.h"
#include "support/shots.h"
#include "support/shown_window.h"
#include "utils/text.h"
#include "widgets/snack_message.h"
#include "widgets/text_label.h"

#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace orlumo::test {
namespace {

// The result is filled even for an empty name or email: such a user counts as signed in with a
// blank field, unlike std::nullopt for signed out.
std::optional<User> userNamed(const char *name, const char *email)
{
    User user;
    user.id = QStringLiteral("u1");
    user.name = QString::fromUtf8(name);
    user.email = QString::fromUtf8(email);
    return user;
}

// One call of feedbackBody() with its whole expected result. An empty version stands for one not
// loaded yet and must show as v?.
struct BodyCase {
    const char *name;
    const char *language;
    FeedbackType type;
    const char *version;
    std::optional<User> user;
    const char *message;
    const char *body;
};
// GoogleTest finds this overload through the argument's namespace and shows the case name in
// failures instead of the struct's raw bytes.
void PrintTo(const BodyCase &c, std::ostream *os)
{
    *os << c.name;
}

class FeedbackBodyTest : public ::testing::TestWithParam<BodyCase> {
protected:
    // The language set by a case outlives it, so Arabic is put back; the screen tests below
    // compare against Arabic texts.
    void TearDown() override { setCurrentLanguageCode(QStringLiteral("ar")); }
};

TEST_P(FeedbackBodyTest, ComposesTheLines)
{
    const BodyCase &c = GetParam();
    setCurrentLanguageCode(QString::fromLatin1(c.language));
    EXPECT_EQ(feedbackBody(c.type, QString::fromLatin1(c.version), c.user, QString::fromUtf8(c.message)),
              QString::fromUtf8(c.body));
}

// The message is trimmed at both ends and given one closing newline, so "  slow start \n" ends the
// body as "slow start\n", while the break inside "line one\nline two" stays. A signed-out user
// adds no lines; with an empty name but an email, the name line is left out and the email line
// kept.
INSTANTIATE_TEST_SUITE_P(
    Bodies, FeedbackBodyTest,
    ::testing::Values(
        BodyCase{"english_complaint", "en", FeedbackType::complaint, "1.2.3+45", std::nullopt, "  slow start \n",
                 "[Complaint] Orlumo App v1.2.3+45\n---\nslow start\n"},
        BodyCase{"before_the_version_loads", "ar", FeedbackType::suggestion, "", std::nullopt, "فكرة",
                 "[اقتراح تطوير] تطبيق أورلومو v?\n---\nفكرة\n"},
        BodyCase{
            "signed_in", "ar", FeedbackType::bug, "1.0.0+1", userNamed("سارة", "sara@office.sa"), "خلل",
            "[خلل في التطبيق] تطبيق أورلومو v1.0.0+1\nمستخدم: سارة\nالبريد الإلكتروني: sara@office.sa\n---\nخلل\n"},
        BodyCase{"name_empty_with_email", "en", FeedbackType::bug, "1.0.0+1", userNamed("", "x@office.sa"), "bug",
                 "[App bug] Orlumo App v1.0.0+1\nEmail: x@office.sa\n---\nbug\n"},
        BodyCase{"signed_out_english_suggestion", "en", FeedbackType::suggestion, "2.0.0+7", std::nullopt,
                 "line one\nline two", "[Feature suggestion] Orlumo App v2.0.0+7\n---\nline one\nline two\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FeedbackLink, EncodesEverythingButTheUnreservedMarks)
{
    // Letters, digits and -_.!~*'() pass as they are. A space becomes %20, not +, and a literal +
    // becomes %2B, so the two can't be confused when decoded.
    EXPECT_EQ(encodeUriComponent(QStringLiteral("Az09-_.!~*'() &#+%=/?\n")),
              QByteArray("Az09-_.!~*'()%20%26%23%2B%25%3D%2F%3F%0A"));
    // The text is escaped byte by byte in UTF-8: four Arabic letters of two bytes each give eight
    // escapes.
    EXPECT_EQ(encodeUriComponent(QStringLiteral("سلام")), QByteArray("%D8%B3%D9%84%D8%A7%D9%85"));
}

TEST(FeedbackLink, UsesOnlyAnHttpsBase)
{
    struct Case {
        const char *base;
        bool usable;
    };
    // Besides other schemes, a base with a query, a fragment or user info is refused, even over
    // https. An accepted base is kept unchanged, with ?text= and the encoded message appended.
    for (const Case &c : {Case{"https://wa.me/966500000000", true}, Case{"http://wa.me/966500000000", false},
                          Case{"https://wa.me/966500000000?text=x", false}, Case{"https://wa.me/1#x", false},
                          Case{"javascript:alert(1)", false}, Case{"whatsapp://send", false}, Case{"", false},
                          Case{"https://user@wa.me/1", false}}) {
        SCOPED_TRACE(c.base);
        const QUrl link = feedbackChatLink(QString::fromLatin1(c.base), QStringLiteral("x"));
        EXPECT_EQ(link.isValid(), c.usable);
        if (c.usable) {
            EXPECT_EQ(link.toString(QUrl::FullyEncoded), QString::fromLatin1(c.base) + QStringLiteral("?text=x"));
        }
    }
}

class FeedbackScreenTest : public ShownWindowTest<OrlumoTest> {
protected:
    void SetUp() override
    {
        ShownWindowTest<OrlumoTest>::SetUp();
        settings().setString(SupportContact::phoneKey, QStringLiteral("+966 50 000 0000"));
        settings().setString(SupportContact::chatLinkKey, QStringLiteral("https://wa.me/966500000000"));
        FileOpener::setInstance(&opener);
        PlatformInfo::setInstance(&platform);
        authService = std::make_unique<AuthService>(ctx());
        AuthService::setInstance(authService.get());
    }
    void TearDown() override
    {
        // The shared pointers are cleared before what they point to goes, and the base is torn
        // down last because AuthService was built on its ctx().
        AuthService::setInstance(nullptr);
        authService.reset();
        PlatformInfo::setInstance(nullptr);
        FileOpener::setInstance(nullptr);
        ShownWindowTest<OrlumoTest>::TearDown();
    }
    FeedbackScreen *open()
    {
        auto *screen = new FeedbackScreen(window());
        if (!window()->layout())
            new QVBoxLayout(window());
        window()->layout()->addWidget(screen);
        screen->show();
        // The version loads during this turn unless the platform holds it, so tests can send right
        // after open().
        flush();
        return screen;
    }
    void write(const QString &text) { find<QPlainTextEdit>("feedbackMessage")->setPlainText(text); }
    void send() { QTest::mouseClick(find<QPushButton>("feedbackSend"), Qt::LeftButton); }
    QString snack() { return SnackHost::of(window())->currentText(); }
    // The message the chat link carries, decoded.
    static QString carried(const QUrl &link)
    {
        // The query is taken still encoded, so an escaped & or # inside the message stays escaped
        // until the single decoding below; mid(5) skips the five characters of text=.
        const QString query = link.query(QUrl::FullyEncoded);
        EXPECT_TRUE(query.startsWith(QStringLiteral("text="))) << query.toStdString();
        return QUrl::fromPercentEncoding(query.mid(5).toLatin1());
    }

    RecordingOpener opener;
    FakePlatformInfo platform;
    std::unique_ptr<AuthService> authService;
    AuthService &auth() { return *authService; }
};

TEST_F(FeedbackScreenTest, TheMessageReachesTheChatExactly)
{
    auth().setAuthState(userNamed("Ali & Sons #1", "ali@office.sa"));
    FeedbackScreen *screen = open();
    QTest::mouseClick(findAll<QAbstractButton>("feedbackType").at(1), Qt::LeftButton);
    EXPECT_EQ(screen->selectedType(), FeedbackType::complaint);
    // The text holds characters that mean something in a URL (&, #, %, +, ?), a newline and outer
    // spaces. The spaces are trimmed in the link but kept in the editor, as the last check shows.
    const QString message = QStringLiteral("  الرسوم & الغرامات #3\nسطر ثانٍ 100%+? ");
    write(message);
    send();
    ASSERT_EQ(opener.opened.size(), 1);
    const QUrl link = opener.opened[0];
    EXPECT_EQ(link.toString(QUrl::RemoveQuery), QStringLiteral("https://wa.me/966500000000"));
    // feedbackBody() is given the same type, version, user and raw message, so a loss on the way
    // through the encoding shows as a difference.
    EXPECT_EQ(carried(link),
              feedbackBody(FeedbackType::complaint, QStringLiteral("1.2.3+45"), auth().currentUser(), message));
    EXPECT_TRUE(carried(link).contains(QStringLiteral("v1.2.3+45\n")));
    EXPECT_FALSE(link.toEncoded().contains(' ') || link.toEncoded().contains('\n'));
    // A bare & would end the text parameter early, and a bare # would start a fragment and cut the
    // message off there.
    EXPECT_EQ(link.toEncoded().count('&'), 0);
    EXPECT_EQ(link.toEncoded().count('#'), 0);
    // The screen stays with its text.
    EXPECT_EQ(find<QPlainTextEdit>("feedbackMessage")->toPlainText(), message);
}

TEST_F(FeedbackScreenTest, SendingBeforeTheVersionLoadsShowsAQuestionMark)
{
    // Held before open(), or the version would already be there at the first send.
    platform.holdVersion();
    open();
    write(QStringLiteral("فكرة"));
    send();
    platform.versionReleased.set();
    flush();
    // No type is clicked in this test, so both messages carry the one selected at the start, the
    // suggestion.
    write(QStringLiteral("فكرة"));
    send();
    ASSERT_EQ(opener.opened.size(), 2);
    EXPECT_TRUE(carried(opener.opened[0]).startsWith(QStringLiteral("[اقتراح تطوير] تطبيق أورلومو v?\n")));
    EXPECT_TRUE(carried(opener.opened[1]).startsWith(QStringLiteral("[اقتراح تطوير] تطبيق أورلومو v1.2.3+45\n")));
}

struct RefusalCase {
    const char *name;
    const char *message;
    const char *chatLink;
    bool openerSucceeds;
    // How many times the opener is asked, counting a request that fails: opener_fails expects 1,
    // the other cases 0.
    int opened;
    const char *shown;
};
void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

class FeedbackRefusalTest : public FeedbackScreenTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(FeedbackRefusalTest, TellsTheUserWhy)
{
    const RefusalCase &c = GetParam();
    settings().setString(SupportContact::chatLinkKey, QString::fromLatin1(c.chatLink));
    opener.succeeds = c.openerSucceeds;
    open();
    write(QString::fromUtf8(c.message));
    send();
    EXPECT_EQ(opener.opened.size(), c.opened);
    EXPECT_EQ(snack(), QString::fromUtf8(c.shown));
    // A refusal leaves the text in the editor, so the user can try again without retyping.
    EXPECT_EQ(find<QPlainTextEdit>("feedbackMessage")->toPlainText(), QString::fromUtf8(c.message));
}

// The blank link of two spaces gets the same text as an unset one, not the one for an invalid
// address.
INSTANTIATE_TEST_SUITE_P(
    Refusals, FeedbackRefusalTest,
    ::testing::Values(
        RefusalCase{"blank_message", " \n\t ", "https://wa.me/1", true, 0, "يرجى كتابة رسالتك قبل الإرسال"},
        RefusalCase{"opener_fails", "فكرة", "https://wa.me/1", false, 1, "تعذر فتح واتساب — تأكد من تثبيت التطبيق"},
        RefusalCase{"base_not_https", "فكرة", "http://wa.me/1", true, 0,
                    "رابط محادثة الدعم المضبوط غير صالح — يجب أن يبدأ بـ https"},
        RefusalCase{"no_link_set", "فكرة", "", true, 0, "لم يُضبط رابط محادثة الدعم — لا يمكن الإرسال من هذا الجهاز"},
        RefusalCase{"blank_link", "فكرة", "  ", true, 0, "لم يُضبط رابط محادثة الدعم — لا يمكن الإرسال من هذا الجهاز"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FeedbackScreenTest, LooksInLightAndDark)
{
    forEachLook([&](const QString &suffix) {
        for (const int width : {360, 900}) {
            SCOPED_TRACE(suffix.toStdString() + " " + std::to_string(width));
            window()->resize(width, 760);
            FeedbackScreen *screen = open();
            EXPECT_TRUE(find<TextLabel>("feedbackSupportLine")->text().contains(QStringLiteral("+966 50 000 0000")));
            EXPECT_TRUE(layoutFaults(screen).isEmpty()) << layoutFaults(screen).join('\n').toStdString();
            saveShot(screen, QStringLiteral("feedback_%1_%2").arg(suffix).arg(width));
            // The screen is removed before the next open(), or find() and the layout would meet
            // two screens in one window.
            delete screen;
        }
    });
}

} // namespace
} // namespace orlumo::test
