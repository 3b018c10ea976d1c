// Company: map form, box layout, tolerant reading of older and damaged values.
#include "kovra/errors.h"
#include "models/company.h"
#include "record_codec.h"
#include "support/fixture.h"
#include "utils/record_dates.h"

using namespace orlumo;
using kovra::DateTime;
using kovra::Value;

namespace {

// The tests reach the stored form in two ways: a full round trip through the registry, and bytes
// written by hand for records that the current writer would not produce.
class CompanyTest : public test::OrlumoTest {
protected:
    test::RecordRegistry reg;

    static std::shared_ptr<Company> sample()
    {
        auto c = std::make_shared<Company>();
        c->name = QStringLiteral("مؤسسة النور");
        c->ownerId = "1012345678";
        c->ownerPhone = "0550000000";
        // Login entries may hold text only. The same entry with a number as its password is
        // refused by fromMap and turns a stored record into a fallback.
        c->ownerExtra = {Value::Map{{"provider", "قوى"}, {"name", "owner"}, {"password", "s3cret"}}};
        c->companyData = {Value::Map{{"name", "سجل تجاري"}, {"number", "7001"}, {"expiry", "2026-09-01T00:00:00.000"}}};
        c->workers = {Value::Map{{"name", "Ali"},
                                 {"iqama", "2345678901"},
                                 {"expiry", Value()},
                                 {"documents", Value::List{Value::Map{{"name", "passport"}, {"number", 7}}}},
                                 {"attachments", Value::List{}}}};
        c->isArchived = true;
        c->companyAttachments = {Value::Map{{"name", "cr.pdf"}, {"size", 1024}, {"isCloud", false}}};
        c->recordId = "3f1c8a52-9c59-4d33-a5a0-1a2b3c4d5e6f";
        c->rowVersion = 3;
        // One local time with microseconds and one UTC time: each must come back as the same kind
        // and with full precision. The UTC one appears in the map with a trailing Z.
        c->updatedAt = DateTime(1773568800123456LL, false);
        c->deletedAt = DateTime(1773576000000000LL, true);
        return c;
    }

    Company roundTrip(const Company &c)
    {
        // The registry works on shared pointers, so the company is copied into one first and the
        // argument stays untouched.
        return *decode(reg, encode(reg, Value(std::make_shared<Company>(c)))).as<Company>();
    }

