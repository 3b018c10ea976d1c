// A record's shared lists: a copy keeps what it saw, whatever way the list it came from is changed.
#include "models/company.h"

#include <gtest/gtest.h>

#include <functional>

using namespace orlumo;
using kovra::Value;

namespace {

Value::Map named(const char *name)
{
    Value::Map m;
    m.insert(Value("name"), Value(name));
    return m;
}

QStringList names(const MapList &list)
{
    QStringList out;
    for (const Value::Map &m : list)
        out << m.value(Value("name")).stringOr();
    return out;
}

} // namespace

TEST(SharedMapListTest, ACopyKeepsWhatItSawWhileTheRecordChanges)
{
    const struct {
        const char *what;
        std::function<void(Company &)> change;
        QStringList after;
    } cases[] = {
        {"an entry added", [](Company &c) { c.workers.push_back(named("C")); }, {"A", "B", "C"}},
        {"an entry changed in place",
         [](Company &c) { c.workers.edit()[0].insert(Value("name"), Value("Z")); },
         {"Z", "B"}},
        {"the list replaced", [](Company &c) { c.workers = MapList{named("Q")}; }, {"Q"}},
        {"the list emptied", [](Company &c) { c.workers.clear(); }, {}},
        {"another record's list taken over",
         [](Company &c) {
             Company other;
             other.workers = MapList{named("O")};
             c.assignFrom(other);
         },
         {"O"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Company record;
        record.workers = MapList{named("A"), named("B")};
        const Company copy(record);
        const SharedMapList held = record.workers;
        c.change(record);
        EXPECT_EQ(names(record.workers), c.after);
        EXPECT_EQ(names(copy.workers), QStringList({"A", "B"}));
        EXPECT_EQ(names(held), QStringList({"A", "B"}));
    }
}

TEST(SharedMapListTest, EqualityFollowsTheEntries)
{
    const SharedMapList empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty, SharedMapList(MapList{}));
    SharedMapList a = MapList{named("A")};
    const SharedMapList same = a;
    EXPECT_EQ(a, same);
    EXPECT_EQ(a, SharedMapList(MapList{named("A")}));
    a.edit()[0].insert(Value("name"), Value("B"));
    EXPECT_NE(a, same);
}
