// The tutorials at a real server's size, in a real window against the stand-in office server holding
// 2,000 published and 500 pending tutorials and one tutorial with six 12-megapixel phone photos.
// Section: opening it (section_open_stall_ms) and searching for the oldest tutorial until the list
// settles (search_stall_ms; search_found is 1 when it is listed).
// Admin panel: opening it until its lists stand (admin_open_stall_ms), the pending tab
// (pending_tab_stall_ms), approving the first pending tutorial until it left the list
// (approve_stall_ms; approve_kept_place is 1 when the list did not move), the refresh button
// (refresh_stall_ms); pending_shown is how many pending tutorials the panel can reach.
// Moderator panel: opening it until its lists stand (moderator_open_stall_ms).
// Photos: opening the tutorial until its six pictures are drawn (photos_stall_ms) and how much the
// process grew meanwhile (photos_memory_mb).
// The *_stall_ms figures are the window thread's longest stretch without a turn; the goal is 50 ms.
#include "await_task.h"
#include "kovra/kovra.h"
#include "models/tutorial_rating.h"
#include "models/user_permissions.h"
#include "models/user_role.h"
#include "office_home/office_shape.h"
#include "screens/tutorial_panels/tutorial_admin_screen.h"
#include "screens/tutorial_panels/tutorial_moderator_screen.h"
#include "screens/tutorial_panels/tutorial_panel_seams.h"
#include "screens/tutorials/tutorial_detail_screen.h"
#include "screens/tutorials/tutorial_image_view.h"
#include "screens/tutorials/tutorial_screen_env.h"
#include "screens/tutorials/tutorials_v2_screen.h"
#include "services/server/api_service.h"
#include "services/server/certificate_pinning_service.h"
#include "services/tutorials/image_service.h"
#include "services/tutorials/tutorial_service.h"
#include "stand_in_server.h"
#include "utils/app_context.h"
#include "utils/async_steps.h"
#include "widget_main.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include <malloc.h>

using namespace orlumo;
using qt_bench::runUntil;
using Json = nlohmann::ordered_json;

