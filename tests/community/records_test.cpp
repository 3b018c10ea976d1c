// The community records' stored bytes, read from fixtures written out by hand from the layouts, and
// the conversions of server rows and map entries.
#include "kovra/errors.h"
#include "kovra/kovra.h"
#include "models/community_entries.h"
#include "models/forum_category.h"
#include "models/user_permissions.h"
#include "models/user_role.h"
#include "support/time_zone.h"
#include "utils/monotonic_id.h"

#include <gtest/gtest.h>

#include <set>

using namespace orlumo;
using namespace orlumo::test;

namespace {

// Holds the three adapters these records need. A permission record contains a role, so the role's
// adapter must be registered beside it. encode and decode each build a new registry, so no test
// depends on another.
struct CommunityRegistry : kovra::TypeRegistryImpl {
    CommunityRegistry()
    {
        registerAdapter(std::make_shared<UserRoleAdapter>());
        registerAdapter(std::make_shared<UserPermissionsAdapter>());
        registerAdapter(std::make_shared<ForumCategoryAdapter>());
    }
};

// The spaces only group the bytes for the reader and are taken out before decoding.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Reads one value from the start of the bytes. It does not check that anything is left over, so
// exact lengths are covered by encoding again and comparing.
kovra::Value decode(const QByteArray &bytes)
{
    CommunityRegistry reg;
    kovra::BinaryReader reader(bytes, reg);
    return reader.read();
}

// Writes the value together with its leading type tag, so the result can be compared directly with
// the records written out below.
QByteArray encode(const kovra::Value &value)
{
    CommunityRegistry reg;
    kovra::BinaryWriter writer(reg);
    writer.write(value);
    return writer.toBytes().toByteArray();
}

// 2025-12-16 08:00:00 UTC as the engine's date-time (tag 18): the milliseconds as a little-endian
// double, then the UTC flag (0: local).
constexpr const char *kAssignedAt = "12  00 00 c0 c5 62 b2 79 42  00";
// The same moment as the bytes above, for comparing with the decoded value. The two must be
// changed together.
constexpr qint64 kAssignedAtMs = 1765872000000;

// A moderator of "الجوازات" assigned by "server", under tag 49 (type id 17 + 32).
QByteArray moderatorRecord(const char *roleByte = "01", const char *extra = "", const char *count = "05")
{
    // After the tag come the number of fields and then pairs of field number and tagged value.
    // Text has a four-byte little-endian length in bytes: the eight Arabic letters take two bytes
    // each, hence 10 (16). The list's items carry no tag of their own. Whoever passes extra must
    // raise count to match.
    return hex("31") + hex(count) + hex("00 04 02 00 00 00 75 31") + // 0: "u1"
           hex("01 30") + hex(roleByte) +                            // 1: UserRole (tag 48)
           hex("02 09 01 00 00 00 10 00 00 00 d8 a7 d9 84 d8 ac d9 88 d8 a7 d8 b2 d8 a7 d8 aa") + // 2: ["الجوازات"]
           hex("03") + hex(kAssignedAt) +                                                         // 3: date-time
           hex("04 04 06 00 00 00 73 65 72 76 65 72") +                                           // 4: "server"
           hex(extra);
}

// Category 7 "الجوازات", description "", created by "server", inactive, 12 tutorials; tag 50.
QByteArray categoryRecord()
{
    // The count is 07 for the fields 0 to 6. An empty text still has its tag and a zero length,
    // and the number 12 is stored as a double, ending in 28 40.
    return hex("32 07") + hex("00 04 01 00 00 00 37") +                               // 0: "7"
           hex("01 04 10 00 00 00 d8 a7 d9 84 d8 ac d9 88 d8 a7 d8 b2 d8 a7 d8 aa") + // 1: name
           hex("02 04 00 00 00 00") +                                                 // 2: ""
           hex("03") + hex(kAssignedAt) +                                             // 3: date-time
           hex("04 04 06 00 00 00 73 65 72 76 65 72") +                               // 4: "server"
           hex("05 03 00") +                                                          // 5: false
           hex("06 01 00 00 00 00 00 00 28 40");                                      // 6: 12
}

} // namespace

