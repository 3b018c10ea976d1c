// The tutorial records in their boxes: a round trip read by another process, bodies made by hand
// (missing, repeated, unknown and cut-off fields), the relative age in both languages, and new ids.
#include "kovra/adapters.h"
#include "kovra/errors.h"
#include "kovra/kovra.h"
#include "models/tutorial.h"
#include "models/tutorial_comment.h"
#include "models/tutorial_rating.h"
#include "services/tutorials/tutorial_service.h"
#include "support/fixture.h"
#include "utils/record_dates.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <set>

namespace orlumo::test {
namespace {

using Json = nlohmann::ordered_json;
using kovra::Value;

// The text must be one that parseIsoDateTime accepts, because the result is dereferenced with no
// check. fromLatin1 is enough since the dates used here are plain ASCII.
kovra::DateTime iso(const char *text)
{
    return *parseIsoDateTime(QString::fromLatin1(text));
}

// A record with its optional fields set, so that a field lost on the way shows up as a difference.
// One page has an image and an attachment and the other has neither, which covers both page shapes
// in a single record.
std::shared_ptr<Tutorial> fullTutorial()
{
    auto t = std::make_shared<Tutorial>();
    t->id = QStringLiteral("1765000000001");
    t->title = QStringLiteral("تجديد الإقامة");
    t->description = QStringLiteral("خطوات التجديد عبر أبشر");
    t->pages.push_back(std::make_shared<TutorialPage>(QStringLiteral("1"), QStringLiteral("البداية"),
                                                      QStringLiteral("افتح المنصة"), 1, QStringLiteral("a/b.png"),
                                                      QStringList{QStringLiteral("x.pdf")}));
    t->pages.push_back(
        std::make_shared<TutorialPage>(QStringLiteral("2"), QStringLiteral("الدفع"), QStringLiteral("ادفع الرسوم"), 2));
    t->category = QStringLiteral("الإقامات");
    t->authorId = QStringLiteral("108234");
    t->authorName = QStringLiteral("هدى");
    // The three times use three spellings: no zone but with milliseconds here, a trailing Z for
    // updatedAt and a +03:00 offset for approvedAt.
    t->createdAt = iso("2026-03-15T10:00:05.123");
    t->updatedAt = iso("2026-03-16T08:00:00Z");
    t->isPublished = true;
    t->thumbnailUrl = QStringLiteral("thumb.png");
    // The second tag starts with a space on purpose: a reader or writer that trims tags would fail
    // the comparison.
    t->tags = {QStringLiteral("أبشر"), QStringLiteral(" iqama")};
    t->viewCount = 12;
    t->averageRating = 4.5;
    t->totalRatings = 2;
    t->attachedImages = {QStringLiteral("one.png")};
    t->isOfficial = true;
    t->status = QStringLiteral("approved");
    t->approvedBy = QStringLiteral("admin-1");
    t->approvedAt = iso("2026-03-16T09:00:00+03:00");
    t->isPinned = true;
    return t;
}

// Fields not set here keep the defaults of Tutorial, so this record covers the empty lists and
// absent values. The round trip looks it up by its id, "2".
std::shared_ptr<Tutorial> bareTutorial()
{
    auto t = std::make_shared<Tutorial>();
    t->id = QStringLiteral("2");
    t->createdAt = iso("2026-01-01T00:00:00");
    t->updatedAt = t->createdAt;
    t->status = QStringLiteral("pending");
    return t;
}

// Everything a tutorial holds, pages included, as JSON.
Json dump(const Tutorial &t)
{
    // Starts from the record's own JSON and then adds or replaces what the comparison needs in a
    // fixed form. Both processes must use this same function, or their outputs could not be
    // compared.
    Json j = t.toJson();
    Json pages = Json::array();
    for (const auto &p : t.pages) {
        Json attachments = Json::array();
        for (const QString &a : p->attachments)
            attachments.push_back(a.toStdString());
        pages.push_back(Json{{"id", p->id.toStdString()},
                             {"title", p->title.toStdString()},
                             {"content", p->content.toStdString()},
                             {"pageNumber", p->pageNumber},
                             {"imageUrl", p->imageUrl.toStdString()},
                             {"attachments", attachments}});
    }
    // Replaces any "pages" entry toJson may have made, so the pages are always the array built
    // above.
    j["pages"] = pages;
    j["tag_list"] = Json::array();
    for (const QString &tag : t.tags)
        j["tag_list"].push_back(tag.toStdString());
    // Whether a time is UTC is recorded on its own, so a time that comes back with the right
    // digits but the wrong kind is still caught.
    j["created_utc"] = t.createdAt.isUtc();
    j["updated_utc"] = t.updatedAt.isUtc();
    return j;
}

// The parent test sets these two variables and the child reads them: the first names the folder of
// the boxes, the second the file for the result.
constexpr const char *kDumpDirVar = "ORLUMO_TUTORIAL_BOX_DIR";
constexpr const char *kDumpOutVar = "ORLUMO_TUTORIAL_BOX_OUT";

// Run only as the child of the round trip below: reads the box and writes what it holds.
TEST(TutorialBoxChild, WritesWhatTheBoxHolds)
{
    // In an ordinary run the variable is not set, so the test skips itself instead of looking for
    // a box that nobody wrote.
    const QString dir = qEnvironmentVariable(kDumpDirVar);
    if (dir.isEmpty())
        GTEST_SKIP() << "the round trip's reading process";
    kovra::KovraImpl engine;
    engine.init(dir);
    registerTutorialAdapters(engine);
    auto box = engine.openBox<Tutorial>(QStringLiteral("tutorials"));
    Json out = Json::object();
    for (const auto &t : box.values())
        out[t->id.toStdString()] = dump(*t);
    box.close();
    // A failure to open the output is fatal, which gives the child a non-zero exit code for the
    // parent to see.
    QFile file(qEnvironmentVariable(kDumpOutVar));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(out.dump()));
}

class TutorialRecordTest : public OrlumoTest {};

// The expected JSON is made from the objects in memory, while the compared one comes from a fresh
// process that has only the box file. Nothing cached in this process can therefore hide a field
// that was never stored.
TEST_F(TutorialRecordTest, ABoxFileWrittenHereIsReadByAnotherProcessWithEveryField)
{
    const QString dir = home() + QStringLiteral("/boxes");
    Json expected = Json::object();
    {
        // The engine lives in its own block, so the box is closed and the engine destroyed before
        // the child opens the same folder.
        kovra::KovraImpl engine;
        engine.init(dir);
        registerTutorialAdapters(engine);
        auto box = engine.openBox<Tutorial>(QStringLiteral("tutorials"));
        for (const auto &t : {fullTutorial(), bareTutorial()}) {
            box.put(t->id, t);
            expected[t->id.toStdString()] = dump(*t);
        }
        box.close();
    }
    QProcess child;
    // Starts from a copy of the current environment, so the child keeps what it needs to run, such
    // as library paths, and gains only the two variables.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kDumpDirVar), dir);
    env.insert(QString::fromLatin1(kDumpOutVar), home() + QStringLiteral("/dump.json"));
    child.setProcessEnvironment(env);
    // Runs this same test program again, with a filter that picks just the reading test. Renaming
    // that test means changing this string too.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=TutorialBoxChild.WritesWhatTheBoxHolds")});
    ASSERT_TRUE(child.waitForFinished(60000));
    // A skipped test also exits with 0, so this check alone does not prove that the box was read;
    // opening dump.json below does.
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
    QFile file(home() + QStringLiteral("/dump.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const Json read = Json::parse(file.readAll().toStdString());
    // Objects of ordered_json compare in order, so the child must list the records in the order
    // they were put, and each record's keys must follow the same order too.
    EXPECT_EQ(read, expected) << read.dump(1);
    // The bare one: no pages, no tags or images, no approver.
    const Json &bare = read["2"];
    EXPECT_TRUE(bare["pages"].empty());
    EXPECT_TRUE(bare["tag_list"].empty());
    EXPECT_TRUE(bare["images"].empty());
    EXPECT_TRUE(bare["approved_by"].is_null());
    EXPECT_TRUE(bare["approved_at"].is_null());
}

TEST_F(TutorialRecordTest, CommentsAndRatingsComeBackFromTheirBoxes)
{
    const QString dir = home() + QStringLiteral("/boxes");
    auto reply = std::make_shared<TutorialComment>();
    reply->id = QStringLiteral("c2");
    reply->tutorialId = QStringLiteral("t1");
    reply->userId = QStringLiteral("u");
    reply->userName = QStringLiteral("علي");
    reply->comment = QStringLiteral("شكراً");
    reply->createdAt = iso("2026-02-02T10:00:00Z");
    reply->parentCommentId = QStringLiteral("c1");
    reply->likes = 3;
    // The top comment is a copy of the reply and differs only in its id and in having no parent,
    // so the pair covers parentCommentId both set and absent.
    auto top = std::make_shared<TutorialComment>(*reply);
    top->id = QStringLiteral("c1");
    top->parentCommentId.reset();
    auto rating = std::make_shared<TutorialRating>();
    rating->id = QStringLiteral("r1");
    rating->tutorialId = QStringLiteral("t1");
    rating->userId = QStringLiteral("u");
    rating->userName = QStringLiteral("علي");
    rating->rating = 4;
    rating->review = QStringLiteral("مفيد");
    rating->createdAt = iso("2026-02-02T11:00:00");
    {
        kovra::KovraImpl engine;
        engine.init(dir);
        registerTutorialAdapters(engine);
        auto comments = engine.openBox<TutorialComment>(QStringLiteral("tutorial_comments"));
        comments.put(top->id, top);
        comments.put(reply->id, reply);
        engine.openBox<TutorialRating>(QStringLiteral("tutorial_ratings")).put(rating->id, rating);
        comments.close();
        // The rating box was opened as a temporary above, so it is fetched by name here to be
        // closed before the second engine opens it.
        engine.box<TutorialRating>(QStringLiteral("tutorial_ratings")).close();
    }
    // A second engine on the same folder has to take the records from the files, as the first one
    // is gone with its block.
    kovra::KovraImpl engine;
    engine.init(dir);
    registerTutorialAdapters(engine);
    auto comments = engine.openBox<TutorialComment>(QStringLiteral("tutorial_comments"));
    EXPECT_EQ(*comments.get(QStringLiteral("c1")), *top);
    EXPECT_EQ(*comments.get(QStringLiteral("c2")), *reply);
    auto ratings = engine.openBox<TutorialRating>(QStringLiteral("tutorial_ratings"));
    EXPECT_EQ(*ratings.get(QStringLiteral("r1")), *rating);
    comments.close();
    ratings.close();
}

// ---- bodies made by hand

struct BodyCase {
    // Shown in failure messages, and also turned into the test's name below, so it must stay
    // distinct once its punctuation is replaced.
    const char *name;
    // Field numbers to write, in order, each with the full record's value; -1 writes field 30 (unknown).
    std::vector<int> fields;
    // Drops the final byte of the finished body, which belongs to the value of the last field
    // written.
    bool cutLastByte;
    const char *error; // nothing: reads
};
// googletest finds this overload through the argument's namespace and prints the case's name
// instead of its raw bytes.
void PrintTo(const BodyCase &c, std::ostream *os)
{
    *os << c.name;
}

// Gives 0 to n - 1, so upTo(22) is the full set of fields and upTo(21) leaves out only field 21.
std::vector<int> upTo(int n)
{
    std::vector<int> v;
    for (int i = 0; i < n; ++i)
        v.push_back(i);
    return v;
}

// Works on its own copy and appends in the order given, keeping duplicates: with(upTo(22), {1})
// ends in 21, 1 and so holds field 1 twice.
std::vector<int> with(std::vector<int> v, std::initializer_list<int> more)
{
    v.insert(v.end(), more);
    return v;
}

class TutorialBodyTest : public TutorialRecordTest, public ::testing::WithParamInterface<BodyCase> {};

// Works in two passes. The first writes the full record with the adapter and splits the body into
// values by field number; the second puts those values together again in the order the case asks
// for, and reads the result.
TEST_P(TutorialBodyTest, ReadsOrFailsAsTheBytesSay)
{
    const BodyCase &c = GetParam();
    kovra::KovraImpl engine;
    registerTutorialAdapters(engine);
    const auto t = fullTutorial();
    // The full record's values by field number, taken from its own written body.
    std::vector<Value> values;
    {
        kovra::BinaryWriter writer(engine);
        TutorialAdapter().writeObject(writer, *t);
        kovra::BinaryReader reader(writer.toBytes(), engine);
        // A body is a count byte followed by pairs of a number byte and a value. The count check
        // is fatal because the cases index values up to 21.
        const int count = reader.readByte();
        ASSERT_EQ(count, 22);
        for (int i = 0; i < count; ++i) {
            // The numbers must run upwards from 0, since each value's position in the vector is
            // used as its field number afterwards.
            EXPECT_EQ(reader.readByte(), i);
            values.push_back(reader.read());
        }
    }
    kovra::BinaryWriter writer(engine);
    // The count covers every entry written, repeats and unknown ones included: the case with the
    // unknown field writes 23.
    writer.writeByte(int(c.fields.size()));
    // A repeated title: its first value is a stale one.
    const bool repeatedTitle = std::count(c.fields.begin(), c.fields.end(), 1) > 1;
    int titlesWritten = 0;
    for (int number : c.fields) {
        if (number < 0) {
            writer.writeByte(30);
            // The unknown field carries a well-formed value, so the reader can step over it and
            // find the next field.
            writer.write(Value(QStringLiteral("from a later layout")));
            continue;
        }
        writer.writeByte(number);
        // The counter moves only for a repeated field 1. With fields 0 to 21 and then 1 again, the
        // first title is "stale" and the last is the real one, so the record matches only if the
        // later value wins.
        const bool stale = number == 1 && repeatedTitle && titlesWritten++ == 0;
        writer.write(stale ? Value(QStringLiteral("stale")) : values[std::size_t(number)]);
    }
    // A view owns no bytes: cutting it shortens what the reader sees and leaves the writer's
    // buffer as it was. The writer must outlive the reader.
    QByteArrayView bytes = writer.toBytes();
    if (c.cutLastByte)
        bytes = bytes.first(bytes.size() - 1);
    kovra::BinaryReader reader(bytes, engine);
    if (c.error) {
        try {
            TutorialAdapter().readObject(reader);
            FAIL() << "read without error";
        } catch (const std::exception &e) {
            // Only a part of the message is compared, so for a missing field it is enough that the
            // error names it.
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromUtf8(c.error))) << e.what();
        }
        return;
    }
    const auto read = TutorialAdapter().readObject(reader);
    EXPECT_EQ(*read, *t);
    // Nothing may be left over, which shows that repeated and unknown fields were consumed as
    // well.
    EXPECT_EQ(reader.availableBytes(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, TutorialBodyTest,
    ::testing::Values(BodyCase{"every field", upTo(22), false, nullptr},
                      BodyCase{"fields in another order",
                               with({21, 20, 19}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}),
                               false, nullptr},
                      BodyCase{"a repeated field keeps its last value", with(upTo(22), {1}), false, nullptr},
                      BodyCase{"an unknown field number is skipped", with(upTo(22), {-1}), false, nullptr},
                      BodyCase{"without isPinned (field 21)", upTo(21), false, "isPinned"},
                      BodyCase{"without the title",
                               with({0}, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}),
                               false, "title"},
                      BodyCase{"cut inside the last value", upTo(22), true, "Not enough bytes available."}),
    [](const auto &info) {
        // googletest allows only letters, digits and underscores here, so "without isPinned (field
        // 21)" becomes "without_isPinned__field_21_". The cast is needed because isalnum is
        // undefined for negative char values.
        std::string name;
        for (const char ch : std::string(info.param.name))
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST_F(TutorialRecordTest, OnlyTheOptionalFieldsMayBeMissingOrNull)
{
    kovra::KovraImpl engine;
    registerTutorialAdapters(engine);
    auto t = fullTutorial();
    // With both approval fields cleared, the record must still read back equal to what was
    // written.
    t->approvedBy.reset();
    t->approvedAt.reset();
    kovra::BinaryWriter writer(engine);
    TutorialAdapter().writeObject(writer, *t);
    kovra::BinaryReader reader(writer.toBytes(), engine);
    EXPECT_EQ(*TutorialAdapter().readObject(reader), *t);

    // A mistyped field: the view count written as text.
    kovra::BinaryWriter bad(engine);
    // A body of one field: the count 1, the number 12, then text where a number is expected. The
    // other fields are absent too, but only a TypeError passes.
    bad.writeByte(1);
    bad.writeByte(12);
    bad.write(Value(QStringLiteral("12")));
    kovra::BinaryReader badReader(bad.toBytes(), engine);
    EXPECT_THROW(TutorialAdapter().readObject(badReader), kovra::TypeError);
}

// ---- relative age

struct AgeCase {
    const char *name;
    // Seconds before the fixed clock; a negative value puts the creation time ahead of it.
    qint64 secondsAgo;
    const char *english;
    const char *arabic;
};
void PrintTo(const AgeCase &c, std::ostream *os)
{
    *os << c.name;
}

class TutorialAgeTest : public TutorialRecordTest, public ::testing::WithParamInterface<AgeCase> {};

TEST_P(TutorialAgeTest, ReadsInWholeUnitsInBothLanguages)
{
    const AgeCase &c = GetParam();
    // The clock is fixed, so the ages do not depend on when the test runs. For 40 days the
    // creation time is 6 November 2026 at 14:00.
    clock().setNow(QDateTime(QDate(2026, 12, 16), QTime(14, 0)));
    Tutorial t;
    t.createdAt = kovra::DateTime::fromQDateTime(clock().now().addSecs(-c.secondsAgo));
    TutorialComment comment;
    // Tutorial and comment share one creation time, so both types must give the same wording for
    // each age.
    comment.createdAt = t.createdAt;
    EXPECT_EQ(t.formattedDate(true), QString::fromUtf8(c.english));
    EXPECT_EQ(t.formattedDate(false), QString::fromUtf8(c.arabic));
    EXPECT_EQ(comment.formattedDate(true), QString::fromUtf8(c.english));
    EXPECT_EQ(comment.formattedDate(false), QString::fromUtf8(c.arabic));
}

// The cases sit around the unit borders and expect rounding down: 3599 seconds is 59 minutes, 5400
// is 1 hour and 86399 is 23 hours. The unit is not made singular for 1, days are the largest unit
// at 40 days, and a future time reads as just now.
INSTANTIATE_TEST_SUITE_P(Ages, TutorialAgeTest,
                         ::testing::Values(AgeCase{"now", 0, "Just now", "منذ لحظات"},
                                           AgeCase{"59 seconds", 59, "Just now", "منذ لحظات"},
                                           AgeCase{"one minute", 60, "1 minutes ago", "منذ 1 دقيقة"},
                                           AgeCase{"59 minutes", 59 * 60 + 59, "59 minutes ago", "منذ 59 دقيقة"},
                                           AgeCase{"90 minutes", 90 * 60, "1 hours ago", "منذ 1 ساعة"},
                                           AgeCase{"23 hours", 23 * 3600 + 3599, "23 hours ago", "منذ 23 ساعة"},
                                           AgeCase{"25 hours", 25 * 3600, "1 days ago", "منذ 1 يوم"},
                                           AgeCase{"40 days", 40 * 86400, "40 days ago", "منذ 40 يوم"},
                                           AgeCase{"in the future", -3600, "Just now", "منذ لحظات"}),
                         [](const auto &info) {
                             // The same replacement as for the body cases: "59 seconds" becomes
                             // "59_seconds".
                             std::string name;
                             for (const char ch : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

TEST_F(TutorialRecordTest, NewIdsNeverRepeatEvenWithinOneMillisecondOrAcrossThreads)
{
    // The set drops duplicates, so its final size tells whether any id came up twice.
    std::set<QString> ids;
    for (int i = 0; i < 1000; ++i)
        ids.insert(TutorialRating::generateId());
    // Sized beforehand, so the thread only assigns to existing elements and never makes the vector
    // grow.
    std::vector<QString> other(1000);
    QThread *thread = QThread::create([&] {
        for (auto &id : other)
            id = TutorialRating::generateId();
    });
    thread->start();
    // The ids may be read only after the thread has ended, and the lambda refers to this local
    // vector. QThread::create leaves the object to its caller, hence the delete.
    thread->wait();
    delete thread;
    ids.insert(other.begin(), other.end());
    EXPECT_EQ(ids.size(), 2000u);
    for (const QString &id : ids) {
        bool digits = false;
        // The whole id has to parse as a signed 64-bit number; a letter or a value out of range
        // leaves digits false.
        id.toLongLong(&digits);
        EXPECT_TRUE(digits) << id.toStdString(); // a reply to it sends a number as parent_id
    }
}

} // namespace
} // namespace orlumo::test