namespace {

// Zero is what Qt returns for a variable that is unset or not a number, so those cases and
// negative values fall back to 2,000. Setting it to 300 seeds codes S-A0 to S-A299, and the search
// then looks for S-A299.
const int kPublished = qEnvironmentVariableIntValue("ORLUMO_BENCH_PUBLISHED") > 0
                           ? qEnvironmentVariableIntValue("ORLUMO_BENCH_PUBLISHED")
                           : 2'000;
const int kPending = qEnvironmentVariableIntValue("ORLUMO_BENCH_PENDING") > 0
                         ? qEnvironmentVariableIntValue("ORLUMO_BENCH_PENDING")
                         : 500;
constexpr int kPhotos = 6;
// Signed-in user of every Home here and author of the published rows. The setup also gives this id
// the admin role on the server, so the role claimed locally matches what the server knows.
const QString kAdmin = QStringLiteral("108234567890123456789");
const QString kAuthor = QStringLiteral("117000000000000000042");

// The second field of statm counts resident pages, and the factor assumes 4 KiB pages: 25,600
// pages give 104,857,600 bytes, or 100 MiB. An unreadable or short file gives 0 instead of an
// error.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

bool exec(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Titles end in this code, and the search types the same code, so both must come from here.
// Pending titles end in P- and a number instead and so cannot be taken for a published one.
QString codeOf(int i)
{
    return QStringLiteral("S-A%1").arg(i);
}

// Straight into the stand-in's database: thousands of requests would only measure the setup. Published
// ones over three years (i = 0 the newest), the pending ones over the last months, oldest waiting longest.
bool seedTutorials(const QString &dataDir, const office::Generator &gen)
{
    sqlite3 *db = nullptr;
    // SQLite creates an empty file when none is there, so a missing database shows up only when
    // the INSERT cannot be prepared. The tables must exist by now, which is why the caller fetches
    // the tutorials once beforehand.
    if (sqlite3_open(QFile::encodeName(dataDir + QStringLiteral("/office.sqlite")).constData(), &db) != SQLITE_OK)
        return false;
    // Waits up to ten seconds for a lock held by another connection, such as the running server's,
    // instead of failing at once.
    sqlite3_busy_timeout(db, 10000);
    // One transaction for all rows, as a commit for each of 2,500 inserts would be far slower. It
    // also makes the seeding all or nothing.
    bool ok = exec(db, "BEGIN");
    sqlite3_stmt *insert = nullptr;
    // Prepared once and run again for each row. Ten values are bound and the last four columns are
    // always empty strings, so a change to the columns must keep the placeholders and the values
    // array in step.
    ok = ok && sqlite3_prepare_v2(db,
                                  "INSERT INTO tutorials (id, title, description, content, category, author_id,"
                                  " author_name, created_at, updated_at, status, rejected_reason, thumbnail_url, tags,"
                                  " images) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '', '', '', '')",
                                  -1, &insert, nullptr) == SQLITE_OK;
    const QStringList &names = TutorialService::builtInCategories();
    const QDateTime today(gen.today(), QTime(9, 0), Qt::UTC);
    for (int i = 0; ok && i < kPublished + kPending; ++i) {
        const bool pending = i >= kPublished;
        // Numbering starts again for the pending rows: with the default counts i = 2000 becomes n
        // = 0, id p0. The prefixes a and p keep the two series of ids apart.
        const int n = pending ? i - kPublished : i;
        // Companies repeat once i passes their number, so the code or number at the end is what
        // keeps a title unique.
        const auto company = gen.company(i % gen.layout().companies);
        const QByteArray id = (pending ? QStringLiteral("p%1").arg(n) : QStringLiteral("a%1").arg(n)).toUtf8();
        const QByteArray title = QStringLiteral("إجراءات %1 %2")
                                     .arg(company->name, pending ? QStringLiteral("P-%1").arg(n) : codeOf(n))
                                     .toUtf8();
        const QByteArray description = QStringLiteral("ملخص خطوات معاملة %1").arg(company->name).toUtf8();
        const QByteArray content =
            QStringLiteral("الخطوات التفصيلية لمعاملة %1 (سجل %2)").arg(company->name).arg(7000000 + i * 37).toUtf8();
        const QByteArray category = names[i % names.size()].toUtf8();
        const QByteArray author = (pending ? kAuthor : kAdmin).toUtf8();
        const QByteArray authorName = (pending ? QStringLiteral("موظف المكتب") : QStringLiteral("المكتب")).toUtf8();
        // Published rows lie 47,000 seconds apart, about 13 hours, so n = 1999 falls some 1,087
        // days back. Pending rows lie three hours apart, so n = 499 falls about 62 days back. The
        // qint64 keeps larger counts from overflowing an int.
        const QDateTime when = pending ? today.addSecs(-qint64(n) * 3 * 3600) : today.addSecs(-qint64(n) * 47 * 1000);
        const QByteArray created = when.toString(Qt::ISODateWithMs).toUtf8();
        const QByteArray status = pending ? "pending" : "approved";
        // A statement that has been stepped must be reset before it takes new values. On the first
        // pass this does nothing.
        sqlite3_reset(insert);
        // The order is that of the placeholders. The creation time stands twice because it also
        // fills updated_at.
        const QByteArray *values[] = {&id,     &title,      &description, &content, &category,
                                      &author, &authorName, &created,     &created, &status};
        // SQLite numbers parameters from 1. It copies each text, so the bindings that outlast this
        // pass do not point into byte arrays that are already gone.
        for (int v = 0; v < 10; ++v)
            sqlite3_bind_text(insert, v + 1, values[v]->constData(), int(values[v]->size()), SQLITE_TRANSIENT);
        ok = sqlite3_step(insert) == SQLITE_DONE;
    }
    // Must come before the close, which refuses while a statement is still open. Finalizing null
    // does nothing, so a failed prepare needs no case of its own.
    sqlite3_finalize(insert);
    // After any failure the commit is skipped, and closing the connection rolls the open
    // transaction back.
    ok = ok && exec(db, "COMMIT");
    sqlite3_close(db);
    return ok;
}

// A phone photo: 4000 x 3000, smooth light with some grain, a JPEG of a few megabytes.
bool writePhoto(const QString &file, int seed)
{
    // Four bytes a pixel make 48,000,000 bytes for one picture at full size, so six fully decoded
    // photos would take about 288 MB. That is the scale against which the memory figure is read.
    QImage image(4000, 3000, QImage::Format_RGB32);
    // A fixed seed for each photo gives the same pixels on every run, so runs stay comparable.
    QRandomGenerator random(quint32(seed + 1));
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grain = int(random.bounded(48));
            // The mask wraps each channel at 256. With x = 1600, y = 1200, grain 10 and seed 2
            // this gives red 100 + 10 + 80 = 190, green 110 and blue 116 + 10 = 126. The seed
            // shifts only the red and the grain.
            line[x] = qRgb((x / 16 + grain + seed * 40) & 255, (y / 12 + grain) & 255, ((x + y) / 24 + grain) & 255);
        }
    }
    return image.save(file, "JPEG", 80);
}

