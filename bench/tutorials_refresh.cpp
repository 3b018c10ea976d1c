// The tutorial service at office scale: a cache of 2,000 published tutorials with 20 comments each
// (40,000 comments) in its boxes, and the stand-in office server holding the same 2,000 tutorials.
// Counters: opening and loading the cache with the first refresh of every list (init_ms), a later
// refresh of the published list (refresh_ms), the merge of one tutorial's comments into the cache
// (comments_ms), what the tutorials section and the home page filter per change (filter_ms: the
// published list, the announcements and news among it, one tutorial's comments), and the longest time
// the window thread went without a turn during all of it (longest_stall_ms).
#include "await_task.h"
#include "kovra/kovra.h"
#include "office_home/office_shape.h"
#include "qt_main.h"
#include "services/server/api_service.h"
#include "services/server/certificate_pinning_service.h"
#include "services/tutorials/tutorial_service.h"
#include "stand_in_server.h"
#include "utils/announcement_keywords.h"
#include "utils/app_context.h"
#include "utils/record_dates.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTimer>

using namespace orlumo;
using Json = nlohmann::ordered_json;

namespace {

// ORLUMO_BENCH_TUTORIALS runs a smaller knowledge base while trying things out.
const int kTutorials = qEnvironmentVariableIntValue("ORLUMO_BENCH_TUTORIALS") > 0
                           ? qEnvironmentVariableIntValue("ORLUMO_BENCH_TUTORIALS")
                           : 2'000;
constexpr int kCommentsEach = 20;

using qt_bench::await;
using qt_bench::awaitVoid;

// Unique titles and texts taken from the office's own companies, categories in turn (every tenth an
// announcement, every twentieth news), created over three years.
std::shared_ptr<Tutorial> officeTutorial(const office::Generator &gen, int i, const QString &authorId)
{
    static const QStringList extra{QStringLiteral("الإعلانات"), QStringLiteral("آخر الأخبار")};
    const auto company = gen.company(i % gen.layout().companies);
    auto t = std::make_shared<Tutorial>();
    t->id = TutorialRating::generateId();
    t->title = QStringLiteral("إجراءات %1 رقم %2").arg(company->name).arg(i);
    t->description = QStringLiteral("ملخص خطوات %1").arg(company->name);
    t->pages.push_back(std::make_shared<TutorialPage>(
        QStringLiteral("1"), t->title, QStringLiteral("الخطوات التفصيلية لمعاملة %1 (%2)").arg(company->name).arg(i),
        1));
    const QStringList &names = TutorialService::builtInCategories();
    t->category = i % 10 == 0 ? extra[(i / 10) % 2] : names[i % names.size()];
    t->tags = {QStringLiteral("tag%1").arg(i % 37), QStringLiteral("أبشر")};
    t->authorId = authorId;
    t->authorName = QStringLiteral("المكتب");
    t->createdAt =
        kovra::DateTime::fromQDateTime(QDateTime(gen.today().addDays(-(i * 1095 / kTutorials)), QTime(9, 0)));
    t->updatedAt = t->createdAt;
    t->status = QStringLiteral("approved");
    t->isPublished = true;
    t->viewCount = (i * 7919) % 5000;
    return t;
}

void BM_TutorialsAtOfficeScale(benchmark::State &state)
{
    QLoggingCategory::setFilterRules(QStringLiteral("orlumo.*=false"));
    const office::Generator gen(office::Layout{std::max(kTutorials, 1), 20, -1, 0, 0, 0}, 20260315, QDate(2026, 3, 15));
    QTemporaryDir dir;
    bench_server::Server server;
    // The control file gives the office's user the administrator's role.
    if (!server.start(dir.path() + QStringLiteral("/server"), {QStringLiteral("--test-switches")})) {
        state.SkipWithError("the stand-in office server did not start");
        return;
    }
    const QString moderator = QStringLiteral("108234567890123456789");
    std::vector<std::shared_ptr<Tutorial>> made;
    for (int i = 0; i < kTutorials; ++i)
        made.push_back(officeTutorial(gen, i, moderator));

    // The server: the moderator registered and given the role, then the tutorials (not measured).
    auto setup = AppContext::install(
        std::make_unique<AppContext>(Paths(dir.path() + QStringLiteral("/setup")), std::make_unique<SystemClock>()));
    {
        AppContext &ctx = AppContext::current();
        ctx.settings().setString(QString::fromLatin1(ApiService::serverBaseUrlKey), server.office.toString());
        ctx.settings().setString(QString::fromLatin1(ApiService::applicationKeyKey), QString::fromLatin1(server.key));
        CertificatePinningService pinning(ctx);
        ApiService api(ctx, pinning);
        const Json user{{"user_id", moderator.toStdString()}, {"email", "office@example.sa"}, {"name", "المكتب"}};
        await(api._post(api.endpoint(QStringLiteral("chat/save_user.php")), QString::fromStdString(user.dump())));
        const Json role{{"user_id", moderator.toStdString()}, {"role", "admin"}};
        await(api._post(api.endpoint(QStringLiteral("stand_in/tutorials_control.php")),
                        QString::fromStdString(role.dump())));
        for (const auto &t : made) {
            if (!await(api.createTutorial(t)).success) {
                state.SkipWithError("a tutorial was not stored on the stand-in");
                return;
            }
        }
        for (int c = 0; c < kCommentsEach; ++c)
            await(api.createComment(QStringLiteral("تعليق %1").arg(c), std::nullopt, made[0]->id, moderator,
                                    QStringLiteral("المكتب")));
    }

    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir home;
        AppContext::install(std::make_unique<AppContext>(Paths(home.path()), std::make_unique<SystemClock>()));
        AppContext &ctx = AppContext::current();
        ctx.settings().setString(QString::fromLatin1(ApiService::serverBaseUrlKey), server.office.toString());
        ctx.settings().setString(QString::fromLatin1(ApiService::applicationKeyKey), QString::fromLatin1(server.key));
        // The cache an office's device holds: every tutorial and its comments.
        {
            kovra::KovraImpl writer;
            writer.init(home.path() + QStringLiteral("/boxes"));
            registerTutorialAdapters(writer);
            auto tutorials = writer.openBox<Tutorial>(TutorialService::kTutorialsBox);
            auto comments = writer.openBox<TutorialComment>(TutorialService::kCommentsBox);
            std::vector<std::pair<kovra::Key, std::shared_ptr<Tutorial>>> entries;
            std::vector<std::pair<kovra::Key, std::shared_ptr<TutorialComment>>> notes;
            for (const auto &t : made) {
                auto copy = std::make_shared<Tutorial>(*t);
                entries.emplace_back(copy->id, copy);
                for (int c = 0; c < kCommentsEach; ++c) {
                    auto note = std::make_shared<TutorialComment>();
                    note->id = TutorialRating::generateId();
                    note->tutorialId = t->id;
                    note->userId = moderator;
                    note->userName = QStringLiteral("المكتب");
                    note->comment = QStringLiteral("ملاحظة %1 على %2").arg(c).arg(t->title);
                    note->createdAt = t->createdAt;
                    notes.emplace_back(note->id, note);
                }
            }
            tutorials.putAll(entries);
            comments.putAll(notes);
            tutorials.close();
            comments.close();
        }
        kovra::KovraImpl engine;
        engine.init(home.path() + QStringLiteral("/boxes"));
        CertificatePinningService pinning(ctx);
        ApiService api(ctx, pinning);
        User signedIn;
        signedIn.id = moderator;
        signedIn.name = QStringLiteral("المكتب");
        TutorialServiceContext c;
        c.app = &ctx;
        c.engine = &engine;
        c.api = &api;
        c.currentUser = [signedIn] { return std::optional<User>(signedIn); };
        c.roles = [] { return TutorialRoleView{true, QStringLiteral("admin"), {}}; };
        TutorialService service(c);

        // The window thread's longest stretch without a turn, seen by a timer that wants one every 5 ms.
        QElapsedTimer sinceTick;
        qint64 longestGapMs = 0;
        QTimer probe;
        probe.setInterval(5);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            longestGapMs = std::max(longestGapMs, sinceTick.elapsed());
            sinceTick.restart();
        });
        state.ResumeTiming();
        sinceTick.start();
        probe.start();
        QElapsedTimer t;
        t.start();
        awaitVoid(service.initialize());
        const qint64 initNs = t.nsecsElapsed();
        t.restart();
        awaitVoid(service.refreshPublishedTutorials());
        const qint64 refreshNs = t.nsecsElapsed();
        t.restart();
        awaitVoid(service.refreshComments(made[0]->id));
        const qint64 commentsNs = t.nsecsElapsed();
        t.restart();
        const auto published = service.publishedTutorials();
        int announcements = 0;
        int news = 0;
        for (const auto &p : published) {
            announcements += isAnnouncement(p->category, p->tags);
            news += isNews(p->category, p->tags);
        }
        const auto notes = service.getComments(made[0]->id);
        const qint64 filterNs = t.nsecsElapsed();
        // A turn for the probe after the last step.
        QCoreApplication::processEvents();
        probe.stop();
        state.PauseTiming();
        if (service.comments.size() < std::size_t(kTutorials) * kCommentsEach || published.empty() || notes.empty()) {
            state.SkipWithError(
                QStringLiteral(
                    "the cache or the server's lists did not come through: %1 comments, %2 published, %3 notes")
                    .arg(service.comments.size())
                    .arg(published.size())
                    .arg(notes.size())
                    .toStdString()
                    .c_str());
            return;
        }
        state.counters["init_ms"] = double(initNs) / 1e6;
        state.counters["refresh_ms"] = double(refreshNs) / 1e6;
        state.counters["comments_ms"] = double(commentsNs) / 1e6;
        state.counters["filter_ms"] = double(filterNs) / 1e6;
        state.counters["longest_stall_ms"] = double(longestGapMs);
        state.counters["published"] = double(published.size());
        state.counters["comments"] = double(service.comments.size());
        state.counters["announcements"] = announcements;
        state.counters["news"] = news;
        state.ResumeTiming();
    }
    AppContext::install(std::move(setup));
}
BENCHMARK(BM_TutorialsAtOfficeScale)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return qt_bench::runInQtApplication(argc, argv, true);
}
