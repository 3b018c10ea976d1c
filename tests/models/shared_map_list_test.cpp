// A record's shared lists: a copy keeps what it saw, whatever way the list it came from is changed.
#include "models/company.h"
#include "record_codec.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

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

namespace {

Value::Map worker(int i)
{
    return Value::Map{{"name", QStringLiteral("عامل %1").arg(i)},
                      {"iqama", QStringLiteral("2%1").arg(i, 9, 10, QLatin1Char('0'))},
                      {"expiry", QStringLiteral("2027-0%1-01T00:00:00.000").arg(i % 9 + 1)},
                      {"documents", Value::List{Value::Map{{"name", "جواز سفر"}, {"number", QString::number(i)}}}},
                      {"attachments", Value::List{}}};
}

struct StoredCompany {
    test::RecordRegistry reg;
    Company original;
    QByteArray bytes;

    StoredCompany()
    {
        original.name = QStringLiteral("مؤسسة النور");
        original.recordId = QStringLiteral("c-1");
        for (int i = 0; i < 30; ++i)
            original.workers.push_back(worker(i));
        bytes = test::encode(reg, Value(std::make_shared<Company>(original)));
    }
    std::shared_ptr<Company> read() const { return test::decode(reg, bytes).as<Company>(); }
};

} // namespace

// Workers read from a box stay in their stored form until a page uses them; a walk's reading leaves them
// so, and whatever way they are used, they are the workers that were written.
TEST(StoredWorkersTest, AWalkLeavesThemStoredAndEveryUseSeesWhatWasWritten)
{
    const StoredCompany box;
    const auto read = box.read();
    ASSERT_TRUE(read->workers.isStoredOnly());
    EXPECT_EQ(read->workers.size(), 30u);
    EXPECT_FALSE(read->workers.empty());

    const SharedMapList::Reading walked = read->workers.read();
    EXPECT_EQ(walked.list(), box.original.workers.list());
    EXPECT_TRUE(read->workers.isStoredOnly());
    // One worker alone, first, last and past the end.
    for (const std::size_t at : {std::size_t(0), std::size_t(17), std::size_t(29)})
        EXPECT_EQ(read->workers.readAt(at), box.original.workers[at]) << at;
    EXPECT_EQ(read->workers.readAt(30), std::nullopt);
    EXPECT_TRUE(read->workers.isStoredOnly());
    EXPECT_EQ(*read, box.original);
    EXPECT_TRUE(read->workers.isStoredOnly());
    EXPECT_EQ(read->toMap(), box.original.toMap());
    EXPECT_TRUE(read->workers.isStoredOnly());
    // Written back unchanged: the same bytes.
    EXPECT_EQ(test::encode(box.reg, Value(read)), box.bytes);

    // A page's use keeps them decoded; they still write the same.
    EXPECT_EQ(names(read->workers).size(), 30);
    EXPECT_FALSE(read->workers.isStoredOnly());
    EXPECT_EQ(read->workers.readAt(17), box.original.workers[17]);
    EXPECT_EQ(read->workers.readAt(30), std::nullopt);
    EXPECT_EQ(test::encode(box.reg, Value(read)), box.bytes);
}

TEST(StoredWorkersTest, AChangeIsWrittenAndACopyOrReadingTakenBeforeKeepsWhatItSaw)
{
    const struct {
        const char *what;
        std::function<void(Company &)> change;
        QString first; // the first worker's name after the change
        std::size_t size;
    } cases[] = {
        {"an entry changed in place", [](Company &c) { c.workers.edit()[0].insert(Value("name"), Value("Z")); }, "Z",
         30},
        {"an entry added", [](Company &c) { c.workers.push_back(worker(99)); }, "عامل 0", 31},
        {"the list replaced", [](Company &c) { c.workers = MapList{worker(7)}; }, "عامل 7", 1},
        {"the list emptied", [](Company &c) { c.workers.clear(); }, QString(), 0},
    };
    for (const bool decodedFirst : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (decodedFirst ? ", after a page used them" : ", still stored"));
            const StoredCompany box;
            const auto read = box.read();
            if (decodedFirst)
                (void)read->workers.list();
            const Company copy(*read);
            const SharedMapList::Reading reading = read->workers.read();
            c.change(*read);
            EXPECT_EQ(read->workers.size(), c.size);
            const auto again = test::decode(box.reg, test::encode(box.reg, Value(read))).as<Company>();
            EXPECT_EQ(again->workers.size(), c.size);
            EXPECT_EQ(again->workers.read().list(), read->workers.list());
            if (c.size) {
                EXPECT_EQ(again->workers.read()[0].value("name").toString(), c.first);
            }
            EXPECT_EQ(copy.workers.read().list(), box.original.workers.list());
            EXPECT_EQ(reading.list(), box.original.workers.list());
            EXPECT_NE(*again, box.original);
        }
    }
}

// Walks on the pool read copies of one company at once, some of them while a page decodes it.
TEST(StoredWorkersTest, ReadingsAndAPageOnSeveralThreadsAtOnceSeeTheSameWorkers)
{
    const StoredCompany box;
    for (int round = 0; round < 20; ++round) {
        const auto read = box.read();
        std::vector<std::thread> threads;
        std::atomic<int> wrong{0};
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                const SharedMapList copy = read->workers;
                const SharedMapList::Reading reading = copy.read();
                const MapList &seen = t % 2 ? copy.list() : reading.list();
                if (seen != box.original.workers.list())
                    ++wrong;
            });
        for (std::thread &t : threads)
            t.join();
        EXPECT_EQ(wrong.load(), 0);
    }
}

// A box is read on several threads at once, and their stored lists share the room they are copied into:
// each company read must keep its own workers, however many are read beside it.
TEST(StoredWorkersTest, CompaniesReadOnSeveralThreadsAtOnceKeepTheirOwnWorkers)
{
    test::RecordRegistry reg;
    constexpr int kThreads = 4;
    constexpr int kEach = 400; // some megabytes of workers in all: several blocks of room
    std::vector<QByteArray> written(kThreads * kEach);
    std::vector<MapList> workers(written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        Company company;
        company.name = QStringLiteral("مؤسسة %1").arg(i);
        for (int w = 0; w < 5 + int(i % 40); ++w)
            company.workers.push_back(worker(int(i) * 100 + w));
        workers[i] = company.workers.list();
        written[i] = test::encode(reg, Value(std::make_shared<Company>(company)));
    }
    std::vector<std::shared_ptr<Company>> read(written.size());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < kEach; ++k) {
                const std::size_t i = std::size_t(k * kThreads + t); // neighbours read by other threads
                read[i] = test::decode(reg, written[i]).as<Company>();
            }
        });
    for (std::thread &t : threads)
        t.join();
    int stored = 0;
    for (std::size_t i = 0; i < read.size(); ++i) {
        stored += read[i]->workers.isStoredOnly() ? 1 : 0;
        ASSERT_EQ(read[i]->workers.list(), workers[i]) << i;
    }
    EXPECT_EQ(stored, int(read.size())); // all were read in the stored form, until list() above
}