// A complete client in its own temporary directory: context, storage engine, API, tutorial service
// and window. The lambdas handed out capture this, which holds because a Home can be neither
// copied nor moved. It also replaces process-wide state, which the destructor puts back.
struct Home {
    QTemporaryDir dir;
    std::unique_ptr<AppContext> previous;
    std::unique_ptr<kovra::KovraImpl> engine;
    std::unique_ptr<CertificatePinningService> pinning;
    std::unique_ptr<ApiService> api;
    std::unique_ptr<TutorialService> service;
    std::unique_ptr<QWidget> window;
    TutorialScreenEnv env;
    User user;
    std::shared_ptr<const UserPermissions> record;

    explicit Home(const bench_server::Server &server)
    {
        // Has to come first, since current() below must already be the new context. The replaced
        // context is kept so that the destructor can reinstall it.
        previous =
            AppContext::install(std::make_unique<AppContext>(Paths(dir.path()), std::make_unique<SystemClock>()));
        AppContext &ctx = AppContext::current();
        ctx.settings().setString(QString::fromLatin1(ApiService::serverBaseUrlKey), server.office.toString());
        ctx.settings().setString(QString::fromLatin1(ApiService::applicationKeyKey), QString::fromLatin1(server.key));
        engine = std::make_unique<kovra::KovraImpl>();
        engine->init(dir.path() + QStringLiteral("/boxes"));
        pinning = std::make_unique<CertificatePinningService>(ctx);
        api = std::make_unique<ApiService>(ctx, *pinning);
        // A plain pointer for the whole process. This Home keeps the ownership, so the destructor
        // clears it before the object goes.
        ApiService::setInstance(api.get());
        ImageService::initialize();
        user.id = kAdmin;
        user.name = QStringLiteral("المكتب");
        TutorialServiceContext c;
        c.app = &ctx;
        c.engine = engine.get();
        c.api = api.get();
        c.currentUser = [this] { return std::optional<User>(user); };
        c.roles = [] { return TutorialRoleView{true, QStringLiteral("admin"), {}}; };
        service = std::make_unique<TutorialService>(c);
        env.service = service.get();
        env.api = api.get();
        env.currentUser = [this] { return std::optional<User>(user); };
        // The screens' env and the panels' seams both hand out this one record, so they cannot
        // disagree about the user's rights.
        record = std::make_shared<UserPermissions>(kAdmin, UserRole::admin, QStringList(), kovra::DateTime(),
                                                   QStringLiteral("server"));
        env.permissions = [this] { return record; };
        env.roleCategories = [] { return TutorialService::builtInCategories(); };
        // The admin and moderator screens are constructed without arguments, so these process-wide
        // hooks are how this Home's service reaches them. They point into this Home and must not
        // outlive it.
        TutorialPanelSeams &seams = tutorialPanelSeams();
        seams.tutorials = [this] { return service.get(); };
        seams.permissions = [this] { return record; };
        // The callback is dropped because the role stays the same for the whole run. The next hook
        // likewise finishes at once without a request.
        seams.followRoles = [](QObject *, std::function<void()>) {};
        seams.refreshPermissions = []() -> QCoro::Task<> { co_return; };
        window = std::make_unique<QWidget>();
        window->resize(1280, 800);
        window->show();
    }
    ~Home()
    {
        // The pages are children of the window and hold plain pointers to the service and the API,
        // so they go first.
        window.reset();
        // No event loop runs between these lines. Objects waiting for deleteLater are therefore
        // deleted here, while the services they may use still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        tutorialPanelSeams() = TutorialPanelSeams{};
        service.reset();
        ApiService::setInstance(nullptr);
        api.reset();
        pinning.reset();
        engine.reset();
        // Comes last, since the pinning and API services were built on this Home's context. The
        // temporary directory is removed after this body has run.
        AppContext::install(std::move(previous));
    }
    // Changing the parent hides a widget, so show() has to follow. The window now owns the page,
    // but a caller may delete it earlier. The fixed geometry stands in for a layout.
    template <typename T> T *show(T *page)
    {
        page->setParent(window.get());
        page->setGeometry(0, 0, 1280, 800);
        page->show();
        return page;
    }
};

// The condition is never true, so this lets the event loop run for the whole time and feeds the
// same stall figure. It catches work that goes on after the awaited state was reached.
void quiet(qint64 *stall, qint64 ms)
{
    runUntil([] { return false; }, stall, ms);
}

// The widget itself is returned without a visibility test; below it, the first visible area
// counts. The result is null when there is none, and callers must handle that.
QScrollArea *visibleScroll(QWidget *in)
{
    if (auto *self = qobject_cast<QScrollArea *>(in))
        return self;
    for (QScrollArea *area : in->findChildren<QScrollArea *>()) {
        if (area->isVisible())
            return area;
    }
    return nullptr;
}

