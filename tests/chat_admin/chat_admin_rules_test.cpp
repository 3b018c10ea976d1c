// What the chat admin panel works out without a window: an assignment's age and how a report reads.
#include "state/chat_admin_rules.h"

#include <gtest/gtest.h>

namespace orlumo::test {
namespace {

using namespace chat_admin;
using Json = nlohmann::ordered_json;

// Checks the panel's plain rules by calling them with fixed values, with no window or server: an
// assignment's age, the reading of a report and the choice of a room icon. The cases sit at the
// limits and on malformed input, where a change of rule would show first.
TEST(ChatAdminRules, AnAssignmentsAgeTakesTheLargestWholeUnit)
{
    const QDateTime now(QDate(2026, 12, 16), QTime(12, 0));
    // Ages round down: 9000 seconds is two and a half hours and reads as 2 hours. Thirty days are
    // still days and 31 become one month; 365 days read as 12 months, and 400 as one year.
    const struct {
        qint64 secondsAgo;
        QString age;
    } cases[] = {
        {45, "0 دقيقة"},          {(2 * 60 + 30) * 60, "2 ساعة"},
        {30LL * 86400, "30 يوم"}, {31LL * 86400, "1 شهر"},
        {45LL * 86400, "1 شهر"},  {365LL * 86400, "12 شهر"},
        {400LL * 86400, "1 سنة"}, {-3600, "0 دقيقة"}, // ahead of this machine's clock
    };
    for (const auto &c : cases)
        EXPECT_EQ(assignmentAge(now.addSecs(-c.secondsAgo), now), c.age) << c.secondsAgo;
}

TEST(ChatAdminRules, AReportReadsItsIdAsANumberOnlyWhenItIsOne)
{
    const ReportView letters = readReport(Json{{"id", "12a"}, {"status", "pending"}});
    EXPECT_FALSE(letters.number.has_value());
    EXPECT_TRUE(letters.pending);
    EXPECT_EQ(letters.reason, "غير محدد");
    EXPECT_EQ(letters.reporterName, "غير معروف");
    EXPECT_EQ(letters.details, "لا توجد تفاصيل");
    const ReportView number = readReport(Json{{"id", 31}, {"status", "accepted"}, {"reason", 5}});
    EXPECT_EQ(number.number, 31);
    EXPECT_FALSE(number.pending);
    EXPECT_EQ(number.reason, "5");
    EXPECT_FALSE(readReport(Json{{"id", "7"}}).pending); // no status: handled
    // A null in place of the list counts as no reports.
    EXPECT_TRUE(reportsOf(Json{{"success", false}, {"reports", nullptr}}).isEmpty());
}

TEST(ChatAdminRules, ARoomIconOutsideTheOfferedOnesBecomesChat)
{
    EXPECT_EQ(normalizeRoomIcon("💬"), "chat");
    EXPECT_EQ(normalizeRoomIcon("school"), "school");
    EXPECT_EQ(normalizeRoomIcon(""), "chat");
}

} // namespace
} // namespace orlumo::test
