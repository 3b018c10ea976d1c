// Line tests of the pasted-text reader, each over a table of lines.
#include "import_fixtures.h"
#include "services/import/worker_import_service.h"

#include <gtest/gtest.h>

using namespace orlumo;
using orlumo::test::q;
using S = WorkerImportService;

namespace {

// A row for readers that may find nothing. A null expected means no result at all, which differs
// from an empty string: that would demand a result holding an empty text.
struct TextCase {
    const char *input;
    const char *expected; // nullptr: no result
};

// fn is a plain function pointer, so static members of the service and lambdas without captures
// both fit. The checks are EXPECT, not ASSERT, so one failing row does not hide the rows after it,
// and the streamed input tells which row failed.
void expectTextCases(std::optional<QString> (*fn)(const QString &), std::initializer_list<TextCase> cases)
{
    for (const auto &c : cases) {
        const auto got = fn(q(c.input));
        // Testing the pointer first keeps a null expected away from q. In the other branch got is
        // dereferenced only while building the failure message, when it does hold a value.
        if (c.expected)
            EXPECT_EQ(got, std::optional<QString>(q(c.expected))) << c.input;
        else
            EXPECT_FALSE(got) << c.input << " gave " << got->toStdString();
    }
}

struct BoolCase {
    const char *line;
    bool expected;
};

// The yes-or-no counterpart of expectTextCases: the line goes to fn as it stands, label and all,
// so any stripping is part of what is tested.
void expectBoolCases(bool (*fn)(const QString &), std::initializer_list<BoolCase> cases)
{
    for (const auto &c : cases)
        EXPECT_EQ(fn(q(c.line)), c.expected) << c.line;
}

} // namespace

TEST(WorkerImportLinesTest, WordListsHoldTheirEntriesInOrder)
{
    // Length, first and last word pin a list without repeating it. Adding or removing a word, or
    // changing either end, means updating its row here as well.
    struct List {
        const QStringList &words;
        qsizetype size;
        const char *first;
        const char *last;
    };
    const List lists[] = {
        {S::pageChromeWords(), 50, "اسم الموظف", "جميع الحقوق"},
        {S::statusWords(), 21, "منتظم", "تغيب عن العمل"},
        {S::labelWords(), 22, "تاريخ", "expiry"},
        {S::nationalityWords(), 111, "سعودي", "turkish"},
        {S::jobWords(), 141, "عامل", "operator"},
    };
    for (const auto &l : lists) {
        EXPECT_EQ(l.words.size(), l.size) << l.first;
        EXPECT_EQ(l.words.front(), q(l.first));
        EXPECT_EQ(l.words.back(), q(l.last));
    }
}

// Feeds each list back through its own matcher. This also ties the words to the matchers' other
// limits: a job word with a digit in it, for example, would be refused.
TEST(WorkerImportLinesTest, EveryListedWordIsRecognisedOnALineOfItsOwn)
{
    for (const QString &w : S::statusWords())
        EXPECT_TRUE(S::_isStatusLine(w)) << w.toStdString();
    for (const QString &w : S::pageChromeWords())
        EXPECT_TRUE(S::_isPageChrome(w)) << w.toStdString();
    // The words go in without a trailing colon, so they have to be accepted for their text and not
    // by the colon rule shown in LabelOnly.
    for (const QString &w : S::labelWords())
        EXPECT_TRUE(S::_isLabelOnly(w)) << w.toStdString();
    // Comparing with w demands the whole entry back: a matcher that settled for a shorter word
    // inside a two-word entry would fail here.
    for (const QString &w : S::nationalityWords())
        EXPECT_EQ(S::_matchNationality(w), w) << w.toStdString();
    for (const QString &w : S::jobWords())
        EXPECT_EQ(S::_matchJob(w), w) << w.toStdString();
}

