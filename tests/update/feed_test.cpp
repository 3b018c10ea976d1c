// Reading the update feed into an offer and the pending-update record built from it.

#include "services/update/update_feed.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using namespace orlumo;
using nlohmann::ordered_json;

namespace {

// Checks the steps between the bytes of a feed and a stored update record, without a server,
// settings or a running service. The body is decoded to JSON, the JSON becomes an offer, the offer
// becomes a pending record, and that record is read back into an offer. This function builds a
// complete, valid feed afresh on each call, so a table case can spoil one field without touching
// the next case. Its two flags are the opposite of their defaults, which shows that they are read
// and not merely assumed.
ordered_json baseFeed()
{
    return ordered_json::parse(R"({
        "latest_version": "1.1.0",
        "current_version_code": 11,
        "release_date": "2026-01-01",
        "changelog": {"ar": ["إصلاحات", "تحسينات"]},
        "is_critical": true,
        "min_supported_version": "1.0.0",
        "auto_update_enabled": false,
        "windows": {"download_url": "https://example.org/Orlumo.ZIP", "file_size": 1048576, "sha256": "AB"}
    })");
}

} // namespace

// A case without an edit uses the feed as it stands, and one without a check tests just whether
// there is an offer. The installed version 0.9.0 and build 9 passed to the parser also serve as
// the values for fields the feed leaves out.
TEST(UpdateFeed, ParsesKindsAndDefaults)
{
    struct Case {
        const char *name;
        std::function<void(ordered_json &)> edit;
        bool offered;
        std::function<void(const UpdateInfo &)> check;
    };
    // Fields fall into two groups. A wrong type in the version code, flags, date, changelog or
    // download address refuses the whole feed, and even 11.0 fails because it is not an integer.
    // File size and hash are lenient: an unusable size turns into the text for unknown, and a
    // numeric hash of 12 is kept as "12".
    const Case cases[] = {
        {"whole feed",
         {},
         true,
         [](const UpdateInfo &i) {
             EXPECT_EQ(i.version, "1.1.0");
             EXPECT_EQ(i.versionCode, 11);
             EXPECT_EQ(i.changelog, QStringList({"إصلاحات", "تحسينات"}));
             EXPECT_TRUE(i.isCritical);
             EXPECT_FALSE(i.autoUpdateEnabled);
             EXPECT_EQ(i.installerType, "zip") << ".ZIP in upper case still names a ZIP package";
             // 1,048,576 bytes divided by 1,024 twice is exactly 1, shown with two decimals.
             EXPECT_EQ(i.fileSize, "1.00 MB");
             EXPECT_EQ(i.sha256, "AB");
         }},
        {"missing platform", [](ordered_json &f) { f.erase("windows"); }, false, {}},
        {"null platform", [](ordered_json &f) { f["windows"] = nullptr; }, false, {}},
        {"platform not an object", [](ordered_json &f) { f["windows"] = "x"; }, false, {}},
        {"version code as text", [](ordered_json &f) { f["current_version_code"] = "11"; }, false, {}},
        {"version code as decimal", [](ordered_json &f) { f["current_version_code"] = 11.0; }, false, {}},
        {"a changelog line that is not text", [](ordered_json &f) { f["changelog"]["ar"][1] = 5; }, false, {}},
        {"changelog not an object", [](ordered_json &f) { f["changelog"] = ordered_json::array(); }, false, {}},
        {"critical flag as text", [](ordered_json &f) { f["is_critical"] = "true"; }, false, {}},
        {"release date as a number", [](ordered_json &f) { f["release_date"] = 20260101; }, false, {}},
        {"download address not text", [](ordered_json &f) { f["windows"]["download_url"] = 1; }, false, {}},
        {"version leading out of a folder", [](ordered_json &f) { f["latest_version"] = "../../evil"; }, false, {}},
        {"version with a blank", [](ordered_json &f) { f["latest_version"] = "1.1 beta"; }, false, {}},
        {"version with two points", [](ordered_json &f) { f["latest_version"] = "1..1"; }, false, {}},
        {"defaults",
         [](ordered_json &f) {
             // Replaces the whole feed with a single platform entry holding just an address. The
             // nested braces become objects because nlohmann reads a list of pairs that start with
             // a string as keys and values.
             f = ordered_json{{"windows", {{"download_url", "https://example.org/setup.exe"}}}};
         },
         true,
         [](const UpdateInfo &i) {
             EXPECT_EQ(i.version, "0.9.0") << "the installed version";
             EXPECT_EQ(i.versionCode, 9) << "the installed build";
             EXPECT_TRUE(i.changelog.isEmpty());
             EXPECT_FALSE(i.isCritical);
             EXPECT_TRUE(i.autoUpdateEnabled);
             // The feed names no installer type, so it comes from the ending of the address, here
             // .exe.
             EXPECT_EQ(i.installerType, "exe");
             EXPECT_EQ(i.fileSize, "غير معروف");
             EXPECT_EQ(i.sha256, "");
         }},
        {"changelog without ar", [](ordered_json &f) { f["changelog"] = ordered_json::object(); }, true,
         [](const UpdateInfo &i) { EXPECT_TRUE(i.changelog.isEmpty()); }},
        {"other installer type kept", [](ordered_json &f) { f["windows"]["installer_type"] = "msi"; }, true,
         [](const UpdateInfo &i) { EXPECT_EQ(i.installerType, "msi"); }},
        {"size as decimal text", [](ordered_json &f) { f["windows"]["file_size"] = "1048576"; }, true,
         [](const UpdateInfo &i) { EXPECT_EQ(i.fileSize, "1.00 MB"); }},
        {"size not a decimal integer", [](ordered_json &f) { f["windows"]["file_size"] = "1 MB"; }, true,
         [](const UpdateInfo &i) { EXPECT_EQ(i.fileSize, "غير معروف"); }},
        {"size zero", [](ordered_json &f) { f["windows"]["file_size"] = 0; }, true,
         [](const UpdateInfo &i) { EXPECT_EQ(i.fileSize, "غير معروف"); }},
        {"hash as a number", [](ordered_json &f) { f["windows"]["sha256"] = 12; }, true,
         [](const UpdateInfo &i) { EXPECT_EQ(i.sha256, "12"); }},
        {"signature beside the hash", [](ordered_json &f) { f["windows"]["signature"] = "c2ln"; }, true,
         [](const UpdateInfo &i) { EXPECT_EQ(i.signature, "c2ln"); }},
        {"no signature: unsigned", {}, true, [](const UpdateInfo &i) { EXPECT_EQ(i.signature, ""); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new copy for each case, since the edits change the feed in place.
        ordered_json feed = baseFeed();
        if (c.edit)
            c.edit(feed);
        std::optional<UpdateInfo> info;
        try {
            info = parseUpdateInfo(feed, QStringLiteral("0.9.0"), 9);
        } catch (const UpdateFeedError &) {
            // A refusal may come as an empty result or as this exception, and the table treats
            // both as no offer. Any other exception type is not caught and fails the test.
            info.reset();
        }
        // Fatal on purpose in effect: after a mismatch the remaining cases do not run, and the
        // trace names the one that failed.
        ASSERT_EQ(info.has_value(), c.offered);
        if (info && c.check)
            c.check(*info);
    }
}

TEST(UpdateFeed, BodyIsReadInItsCharacterSetAndUtf8WithoutOne)
{
    const QByteArray utf8 = QStringLiteral(R"({"changelog": {"ar": ["تحسينات"]}})").toUtf8();
    EXPECT_EQ(decodeFeedBody(utf8, "application/json")["changelog"]["ar"][0], "تحسينات");
    EXPECT_EQ(decodeFeedBody(utf8, "application/json; charset=UTF-8")["changelog"]["ar"][0], "تحسينات");
    // The byte E9 is é in ISO-8859-1, but in UTF-8 it would have to open a longer sequence and the
    // quote after it makes that invalid. The word therefore comes out right just when the charset
    // in the content type is honoured.
    const QByteArray latin1 = QByteArray("{\"latest_version\": \"caf\xe9\"}");
    EXPECT_EQ(decodeFeedBody(latin1, "application/json; charset=ISO-8859-1")["latest_version"], "café");
    // Well-formed JSON is not enough: the top level must be an object, and an array gives the same
    // error type as a body that is not JSON.
    EXPECT_THROW(decodeFeedBody("[1, 2]", "application/json"), UpdateFeedError);
    EXPECT_THROW(decodeFeedBody("<html>", "text/html"), UpdateFeedError);
}

// Compares the whole dumped text, so a moved, added or renamed key fails the test. This works
// because ordered_json keeps keys in the order they were inserted, while the default json type
// sorts them.
TEST(UpdateFeed, PendingRecordKeepsItsKeysInOrder)
{
    UpdateInfo info;
    info.version = QStringLiteral("1.1.0");
    info.versionCode = 11;
    info.changelog = {QStringLiteral("أ"), QStringLiteral("ب")};
    info.fileSize = QStringLiteral("1.00 MB");
    info.downloadUrl = QStringLiteral("https://example.org/o.zip");
    info.installerType = QStringLiteral("zip");
    info.sha256 = QStringLiteral("ab");
    info.signature = QStringLiteral("c2ln");
    const QDateTime now(QDate(2026, 3, 15), QTime(10, 0));

    // Without a file path, downloaded_at stays null although a time is passed in. releaseNotes
    // holds the same lines as changelog, joined by a newline, which the dump shows as an escape.
    const ordered_json bare = buildPendingUpdateInfo(info, std::nullopt, now);
    EXPECT_EQ(bare.dump(), R"({"version":"1.1.0","changelog":["أ","ب"],"releaseNotes":"أ\nب","is_critical":false,)"
                           R"("file_size":"1.00 MB","download_url":"https://example.org/o.zip","installer_type":"zip",)"
                           R"("version_code":11,"sha256":"ab","signature":"c2ln","filePath":null,"downloaded_at":null,)"
                           R"("manual_install_required":false,"manual_install_reason":null,"signature_check":null,)"
                           R"("offered_by":""})");

    const ordered_json withFile =
        buildPendingUpdateInfo(info, QStringLiteral("/x/o.zip"), now, true, QStringLiteral("فشل تنزيل التحديث"));
    EXPECT_EQ(withFile["filePath"], "/x/o.zip");
    // The time is written with milliseconds and no offset, because it is a local time.
    EXPECT_EQ(withFile["downloaded_at"], "2026-03-15T10:00:00.000");
    EXPECT_EQ(withFile["manual_install_required"], true);
    EXPECT_EQ(withFile["manual_install_reason"], "فشل تنزيل التحديث");

    // Read back as the install from the record does.
    const QJsonObject record = QJsonDocument::fromJson(QByteArray::fromStdString(withFile.dump())).object();
    // The record has gone from nlohmann to text to Qt's JSON type by now, so this also shows that
    // the two libraries agree on the stored form, Arabic text included.
    const UpdateInfo back = updateInfoFromRecord(record);
    EXPECT_EQ(back.version, info.version);
    EXPECT_EQ(back.signature, info.signature);
    EXPECT_EQ(back.versionCode, 11);
    EXPECT_EQ(back.changelog, info.changelog);
    EXPECT_EQ(back.sha256, "ab");
    // A changelog that is text and not a list is refused with an error, not read as an empty one.
    EXPECT_THROW(updateInfoFromRecord(QJsonObject{{"changelog", "x"}}), UpdateFeedError);
}