void BM_TutorialsAtServerSize(benchmark::State &state)
{
    QLoggingCategory::setFilterRules(QStringLiteral("orlumo.*=false"));
    const office::Generator gen(office::Layout{1000, 20, -1, 0, 0, 0}, 20261217, QDate(2026, 12, 17));
    // Declared before the server so that it is destroyed after it, and the server never loses its
    // data directory while running.
    QTemporaryDir data;
    bench_server::Server server;
    if (!server.start(data.path(), {QStringLiteral("--test-switches")})) {
        state.SkipWithError("the stand-in office server did not start");
        return;
    }
    QTemporaryDir photos;
    QStringList photoFiles;
    {
        // This Home serves only the preparation and ends with its block, so the measured one
        // starts from an empty directory with nothing cached.
        Home setup(server);
        ApiService &api = *setup.api;
        // Both ids are authors of seeded rows, so both are registered with the server first.
        for (const QString &id : {kAdmin, kAuthor}) {
            const Json user{{"user_id", id.toStdString()},
                            {"email", (id == kAdmin ? "office@example.sa" : "staff@example.sa")},
                            {"name", (id == kAdmin ? "المكتب" : "موظف المكتب")}};
            qt_bench::await(
                api._post(api.endpoint(QStringLiteral("chat/save_user.php")), QString::fromStdString(user.dump())));
        }
        const Json role{{"user_id", kAdmin.toStdString()}, {"role", "admin"}};
        qt_bench::await(api._post(api.endpoint(QStringLiteral("stand_in/tutorials_control.php")),
                                  QString::fromStdString(role.dump())));
        qt_bench::await(api.getTutorials()); // makes the tables
        for (int i = 0; i < kPhotos; ++i) {
            photoFiles << photos.filePath(QStringLiteral("photo%1.jpg").arg(i));
            if (!writePhoto(photoFiles.back(), i)) {
                state.SkipWithError("a photo could not be written");
                return;
            }
        }
    }
    if (!seedTutorials(data.path(), gen)) {
        state.SkipWithError("the tutorials were not written into the stand-in's database");
        return;
    }
    const QString oldest = codeOf(kPublished - 1);

    for (auto _ : state) {
        // Building the Home and copying the pictures stay outside the benchmark's own time.
        state.PauseTiming();
        Home home(server);
        QStringList pictures;
        for (int i = 0; i < kPhotos; ++i) {
            const QString name = QStringLiteral("bench_photo%1.jpg").arg(i);
            QFile::copy(photoFiles[i], ImageService::getAbsoluteImagePath(name));
            pictures << name;
        }
        state.ResumeTiming();

        // The section, and a search for the oldest published tutorial.
        qint64 sectionStall = 0;
        auto *section = home.show(new TutorialsV2Screen(std::nullopt, home.env));
        runUntil([&] { return home.service->initialized && section->shownTutorials().size() >= 50; }, &sectionStall);
        quiet(&sectionStall, 500);
        qint64 searchStall = 0;
        // Types the code as a person would: S, S-, S-A, S-A1 and so on, seven searches for
        // S-A1999, each with 60 ms of turns before the next letter.
        for (int n = 1; n <= oldest.size(); ++n) {
            section->setSearchText(oldest.left(n));
            quiet(&searchStall, 60);
        }
        const auto found = [&] {
            for (const auto &t : section->shownTutorials())
                if (t->title.endsWith(oldest))
                    return true;
            return false;
        };
        // Waits up to three more seconds for a late result. The wait may also end by running out
        // of time, so the list is asked once more afterwards.
        runUntil(found, &searchStall, 3000);
        const bool searchFound = found();
        // Removed together with its deferred deletions, so that this screen's cleanup is not
        // counted in the next section's stall.
        delete section;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // The administrator's panel.
        qint64 adminStall = 0;
        auto *admin = home.show(new TutorialAdminScreen);
        runUntil([&] { return !admin->pendingList().empty() && !admin->publishedList().empty(); }, &adminStall);
        quiet(&adminStall, 1500);
        // Read before the approval below takes one away.
        const int pendingShown = int(admin->pendingList().size());
        qint64 tabStall = 0;
        admin->tabs()->setCurrentIndex(1);
        quiet(&tabStall, 500);
        // Scrolled a little into the queue, as a reviewer would be.
        QScrollArea *pendingScroll = visibleScroll(admin->tabs()->currentWidget());
        if (pendingScroll) {
            pendingScroll->verticalScrollBar()->setValue(600);
            quiet(&tabStall, 200);
        }
        // Read back instead of assuming 600, because the bar limits the value to its range: with a
        // maximum of 450 it stands at 450. Without a scroll area it is -1.
        const int scrolledTo = pendingScroll ? pendingScroll->verticalScrollBar()->value() : -1;
        qint64 approveStall = 0;
        const std::size_t before = home.service->pendingModeration.size();
        // A copy of the id, so it stays valid when the approval takes the entry off the list.
        const QString first = admin->pendingList().front()->id;
        // Started without waiting, so that the loop below keeps turning and can measure the
        // stalls. The QPointer becomes null if the screen is deleted while the work is still
        // running.
        startDetached(TutorialAdminScreen::approveTutorial(QPointer<TutorialAdminScreen>(admin), first),
                      QStringLiteral("approve"));
        runUntil([&] { return home.service->pendingModeration.size() < before; }, &approveStall, 20'000);
        quiet(&approveStall, 1500);
        const bool keptPlace = pendingScroll && pendingScroll->verticalScrollBar()->value() == scrolledTo;
        qint64 refreshStall = 0;
        // Nothing here signals the end of a refresh, so a fixed two and a half seconds are
        // watched.
        startDetached(TutorialAdminScreen::refresh(QPointer<TutorialAdminScreen>(admin)), QStringLiteral("refresh"));
        quiet(&refreshStall, 2500);
        delete admin;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // The moderator's panel.
        qint64 moderatorStall = 0;
        auto *moderator = home.show(new TutorialModeratorScreen);
        quiet(&moderatorStall, 2500);
        delete moderator;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // The tutorial with six phone photos.
        auto photoTutorial = std::make_shared<Tutorial>(*home.service->tutorials.front());
        // Clears only the copy's list. The service's own tutorial keeps its pages.
        photoTutorial->pages.clear();
        for (int i = 0; i < kPhotos; ++i)
            photoTutorial->pages.push_back(std::make_shared<TutorialPage>(
                QString::number(i + 1), QStringLiteral("الصورة %1").arg(i + 1), QString(), i + 1, pictures[i]));
        // Gives memory freed by the earlier screens back to the system. Otherwise the photos could
        // fill those pages unseen and the growth would look too small.
        malloc_trim(0);
        const qint64 memoryBefore = residentBytes();
        qint64 photosStall = 0;
        auto *detail = home.show(new TutorialDetailScreen(home.env, photoTutorial));
        // The count is checked as well because all_of is true for an empty list, which would end
        // the wait before any view exists.
        const auto drawn = [&] {
            const auto views = detail->findChildren<TutorialImageView *>();
            return views.size() == kPhotos &&
                   std::all_of(views.begin(), views.end(), [](TutorialImageView *v) { return v->isLoaded(); });
        };
        runUntil(drawn, &photosStall, 30'000);
        quiet(&photosStall, 300);
        // Asked before the page is deleted, since the lambda searches its children. The memory is
        // read before that too, while the pictures are still held.
        const bool photosDrawn = drawn();
        const qint64 memoryAfter = residentBytes();
        delete detail;

        state.PauseTiming();
        // A run without all six pictures reports no figures, as its stall and memory would look
        // better than they are.
        if (!photosDrawn) {
            state.SkipWithError("the photos were not drawn");
            return;
        }
        state.counters["section_open_stall_ms"] = double(sectionStall);
        state.counters["search_stall_ms"] = double(searchStall);
        state.counters["search_found"] = searchFound ? 1 : 0;
        state.counters["admin_open_stall_ms"] = double(adminStall);
        state.counters["pending_shown"] = pendingShown;
        state.counters["pending_tab_stall_ms"] = double(tabStall);
        state.counters["approve_stall_ms"] = double(approveStall);
        state.counters["approve_kept_place"] = keptPlace ? 1 : 0;
        state.counters["refresh_stall_ms"] = double(refreshStall);
        state.counters["moderator_open_stall_ms"] = double(moderatorStall);
        state.counters["photos_stall_ms"] = double(photosStall);
        // Bytes to MiB: a growth of 104,857,600 gives 100. The difference may be negative if the
        // process shrank meanwhile.
        state.counters["photos_memory_mb"] = double(memoryAfter - memoryBefore) / (1024.0 * 1024.0);
        state.ResumeTiming();
    }
}
// Real time, because much of a pass is spent waiting for the server and the event loop, which
// processor time would leave out.
BENCHMARK(BM_TutorialsAtServerSize)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

// Widgets need a running application object, so the benchmarks are started from inside one.
int main(int argc, char **argv)
{
    return qt_bench::runInWidgetApplication(argc, argv);
}
