// The tutorials as a person meets them at office scale, in a real window against the stand-in office
// server: the section over 200 tutorials, and one tutorial whose thread holds 5,000 comments of every
// length, Arabic and English, a third of them replies.
// Section: opening it on a fresh home until its cards stand (section_open_ms, section_open_stall_ms),
// choosing a category and back (filter_stall_ms), and typing a search of ten letters (search_stall_ms,
// the slowest keystroke with its redraw).
// Thread: opening the tutorial with nothing cached until the server's 5,000 comments stand
// (open_first_ms, open_first_stall_ms), opening it again over the cache (open_again_ms,
// open_again_stall_ms), posting one comment until the server's copy is shown (post_ms, post_stall_ms),
// scrolling the whole thread page by page (scroll_stall_ms while each page's rows are made;
// scroll_draw_ms, the slowest drawing of a whole page into an image), and how much the
// process grew from before the first opening to after the scrolling (memory_growth_mb; memory_held_mb
// once the allocator has returned the free pages it keeps). The
// *_stall_ms figures are the window thread's longest stretch without a turn; the goal is 50 ms.
#include "await_task.h"
#include "kovra/kovra.h"
#include "models/tutorial_rating.h"
#include "models/user_permissions.h"
#include "models/user_role.h"
#include "office_home/office_shape.h"
#include "screens/tutorials/tutorial_detail_screen.h"
#include "screens/tutorials/tutorial_screen_env.h"
#include "screens/tutorials/tutorials_v2_screen.h"
#include "services/server/api_service.h"
#include "services/server/certificate_pinning_service.h"
#include "services/tutorials/tutorial_service.h"
#include "stand_in_server.h"
#include "utils/app_context.h"
#include "utils/app_theme.h"
#include "utils/record_dates.h"
#include "widget_main.h"
#include "widgets/theme_binding.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>
#include <QToolButton>

#include <malloc.h>

#include <functional>

using namespace orlumo;
using qt_bench::runUntil;
using Json = nlohmann::ordered_json;

