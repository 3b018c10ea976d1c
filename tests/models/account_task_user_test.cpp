// Accounts with their documents, tasks and the signed-in user: map forms and box layouts.
#include "kovra/errors.h"
#include "utils/record_dates.h"
#include "record_codec.h"
#include "support/fixture.h"

#include <QDate>
#include <QTime>

using namespace orlumo;
using kovra::DateTime;
using kovra::Value;

namespace {

// The LL suffix keeps the product in 64 bits: an hour is 3,600,000,000 microseconds, more than a
// 32-bit int can hold.
constexpr qint64 kHourUs = 3600LL * 1000000;
constexpr qint64 kDayUs = 24 * kHourUs;

class RecordsTest : public test::OrlumoTest {
protected:
    test::RecordRegistry reg;

    DateTime now() const { return nowDateTime(); }
    // Offsets count from the test clock. The clock must stand still during a test, because later
    // checks compare dates with now() to the microsecond. The false makes a local time, not a UTC
    // one.
    DateTime at(qint64 offsetUs) const { return DateTime(now().microsecondsSinceEpoch() + offsetUs, false); }

    // Some dates carry odd microseconds (+7 on the due date, +999 on the document), so a stored
    // form that stopped at milliseconds would break the equality checks. deletedAt stays unset,
    // which covers the null date too.
    std::shared_ptr<AccountModel> sampleAccount() const
    {
        auto a = std::make_shared<AccountModel>();
        a->name = QStringLiteral("حساب الشركة");
        a->totalDue = 1500.5;
        a->totalPaid = 200;
        a->dueDate = at(10 * kDayUs + 7);
        a->items = {Value::Map{{"id", "i1"}, {"taskType", "تجديد"}, {"requiredAmount", 500.0}, {"receivedAmount", 0}}};
        a->lastModified = at(-kHourUs);
        Document d;
        d.name = "licence";
        d.number = "55";
        d.expiryDate = at(3 * kDayUs);
        d.createdAt = at(-2 * kDayUs + 999);
        a->documents = {d};
        a->isDailyAccount = true;
        a->recordId = "acc-1";
        a->rowVersion = 7;
        a->updatedAt = at(0);
        return a;
    }

