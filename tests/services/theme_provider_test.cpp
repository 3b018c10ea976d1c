/*
 * Checks how the theme follows from two stored values, a flag for following the desktop and a mode
 * written as text. While the flag is on or missing, the desktop decides whether the theme is dark,
 * and the mode is kept without effect. Otherwise the mode decides. A ThemeProvider reads both when
 * it is built without writing anything, and each choice stores both and sends one signal.
 * SystemColorScheme::setOverride plays the desktop, and a second provider on the same settings
 * plays a restart.
 */
#include "services/app/theme_provider.h"
#include "support/fixture.h"
#include "utils/system_color_scheme.h"

#include <QSignalSpy>

using namespace orlumo;
using orlumo::test::OrlumoTest;

namespace {
// Both keys come from the provider's constants, so the tests write and read the very entries it
// uses.
const QString modeKey = QString::fromLatin1(ThemeProvider::themeModeKey);
const QString systemKey = QString::fromLatin1(ThemeProvider::useSystemThemeKey);
} // namespace

class ThemeProviderTest : public OrlumoTest {};

TEST_F(ThemeProviderTest, StoredValuesReadAsDocumented)
{
    struct Case {
        const char *name;
        // Empty means that the key is left out of the settings, which is not the same as a stored
        // false: a missing flag follows the desktop.
        std::optional<bool> storedFlag;
        std::optional<QString> storedMode;
        bool platformDark;
        bool useSystem;
        ThemeMode mode;
        bool dark;
    };
    // The mode and the visible result can differ. With the flag on, a dark mode and a light
    // desktop, the mode reads Dark but the theme is light. With the flag off, "purple" reads as
    // System, and the theme is light although the desktop is dark. A text is matched by what it
    // contains, so "light-dark" meets the test for dark first.
    const Case cases[] = {
        {"fresh, dark desktop", {}, {}, true, true, ThemeMode::System, true},
        {"fresh, light desktop", {}, {}, false, true, ThemeMode::System, false},
        {"chosen dark wins over a light desktop", false, "ThemeMode.dark", false, false, ThemeMode::Dark, true},
        {"chosen light wins over a dark desktop", false, "ThemeMode.light", true, false, ThemeMode::Light, false},
        {"following the desktop ignores the mode", true, "ThemeMode.dark", false, true, ThemeMode::Dark, false},
        {"a missing flag counts as following", {}, "ThemeMode.dark", true, true, ThemeMode::Dark, true},
        {"an unknown form reads as system", false, "purple", true, false, ThemeMode::System, false},
        {"any text holding dark is dark", false, "darkish", false, false, ThemeMode::Dark, true},
        {"dark is tested before light", false, "light-dark", false, false, ThemeMode::Dark, true},
    };
    for (const Case &c : cases) {
        settings().clear();
        if (c.storedFlag)
            settings().setBool(systemKey, *c.storedFlag);
        if (c.storedMode)
            settings().setString(modeKey, *c.storedMode);
        // Set before the provider is built, so that it starts out with this case's desktop.
        SystemColorScheme::setOverride(c.platformDark);
        ThemeProvider provider(ctx());
        EXPECT_EQ(provider.useSystemTheme(), c.useSystem) << c.name;
        EXPECT_EQ(provider.themeMode(), c.mode) << c.name;
        EXPECT_EQ(provider.isDarkMode(), c.dark) << c.name;
    }
}

TEST_F(ThemeProviderTest, ChoicesRoundTripThroughAnEmptySettingsFile)
{
    struct Step {
        const char *name;
        // A pointer to the method, so the table can mix toggling with the direct choices.
        void (ThemeProvider::*action)();
        bool storedFlag;
        QString storedMode;
        bool dark;
    };
    // The desktop is dark throughout.
    const Step steps[] = {
        {"toggle while following a dark desktop", &ThemeProvider::toggleThemeMode, false, "ThemeMode.light", false},
        {"toggle again", &ThemeProvider::toggleThemeMode, false, "ThemeMode.dark", true},
        {"light", &ThemeProvider::setLightMode, false, "ThemeMode.light", false},
        {"dark", &ThemeProvider::setDarkMode, false, "ThemeMode.dark", true},
        {"back to the desktop", &ThemeProvider::setSystemTheme, true, "ThemeMode.system", true},
    };
    SystemColorScheme::setOverride(true);
    ThemeProvider provider(ctx());
    EXPECT_TRUE(settings().keys().isEmpty()) << "creating the provider writes nothing";
    QSignalSpy spy(&provider, &ThemeProvider::changed);
    int expectedSignals = 0;
    // The steps share one provider and build on each other, so their order matters. The first
    // toggle turns the dark desktop's look into light, and the second gives dark because the first
    // left light.
    for (const Step &s : steps) {
        (provider.*s.action)();
        // Each action writes two values but must signal once.
        EXPECT_EQ(spy.count(), ++expectedSignals) << s.name;
        EXPECT_EQ(settings().getBool(systemKey), s.storedFlag) << s.name;
        EXPECT_EQ(settings().getString(modeKey), s.storedMode) << s.name;
        EXPECT_EQ(provider.isDarkMode(), s.dark) << s.name;

        ThemeProvider restarted(ctx());
        EXPECT_EQ(restarted.isDarkMode(), s.dark) << s.name << " after a restart";
        EXPECT_EQ(restarted.themeMode(), provider.themeMode()) << s.name << " after a restart";
        // A new store on the same path reads the file itself, so a value that had stayed in memory
        // would be missed here.
        const SettingsStore onDisk(settings().filePath());
        EXPECT_EQ(onDisk.getBool(systemKey), s.storedFlag) << s.name << " on disk";
        EXPECT_EQ(onDisk.getString(modeKey), s.storedMode) << s.name << " on disk";
    }
}

TEST_F(ThemeProviderTest, FollowingALightDesktopOneTapGivesDark)
{
    // No desktop is set in this test, so it counts on starting with a light one. Toggling goes by
    // what is shown: a light look becomes dark, whatever mode is stored.
    ThemeProvider provider(ctx());
    provider.toggleThemeMode();
    EXPECT_TRUE(provider.isDarkMode());
    EXPECT_EQ(settings().getString(modeKey), "ThemeMode.dark");
}

TEST_F(ThemeProviderTest, ReloadingNotifiesOnceWithTheStoredMode)
{
    ThemeProvider provider(ctx());
    QSignalSpy spy(&provider, &ThemeProvider::changed);
    // Written straight to the settings after the provider was built. The provider is asked to pick
    // them up by the reload below.
    settings().setBool(systemKey, false);
    settings().setString(modeKey, "ThemeMode.dark");
    provider.loadThemePreference();
    // Two values have changed, but the reload reports them together.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(provider.isDarkMode());
}
