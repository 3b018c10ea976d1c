/*
 * Checks which sections of the application are shown and how that is remembered. A
 * SectionsVisibilityNotifier starts as loading, and loadSettings reads the flags and ends that
 * state. A setter or toggleSection stores one flag under a settings key of its own and then tells
 * the listeners. A flag that was never stored counts as visible, and reading it writes nothing. A
 * second notifier on the same settings plays a restart.
 */
#include "generated/app_localizations.h"
#include "services/app/sections_visibility_notifier.h"
#include "support/fixture.h"

#include <QSignalSpy>

using namespace orlumo;
using orlumo::test::OrlumoTest;

class SectionsVisibilityTest : public OrlumoTest {};

TEST_F(SectionsVisibilityTest, FreshFileShowsAllFiveAndWritesNone)
{
    SectionsVisibilityNotifier notifier(ctx());
    // True until loadSettings has run, so a screen can tell that the flags have not been read yet.
    EXPECT_TRUE(notifier.isLoading());
    QSignalSpy spy(&notifier, &SectionsVisibilityNotifier::changed);
    notifier.loadSettings();
    EXPECT_FALSE(notifier.isLoading());
    // One signal for the whole load, not one for each flag.
    EXPECT_EQ(spy.count(), 1);
    const SectionFlags expected = {
        {"companies", true}, {"tasks", true}, {"accounts", true}, {"tutorials", true}, {"announcements", true}};
    EXPECT_EQ(notifier.sections(), expected);
    // Reads the same settings without the notifier, so the defaults must come out alike by both
    // ways.
    EXPECT_EQ(AppSectionsSettings(settings()).getAllSettings(), expected);
    EXPECT_TRUE(settings().keys().isEmpty());
}

TEST_F(SectionsVisibilityTest, EachFlagIsStoredUnderItsKeyAndSurvivesARestart)
{
    struct Case {
        // A pointer to the setter, so one loop can drive all five and pair each with the keys it
        // must touch.
        void (SectionsVisibilityNotifier::*set)(bool);
        QString sectionKey;
        QString settingsKey;
    };
    const Case cases[] = {
        {&SectionsVisibilityNotifier::setCompaniesVisible, "companies", "show_companies_section"},
        {&SectionsVisibilityNotifier::setTasksVisible, "tasks", "show_tasks_section"},
        {&SectionsVisibilityNotifier::setAccountsVisible, "accounts", "show_accounts_section"},
        {&SectionsVisibilityNotifier::setTutorialsVisible, "tutorials", "show_tutorials_section"},
        {&SectionsVisibilityNotifier::setAnnouncementsVisible, "announcements", "show_announcements_section"},
    };
    for (const Case &c : cases) {
        // Empties what the case before has stored. Otherwise the exact list of keys below would
        // hold more than one.
        settings().clear();
        SectionsVisibilityNotifier notifier(ctx());
        notifier.loadSettings();
        (notifier.*c.set)(false);
        EXPECT_FALSE(notifier.isVisible(c.sectionKey));
        // Compares the whole list, so a setter that also wrote another section's key would fail.
        // Hiding the tasks must leave show_tasks_section and nothing else.
        EXPECT_EQ(settings().keys(), QStringList{c.settingsKey});
        EXPECT_EQ(settings().getBool(c.settingsKey), false);

        SectionsVisibilityNotifier restarted(ctx());
        restarted.loadSettings();
        // With "tasks" hidden, the expected value is false for "tasks" and true for the other
        // four.
        for (const auto &[key, visible] : restarted.sections())
            EXPECT_EQ(visible, key != c.sectionKey) << key.toStdString();
    }
}

TEST_F(SectionsVisibilityTest, AllFiveMayBeHidden)
{
    SectionsVisibilityNotifier notifier(ctx());
    notifier.loadSettings();
    // Goes through the keys the settings class itself lists. No rule keeps a last section visible.
    for (const AppSection &s : AppSectionsSettings::sections())
        notifier.toggleSection(s.key, false);
    SectionsVisibilityNotifier restarted(ctx());
    restarted.loadSettings();
    for (const auto &[key, visible] : restarted.sections())
        EXPECT_FALSE(visible) << key.toStdString();
}

TEST_F(SectionsVisibilityTest, ListenersHearAfterTheStoreAndNotForUnknownKeys)
{
    SectionsVisibilityNotifier notifier(ctx());
    notifier.loadSettings();
    std::optional<bool> storedWhenHeard;
    // Connected after loadSettings, so the signal of the load does not fill the value.
    QObject::connect(&notifier, &SectionsVisibilityNotifier::changed,
                     [&] { storedWhenHeard = settings().getBool("show_tasks_section"); });
    QSignalSpy spy(&notifier, &SectionsVisibilityNotifier::changed);

    // An unknown key is ignored completely: no signal, and no entry that would stay in the
    // settings.
    notifier.toggleSection("other", false);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(settings().keys().isEmpty());

    notifier.toggleSection("tasks", false);
    EXPECT_EQ(spy.count(), 1);
    // The listener already found false in the settings, so the flag is stored before the signal
    // goes out. Listeners may rely on reading it back.
    EXPECT_EQ(storedWhenHeard, false);
    EXPECT_FALSE(notifier.showTasks());
}

TEST(SectionLabels, FollowTheTextObject)
{
    const AppLocalizations &ar = AppLocalizations::of({"ar", "SA"});
    const AppLocalizations &en = AppLocalizations::of({"en", "US"});
    struct Case {
        QString key;
        // A reference, so the text objects have to outlive the table. Both are declared before it.
        const AppLocalizations &texts;
        QString label;
    };
    // A key without a label of its own comes back unchanged in either language.
    const Case cases[] = {
        {"tasks", en, "Tasks"},
        {"companies", en, "Institutions"},
        {"companies", ar, QStringLiteral("المؤسسات")},
        {"announcements", ar, QStringLiteral("الإعلانات")},
        {"other", en, "other"},
        {"other", ar, "other"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SectionsVisibilityNotifier::getSectionLabel(c.key, c.texts), c.label) << c.key.toStdString();
}
