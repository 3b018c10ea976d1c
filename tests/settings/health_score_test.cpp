/*
 * Pins down how recent status events become a health score from 0 to 100, and how a stored update
 * record becomes the block shown for it. The score takes half of the overall success rate O and a
 * quarter each of the update rate U and the sync rate S, then 12 off for each category in a
 * critical run. Event lists run from newest to oldest, so their order is part of the input. A rate
 * with no events to judge counts as 100.
 */
#include "state/settings_health.h"

#include <gtest/gtest.h>

#include <QJsonArray>

using namespace orlumo;

namespace {

SystemStatusEvent ev(const char *category, bool error = false)
{
    SystemStatusEvent e;
    e.category = QString::fromLatin1(category);
    e.level = error ? QStringLiteral("error") : QStringLiteral("info");
    return e;
}

// Parentheses pick the constructor that makes n copies of one event.
std::vector<SystemStatusEvent> repeat(int n, const SystemStatusEvent &e)
{
    return std::vector<SystemStatusEvent>(n, e);
}

struct ScoreCase {
    const char *name;
    std::vector<SystemStatusEvent> events;
    int score;
};

} // namespace

TEST(HealthScore, Table)
{
    const std::vector<ScoreCase> cases = {
        {"worked example",
         {ev("sync", true), ev("sync", true), ev("sync", true), ev("update"), ev("backup"), ev("sync"), ev("restore"),
          ev("update")},
         51},
        {"three newest backups fail",
         {ev("backup", true), ev("backup", true), ev("backup", true), ev("system"), ev("system"), ev("backup"),
          ev("system"), ev("system")},
         69},
        {"everything fails, two critical",
         {ev("update", true), ev("update", true), ev("update", true), ev("sync", true), ev("sync", true),
          ev("sync", true), ev("backup", true), ev("system", true)},
         0},
        {"no events", {}, 100},
        {"two restore errors are not critical", {ev("restore", true), ev("restore", true)}, 100 - 50},
        {"an older success breaks the critical run",
         {ev("sync", true), ev("sync", true), ev("sync"), ev("sync", true)},
         int(std::round(0.5 * 25 + 25 + 0.25 * 25))},
    };
    // The case name is printed on a mismatch, as the scores alone would not tell the rows apart.
    for (const auto &c : cases)
        EXPECT_EQ(settingsHealthScore(c.events), c.score) << c.name;
}

TEST(HealthScore, RatesLookAtTheTenNewestOnly)
{
    auto events = repeat(10, ev("sync"));
    const auto failures = repeat(5, ev("sync", true));
    // Appended at the end, the five failures are the oldest; a rate over all fifteen would be 66.7
    // instead of 100.
    events.insert(events.end(), failures.begin(), failures.end());
    EXPECT_DOUBLE_EQ(settingsSuccessRate(events), 100.0);
    EXPECT_DOUBLE_EQ(settingsSuccessRate(events, QStringLiteral("update")), 100.0);
    // The update event is left out of the sync rate, which leaves one failure out of one.
    EXPECT_DOUBLE_EQ(settingsSuccessRate({ev("sync", true), ev("update")}, QStringLiteral("sync")), 0.0);
    EXPECT_EQ(settingsCriticalCategories({ev("update", true), ev("update", true), ev("update", true)}),
              QStringList{QStringLiteral("update")});
}

TEST(UpdateBlock, States)
{
    struct Case {
        const char *name;
        QJsonObject record;
        // A filePath in the record means the package is already here: install is enabled and
        // downloading is off. The manual download is offered when there is no file or when
        // manual_install_required is set.
        bool downloading, install, manualDownload;
        QString warning;
    };
    const QString fixed = QStringLiteral("Automatic install unavailable, please click Install now.");
    const std::vector<Case> cases = {
        {"not downloaded", {{"version", "1.8.0"}}, true, false, true, {}},
        {"ready", {{"version", "1.8.0"}, {"filePath", "/tmp/u.zip"}}, false, true, false, {}},
        {"ready, manual, no reason",
         {{"filePath", "/tmp/u.zip"}, {"manual_install_required", true}, {"manual_install_reason", ""}},
         false,
         true,
         true,
         fixed},
        {"manual with reason",
         {{"manual_install_required", true}, {"manual_install_reason", "no rights"}},
         true,
         false,
         true,
         QStringLiteral("Automatic install unavailable: no rights")},
    };
    for (const auto &c : cases) {
        // The second argument chooses the language of the texts, true for English.
        const auto block = updateBlockOf(c.record, true);
        EXPECT_EQ(block.downloading, c.downloading) << c.name;
        EXPECT_EQ(block.installEnabled, c.install) << c.name;
        EXPECT_EQ(block.offerManualDownload, c.manualDownload) << c.name;
        EXPECT_EQ(block.warning, c.warning) << c.name;
    }
    EXPECT_EQ(updateBlockOf({}, true).title, QStringLiteral("Update ready to install: Unknown"));
    EXPECT_EQ(updateBlockOf({{"version", "2.0"}}, false).title, QStringLiteral("تحديث جاهز للتثبيت: 2.0"));
}

TEST(UpdateBlock, NotesFromReleaseNotesElseChangelog)
{
    // With both fields present releaseNotes wins; the changelog array is used only without it, one
    // entry to a line.
    EXPECT_EQ(updateBlockOf({{"releaseNotes", "fixes"}, {"changelog", QJsonArray{"a"}}}, true).notes, "fixes");
    EXPECT_EQ(updateBlockOf({{"changelog", QJsonArray{"a", "b"}}}, true).notes, "a\nb");
    EXPECT_TRUE(updateBlockOf({}, true).notes.isEmpty());
}

TEST(UpdateBlock, DownloadAddressOnlyOverHttps)
{
    const std::vector<std::pair<QString, bool>> cases = {
        {"https://example.com/orlumo.zip", true},
        {"http://example.com/orlumo.zip", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"", false},
        {"https:///nohost", false},
    };
    for (const auto &[address, opened] : cases)
        EXPECT_EQ(safeDownloadUrl({{"download_url", address}}).has_value(), opened) << address.toStdString();
}