    template <typename T> T roundTrip(const std::shared_ptr<T> &v)
    {
        // The value is wrapped, written and read through the same registry, then copied out of the
        // shared pointer, so the caller compares two separate objects.
        return *decode(reg, encode(reg, Value(v))).template as<T>();
    }
};

TEST_F(RecordsTest, AccountMapFormAndAdapterRoundTrip)
{
    for (const char *zone : test::kZones) {
        test::ScopedTimeZone tz(zone);
        // Built after the zone is set, so that its local dates are made, written and read in the
        // same zone.
        const auto a = sampleAccount();
        std::vector<QString> keys;
        for (const auto &[k, v] : a->toMap())
            keys.push_back(k.toString());
        // Compared as a list, so the order of the keys counts as well as their names. Unset fields
        // such as deletedAt still have a key.
        EXPECT_EQ(keys, (std::vector<QString>{"name", "totalDue", "totalPaid", "dueDate", "items", "lastModified",
                                              "documents", "isDailyAccount", "recordId", "rowVersion", "updatedAt",
                                              "deletedAt"}));
        EXPECT_EQ(*AccountModel::fromMap(a->toMap()), *a) << zone;
        EXPECT_EQ(roundTrip(a), *a) << zone;
    }
}

TEST_F(RecordsTest, AccountFromMapDefaultsAndKinds)
{
    const auto empty = AccountModel::fromMap({});
    EXPECT_EQ(empty->totalDue, 0.0);
    EXPECT_EQ(empty->dueDate, now());
    EXPECT_EQ(empty->lastModified, now());
    // On an optional, EXPECT_FALSE asks whether it holds a value. The flag is thus left empty when
    // its key is absent, and a stored false would fail here.
    EXPECT_FALSE(empty->isDailyAccount);
    EXPECT_EQ(empty->rowVersion, 1);

    // A whole number is accepted for a double field, and an explicit null for the flag acts like
    // an absent key.
    const auto whole = AccountModel::fromMap({{"totalDue", 5}, {"isDailyAccount", Value()}});
    EXPECT_EQ(whole->totalDue, 5.0);
    EXPECT_FALSE(whole->isDailyAccount);

    // A missing key takes a default, but a value of the wrong kind is refused, also deep inside a
    // list: one document with a bad expiry date rejects the whole account. Filling in a default
    // there would hide damaged data.
    const Value::Map wrong[] = {
        {{"dueDate", "tomorrow"}},
        {{"dueDate", 5}},
        {{"totalPaid", "5"}},
        {{"isDailyAccount", "yes"}},
        {{"documents", Value::List{Value::Map{{"expiryDate", "bad"}}}}},
        {{"documents", Value::List{5}}},
        {{"items", Value::List{Value::List{}}}},
    };
    for (const Value::Map &m : wrong)
        EXPECT_ANY_THROW(AccountModel::fromMap(m)) << Value(m).toJsonText();
}

TEST_F(RecordsTest, AccountCutAfterItemsReadsWithDefaults)
{
    // The fields have no names, so order is all that identifies them: name, total due, total paid,
    // due date as text, items. The bytes end there, and every later field has to come from a
    // default.
    const QByteArray bytes = test::handWritten(reg, 34, [](kovra::BinaryWriter &w) {
        w.writeString("old account");
        w.writeDouble(10);
        w.writeDouble(4);
        w.writeString("2025-01-01T00:00:00.000");
        w.writeList({Value::Map{{"id", "1"}}});
    });
    const auto a = decode(reg, bytes).as<AccountModel>();
    EXPECT_EQ(a->name, "old account");
    EXPECT_EQ(a->items.size(), 1u);
    EXPECT_EQ(a->lastModified, now());
    EXPECT_TRUE(a->documents.empty());
    // A record that ends early leaves the flag empty, while a null flag that is written comes back
    // as false, as AccountDailyFlagNullIsStoredAsFalse shows.
    EXPECT_FALSE(a->isDailyAccount.has_value());
    EXPECT_EQ(a->recordId, "");
    EXPECT_EQ(a->rowVersion, 1);
    // Ending after the required fields is a normal older form, not damage, so the record is not
    // marked.
    EXPECT_FALSE(a->isReadFallback());

    // A due date that does not parse fails the required block.
    const QByteArray broken = test::handWritten(reg, 34, [](kovra::BinaryWriter &w) {
        w.writeString("x");
        w.writeDouble(1);
        w.writeDouble(1);
        w.writeString("01/01/2025");
    });
    const auto fallback = decode(reg, broken).as<AccountModel>();
    EXPECT_TRUE(fallback->isReadFallback());
    // The name "x" was readable, yet it is dropped as well: the required fields are taken together
    // or not at all.
    EXPECT_EQ(fallback->name, "");
    EXPECT_EQ(fallback->dueDate, now());
}

// The stored form has no third state for this flag. An account with an empty flag therefore does
// not equal itself after a round trip, and code must not rely on telling empty from false once it
// is stored.
TEST_F(RecordsTest, AccountDailyFlagNullIsStoredAsFalse)
{
    auto a = sampleAccount();
    a->isDailyAccount.reset();
    EXPECT_EQ(roundTrip(a).isDailyAccount, std::optional<bool>(false));
}

// Expiry goes by date, not by elapsed hours. A document is good through the whole of its last day
// and counts as expiring soon from today up to 30 days ahead, so no case is both expired and soon.
TEST_F(RecordsTest, DocumentExpiryCountsCalendarDays)
{
    struct Case {
        const char *what;
        qint64 expiryOffsetUs;
        bool expired;
        bool soon;
    };
    // Seen at 10:00 in Riyadh: the day ends 14 hours ahead and began 10 hours back.
    const Case cases[] = {
        {"30 days 13 hours ahead", 30 * kDayUs + 13 * kHourUs, false, true},
        {"30 days 14 hours ahead", 30 * kDayUs + 14 * kHourUs, false, false},
        {"31 days ahead", 31 * kDayUs, false, false},
        {"today, later", kHourUs, false, true},
        {"2 hours ago", -2 * kHourUs, false, true},
        {"at midnight", -10 * kHourUs, false, true},
        {"a minute before midnight", -10 * kHourUs - 60 * 1000000LL, true, false},
        {"25 hours ago", -25 * kHourUs, true, false},
    };
    auto a = std::make_shared<AccountModel>();
    for (const Case &c : cases) {
        Document d;
        d.name = c.what;
        d.expiryDate = at(c.expiryOffsetUs);
        EXPECT_EQ(d.isExpired(), c.expired) << c.what;
        EXPECT_EQ(d.isExpiringSoon(), c.soon) << c.what;
        // The same documents are gathered in one account, so its two lists can be checked against
        // the answers given one by one. The lists keep the order of insertion, and documents 31
        // days ahead appear in neither.
        a->documents.push_back(d);
    }
    auto names = [](const std::vector<Document> &docs) {
        std::vector<QString> out;
        for (const auto &d : docs)
            out.push_back(d.name);
        return out;
    };
    EXPECT_EQ(names(a->expiredDocuments()), (std::vector<QString>{"a minute before midnight", "25 hours ago"}));
    EXPECT_EQ(names(a->expiringSoonDocuments()),
              (std::vector<QString>{"30 days 13 hours ahead", "today, later", "2 hours ago", "at midnight"}));
}

TEST_F(RecordsTest, TaskMapFormAdapterAndFallback)
{
    for (const char *zone : test::kZones) {
        test::ScopedTimeZone tz(zone);
        auto t = std::make_shared<TransactionModel>();
        t->content = QStringLiteral("مراجعة الجوازات");
        t->isDone = true;
        // The odd microseconds have to survive both the map form and the stored form.
        t->createdAt = at(-123457);
        t->recordId = "t-1";
        t->updatedAt = at(5);
        std::vector<QString> keys;
        for (const auto &[k, v] : t->toMap())
            keys.push_back(k.toString());
        EXPECT_EQ(keys, (std::vector<QString>{"content", "isDone", "createdAt", "recordId", "rowVersion", "updatedAt",
                                              "deletedAt"}));
        EXPECT_EQ(*TransactionModel::fromMap(t->toMap()), *t);
        EXPECT_EQ(roundTrip(t), *t);
    }
    const auto empty = TransactionModel::fromMap({});
    EXPECT_EQ(empty->content, "");
    EXPECT_FALSE(empty->isDone);
    EXPECT_EQ(empty->createdAt, now());
    EXPECT_ANY_THROW(TransactionModel::fromMap({{"createdAt", "later"}}));

    // As with accounts, one unreadable required date discards the fields before it, so "task" does
    // not come through.
    const auto fallback = decode(reg, test::handWritten(reg, 33,
                                                        [](kovra::BinaryWriter &w) {
                                                            w.writeString("task");
                                                            w.writeBool(false);
                                                            w.writeString("not a date");
                                                        }))
                              .as<TransactionModel>();
    EXPECT_TRUE(fallback->isReadFallback());
    EXPECT_EQ(fallback->content, "");
}

// Restoring a record's earlier contents must bring back its sync fields and its read-fallback mark,
// whichever way they differ.
namespace {
template <typename Record> void expectAssignTakesSyncState(const Record &earlier)
{
    // Starts out different from the earlier record in each sync field. The caller's record must
    // not use "other" or version 9, or a field that was not copied would go unnoticed.
    Record now;
    now.recordId = QStringLiteral("other");
    now.rowVersion = 9;
    // The caller's record has an update time and no deletion time, and this one is the reverse.
    // The assignment must therefore fill an empty date as well as clear a set one.
    now.updatedAt.reset();
    now.deletedAt = DateTime(1, false);
    now.setReadFallback(!earlier.isReadFallback());
    now.assignFrom(earlier);
    EXPECT_TRUE(now == earlier);
    // Compared on its own, so the check holds whether or not == takes the mark into account.
    EXPECT_EQ(now.isReadFallback(), earlier.isReadFallback());
}
} // namespace

TEST_F(RecordsTest, AssignFromTakesTheSyncFieldsAndTheReadFallbackMark)
{
    // Both values are needed: one run has to set the mark on the target, the other has to clear
    // it.
    for (const bool fallback : {false, true}) {
        SCOPED_TRACE(fallback);
        // Takes the common base, so one helper stamps all three record types.
        auto stamp = [&](SyncRecord &r) {
            r.recordId = QStringLiteral("r-1");
            r.rowVersion = 4;
            r.updatedAt = at(5);
            r.deletedAt.reset();
            r.setReadFallback(fallback);
        };
        Company company;
        company.name = QStringLiteral("مؤسسة");
        stamp(company);
        expectAssignTakesSyncState(company);
        AccountModel account = *sampleAccount();
        stamp(account);
        expectAssignTakesSyncState(account);
        TransactionModel task;
        task.content = QStringLiteral("مراجعة");
        stamp(task);
        expectAssignTakesSyncState(task);
    }
}

TEST_F(RecordsTest, UserMapFormAndFieldNumberedLayout)
{
    User u;
    u.id = "g-1";
    u.email = "a@example.com";
    u.name = QStringLiteral("أحمد");
    u.loginTime = DateTime(1773568800123000LL, false);
    u.rememberMe = true;
    u.role = "admin";
    EXPECT_EQ(User::fromMap(u.toMap()), u);
    EXPECT_EQ(roundTrip(std::make_shared<User>(u)), u);
    // An omitted role keeps the old one, so copyWith() gives back "admin" and not an empty role.
    EXPECT_EQ(u.copyWith().role, std::optional<QString>("admin"));
    EXPECT_EQ(u.copyWith("moderator").role, std::optional<QString>("moderator"));
    EXPECT_EQ(u.copyWith("moderator").email, u.email);

    // The login time is the one field here without a default: a map holding only an id is refused,
    // while a map holding only the time is accepted.
    EXPECT_ANY_THROW(User::fromMap({{"id", "x"}}));
    EXPECT_FALSE(User::fromMap({{"loginTime", "2026-03-15T10:00:00"}}).rememberMe);

    // The layout: count 7, then numbered fields; unknown numbers are skipped.
    const QByteArray bytes = test::handWritten(reg, 36, [](kovra::BinaryWriter &w) {
        // The count is 8 because the extra field 9 is included. Each value is written with its own
        // kind, so the reader can step over a number it does not know and still stay in place.
        w.writeByte(8);
        for (auto [n, v] : std::vector<std::pair<int, Value>>{{0, "id"},
                                                              {1, "e"},
                                                              {2, "n"},
                                                              {3, Value()},
                                                              {4, DateTime(1000, false)},
                                                              {5, false},
                                                              {6, Value()},
                                                              {9, 42}}) {
            w.writeByte(n);
            w.write(v);
        }
    });
    const auto read = decode(reg, bytes).as<User>();
    EXPECT_EQ(read->id, "id");
    EXPECT_FALSE(read->photoUrl);
    EXPECT_EQ(read->loginTime, DateTime(1000, false));

    // Only fields 0 to 2 are present, so the login time is missing. A user then fails to decode,
    // where an account or a task would come back as a marked fallback.
    const QByteArray missingLogin = test::handWritten(reg, 36, [](kovra::BinaryWriter &w) {
        w.writeByte(3);
        for (int n = 0; n < 3; ++n) {
            w.writeByte(n);
            w.write("x");
        }
    });
    EXPECT_ANY_THROW(decode(reg, missingLogin));
    EXPECT_TRUE(UserAdapter() == UserAdapter());
    EXPECT_EQ(UserAdapter().hash(), std::hash<int>{}(4));
}

} // namespace
