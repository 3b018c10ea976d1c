#pragma once
// A window with the application-wide state the shell and the dashboard read (sign-in service,
// language, look, section flags), recording neighbours, and helpers for remembered sessions.

#include "models/user.h"
#include "services/app/language_service.h"
#include "services/app/sections_visibility_notifier.h"
#include "services/app/theme_provider.h"
#include "services/auth/auth_service.h"
#include "support/neighbour_fakes.h"
#include "support/shots.h"
#include "utils/text.h"
#include "widgets/widget_fixture.h"

#include <QLayout>

#include <memory>

namespace orlumo {
class AppShell;
class DashboardPage;
} // namespace orlumo

namespace orlumo::test {

class ShellTest : public WidgetTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A user whose login was ageMs ago by the clock.
    User user(const QString &id, qint64 ageMs = 60 * 60 * 1000) const;
    // Writes a remembered session into the settings, as an earlier sign-in would have.
    void rememberSession(const User &u);
    // A shell filling the window, not following the test process's focus changes.
    AppShell *makeShell();
    // A dashboard of width x 700 in the window.
    DashboardPage *makeDashboard(int width);
    // Runs the clock far enough for any loading to end.
    void finishLoading() { clock().advance(2000); }

    std::unique_ptr<RecordingNeighbours> fakes;
    std::unique_ptr<AuthService> auth;
    std::unique_ptr<LanguageService> language;
    std::unique_ptr<ThemeProvider> theme;
    std::unique_ptr<SectionsVisibilityNotifier> sections;
};

} // namespace orlumo::test
