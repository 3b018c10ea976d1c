// The community administration page as an office administrator meets it at a real server's size, in a
// real window against the stand-in office server, filled through its own endpoints: 5,000 registered
// users (50 of them moderators) and 500 pending moderation requests (and, for comparison, 6 users and
// 2 requests).
// Users tab: from opening the page and clicking the tab until the first user card stands
// (users_first_card_ms), until the list has settled (users_open_ms) and the window thread's longest
// stretch without a turn meanwhile (users_open_stall_ms). A ban of a person in the middle of the list:
// until the list shows her banned (ban_ms, ban_stall_ms) and whether the list stayed where it was
// (ban_place_kept: 1 when the scroll position after the ban is within a card of the one before).
// Requests tab: switching to it until its cards stand (requests_tab_ms, requests_tab_stall_ms).
// Requests page: opening it until its first card stands (requests_page_ms, requests_page_stall_ms),
// and its refresh (requests_refresh_stall_ms).
// Memory: how much the process grew from before opening the page to after all of it (memory_growth_mb;
// memory_held_mb once the allocator has returned the free pages it keeps). The stall goal is 100 ms.
#include "await_task.h"
#include "kovra/kovra.h"
#include "office_home/office_shape.h"
#include "screens/community/category_management_screen.h"
#include "screens/community/moderation_requests_screen.h"
#include "screens/community/moderation_requests_tab.h"
#include "screens/community/users_tab.h"
#include "services/auth/auth_service.h"
#include "services/community/community_record_adapters.h"
#include "services/community/role_management_service.h"
#include "services/server/api_service.h"
#include "services/server/certificate_pinning_service.h"
#include "stand_in_server.h"
#include "utils/app_context.h"
#include "widget_main.h"

#include <benchmark/benchmark.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>

#include <malloc.h>

using namespace orlumo;
using qt_bench::await;
using qt_bench::runUntil;
using Json = nlohmann::ordered_json;

namespace {

const QString kAdminId = QStringLiteral("108234567890123456789");
const QString kAdminEmail = QStringLiteral("office.admin@example.sa");

// Takes the second field of statm, the resident pages, times 4096 bytes: 25,600 pages give
// 104,857,600 bytes, or 100 MB. The result is 0 when the file can't be opened or has fewer than
// two fields.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

// Distinct for each i, 18 digits long for the sizes used here and always starting with 1: i = 1
// gives 117000000000007919. The choice of a person to ban relies on that first digit.
QString userId(int i)
{
    return QStringLiteral("1%1").arg(qint64(17000000000000000LL) + qint64(i) * 7919);
}

// Unique people of an office's companies: an employee's name and a work address.
Json registration(const office::Generator &gen, int i)
{
    // The company wraps around, so people beyond the number of companies share one. Every fourth
    // person gets a Latin name with the first two words of the company's name, the others an
    // Arabic one with the first three.
    const auto company = gen.company(i % gen.layout().companies);
    const QString name = i % 4 == 0 ? QStringLiteral("Staff %1 of %2").arg(i).arg(company->name.section(u' ', 0, 1))
                                    : QStringLiteral("موظف %1 لدى %2").arg(i).arg(company->name.section(u' ', 0, 2));
    return Json{{"user_id", userId(i).toStdString()},
                {"email", QStringLiteral("employee.%1@office%2.sa").arg(i).arg(i % 37).toStdString()},
                {"name", name.toStdString()}};
}

// One client installation with its own temporary directory, engine, services and window. The
// services hold raw pointers and references to one another, so the order in which they are made
// and released matters.
struct Home {
    QTemporaryDir dir;
    // The context that was installed before this one, put back by the destructor so that Homes can
    // follow one another.
    std::unique_ptr<AppContext> previous;
    std::unique_ptr<kovra::KovraImpl> engine;
    std::unique_ptr<CertificatePinningService> pinning;
    std::unique_ptr<ApiService> api;
    std::unique_ptr<AuthService> auth;
    std::unique_ptr<RoleManagementService> roles;
    std::unique_ptr<QWidget> window;