TEST(CommunityRecords, PermissionRecordBytesReadAndWriteExactly)
{
    const kovra::Value value = decode(moderatorRecord());
    const auto record = value.as<UserPermissions>();
    EXPECT_EQ(record->userId, "u1");
    EXPECT_EQ(record->role, UserRole::moderator);
    EXPECT_EQ(record->categories, QStringList{QStringLiteral("الجوازات")});
    EXPECT_EQ(record->assignedAt.millisecondsSinceEpoch(), kAssignedAtMs);
    // The flag byte is 0, so the moment is read as local time although the constant is worked out
    // from UTC; the milliseconds are the same either way.
    EXPECT_FALSE(record->assignedAt.isUtc());
    EXPECT_EQ(record->assignedBy, "server");
    // Compares the hex text and not the raw bytes, so a mismatch can be read in the failure
    // message. Any change to field order, tags or lengths shows up here.
    EXPECT_EQ(encode(value).toHex(' '), moderatorRecord().toHex(' '));
}

TEST(CommunityRecords, CategoryRecordBytesReadAndWriteExactly)
{
    const kovra::Value value = decode(categoryRecord());
    const auto c = value.as<ForumCategory>();
    EXPECT_EQ(c->id, "7");
    EXPECT_EQ(c->name, QStringLiteral("الجوازات"));
    EXPECT_EQ(c->description, "");
    EXPECT_EQ(c->createdAt.millisecondsSinceEpoch(), kAssignedAtMs);
    EXPECT_EQ(c->createdBy, "server");
    EXPECT_FALSE(c->isActive);
    // Stored as a double and handed out as a whole number; the comparison of bytes below shows
    // that it is written as a double again.
    EXPECT_EQ(c->postCount, 12);
    EXPECT_EQ(encode(value).toHex(' '), categoryRecord().toHex(' '));
}

TEST(CommunityRecords, RoleBytesOtherThanOneOrTwoReadAsUser)
{
    // An unknown byte such as 03 or ff gives the role with the fewest rights and does not fail the
    // record.
    const std::vector<std::pair<const char *, UserRole>> cases = {{"00", UserRole::user},
                                                                  {"01", UserRole::moderator},
                                                                  {"02", UserRole::admin},
                                                                  {"03", UserRole::user},
                                                                  {"ff", UserRole::user}};
    for (const auto &[byte, role] : cases)
        EXPECT_EQ(decode(moderatorRecord(byte)).as<UserPermissions>()->role, role) << byte;
    // The role alone is one byte under tag 48.
    EXPECT_EQ(encode(std::make_shared<StoredUserRole>(UserRole::admin)).toHex(' '), "30 02");
    EXPECT_EQ(displayLabel(UserRole::user), QStringLiteral("مستخدم"));
    EXPECT_EQ(displayLabel(UserRole::moderator), QStringLiteral("مشرف"));
    EXPECT_EQ(displayLabel(UserRole::admin), QStringLiteral("مدير"));
    // The debug text uses the role's name in code, while the labels above are the words shown to
    // people.
    EXPECT_EQ(toDebugText(UserRole::moderator), "UserRole.moderator");
}

TEST(CommunityRecords, UnknownFieldIsSkippedAndMissingOrMistypedFieldsFail)
{
    // A sixth pair, number 9 holding "x", is not part of the layout.
    const auto withExtra = decode(moderatorRecord("01", "09 04 01 00 00 00 78", "06")).as<UserPermissions>();
    // The count of 06 makes the reader take the extra pair as part of the record. It is read and
    // dropped, and the known fields keep their values.
    EXPECT_EQ(withExtra->assignedBy, "server");

    // The count says 4: field 4 never comes.
    QByteArray missing = moderatorRecord("01", "", "04");
    // Cuts off the whole last pair: 2 bytes for field number and tag, 4 for the length and 6 for
    // "server". With the count at 04 the record is complete as bytes, so it is the absent field
    // that fails and not the end of the data.
    missing.chop(2 + 4 + 6);
    EXPECT_THROW(decode(missing), kovra::TypeError);

    // Field 0 holds the integer 1 where text belongs.
    QByteArray mistyped = moderatorRecord();
    // The field number stays 00, but the text is replaced by tag 01 and the double 1.0. The record
    // stores no total length, so the longer value upsets nothing else.
    mistyped.replace(hex("00 04 02 00 00 00 75 31"), hex("00 01 00 00 00 00 00 00 f0 3f"));
    EXPECT_THROW(decode(mistyped), kovra::TypeError);
}