TEST(WorkerImportLinesTest, Digits)
{
    // Arabic-Indic and Persian digits read as ASCII ones.
    EXPECT_EQ(S::_normalizeDigits(q("٢٠٢٧/٠٥/٢٠")), q("20270520"));
    EXPECT_EQ(S::_normalizeDigits(q("رقم: ۲۵۶۲۲۶۶۴۱۷")), q("2562266417"));
    // The country code stays, giving twelve digits; turning such a number into the local 05 form
    // is covered by the Phone test.
    EXPECT_EQ(S::_normalizeDigits(q("+966 (55) 123-4567")), q("966551234567"));
    // Null and empty QStrings compare equal, so either passes.
    EXPECT_EQ(S::_normalizeDigits(q("بدون أرقام")), QString());
    // Only the digits change: slashes, the space and the Hijri mark keep their places.
    EXPECT_EQ(S::_normalizeDigitsKeepSeparators(q("٢٠٢٧/٠٥/٢٠ هـ")), q("2027/05/20 هـ"));
    EXPECT_EQ(S::_normalizeDigitsKeepSeparators(q("۱۴۴۷-۰۵-۲۰")), q("1447-05-20"));
    // Spaces, plus sign, brackets, hyphen and full stop go along with the digits, so a line that
    // is just a phone number leaves nothing.
    EXPECT_EQ(S::_stripDigits(q(" +966 (55) 123-4567. ")), QString());
    // Letters of both scripts stay, but the spaces and the slash between them go, which joins the
    // two words.
    EXPECT_EQ(S::_stripDigits(q("رقم ٢٥٦٢ abc/۱")), q("رقمabc"));
}

TEST(WorkerImportLinesTest, StripLabel)
{
    // The lambda wraps the text in an optional to fit expectTextCases. A line without a usable
    // label comes back unchanged instead of as no result, so no row here expects nullptr. The
    // remaining text is also trimmed at both ends.
    expectTextCases(
        [](const QString &t) { return std::optional<QString>(S::_stripLabel(t)); },
        {
            {"الاسم: محمد أحمد", "محمد أحمد"},
            {"  Name :   John Smith  ", "John Smith"},
            {"الجنسية：مصري", "مصري"}, // full-width colon
            {"رقم الإقامة: 2562266417", "2562266417"},
            {"a: b: c", "b: c"},                        // the first colon ends the label
            {"محمد أحمد", "محمد أحمد"},                 // no label
            {"الاسم:", "الاسم:"},                       // nothing after the colon
            {":محمد", ":محمد"},                         // no label before the colon
            {"123456789012345678901234567890: x", "x"}, // 30 characters: a label
            {"1234567890123456789012345678901: x", "1234567890123456789012345678901: x"}, // 31: not stripped
        });
}

// Unlike LabelOnly, letter case matters here: "English" is a menu entry and "english" is not.
// Texts with changing numbers, such as the list header with its count and the pager, must match
// whatever the numbers are.
TEST(WorkerImportLinesTest, PageChromeCountsCase)
{
    expectBoolCases(S::_isPageChrome, {
                                          {"English", true},
                                          {"english", false},
                                          {"قائمة الموظفين (25)", true},
                                          {"الصفحة 1 من أصل 3", true},
                                          {"ab", true}, // one or two characters
                                          {"م", true},
                                          {"محمد أحمد", false},
                                          {"هوية مقيم", true},
                                      });
}

// A label in front is taken off before the comparison, and a line starting with either form of the
// verb for expiring counts too. A line with that verb further on is no status line, yet
// RelativeDates shows it can still yield a date.
TEST(WorkerImportLinesTest, StatusLine)
{
    expectBoolCases(S::_isStatusLine, {
                                          {"نشط", true},
                                          {"الحالة: على رأس العمل", true},
                                          {"تنتهي خلال شهر", true},
                                          {"ينتهي", true},
                                          {"الإقامة تنتهي", false}, // does not start with it
                                          {"محمد أحمد", false},
                                      });
}

// A digit in any of the three scripts suggests that the value is already on the line, so it is not
// a bare label. The colon rule has to be tried before that one, as the last row shows.
TEST(WorkerImportLinesTest, LabelOnly)
{
    expectBoolCases(S::_isLabelOnly, {
                                         {"الاسم", true},
                                         {"الاسم:", true},
                                         {"انتهاء الإقامة:", true},
                                         {"Expiry Date", true}, // lower-case form starts with a label word
                                         {"تاريخ 2027", false}, // holds a digit
                                         {"تاريخ ٢٠٢٧", false},
                                         {"تاريخ ۲۰۲۷", false},
                                         {"رقم الجواز الخاص بالعامل المسجل لدينا", false}, // longer than 30
                                         {"محمد أحمد", false},
                                         {"رقم 5:", true}, // a trailing colon wins over the digit
                                     });
}