    explicit Home(const bench_server::Server &server)
    {
        previous =
            AppContext::install(std::make_unique<AppContext>(Paths(dir.path()), std::make_unique<SystemClock>()));
        AppContext &ctx = AppContext::current();
        // The server's address and key are in the settings before ApiService is built on the same
        // context.
        ctx.settings().setString(QString::fromLatin1(ApiService::serverBaseUrlKey), server.office.toString());
        ctx.settings().setString(QString::fromLatin1(ApiService::applicationKeyKey), QString::fromLatin1(server.key));
        engine = std::make_unique<kovra::KovraImpl>();
        engine->init(ctx.paths().applicationSupport());
        for (const RecordAdapterRegistration &adapter : communityRecordAdapters())
            if (!engine->isAdapterRegistered(adapter.typeId))
                adapter.registerWith(*engine);
        pinning = std::make_unique<CertificatePinningService>(ctx);
        api = std::make_unique<ApiService>(ctx, *pinning);
        // The process-wide instance is only borrowed here; api keeps the ownership, and the
        // destructor clears the pointer before it lets the service go.
        ApiService::setInstance(api.get());
        auth = std::make_unique<AuthService>(ctx);
        roles = std::make_unique<RoleManagementService>(
            RoleManagementService::Env{&ctx, engine.get(), api.get(), auth.get()});
        window = std::make_unique<QWidget>();
        window->resize(1280, 800);
        window->show();
    }
    // Must run before a screen is opened. The permissions are fetched last because they belong to
    // the signed-in user, whom setAuthState has to put in place first.
    void signIn()
    {
        qt_bench::awaitVoid(roles->initialize());
        User admin;
        admin.id = kAdminId;
        admin.email = kAdminEmail;
        admin.name = QStringLiteral("مدير المكتب");
        auth->setAuthState(admin);
        qt_bench::awaitVoid(roles->refreshUserPermissions());
    }
    ~Home()
    {
        // Screens under the window point at the services, so the window goes first, and deletions
        // they had posted are carried out while those services still exist.
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        roles->dispose();
        // From here on the release runs against the order of construction: roles holds pointers to
        // the engine, api and auth, and api refers to pinning. The context goes last because the
        // services were built on it.
        roles.reset();
        auth.reset();
        ApiService::setInstance(nullptr);
        api.reset();
        pinning.reset();
        engine.reset();
        AppContext::install(std::move(previous));
    }
};

// Fills the server through a Home of its own, which is gone on return; only what the server stored
// remains for the measured Home. Stops with false at the first call that is refused.
bool fill(const bench_server::Server &server, const office::Generator &gen, int users, int requests)
{
    Home setup(server);
    ApiService &api = *setup.api;
    const auto save = [&](const Json &body) {
        return await(api._post(api.endpoint(QStringLiteral("chat/save_user.php")), QString::fromStdString(body.dump())))
                   .status == 200;
    };
    if (!save(Json{{"user_id", kAdminId.toStdString()}, {"email", kAdminEmail.toStdString()}, {"name", "مدير المكتب"}}))
        return false;
    // Starts at 1 because the administrator counts as user 0: 5,000 users are the administrator
    // and 4,999 employees.
    for (int i = 1; i < users; ++i)
        if (!save(registration(gen, i)))
            return false;
    static const char *const kCategories[] = {"الإقامات",      "الرخص التجارية",  "السجلات التجارية",
                                              "الجوازات",      "الأحوال المدنية", "العمل والعمال",
                                              "وزارة التجارة", "غرامات ومخالفات"};
    // The server's ids in the order of kCategories; the moderation requests below name categories
    // by id, while the moderators are assigned by category name.
    QList<qint64> ids;
    for (const char *name : kCategories) {
        const auto made = await(
            api.createTutorialCategoryDetailed(kAdminId, QString::fromUtf8(name), QStringLiteral("إجراءات وخدمات")));
        if (!made.success)
            return false;
        ids << qint64(Json::parse(made.body.toStdString())["data"]["id"].get<qint64>());
    }
    // Every hundredth person moderates a category.
    for (int i = 100; i < users; i += 100)
        if (!await(api.assignTutorialModerator(kAdminId, userId(i), QString::fromUtf8(kCategories[i % 8]))))
            return false;
    for (int r = 0; r < requests; ++r) {
        // Never 0, so the administrator asks for nothing. With 5,000 users and 500 requests the
        // askers are 1, 10, 19 up to 4,492, each a different person; with 6 users they are 1 and
        // 2.
        const int who = users > 6 ? 1 + (r * 9) % (users - 1) : 1 + r;
        // Two different categories for each request, since positions three apart among eight can't
        // meet: request 6 asks for positions 6 and 1.
        Json wanted = Json::array({ids[r % ids.size()], ids[(r + 3) % ids.size()]});
        const QString message = QStringLiteral("أعمل في متابعة معاملات %1 منذ %2 سنوات وأرغب في الإشراف على شروحاتها")
                                    .arg(gen.company(r % gen.layout().companies)->name)
                                    .arg(2 + r % 9);
        if (!await(api.submitModerationRequest(userId(who), message, wanted)))
            return false;
    }
    return true;
}

UsersTab *usersTab(CategoryManagementScreen *screen)
{
    // Null while the tab's content is not a UsersTab, which callers polling during the opening
    // have to allow for.
    return qobject_cast<UsersTab *>(screen->tabContent(3));
}

// The scroll area of the users' cards: the one that scrolls furthest in the tab.
QScrollBar *usersScroll(CategoryManagementScreen *screen)
{
    UsersTab *tab = usersTab(screen);
    if (!tab)
        return nullptr;
    QScrollBar *best = nullptr;
    // Hidden areas are passed over, and the first one found wins a tie. The result is null when
    // the tab or a visible area is missing.
    for (QAbstractScrollArea *area : tab->findChildren<QAbstractScrollArea *>())
        if (area->isVisible() && (!best || area->verticalScrollBar()->maximum() > best->maximum()))
            best = area->verticalScrollBar();
    return best;
}

QList<QWidget *> visibleCards(QWidget *within, const QString &name)
{
    QList<QWidget *> out;
    if (!within)
        return out;
    // isVisible stays true for a card scrolled out of view; only an empty visibleRegion shows that
    // it is clipped away. A null parent gives an empty list, so a polled condition can pass a tab
    // that isn't there yet.
    for (QWidget *card : within->findChildren<QWidget *>(name))
        if (card->isVisible() && !card->visibleRegion().isEmpty())
            out << card;
    return out;
}

bool bannedShown(CategoryManagementScreen *screen, const QString &id)
{
    UsersTab *tab = usersTab(screen);
    // A queued rebuild means that the cards may still show the old state even if the data has
    // changed, so the ban doesn't count as shown until it is done.
    if (!tab || !tab->loaded() || screen->rebuildQueued())
        return false;
    for (const Json &user : tab->users())
        if (user.value("id", Json()).is_string() && user["id"].get<std::string>() == id.toStdString())
            return user.value("isActive", Json(true)) == Json(false);
    return false;
}

void BM_CommunityAdministration(benchmark::State &state)
{
    QLoggingCategory::setFilterRules(QStringLiteral("orlumo.*=false"));
    const int users = int(state.range(0));
    const int requests = int(state.range(1));
    const office::Generator gen(office::Layout{2000, 20, -1, 0, 0, 0}, 20261217, QDate(2026, 12, 17));
    // Declared before the server, so the directory is removed only after the server object has
    // been destroyed.
    QTemporaryDir data;
    bench_server::Server server;
    if (!server.start(data.path(), {QStringLiteral("--admin"), kAdminEmail})) {
        state.SkipWithError("the stand-in office server did not start");
        return;
    }
    if (!fill(server, gen, users, requests)) {
        state.SkipWithError("the stand-in office server did not take the users and requests");
        return;
    }

    for (auto _ : state) {
        state.PauseTiming();
        Home home(server);
        home.signIn();
        // Deletions left over from the setup are carried out now, so that they don't blur the
        // memory baseline on the next line.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const qint64 memoryBefore = residentBytes();
        state.ResumeTiming();

        // The page, and the users tab clicked at once.
        qint64 usersStall = 0;
        // The figures come from this stopwatch and the counters. The benchmark's own time also
        // contains the fixed waits below, so it is no measure of the page.
        QElapsedTimer t;
        t.start();
        auto *screen = new CategoryManagementScreen({home.roles.get(), home.api.get(), home.auth.get()});
        screen->setParent(home.window.get());
        screen->setGeometry(0, 0, 1280, 800);
        screen->show();
        screen->setCurrentTab(3);
        // Running out of time is not noticed here; the check of the lists after the measurements
        // catches a page that never filled.
        runUntil([&] { return !visibleCards(usersTab(screen), QStringLiteral("userCard")).isEmpty(); }, &usersStall,
                 300'000);
        const qint64 firstCardMs = t.elapsed();
        runUntil([&] { return usersTab(screen) && usersTab(screen)->loaded() && !screen->rebuildQueued(); },
                 &usersStall, 300'000);
        // The category sync after opening may ask for one more build: let it land.
        runUntil([] { return false; }, &usersStall, 1500);
        runUntil([&] { return usersTab(screen) && usersTab(screen)->loaded() && !screen->rebuildQueued(); },
                 &usersStall, 300'000);
        const qint64 usersMs = t.elapsed();
        const int shownUsers = usersTab(screen) ? int(usersTab(screen)->users().size()) : 0;

        // A ban in the middle of the list.
        QScrollBar *bar = usersScroll(screen);
        if (bar)
            bar->setValue(bar->maximum() / 2);
        // Gives the list time to show the cards of its new position before the place and the cards
        // in view are read.
        runUntil([] { return false; }, nullptr, 300);
        const int placeBefore = bar ? bar->value() : 0;
        const QList<QWidget *> inView = visibleCards(usersTab(screen), QStringLiteral("userCard"));
        const int cardHeight = inView.isEmpty() ? 100 : inView.front()->height();
        QString target;
        // The cards carry the user's id as their accessible name. The first one in view that isn't
        // the administrator's is taken, so the ban falls on a person in the middle of the list.
        for (QWidget *card : inView)
            if (card->accessibleName() != kAdminId && card->accessibleName().startsWith(u'1')) {
                target = card->accessibleName();
                break;
            }
        Json targetUser;
        if (usersTab(screen))
            for (const Json &user : usersTab(screen)->users())
                if (user.value("id", Json()) == Json(target.toStdString()))
                    targetUser = user;
        qint64 banStall = 0;
        // Stays -1 when no person was found to ban, which the final check reports as a failure.
        qint64 banMs = -1;
        int placeAfter = -1;
        if (!targetUser.is_null()) {
            t.restart();
            UsersTab::run(QPointer<CategoryManagementScreen>(screen), QStringLiteral("ban"), targetUser);
            // Lets the confirmation appear, so that its button can be found and clicked as a user
            // would.
            QCoreApplication::processEvents();
            for (QPushButton *b : home.window->findChildren<QPushButton *>(QStringLiteral("userActionConfirm")))
                if (b->isVisible())
                    b->click();
            runUntil([&] { return bannedShown(screen, target); }, &banStall, 300'000);
            banMs = t.elapsed();
            // The stall goes on being watched for 300 ms after banMs was read, to take in work
            // that follows the ban. The scroll bar is then looked up afresh, as the list may have
            // been rebuilt.
            runUntil([] { return false; }, &banStall, 300);
            if (QScrollBar *after = usersScroll(screen))
                placeAfter = after->value();
        }

        // The requests tab.
        qint64 tabStall = 0;
        t.restart();
        screen->setCurrentTab(2);
        runUntil(
            [&] {
                auto *tab = qobject_cast<ModerationRequestsTab *>(screen->tabContent(2));
                // A loaded tab without cards counts as finished only if no requests were made.
                return tab && tab->loaded() && (tab->cardCount() > 0 || requests == 0);
            },
            &tabStall, 300'000);
        const qint64 tabMs = t.elapsed();
        runUntil([] { return false; }, &tabStall, 300);

        // The full requests page, and its refresh.
        qint64 pageStall = 0;
        t.restart();
        auto *page = new ModerationRequestsScreen(home.roles.get(), home.window.get());
        page->setGeometry(0, 0, 1280, 800);
        page->show();
        runUntil([&] { return !page->loading() && !visibleCards(page, QStringLiteral("fullRequestCard")).isEmpty(); },
                 &pageStall, 300'000);
        const qint64 pageMs = t.elapsed();
        runUntil([] { return false; }, &pageStall, 300);
        qint64 refreshStall = 0;
        if (auto *refresh = page->findChild<QToolButton *>(QStringLiteral("requestsRefresh")))
            refresh->click();
        runUntil([&] { return !page->loading(); }, &refreshStall, 300'000);
        runUntil([] { return false; }, &refreshStall, 300);
        const int shownRequests = int(page->requests().size());

        // Read while the page and the screen still stand, and before malloc_trim hands free heap
        // pages back to the system; the second reading shows what remains after that.
        const qint64 memoryAfter = residentBytes();
        malloc_trim(0);
        const qint64 memoryHeld = residentBytes();
        state.PauseTiming();
        // Both are deleted by hand while home's services still exist, and outside the timing.
        delete page;
        delete screen;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (shownUsers < users || shownRequests < requests || banMs < 0) {
            state.SkipWithError(QStringLiteral("the lists did not come through: %1 users, %2 requests, ban %3")
                                    .arg(shownUsers)
                                    .arg(shownRequests)
                                    .arg(banMs)
                                    .toStdString()
                                    .c_str());
            return;
        }
        state.counters["users_first_card_ms"] = double(firstCardMs);
        state.counters["users_open_ms"] = double(usersMs);
        state.counters["users_open_stall_ms"] = double(usersStall);
        state.counters["ban_ms"] = double(banMs);
        state.counters["ban_stall_ms"] = double(banStall);
        // Within one card's height either way: from 40,000 to 40,080 with cards 96 high gives 1,
        // to 40,200 gives 0.
        state.counters["ban_place_kept"] = std::abs(placeAfter - placeBefore) <= cardHeight ? 1 : 0;
        state.counters["requests_tab_ms"] = double(tabMs);
        state.counters["requests_tab_stall_ms"] = double(tabStall);
        state.counters["requests_page_ms"] = double(pageMs);
        state.counters["requests_page_stall_ms"] = double(pageStall);
        state.counters["requests_refresh_stall_ms"] = double(refreshStall);
        state.counters["memory_growth_mb"] = double(memoryAfter - memoryBefore) / (1024.0 * 1024.0);
        state.counters["memory_held_mb"] = double(memoryHeld - memoryBefore) / (1024.0 * 1024.0);
        state.ResumeTiming();
    }
}
// The arguments are users, then requests. One iteration per size, because each iteration bans
// someone on a server that is filled only once. Real time is used because CPU time would leave out
// the waiting for the server.
BENCHMARK(BM_CommunityAdministration)
    ->Args({6, 2})
    ->Args({5000, 500})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return qt_bench::runInWidgetApplication(argc, argv);
}