TEST(CommunityRecords, TruncatedRecordsFailWithTheEnginesMessage)
{
    for (const QByteArray &whole : {moderatorRecord(), categoryRecord()}) {
        // Cuts after the tag, after the field count, in the middle and one byte before the end, so
        // both the header and the values run short.
        for (const qsizetype keep : {qsizetype(1), qsizetype(2), whole.size() / 2, whole.size() - 1}) {
            try {
                decode(whole.left(keep));
                ADD_FAILURE() << "a record cut to " << keep << " bytes was read";
            } catch (const kovra::RangeError &e) {
                EXPECT_STREQ(e.what(), "Not enough bytes available.");
            }
        }
    }
}

TEST(CommunityRecords, EmptyCategoryListStaysAnEmptyList)
{
    const auto record = std::make_shared<UserPermissions>(QStringLiteral("u2"), UserRole::user, QStringList(),
                                                          kovra::DateTime::fromMilliseconds(kAssignedAtMs, false),
                                                          QStringLiteral("system"));
    // In the bytes searched for below, the closing 03 is the number of the next field, which shows
    // that nothing was written for the list after its zero count.
    const QByteArray bytes = encode(record);
    // Field 2: tag 9, count 0.
    EXPECT_TRUE(bytes.contains(hex("02 09 00 00 00 00 03")));
    const auto back = decode(bytes).as<UserPermissions>();
    EXPECT_TRUE(back->categories.isEmpty());
    EXPECT_EQ(back->role, UserRole::user);
}

TEST(CommunityRecords, ServerCategoryRowsConvert)
{
    const kovra::DateTime now = kovra::DateTime::fromMilliseconds(kAssignedAtMs, false);
    using Json = nlohmann::ordered_json;
    // The defaults are what a row gets when it leaves a value out, so a case lists only what
    // differs, and a refused row needs just its text and false.
    struct Case {
        const char *row;
        bool made;
        const char *id = "";
        bool active = false;
        qint64 posts = 0;
        const char *createdBy = "server";
    };
    // A row needs a usable id and a name that is not empty. The number 1 and true mean active, but
    // the text "1" does not, nor does a missing value. A count may be text, loses its fraction
    // (12.9 gives 12) and is 0 when it cannot be read.
    const std::vector<Case> cases = {
        {R"({"id":7,"name":"الجوازات","is_active":"1"})", true, "7", false},
        {R"({"id":7,"name":"الجوازات","is_active":1})", true, "7", true},
        {R"({"id":7,"name":"الجوازات","is_active":true})", true, "7", true},
        {R"({"id":"8","name":"س","is_active":0,"tutorials_count":"12"})", true, "8", false, 12},
        {R"({"id":9,"name":"س","is_active":1,"tutorials_count":12.9})", true, "9", true, 12},
        {R"({"id":9,"name":"س","tutorials_count":"كثير"})", true, "9", false, 0},
        {R"({"id":9,"name":"س","tutorials_count":[1]})", true, "9", false, 0},
        {R"({"id":9,"name":"س","created_by":"admin-4"})", true, "9", false, 0, "admin-4"},
        {R"({"id":9,"name":""})", false},
        {R"({"name":"الجوازات"})", false},
        {R"({"id":null,"name":"الجوازات"})", false},
        {R"({"id":{"n":1},"name":"الجوازات"})", false},
        {R"(["id",1])", false},
    };
    for (const Case &c : cases) {
        const std::optional<ForumCategory> made = ForumCategory::fromServerRow(Json::parse(c.row), now);
        // Stops the test when a row is wrongly taken or refused, since the lines below read the
        // converted value.
        ASSERT_EQ(made.has_value(), c.made) << c.row;
        if (!made)
            continue;
        // A numeric id becomes its decimal text, so 7 and "7" name the same category.
        EXPECT_EQ(made->id, QString::fromUtf8(c.id)) << c.row;
        EXPECT_EQ(made->isActive, c.active) << c.row;
        EXPECT_EQ(made->postCount, c.posts) << c.row;
        EXPECT_EQ(made->createdBy, QString::fromUtf8(c.createdBy)) << c.row;
        EXPECT_EQ(made->description, "") << c.row;
    }
}