    // The first seven fields, as companies were stored before attachments and sync existed.
    QByteArray firstSeven(const Value::List &ownerExtra)
    {
        // The order is the format: name, owner id, phone, login entries, company data, workers,
        // archived flag. Only the login entries are a parameter, because one test needs a bad one
        // there.
        return test::handWritten(reg, 32, [&](kovra::BinaryWriter &w) {
            w.writeString("Old Co");
            w.writeString("1");
            w.writeString("055");
            w.writeList(ownerExtra);
            w.writeList({Value::Map{{"name", "licence"}}});
            w.writeList({});
            w.writeBool(true);
        });
    }
};

TEST_F(CompanyTest, MapFormKeepsItsKeyOrderAndRoundTrips)
{
    for (const char *zone : test::kZones) {
        test::ScopedTimeZone tz(zone);
        SCOPED_TRACE(zone);
        const auto c = sample();
        const Value::Map map = c->toMap();
        std::vector<QString> keys;
        for (const auto &[k, v] : map)
            keys.push_back(k.toString());
        EXPECT_EQ(keys, (std::vector<QString>{"name", "ownerId", "ownerPhone", "ownerExtra", "companyData", "workers",
                                              "isArchived", "companyAttachments", "recordId", "rowVersion", "updatedAt",
                                              "deletedAt"}));
        // The map form keeps the version as a whole number, although the stored form writes it as
        // a double.
        EXPECT_EQ(map.value("rowVersion"), Value(3));
        EXPECT_EQ(map.value("deletedAt"), Value("2026-03-15T12:00:00.000Z"));
        EXPECT_EQ(*Company::fromMap(map), *c);
        // Through JSON text, as backups and the change queue carry it.
        EXPECT_EQ(*Company::fromMap(Value::fromJsonText(Value(map).toJsonText()).toMap()), *c);
    }
}

TEST_F(CompanyTest, FromMapFillsDefaultsAndRefusesWrongKinds)
{
    const auto empty = Company::fromMap({});
    EXPECT_EQ(*empty, Company());
    EXPECT_EQ(empty->rowVersion, 1);
    EXPECT_FALSE(empty->updatedAt);

    // Sync dates are read leniently: bad text or a number becomes null and the company is kept.
    // The kinds listed below are refused instead.
    const auto unreadableDate = Company::fromMap({{"updatedAt", "yesterday"}, {"deletedAt", 5}});
    EXPECT_FALSE(unreadableDate->updatedAt);
    EXPECT_FALSE(unreadableDate->deletedAt);

    // Lists are checked down to their entries: each must be a map, and its keys must be text. A
    // version of 1.5 is refused because it is not whole, not rounded.
    const Value::Map wrong[] = {
        {{"name", 5}},
        {{"isArchived", "yes"}},
        {{"rowVersion", 1.5}},
        {{"workers", "Ali"}},
        {{"workers", Value::List{"Ali"}}},
        {{"companyData", Value::List{Value::Map{{1, "x"}}}}},
        {{"ownerExtra", Value::List{Value::Map{{"password", 1234}}}}},
    };
    for (const Value::Map &m : wrong) {
        SCOPED_TRACE(Value(m).toJsonText());
        EXPECT_ANY_THROW(Company::fromMap(m));
    }
}

TEST_F(CompanyTest, AdapterRoundTripInBothZones)
{
    for (const char *zone : test::kZones) {
        test::ScopedTimeZone tz(zone);
        const auto c = sample();
        EXPECT_EQ(roundTrip(*c), *c) << zone;
        Company plain; // null dates are written as "" and come back as null
        EXPECT_EQ(roundTrip(plain), plain);
    }
}

TEST_F(CompanyTest, OlderValueWithSevenFieldsReadsWithDefaultsAndIsWrittenWhole)
{
    // The bytes stop after the archived flag. That is a valid older form, so the attachments and
    // sync fields take their defaults and no mark is set.
    const auto c =
        decode(reg, firstSeven({Value::Map{{"provider", "p"}, {"name", "n"}, {"password", "pw"}}})).as<Company>();
    EXPECT_EQ(c->name, "Old Co");
    EXPECT_TRUE(c->isArchived);
    EXPECT_EQ(c->companyData.size(), 1u);
    EXPECT_TRUE(c->companyAttachments.empty());
    EXPECT_EQ(c->recordId, "");
    EXPECT_EQ(c->rowVersion, 1);
    EXPECT_FALSE(c->updatedAt);
    EXPECT_FALSE(c->isReadFallback());
    // Written back, it carries all twelve fields: the four sync fields at the end.
    const QByteArray whole = encode(reg, Value(c));
    const QByteArray old = firstSeven({Value::Map{{"provider", "p"}, {"name", "n"}, {"password", "pw"}}});
    // The first seven fields come out byte for byte as they were, so newer fields may only be
    // added at the end.
    EXPECT_EQ(whole.left(old.size()), old);
    // The added part is 24 bytes: 4 for the empty list, 4 for the empty id, 8 for the version and
    // 4 for each null date, stored as an empty text.
    EXPECT_EQ(whole.size(), old.size() + 4 /*empty list*/ + 4 /*""*/ + 8 /*1.0*/ + 4 + 4);
}

// One number in a login entry fails the whole first block, so even the readable name "Old Co" is
// replaced by the placeholder. After such a record is written and read again, only that name still
// tells of the failure.
TEST_F(CompanyTest, LoginEntryWithNonTextValueGivesTheMarkedFallback)
{
    const auto c = decode(reg, firstSeven({Value::Map{{"provider", "p"}, {"password", 1234}}})).as<Company>();
    EXPECT_EQ(c->name, QStringLiteral("خطأ في القراءة"));
    EXPECT_TRUE(c->ownerExtra.empty() && c->companyData.empty() && c->workers.empty());
    EXPECT_FALSE(c->isArchived);
    EXPECT_TRUE(c->isReadFallback());
    // The mark lives in memory only.
    EXPECT_FALSE(roundTrip(*c).isReadFallback());
}

// A record is read in three steps: the first seven fields, the attachments, the sync block. Damage
// in a later step never undoes an earlier one, so the name is "Old Co" in every case.
TEST_F(CompanyTest, TruncatedAndDamagedFieldsFallBackStepByStep)
{
    struct Case {
        const char *what;
        // Writes what follows the seven good fields, so each case damages only the attachments or
        // the sync block.
        std::function<void(kovra::BinaryWriter &)> tail; // after the first seven fields
        qsizetype attachments;
        QString recordId;
        qint64 rowVersion;
        bool hasUpdatedAt;
    };
    // A whole sync block after the attachments: record id, version, update time, no deletion.
    static const auto syncBlock = [](kovra::BinaryWriter &w, const char *recordId, qint64 version) {
        w.writeString(recordId);
        w.writeInt(version);
        w.writeString("2026-03-15T10:00:00.000");
        w.writeString("");
    };
    // One bad attachment empties the list: with maps on both sides of a text the count is 0, not
    // 2. The list was still read to its end, so the sync block after it is intact. Empty maps are
    // valid and count. A sync block that is cut short is dropped whole, so "id-2" and version 9
    // are lost, while an unparsable date costs only that date.
    const Case cases[] = {
        {"attachment list cut short", [](auto &w) { w.writeByte(3); }, 0, "", 1, false},
        {"attachment not a map",
         [](auto &w) {
             w.writeList({"x"});
             syncBlock(w, "id-1", 4);
         },
         0, "id-1", 4, true},
        {"attachment list with a text between maps",
         [](auto &w) {
             w.writeList({Value::Map{{"name", "a"}}, "x", Value::Map{{"name", "b"}}});
             syncBlock(w, "id-4", 5);
         },
         0, "id-4", 5, true},
        {"attachment with a number for a key",
         [](auto &w) {
             w.writeList({Value::Map{{"name", "a"}}, Value::Map{{1, "a"}}});
             syncBlock(w, "id-5", 6);
         },
         0, "id-5", 6, true},
        {"empty attachment maps",
         [](auto &w) {
             w.writeList({Value::Map{}, Value::Map{}});
             syncBlock(w, "id-6", 7);
         },
         2, "id-6", 7, true},
        {"sync block cut after the version",
         [](auto &w) {
             w.writeList({Value::Map{{"name", "a"}}});
             w.writeString("id-2");
             w.writeInt(9);
         },
         1, "", 1, false},
        {"unparsable sync date",
         [](auto &w) {
             w.writeList({});
             w.writeString("id-3");
             w.writeInt(3);
             w.writeString("not a date");
             w.writeString("");
         },
         0, "id-3", 3, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        QByteArray bytes = firstSeven({});
        // The tail is written separately and appended, since handWritten has already produced the
        // beginning of the record.
        bytes += [&] {
            kovra::BinaryWriterImpl w(reg);
            k.tail(w);
            return w.toBytes().toByteArray();
        }();
        const auto c = decode(reg, bytes).as<Company>();
        EXPECT_EQ(c->name, "Old Co");
        EXPECT_EQ(qsizetype(c->companyAttachments.size()), k.attachments);
        EXPECT_EQ(c->recordId, k.recordId);
        EXPECT_EQ(c->rowVersion, k.rowVersion);
        EXPECT_EQ(c->updatedAt.has_value(), k.hasUpdatedAt);
    }
}

TEST_F(CompanyTest, RowVersionIsStoredAsADouble)
{
    Company c;
    c.rowVersion = 3;
    // The version starts at byte 34: 1 byte before the fields, 12 for three empty texts, 12 for
    // three empty lists, 1 for the flag, 4 for the attachments and 4 for the record id. Adding a
    // field before it shifts this offset.
    const QByteArray bytes = encode(reg, Value(std::make_shared<Company>(c)));
    // ... name "", ownerId "", ownerPhone "", 3 empty lists, false, empty list, recordId "", then 3.0
    const QByteArray version = bytes.mid(1 + 4 * 3 + 4 * 3 + 1 + 4 + 4, 8);
    double d = 0;
    // Copied instead of cast, because the bytes need not be aligned for a double.
    std::memcpy(&d, version.constData(), 8);
    EXPECT_EQ(d, 3.0);
    EXPECT_EQ(roundTrip(c).rowVersion, 3);
}

} // namespace