namespace {

// Also sets the spacing of the creation dates, so another count still covers about three years.
constexpr int kTutorials = 200;
// Number of seeded comments, and the count the first opening waits for.
constexpr int kComments = 5'000;
const QString kAdmin = QStringLiteral("108234567890123456789");

// The process's resident memory in bytes.
qint64 residentBytes()
{
    // Linux only: the file lists sizes in pages, the total first and the resident part second.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // Assumes 4 KiB pages, so 51,200 pages give 200 MiB. A failure gives 0, which would distort a
    // difference without any error.
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

using qt_bench::await;

// Unique titles from the office's companies, categories in turn, created over three years.
std::shared_ptr<Tutorial> officeTutorial(const office::Generator &gen, int i)
{
    // No modulo here, unlike in the comments: i must stay below the generator's number of
    // companies.
    const auto company = gen.company(i);
    auto t = std::make_shared<Tutorial>();
    // The generated part makes the id differ from run to run, so the comments must be seeded with
    // the id of the tutorial object and not with a rebuilt one.
    t->id = QStringLiteral("t%1-%2").arg(i).arg(TutorialRating::generateId());
    t->title = QStringLiteral("إجراءات %1 رقم %2").arg(company->name).arg(1000 + i);
    t->description = QStringLiteral("ملخص خطوات معاملة %1 لدى الجهات الحكومية").arg(company->name);
    t->pages.push_back(std::make_shared<TutorialPage>(
        QStringLiteral("1"), t->title,
        QStringLiteral("الخطوات التفصيلية لمعاملة %1 (سجل %2)").arg(company->name).arg(7000000 + i * 37), 1));
    const QStringList &names = TutorialService::builtInCategories();
    // Categories take turns, so each gets a nearly equal share and the filter has rows to show.
    t->category = names[i % names.size()];
    t->authorId = kAdmin;
    t->authorName = QStringLiteral("المكتب");
    // Multiplied before dividing, since whole-number division first would lose days: i = 57 gives
    // 62415 / 200 = 312 days back, and i = 199 gives 1,089.
    t->createdAt =
        kovra::DateTime::fromQDateTime(QDateTime(gen.today().addDays(-(i * 1095 / kTutorials)), QTime(9, 0)));
    t->updatedAt = t->createdAt;
    t->status = QStringLiteral("approved");
    t->isPublished = true;
    return t;
}

// A comment of an office: short thanks, questions with numbers, long explanations, in Arabic or English.
QString commentText(const office::Generator &gen, int i)
{
    // The step of 7 picks companies in another order than the user names, which use i directly, so
    // name and text seldom speak of the same company.
    const auto company = gen.company((i * 7) % gen.layout().companies);
    const QString name = company->name;
    // Chosen by number and not at random, so the thread is the same on every run and the six kinds
    // are mixed evenly.
    switch (i % 6) {
    case 0:
        return QStringLiteral("شكراً، نجحت المعاملة رقم %1").arg(4100000 + i * 13);
    case 1:
        // The literal 2 stands directly before the second placeholder, so i = 1 gives the
        // ten-digit number 2300000977.
        return QStringLiteral("هل يلزم تفويض من %1 قبل تجديد الإقامة رقم 2%2؟").arg(name).arg(300000000 + i * 977);
    case 2:
        return QStringLiteral("Renewed the licence of %1 on the portal; receipt %2 took two days.")
            .arg(name)
            .arg(880000 + i * 31);
    case 3:
        // Only multiples of 3 arrive here, so i % 9 is 0, 3 or 6 and the sentence stands once,
        // four or seven times: i = 9 gives one, i = 3 four and i = 15 seven. This makes rows of
        // very different heights.
        return QStringLiteral("الطريقة: الدخول إلى منصة قوى، ثم اختيار الخدمات، ثم %1. ").arg(name).repeated(1 + i % 9);
    case 4:
        // Only even numbers arrive here, so i % 4 is 0 or 2 and the text stands once or three
        // times: i = 4 gives one and i = 10 gives three.
        return QStringLiteral("Step %1 failed with error E-%2 for %3; retried after the system update and it passed.")
            .arg(i % 12)
            .arg(500 + i % 300)
            .arg(name)
            .repeated(1 + i % 4);
    default:
        // Very short, with an emoji between Arabic and digits, so the drawing also meets a change
        // of script and font within one line.
        return QStringLiteral("تم ✅ %1").arg(i);
    }
}

// Gives only success or failure and drops SQLite's message, so calls can be chained with ok.
bool exec(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The thread goes straight into the stand-in's database: 5,000 requests would only measure the setup.
bool seedComments(const QString &dataDir, const office::Generator &gen, const QString &tutorialId)
{
    sqlite3 *db = nullptr;
    const QByteArray path = QFile::encodeName(dataDir + QStringLiteral("/office.sqlite"));
    if (sqlite3_open(path.constData(), &db) != SQLITE_OK)
        return false;
    // The server is running on the same database, so a lock is waited for up to ten seconds
    // instead of failing at once.
    sqlite3_busy_timeout(db, 10000);
    // All comments in one transaction: much faster than a commit for each, and a failure leaves no
    // half-filled thread.
    bool ok = exec(db, "BEGIN");
    sqlite3_stmt *insert = nullptr;
    ok = ok && sqlite3_prepare_v2(db,
                                  "INSERT INTO tutorial_comments (comment_id, tutorial_id, user_id, user_name, comment,"
                                  " parent_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
                                  -1, &insert, nullptr) == SQLITE_OK;
    // The comments follow 6,900 seconds apart, so the last one, i = 4999, lies about 399 days
    // after this start and still before the generator's today.
    const QDateTime start(gen.today().addDays(-400), QTime(8, 0), Qt::UTC);
    // Ids of the comments that may be answered. Replies are not added, so the thread is only one
    // level deep.
    QList<qint64> topLevel;
    for (int i = 0; ok && i < kComments; ++i) {
        // Ids are given here and not by the database, so that a reply can name its parent without
        // asking for it: they run from 100000 to 104999.
        const qint64 id = 100000 + i;
        const auto company = gen.company(i % gen.layout().companies);
        const QByteArray tutorial = tutorialId.toUtf8();
        const QByteArray user = QStringLiteral("1%1").arg(20000000000000000000.0 + i % 97 * 1013, 0, 'f', 0).toUtf8();
        // Every fifth name is English and the others are Arabic with the first two words of a
        // company's name, so both writing directions occur among the names.
        const QByteArray userName = (i % 5 == 0 ? QStringLiteral("Office %1").arg(i % 97)
                                                : QStringLiteral("موظف %1").arg(company->name.section(u' ', 0, 1)))
                                        .toUtf8();
        const QByteArray text = commentText(gen, i).toUtf8();
        const QByteArray created = start.addSecs(qint64(i) * 6900).toString(Qt::ISODateWithMs).toUtf8();
        // Makes the statement ready for the next row. It does not clear the bound values, so each
        // of the seven must be bound again.
        sqlite3_reset(insert);
        sqlite3_bind_int64(insert, 1, id);
        sqlite3_bind_text(insert, 2, tutorial.constData(), int(tutorial.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, user.constData(), int(user.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, userName.constData(), int(userName.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 5, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        // A third are replies to an earlier comment.
        if (i % 3 == 2 && !topLevel.isEmpty())
            sqlite3_bind_int64(insert, 6, topLevel[(i * 31) % topLevel.size()]);
        else {
            // Needed on each top-level row: without it the parent bound for the reply before would
            // still be there. For i = 5 the list holds four ids, 155 % 4 = 3 picks the last, and
            // comment 100005 answers 100004.
            sqlite3_bind_null(insert, 6);
            topLevel << id;
        }
        sqlite3_bind_text(insert, 7, created.constData(), int(created.size()), SQLITE_TRANSIENT);
        // Anything but SQLITE_DONE ends the loop and, through ok, prevents the commit.
        ok = sqlite3_step(insert) == SQLITE_DONE;
    }
    // An open statement would make the close fail, so it goes first. Null is allowed, which covers
    // a failed prepare.
    sqlite3_finalize(insert);
    ok = ok && exec(db, "COMMIT");
    sqlite3_close(db);
    return ok;
}

// One client from storage to window, used once for the preparation and then anew for each pass, so
// each pass starts with an empty cache. Only one should be alive at a time, as it replaces the
// process-wide context and API instance.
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

    Home(const bench_server::Server &server)
    {
        // The context is replaced before anything else is built, because the settings, the pinning
        // and the API below all hang on the new one.
        previous =
            AppContext::install(std::make_unique<AppContext>(Paths(dir.path()), std::make_unique<SystemClock>()));
        AppContext &ctx = AppContext::current();
        ctx.settings().setString(QString::fromLatin1(ApiService::serverBaseUrlKey), server.office.toString());
        ctx.settings().setString(QString::fromLatin1(ApiService::applicationKeyKey), QString::fromLatin1(server.key));
        engine = std::make_unique<kovra::KovraImpl>();
        engine->init(dir.path() + QStringLiteral("/boxes"));
        pinning = std::make_unique<CertificatePinningService>(ctx);
        api = std::make_unique<ApiService>(ctx, *pinning);
        // Only a pointer is registered; the ownership stays with this Home.
        ApiService::setInstance(api.get());
        user.id = kAdmin;
        user.name = QStringLiteral("المكتب");
        TutorialServiceContext c;
        c.app = &ctx;
        c.engine = engine.get();
        c.api = api.get();
        c.currentUser = [this] { return std::optional<User>(user); };
        c.roles = [] { return TutorialRoleView{true, QStringLiteral("admin"), {}}; };
        service = std::make_unique<TutorialService>(c);
        // The env holds plain pointers, so every screen built from it must be gone before the
        // service and the API are.
        env.service = service.get();
        env.api = api.get();
        env.currentUser = [this] { return std::optional<User>(user); };
        auto record = std::make_shared<UserPermissions>(kAdmin, UserRole::admin, QStringList(), kovra::DateTime(),
                                                        QStringLiteral("server"));
        // The lambda holds its own share of the record, so it lives as long as the env does.
        env.permissions = [record] { return record; };
        env.roleCategories = [] { return TutorialService::builtInCategories(); };
        window = std::make_unique<QWidget>();
        window->resize(1280, 800);
        window->show();
    }
    ~Home()
    {
        // Deletes any pages still shown, such as the section and the second thread page, which the
        // benchmark leaves to the window.
        window.reset();
        // Runs the deletions that were only posted, while the service and the API still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        service.reset();
        ApiService::setInstance(nullptr);
        api.reset();
        pinning.reset();
        engine.reset();
        // The own context goes only after everything built on it. The old one is current again for
        // whatever follows.
        AppContext::install(std::move(previous));
    }
    // Reparenting hides the page, so it is shown explicitly. A page shown later lies over the
    // earlier ones, which stay alive beneath it until they are deleted.
    template <typename T> T *show(T *page)
    {
        page->setParent(window.get());
        page->setGeometry(0, 0, 1280, 800);
        page->show();
        return page;
    }
};

void BM_TutorialThreadsAndSection(benchmark::State &state)
{
    QLoggingCategory::setFilterRules(QStringLiteral("orlumo.*=false"));
    const office::Generator gen(office::Layout{kTutorials * 5, 20, -1, 0, 0, 0}, 20261216, QDate(2026, 12, 16));
    // Must outlive the server, which is why it is declared first.
    QTemporaryDir data;
    bench_server::Server server;
    if (!server.start(data.path(), {QStringLiteral("--test-switches")})) {
        state.SkipWithError("the stand-in office server did not start");
        return;
    }
    std::vector<std::shared_ptr<Tutorial>> made;
    {
        // Only for filling the server. It ends before the measured passes, so none of its cache
        // can speed them up.
        Home setup(server);
        ApiService &api = *setup.api;
        const Json user{{"user_id", kAdmin.toStdString()}, {"email", "office@example.sa"}, {"name", "المكتب"}};
        await(api._post(api.endpoint(QStringLiteral("chat/save_user.php")), QString::fromStdString(user.dump())));
        const Json role{{"user_id", kAdmin.toStdString()}, {"role", "admin"}};
        await(api._post(api.endpoint(QStringLiteral("stand_in/tutorials_control.php")),
                        QString::fromStdString(role.dump())));
        for (int i = 0; i < kTutorials; ++i) {
            made.push_back(officeTutorial(gen, i));
            // Through the API and one at a time, so that made[i] belongs to number i. The first
            // refusal ends the benchmark, since later steps rely on the full list.
            if (!await(api.createTutorial(made.back())).success) {
                state.SkipWithError("a tutorial was not stored on the stand-in");
                return;
            }
        }
    }
    // Shares ownership with the list, so it is still valid although the Home that stored it is
    // gone.
    const auto thread = made.front();
    if (!seedComments(data.path(), gen, thread->id)) {
        state.SkipWithError("the comments were not written into the stand-in's database");
        return;
    }

    for (auto _ : state) {
        state.PauseTiming();
        Home home(server);
        state.ResumeTiming();

        // The section on a fresh home.
        qint64 sectionStall = 0;
        QElapsedTimer t;
        t.start();
        auto *section = home.show(new TutorialsV2Screen(std::nullopt, home.env));
        runUntil([&] { return home.service->initialized && section->shownTutorials().size() >= 100; }, &sectionStall);
        // Catches work that follows once the cards stand. The elapsed time is read after it, so
        // section_open_ms includes these 300 ms; the opening and posting times of the thread are
        // taken in the same way.
        runUntil([] { return false; }, &sectionStall, 300);
        const qint64 sectionMs = t.elapsed();
        qint64 filterStall = 0;
        section->setCategory(TutorialService::builtInCategories().at(3));
        runUntil([] { return false; }, &filterStall, 200);
        section->setCategory(QString());
        runUntil([] { return false; }, &filterStall, 200);
        qint64 searchStall = 0;
        // The first eight characters, the opening word and its space, are the same in every title,
        // so only the last two can tell the titles apart.
        const QString query = made[57]->title.left(10);
        for (int n = 1; n <= query.size(); ++n) {
            section->setSearchText(query.left(n));
            runUntil([] { return false; }, &searchStall, 60);
        }
        section->setSearchText(QString());
        runUntil([] { return false; }, &searchStall, 100);
        const int shownAfterSearch = int(section->shownTutorials().size());

        // The thread, first with nothing cached.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The section is still alive under the window, so its memory belongs to the starting value
        // and not to the thread's growth.
        const qint64 memoryBefore = residentBytes();
        // Asks the service and not the page, so it counts comments that have arrived, whether or
        // not rows exist for them.
        const auto comments = [&] { return home.service->getComments(thread->id).size(); };
        qint64 firstStall = 0;
        t.restart();
        auto *detail = home.show(new TutorialDetailScreen(home.env, thread));
        runUntil([&] { return comments() >= std::size_t(kComments); }, &firstStall);
        runUntil([] { return false; }, &firstStall, 300);
        const qint64 firstMs = t.elapsed();
        // Only the page goes. The service keeps its comments, and those are the cache that the
        // next opening starts from.
        delete detail;

        // Again, over the cache.
        qint64 againStall = 0;
        t.restart();
        detail = home.show(new TutorialDetailScreen(home.env, thread));
        int refreshed = 0;
        // The page is the context object, so the connection ends with it. The counter tells when
        // the service has reported a change after this second opening.
        QObject::connect(home.service.get(), &TutorialService::commentsChanged, detail, [&] { ++refreshed; });
        QCoreApplication::processEvents();
        // Looked at after a single round of events and before the wait below, so it tells whether
        // cards came without waiting for that change. It is reported as a figure and does not fail
        // the run.
        const bool cachedAtOnce = detail->findChildren<QWidget *>(QStringLiteral("commentCard")).size() > 0;
        runUntil([&] { return refreshed > 0; }, &againStall);
        runUntil([] { return false; }, &againStall, 300);
        const qint64 againMs = t.elapsed();

        // Posting one comment, until the server's copy is in the thread.
        qint64 postStall = 0;
        t.restart();
        detail->setCommentText(QStringLiteral("هل تغيّر الإجراء بعد تحديث منصة قوى؟ رقم الطلب %1").arg(9100234));
        detail->send();
        runUntil([&] { return comments() >= std::size_t(kComments) + 1; }, &postStall);
        runUntil([] { return false; }, &postStall, 300);
        const qint64 postMs = t.elapsed();

        // Scrolling the whole thread a page at a time: the longest turn while the rows of each page are
        // made, then each page drawn as the window would.
        auto *body = detail->findChild<QScrollArea *>(QStringLiteral("tutorialBody"));
        QScrollBar *bar = body->verticalScrollBar();
        QImage frame(1280, 800, QImage::Format_ARGB32_Premultiplied);
        qint64 scrollStall = 0;
        qint64 slowestDrawNs = 0;
        // The maximum and the page step are read again on each round, because the height of the
        // thread may change as rows are made.
        for (int value = 0; value <= bar->maximum(); value += bar->pageStep()) {
            // Posted as a timer so that the jump happens inside the event loop, where the stall is
            // measured. Called directly, its work would fall between two measurements.
            QTimer::singleShot(0, bar, [bar, value] { bar->setValue(value); });
            runUntil([] { return false; }, &scrollStall, 25);
            QElapsedTimer draw;
            draw.start();
            // Ends with each round, as only one painter may be active on the image at a time.
            QPainter p(&frame);
            home.window->render(&p);
            // Keeps the single slowest page, because an average would hide one page that stutters.
            slowestDrawNs = std::max(slowestDrawNs, draw.nsecsElapsed());
        }
        const qint64 memoryAfter = residentBytes();
        // What stays once the allocator has handed back the pages it only keeps for later.
        malloc_trim(0);
        // The difference from memoryAfter is what the allocator had only kept for reuse, so this
        // is closer to what is really in use.
        const qint64 memoryHeld = residentBytes();
        state.PauseTiming();
        // A short thread or a list that did not come back after the search would make the figures
        // look too good, so such a pass reports none.
        if (comments() < std::size_t(kComments) + 1 || shownAfterSearch < 100) {
            state.SkipWithError(QStringLiteral("the thread or the list did not come through: %1 comments, %2 shown")
                                    .arg(comments())
                                    .arg(shownAfterSearch)
                                    .toStdString()
                                    .c_str());
            return;
        }
        state.counters["section_open_ms"] = double(sectionMs);
        state.counters["section_open_stall_ms"] = double(sectionStall);
        state.counters["filter_stall_ms"] = double(filterStall);
        state.counters["search_stall_ms"] = double(searchStall);
        state.counters["open_first_ms"] = double(firstMs);
        state.counters["open_first_stall_ms"] = double(firstStall);
        state.counters["open_again_ms"] = double(againMs);
        state.counters["open_again_stall_ms"] = double(againStall);
        state.counters["cached_at_once"] = cachedAtOnce ? 1 : 0;
        state.counters["post_ms"] = double(postMs);
        state.counters["post_stall_ms"] = double(postStall);
        state.counters["scroll_stall_ms"] = double(scrollStall);
        // Nanoseconds to milliseconds: 8,400,000 becomes 8.4.
        state.counters["scroll_draw_ms"] = double(slowestDrawNs) / 1e6;
        state.counters["memory_growth_mb"] = double(memoryAfter - memoryBefore) / (1024.0 * 1024.0);
        state.counters["memory_held_mb"] = double(memoryHeld - memoryBefore) / (1024.0 * 1024.0);
        state.counters["comments"] = double(comments());
        state.ResumeTiming();
    }
}
// The counters are assigned and not added up, so the reported values are those of the second pass.
// Both passes use the same server and database.
BENCHMARK(BM_TutorialThreadsAndSection)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace

// The screens are widgets and need an application object before the first one is made, which this
// helper provides around the benchmark run.
int main(int argc, char **argv)
{
    return qt_bench::runInWidgetApplication(argc, argv);
}
