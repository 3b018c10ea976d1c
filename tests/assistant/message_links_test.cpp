// Which parts of an assistant message become links, and where each link leads.
#include "state/message_links.h"

#include <gtest/gtest.h>

namespace orlumo {
namespace {

MessageSpan plain(const char *text)
{
    return {QString::fromUtf8(text), false, {}};
}
MessageSpan link(const char *text, const char *target)
{
    return {QString::fromUtf8(text), true, QString::fromUtf8(target)};
}

struct SpanCase {
    const char *name;
    const char *message;
    std::vector<MessageSpan> spans;
};
void PrintTo(const SpanCase &c, std::ostream *os)
{
    *os << c.name;
}

class MessageSpansTest : public ::testing::TestWithParam<SpanCase> {};

TEST_P(MessageSpansTest, SplitsTheMessage)
{
    const SpanCase &c = GetParam();
    const QString message = QString::fromUtf8(c.message);
    const std::vector<MessageSpan> spans = messageSpans(message);
    EXPECT_EQ(spans, c.spans);
    // The spans' texts joined must give the message back, so no character is lost, doubled or
    // altered by the splitting.
    QString joined;
    for (const MessageSpan &s : spans)
        joined += s.text;
    EXPECT_EQ(joined, message);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, MessageSpansTest,
    ::testing::Values(
        SpanCase{"www_gets_https", "www.x.sa", {link("www.x.sa", "https://www.x.sa")}},
        SpanCase{"scheme_with_at_is_its_own_target", "HTTP://A.B/c@d", {link("HTTP://A.B/c@d", "HTTP://A.B/c@d")}},
        SpanCase{"mail_gets_mailto", "a@b.com", {link("a@b.com", "mailto:a@b.com")}},
        SpanCase{"upper_case_www_gets_nothing", "WWW.X.SA", {link("WWW.X.SA", "WWW.X.SA")}},
        SpanCase{"arabic_around_links",
                 "زر www.qiwa.sa أو راسل help@office.sa الآن",
                 {plain("زر "), link("www.qiwa.sa", "https://www.qiwa.sa"), plain(" أو راسل "),
                  link("help@office.sa", "mailto:help@office.sa"), plain(" الآن")}},
        SpanCase{"link_runs_to_the_next_blank",
                 "انظر https://absher.sa/x,\nثم",
                 {plain("انظر "), link("https://absher.sa/x,", "https://absher.sa/x,"), plain("\nثم")}},
        SpanCase{"markup_stays_text",
                 "<a href=\"file:///etc/passwd\">x</a> <img src=\"/tmp/a.png\"> <b>bold</b>",
                 {plain("<a href=\"file:///etc/passwd\">x</a> <img src=\"/tmp/a.png\"> <b>bold</b>")}},
        SpanCase{"markup_around_a_link",
                 "<a href=\"https://evil.example\">x</a>",
                 {plain("<a href=\""), link("https://evil.example\">x</a>", "https://evil.example\">x</a>")}},
        SpanCase{"no_links", "لا روابط هنا", {plain("لا روابط هنا")}}, SpanCase{"empty", "", {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(OpenableLink, HandsOnlyWebAndMailAddressesToTheSystem)
{
    struct Case {
        const char *target;
        const char *opened; // "" when nothing may be opened
    };
    for (const Case &c :
         {Case{"https://www.x.sa", "https://www.x.sa"}, Case{"HTTP://A.B/c@d", "http://a.b/c@d"},
          Case{"mailto:a@b.com", "mailto:a@b.com"}, Case{"WWW.X.SA", ""}, Case{"https://evil.example\">x</a>", ""},
          Case{"file:///etc/passwd", ""}, Case{"javascript:alert(1)", ""}}) {
        SCOPED_TRACE(c.target);
        const QUrl url = openableLink(QString::fromUtf8(c.target));
        // An invalid URL is compared as an empty string, which stands for refusal in the table.
        EXPECT_EQ(url.isValid() ? url.toString() : QString(), QString::fromUtf8(c.opened));
    }
}

} // namespace
} // namespace orlumo
