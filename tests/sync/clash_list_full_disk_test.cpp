// The clash list on a full disk: what it held stays on the disk as it was, and the list says the write
// failed, so the screen shows why rather than a dismissal that comes back at the next start.
#include "support/fixture.h"
#include "support/full_disk.h"

#include "services/sync/sync_clash_list.h"

#include <QDir>
#include <QFile>

using namespace orlumo;
using namespace orlumo::test;

namespace {

QByteArray clashFileBytes(const QString &folder)
{
    const QStringList names = QDir(folder).entryList({QStringLiteral("clashes_*.json")}, QDir::Files);
    if (names.size() != 1)
        return "<" + names.join(u',').toUtf8() + ">";
    QFile f(folder + u'/' + names.first());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

SaveClashes clashOn(const QString &recordId, const QString &field)
{
    SaveClashes clashes;
    clashes.type = QStringLiteral("company");
    clashes.recordName = QStringLiteral("مؤسسة ") + recordId;
    clashes.recordId = recordId;
    clashes.mineLost = true;
    FieldClash clash;
    clash.field = field;
    clash.kept = kovra::Value(QStringLiteral("الرياض"));
    clash.replaced = kovra::Value(QStringLiteral("جدة"));
    clashes.clashes.push_back(clash);
    return clashes;
}

} // namespace

class ClashListFullDiskTest : public OrlumoTest {};

TEST_F(ClashListFullDiskTest, AClashRecordedOrDismissedOnAFullDiskLeavesTheFileAsItWasAndSaysItFailed)
{
    FullDisk disk(paths().applicationSupport() + QStringLiteral("/sync_clashes_v1"));
    const auto who = [] { return std::optional<QString>(QStringLiteral("u1")); };
    SyncClashList list(ctx(), who);
    ASSERT_TRUE(list.record(clashOn(QStringLiteral("c1"), QStringLiteral("city"))));
    ASSERT_TRUE(list.record(clashOn(QStringLiteral("c2"), QStringLiteral("phone"))));
    const QByteArray before = clashFileBytes(disk.path());
    ASSERT_LT(before.size(), 16 * 1024);
    const QString first = list.entries().back().id;

    disk.fill();
    struct Step {
        const char *what;
        std::function<bool()> write;
        int shown; // entries the list shows afterwards
    };
    const Step steps[] = {
        {"a new clash", [&] { return list.record(clashOn(QStringLiteral("c3"), QStringLiteral("name"))); }, 3},
        {"a dismissal", [&] { return list.dismiss(first); }, 3},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_FALSE(step.write());
        ASSERT_TRUE(list.writeFailure().has_value());
        EXPECT_TRUE(list.writeFailure()->diskFull());
        EXPECT_EQ(clashFileBytes(disk.path()), before);
        EXPECT_EQ(list.count(), step.shown);
    }

    disk.free();
    EXPECT_TRUE(list.dismiss(first));
    EXPECT_FALSE(list.writeFailure().has_value());
    // The clash the full disk refused was still shown, so it is written with the next write.
    SyncClashList reread(ctx(), who);
    QStringList records;
    for (const ClashEntry &entry : reread.entries())
        records << entry.recordId;
    EXPECT_EQ(records, QStringList({QStringLiteral("c3"), QStringLiteral("c2")}));
}
