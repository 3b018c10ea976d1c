/*
 * Builds and dismantles the application-wide services that shell and dashboard tests run against,
 * and supplies users, remembered sessions and widgets for them. SetUp creates each service on the
 * fixture's context and publishes it through setInstance; TearDown deletes the widgets, withdraws
 * the instances and only then destroys the services. The make helpers add to the layout that SetUp
 * puts on the window, so they need SetUp to have run.
 */
#include "shell_fixture.h"

#include "screens/shell/app_shell.h"
#include "screens/shell/dashboard_page.h"
#include "screens/shell/section_factory.h"
#include "services/app/app_startup.h"
#include "services/app/language_service.h"
#include "services/app/neighbours.h"
#include "services/app/sections_visibility_notifier.h"
#include "services/app/theme_provider.h"
#include "services/auth/auth_service.h"
#include "widgets/root_navigator.h"

#include <QVBoxLayout>

namespace orlumo::test {

void ShellTest::SetUp()
{
    WidgetTest::SetUp();
    fakes = std::make_unique<RecordingNeighbours>();
    Neighbours::createRoleManagementService();
    // Calls recorded so far belong to the set-up, while tests compare the log by count and order.
    fakes->log.calls.clear();
    auth = std::make_unique<AuthService>(ctx());
    AuthService::setInstance(auth.get());
    language = std::make_unique<LanguageService>(ctx());
    LanguageService::setInstance(language.get());
    theme = std::make_unique<ThemeProvider>(ctx());
    ThemeProvider::setInstance(theme.get());
    sections = std::make_unique<SectionsVisibilityNotifier>(ctx());
    sections->loadSettings();
    SectionsVisibilityNotifier::setInstance(sections.get());
    // This instance is shared by the whole process, so a value left true by an earlier test would
    // carry into this one.
    AppContentReady::instance().setValue(false);
    auto *layout = new QVBoxLayout(window());
    layout->setContentsMargins(0, 0, 0, 0);
}

void ShellTest::TearDown()
{
    // Widgets go first; they read the services below while they are destroyed.
    for (QWidget *child : window()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        delete child;
    flushDeletes();
    SectionFactory::reset();
    navigatorKey().attach(nullptr);
    AppContentReady::instance().setValue(false);
    // The instances are raw pointers into the members below, so they are cleared before the owners
    // let go.
    SectionsVisibilityNotifier::setInstance(nullptr);
    ThemeProvider::setInstance(nullptr);
    LanguageService::setInstance(nullptr);
    AuthService::setInstance(nullptr);
    sections.reset();
    theme.reset();
    language.reset();
    auth.reset();
    fakes.reset();
    WidgetTest::TearDown();
}

User ShellTest::user(const QString &id, qint64 ageMs) const
{
    User u;
    u.id = id;
    u.email = id + QStringLiteral("@example.com");
    u.name = QStringLiteral("سارة العتيبي");
    // With the default age of 3600000 ms, a clock at 10:00 gives a login time of 09:00.
    u.loginTime = kovra::DateTime::fromQDateTime(const_cast<ShellTest *>(this)->clock().now().addMSecs(-ageMs));
    u.rememberMe = true;
    return u;
}

void ShellTest::rememberSession(const User &u)
{
    settings().setBool(QStringLiteral("remember_me"), true);
    settings().setString(QStringLiteral("current_user"), QString::fromStdString(kovra::Value(u.toMap()).toJsonText()));
}

AppShell *ShellTest::makeShell()
{
    // The window owns the shell as its parent: a test may delete it early, otherwise TearDown
    // does.
    auto *shell = new AppShell(window());
    shell->setFollowsApplicationState(false);
    window()->layout()->addWidget(shell);
    return shell;
}

DashboardPage *ShellTest::makeDashboard(int width)
{
    auto *page = new DashboardPage(window());
    window()->resize(width, 700);
    window()->layout()->addWidget(page);
    page->resize(width, 700);
    QCoreApplication::processEvents();
    // Processing events lets the layout act and may give the page another size, so the requested
    // one is set again.
    page->resize(width, 700);
    return page;
}

} // namespace orlumo::test