// The result is the line without its label, not the listed word: "مصري — سباك" comes back whole,
// in its own letter case. A listed word must stand by itself, so the plural "مصريون" fails, and a
// long sentence is refused even when it ends in one.
TEST(WorkerImportLinesTest, Nationality)
{
    expectTextCases(S::_matchNationality, {
                                              {"الجنسية: مصري", "مصري"},
                                              {"مصري الجنسية", "مصري"},
                                              {"Egyptian", "Egyptian"},
                                              {"مصري — سباك", "مصري — سباك"},
                                              {"Nationality: SRI LANKAN", "SRI LANKAN"},
                                              {"الجنسية: جنوب أفريقي", "جنوب أفريقي"},
                                              {"مصريون", nullptr},
                                              {"محمد أحمد", nullptr},
                                              {"", nullptr},
                                              {"هذا نص طويل جداً لا يمكن أن يكون جنسية مصري", nullptr},
                                          });
}

// Works like the nationality matcher, except that a digit of either script rules the line out. A
// longer word that merely begins with a listed one is refused as well.
TEST(WorkerImportLinesTest, Job)
{
    expectTextCases(S::_matchJob, {
                                      {"المهنة: سباك", "سباك"},
                                      {"Senior Plumber", "Senior Plumber"},
                                      {"عامل نظافة", "عامل نظافة"},
                                      {"سباك 2", nullptr},
                                      {"سباك ٢", nullptr},
                                      {"سباكة", nullptr},
                                      {"محمد أحمد", nullptr},
                                  });
}

// Needs exactly ten digits starting with 1 or 2, after conversion to ASCII. The last row has such
// a number but too much text around it, so a sentence mentioning a number is not taken for the
// number line.
TEST(WorkerImportLinesTest, Iqama)
{
    expectBoolCases(S::_looksLikeIqama, {
                                            {"2562266417", true},
                                            {"٢٥٦٢٢٦٦٤١٧", true},
                                            {"۲۵۶۲۲۶۶۴۱۷", true}, // Persian digits are not lost
                                            {"رقم الإقامة: 2562266417", true},
                                            {"1012345678", true},
                                            {"3562266417", false},
                                            {"256226641", false},
                                            {"2562266417 2027/05/20", false}, // more than ten digits
                                            {"2562266417 هذا سطر فيه كلام كثير جداً عن العامل", false},
                                        });
}

// Much of this works by exclusion: two-word lines that are page chrome, a bare label, a
// nationality or a job are refused although their letters would suit a name.
TEST(WorkerImportLinesTest, Name)
{
    expectBoolCases(S::_looksLikeName, {
                                           {"الاسم: محمد أحمد", true},
                                           {"محمد أحمد علي", true},
                                           {"John A. Smith-Jones", true},
                                           {"محمد", false},                            // one word
                                           {"محمد أحمد علي حسن سعيد عمر خالد", false}, // seven words
                                           {"محمد 2", false},
                                           {"نشط", false},
                                           {"قائمة الموظفين", false},
                                           {"الاسم الكامل", false}, // label-only without a colon
                                           {"مصري الجنسية", false},
                                           {"عامل نظافة", false},
                                           {"محمد، أحمد", true},  // the Arabic comma lies in the Arabic block
                                           {"Jean Dupré", false}, // é is outside the allowed letters
                                       });
}

// Results have one form, ten digits starting with 05. Twelve digits lose 966 and gain a 0, nine
// starting with 5 gain a 0, and ten starting with 05 stay. An iqama number also has ten digits,
// but its first digit keeps it out.
TEST(WorkerImportLinesTest, Phone)
{
    expectTextCases(S::_extractPhone, {
                                          {"+966 55 123 4567", "0551234567"},
                                          {"الجوال: 0551234567", "0551234567"},
                                          {"٠٥٥١٢٣٤٥٦٧", "0551234567"},
                                          {"551234567", "0551234567"},
                                          {"00966551234567", nullptr}, // 14 digits
                                          {"0151234567", nullptr},
                                          {"2562266417", nullptr},
                                      });
}