TEST(CommunityRecords, ServerCreationTimesAreReadOrTakeNow)
{
    // The local zone is fixed because the expected times depend on it: Riyadh is three hours ahead
    // of UTC all year, so 05:15 UTC is 08:15 there.
    const ScopedTimeZone riyadh("Asia/Riyadh");
    const kovra::DateTime now = kovra::DateTime::fromMilliseconds(kAssignedAtMs, false);
    using Json = nlohmann::ordered_json;
    // Takes the value without checking that a row was converted, so each row passed in must have
    // an id and a name.
    const auto at = [&](const char *row) { return ForumCategory::fromServerRow(Json::parse(row), now)->createdAt; };
    const kovra::DateTime blank = at(R"({"id":1,"name":"a","created_at":"2026-11-30 08:15:00"})");
    // A time without a zone is taken as local and is not shifted: 08:15 stays 08:15.
    EXPECT_FALSE(blank.isUtc());
    EXPECT_EQ(blank.toQDateTime(), QDateTime(QDate(2026, 11, 30), QTime(8, 15)));
    const kovra::DateTime zoned = at(R"({"id":1,"name":"a","created_at":"2026-11-30T05:15:00Z"})");
    // A time marked Z is converted to local and not kept as UTC, so both forms end as the same
    // kind of value.
    EXPECT_FALSE(zoned.isUtc());
    EXPECT_EQ(zoned.toQDateTime(), QDateTime(QDate(2026, 11, 30), QTime(8, 15)));
    // A missing time and one that cannot be read both give the moment passed in, so the row is
    // still kept.
    EXPECT_EQ(at(R"({"id":1,"name":"a"})"), now);
    EXPECT_EQ(at(R"({"id":1,"name":"a","created_at":"أمس"})"), now);
}

TEST(CommunityRecords, IdsMadeInATightLoopAreAllDistinct)
{
    // A set drops repeats, so a single id made twice leaves fewer than 1000 entries.
    std::set<QString> ids;
    for (int i = 0; i < 1000; ++i)
        ids.insert(ForumCategory::generateId());
    EXPECT_EQ(ids.size(), 1000u);
    // Shared with every other record made on this device.
    const QString category = ForumCategory::generateId();
    const QString other = nextMonotonicId();
    EXPECT_NE(category, other);
}

TEST(CommunityRecords, RegisteredUserAndRequestEntries)
{
    const kovra::DateTime now = kovra::DateTime::fromMilliseconds(kAssignedAtMs, false);
    orlumo::User u;
    u.id = QStringLiteral("u1");
    u.email = QStringLiteral("sara@office.sa");
    u.name = QStringLiteral("سارة");
    const kovra::Value::Map signIn = registeredUserEntry(u, now);
    // The user has no photo set, and the entry holds an empty text for it, not null.
    EXPECT_EQ(signIn.value("photoUrl").toString(), "");
    EXPECT_EQ(signIn.value("lastLogin").toString(), now.toIso8601());
    EXPECT_TRUE(signIn.value("isActive").toBool());
    // A sign-in does not say what role the user has, so none is put in the entry.
    EXPECT_TRUE(signIn.value("role").isNull());

    using Json = nlohmann::ordered_json;
    const kovra::Value::Map fromRow = registeredUserEntryFromRow(
        Json::parse(R"({"id":"u9","name":null,"roleDisplay":"مشرف","isActive":false})"), now);
    // A null name is replaced by the general word for a user, so lists have something to show.
    EXPECT_EQ(fromRow.value("name").toString(), QStringLiteral("مستخدم"));
    // The role comes from roleDisplay, the label the server sends, as this row has no role field.
    EXPECT_EQ(fromRow.value("role").toString(), QStringLiteral("مشرف"));
    EXPECT_FALSE(fromRow.value("isActive").toBool());
    EXPECT_EQ(fromRow.value("email").toString(), "");
    EXPECT_EQ(fromRow.value("tutorialCount").toInt(), 0);
    EXPECT_EQ(fromRow.value("lastLogin").toString(), now.toIso8601());

    // The server's id wins when there is one, and the second argument is then not used. Without an
    // id that argument becomes the last part of the key, after the user id and an underscore.
    EXPECT_EQ(moderationRequestCacheKey(Json::parse(R"({"id":42,"userId":"u1"})"), 5), "42");
    EXPECT_EQ(moderationRequestCacheKey(Json::parse(R"({"userId":"u1"})"), 1765872000123), "u1_1765872000123");
    const kovra::Value::Map request =
        moderationRequestEntry(Json::parse(R"({"id":42,"userId":"u1","categoryIds":[3,4],"status":"pending"})"));
    // The id stays a number in the entry, even though the cache key made from it is text.
    EXPECT_EQ(request.value("id").toInt(), 42);
    EXPECT_EQ(request.value("status").toString(), "pending");
}
