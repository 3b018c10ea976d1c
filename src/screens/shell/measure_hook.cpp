#include "screens/shell/measure_hook.h"

#include "models/company.h"
#include "screens/companies/add_edit_company_screen.h"
#include "screens/companies/companies_grid.h"
#include "screens/companies/companies_screen.h"
#include "screens/companies/company_details_page.h"
#include "screens/home/home_page.h"
#include "screens/settings/settings_screen.h"
#include "screens/shell/app_shell.h"
#include "screens/shell/dashboard_page.h"
#include "widgets/page_push.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <vector>

#include <time.h>

namespace orlumo {

namespace {

constexpr int kTickMs = 5;
constexpr int kStepTimeoutMs = 600'000; // a step whose marker never shows up
constexpr int kSyncTimeoutMs = 60'000;

// The processor time the calling thread has used.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

qint64 statusKb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

template <typename T> T *ancestor(QWidget *w)
{
    for (; w; w = w->parentWidget())
        if (auto *t = qobject_cast<T *>(w))
            return t;
    return nullptr;
}

// One thing measured: what starts it, and which painted widget shows it done.
struct Step {
    QString name;
    std::function<bool()> start; // false: what it opens is not there

    std::function<bool(QWidget *painted)> drawn;
};

class MeasureHook final : public QObject {
public:
    explicit MeasureHook(const QString &file) : QObject(qApp), _out(file)
    {
        _out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
        _stepStart = _lastTick = nowMs();
        _lastCpu = threadCpuMs();
        write("main", _stepStart);
        const bool sections = qEnvironmentVariable("ORLUMO_MEASURE_SECTIONS") != QLatin1String("0");
        _settleMs = qEnvironmentVariableIsSet("ORLUMO_MEASURE_SETTLE_MS")
                        ? qEnvironmentVariableIntValue("ORLUMO_MEASURE_SETTLE_MS")
                        : 2000;
        buildSteps(sections);
        // A precise short timer: any gap between its ticks longer than its interval is the loop stalled.
        _watchdog.setTimerType(Qt::PreciseTimer);
        _watchdog.setInterval(kTickMs);
        connect(&_watchdog, &QTimer::timeout, this, [this] {
            const double now = nowMs();
            if (now - _lastTick - kTickMs > _stall) {
                _stall = now - _lastTick - kTickMs;
                _stallEnd = now; // where to look in a profile
            }
            if (_settling && now - _lastTick - kTickMs > _afterStall) {
                _afterStall = now - _lastTick - kTickMs;
                _afterStallEnd = now;
            }
            _lastTick = now;
            // The processor time the window thread itself used between two ticks: the stall without the
            // waits for a processor that a busy machine adds.
            const double cpu = threadCpuMs();
            _cpuStall = std::max(_cpuStall, cpu - _lastCpu);
            _lastCpu = cpu;
        });
        _watchdog.start();
        _timeout.setSingleShot(true);
        connect(&_timeout, &QTimer::timeout, this, [this] {
            write(_steps[_at].name + QStringLiteral(".timeout"), nowMs());
            next();
        });
        _timeout.start(kStepTimeoutMs);
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // isNull(): this runs while the shell is taken down too, when it is no longer an AppShell to cast to.
        if (_shell.isNull())
            if (auto *shell = qobject_cast<AppShell *>(watched)) {
                _shell = shell;
                connect(shell, &AppShell::loadingFinished, this, [this] { write("loading", nowMs()); });
            }
        if (event->type() != QEvent::Paint || !watched->isWidgetType())
            return false;
        auto *painted = static_cast<QWidget *>(watched);
        if (!_ringSeen && painted->parentWidget() && painted->parentWidget()->objectName() == u"loadingScreen" &&
            painted->inherits("orlumo::GradientCircularProgress")) {
            _ringSeen = true;
            write("ring", nowMs());
            write("ring.stall", currentStall());
            write("ring.stall_end", currentStallEnd());
        }
        if (!_settling && _at < _steps.size() && _steps[_at].drawn(painted))
            drawn();
        return false;
    }

private:
    double currentCpuStall() const { return std::max(_cpuStall, threadCpuMs() - _lastCpu); }
    double currentStall() const { return std::max(_stall, nowMs() - _lastTick - kTickMs); }
    double currentStallEnd() const { return nowMs() - _lastTick - kTickMs > _stall ? nowMs() : _stallEnd; }

    void write(const QString &key, double value)
    {
        _out.write((key + u' ' + QString::number(value, 'f', 1) + u'\n').toUtf8());
    }

    // Looked up once: steps ask on every paint, and a walk of every widget each time would be measured too.
    DashboardPage *dashboard()
    {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (!_dashboard)
                _dashboard = top->findChild<DashboardPage *>();
        return _dashboard;
    }

    Step section(const char *name, int index, std::function<bool(QWidget *)> isRow)
    {
        return {QString::fromLatin1(name),
                [this, index] {
                    DashboardPage *d = dashboard();
                    if (d)
                        d->setSelectedIndex(index);
                    return d != nullptr;
                },
                [this, isRow](QWidget *w) {
                    DashboardPage *d = dashboard();
                    return d && d->currentSection() && d->currentSection()->isAncestorOf(w) && isRow(w);
                }};
    }

    void buildSteps(bool sections)
    {
        _steps.push_back({QStringLiteral("dashboard"), {}, [](QWidget *w) {
                              auto *figure = qobject_cast<QAbstractButton *>(w);
                              if (!figure || w->objectName() != u"statCompanies")
                                  return false;
                              HomePage *home = ancestor<HomePage>(w);
                              return figure->text() != u"0" || (home && home->isLoaded());
                          }});
        if (!sections)
            return;
        auto named = [](const char *objectName) {
            return [objectName](QWidget *w) { return w->objectName() == QLatin1String(objectName); };
        };
        const auto isCard = [](QWidget *w) { return w->inherits("orlumo::CompanyCard"); };
        _steps.push_back(section("companies", 1, isCard));
        // The company with the most workers, opened from the list as a click on its card would.
        _steps.push_back({QStringLiteral("details"),
                          [this] {
                              DashboardPage *d = dashboard();
                              auto *list = d ? qobject_cast<CompaniesScreen *>(d->currentSection()) : nullptr;
                              if (!list)
                                  return false;
                              const auto &shown = list->shownCompanies();
                              int largest = -1;
                              for (std::size_t i = 0; i < shown.size(); ++i)
                                  if (largest < 0 ||
                                      shown[i]->workers.size() > shown[std::size_t(largest)]->workers.size())
                                      largest = int(i);
                              auto *grid = list->findChild<CompanyGrid *>();
                              if (!grid || !grid->onOpen || largest < 0)
                                  return false;
                              grid->onOpen(largest);
                              return true;
                          },
                          [this](QWidget *w) {
                              _details = ancestor<CompanyDetailsPage>(w);
                              return bool(_details);
                          }});
        _steps.push_back({QStringLiteral("editor"),
                          [this] {
                              if (_details)
                                  _details->openEditor();
                              return bool(_details);
                          },
                          [this](QWidget *w) {
                              _editor = ancestor<AddEditCompanyScreen>(w);
                              return bool(_editor);
                          }});
        _steps.push_back({QStringLiteral("editor_workers"),
                          [this] {
                              if (_editor)
                                  _editor->expandWorkersSection();
                              return bool(_editor);
                          },
                          // The list may open below the fold: the editor drawn again with it laid out.
                          [this](QWidget *w) {
                              auto *body = _editor ? _editor->findChild<QWidget *>(QStringLiteral("workersSectionBody"))
                                                   : nullptr;
                              return body && body->isVisible() && ancestor<AddEditCompanyScreen>(w) == _editor;
                          }});
        // The company saved as it stands, as its save button does: the duplicate checks, the write, and the
        // details page shown again with it.
        _steps.push_back(
            {QStringLiteral("save"),
             [this] {
                 auto *save =
                     _editor ? _editor->findChild<QAbstractButton *>(QStringLiteral("saveCompanyButton")) : nullptr;
                 if (save)
                     save->click();
                 return save != nullptr;
             },
             [this](QWidget *w) {
                 return _details && (!_editor || !_editor->isVisible()) && ancestor<CompanyDetailsPage>(w) == _details;
             }});
        // Back to the list from the details page (and the editor, when the save left it open), as their back
        // buttons do: the list read again after the save.
        _steps.push_back({QStringLiteral("back_to_list"),
                          [this] {
                              if (_editor)
                                  closePage(_editor);
                              if (_details)
                                  closePage(_details);
                              return true;
                          },
                          [this, isCard](QWidget *w) {
                              DashboardPage *d = dashboard();
                              return d && d->currentSection() && d->currentSection()->isAncestorOf(w) && isCard(w);
                          }});
        // The due-date centre last: on a large office it may hold the loop longest.
        _steps.push_back(section("accounts", 3, named("accountCard")));
        _steps.push_back(section("tasks", 2, named("taskRow")));
        _steps.push_back(section("due", 4, named("cardTile")));
        // "Sync now" on the settings page: from the press to the button offered again once the sync ended.
        // The page drawn is enough: its sync button may lie below the fold, or be missing with no server.
        _steps.push_back(section("settings", 6, [](QWidget *) { return true; }));
        // The backup group holds the sync button and is closed at first: opened as a tap on its header would.
        _steps.push_back({QStringLiteral("backup_group"),
                          [this] {
                              DashboardPage *d = dashboard();
                              auto *settings = d ? qobject_cast<SettingsScreen *>(d->currentSection()) : nullptr;
                              if (!settings)
                                  return false;
                              if (!settings->isGroupOpen(QStringLiteral("backup")))
                                  settings->toggleGroup(QStringLiteral("backup"));
                              return true;
                          },
                          [this](QWidget *w) {
                              DashboardPage *d = dashboard();
                              auto *settings = d ? qobject_cast<SettingsScreen *>(d->currentSection()) : nullptr;
                              return settings && settings->isGroupOpen(QStringLiteral("backup")) &&
                                     settings->isAncestorOf(w);
                          }});
        _steps.push_back(
            {QStringLiteral("sync_now"),
             [this] {
                 DashboardPage *d = dashboard();
                 _settings = d ? qobject_cast<SettingsScreen *>(d->currentSection()) : nullptr;
                 auto *button =
                     _settings ? _settings->findChild<QAbstractButton *>(QStringLiteral("syncNowButton")) : nullptr;
                 if (!button || !button->isEnabled() || !button->isVisible())
                     return false;
                 button->click();
                 // A sync that never shows as running leaves nothing to wait for: a short limit
                 // instead of the usual one.
                 _syncSeenRunning = _settings->manualSyncRunning();
                 _timeout.start(kSyncTimeoutMs);
                 return true;
             },
             // Anything drawn once the sync ended (its button may lie below the fold; its end is
             // said in a message over the window).
             [this](QWidget *) { return _settings && _syncSeenRunning && !_settings->manualSyncRunning(); }});
    }

    void drawn()
    {
        const Step &step = _steps[_at];
        const double at = nowMs();
        write(step.name, at);
        write(step.name + QStringLiteral(".stall"), currentStall());
        write(step.name + QStringLiteral(".cpu_stall"), currentCpuStall());
        write(step.name + QStringLiteral(".stall_end"), currentStallEnd());
        if (_at == 0)
            write("rss_kb", double(statusKb("VmRSS:")));
        _settling = true;
        _afterStall = 0;
        _afterStallEnd = at;
        _timeout.stop();
        // The pause after: work a screen starts once it is drawn stalls the loop as much.
        QTimer::singleShot(_settleMs, this, [this] {
            write(_steps[_at].name + QStringLiteral(".settled_stall"), currentStall());
            // The pause alone, without the step's own work.
            write(_steps[_at].name + QStringLiteral(".after_stall"),
                  std::max(_afterStall, nowMs() - _lastTick - kTickMs));
            write(_steps[_at].name + QStringLiteral(".after_stall_end"), _afterStallEnd);
            write(_steps[_at].name + QStringLiteral(".settled_cpu_stall"), currentCpuStall());
            write(_steps[_at].name + QStringLiteral(".settled_stall_end"), currentStallEnd());
            next();
        });
    }

    void next()
    {
        _settling = false;
        if (++_at >= _steps.size()) {
            write("rss_kb_end", double(statusKb("VmRSS:")));
            write("hwm_kb", double(statusKb("VmHWM:")));
            write("done", nowMs());
            _watchdog.stop();
            if (qEnvironmentVariable("ORLUMO_MEASURE_EXIT") == QLatin1String("1"))
                QCoreApplication::exit(0);
            return;
        }
        // Started from the loop, like a click: the step's own work counts as its stall.
        QTimer::singleShot(0, this, [this] {
            _stepStart = nowMs();
            _stall = 0;
            _cpuStall = 0;
            write(_steps[_at].name + QStringLiteral(".requested"), _stepStart);
            _timeout.start(kStepTimeoutMs);
            if (_steps[_at].start && !_steps[_at].start()) {
                write(_steps[_at].name + QStringLiteral(".missing"), nowMs());
                next();
            }
        });
    }

    QFile _out;
    QTimer _watchdog;
    QTimer _timeout;
    double _lastTick = 0;
    double _lastCpu = 0;
    double _cpuStall = 0;
    double _stall = 0;
    double _stallEnd = 0;
    double _afterStall = 0; // the longest stall since the step was drawn
    double _afterStallEnd = 0;
    double _stepStart = 0;
    int _settleMs = 2000;
    bool _ringSeen = false;
    bool _settling = false;
    std::vector<Step> _steps;
    std::size_t _at = 0;
    QPointer<AppShell> _shell;
    QPointer<DashboardPage> _dashboard;
    QPointer<CompanyDetailsPage> _details;
    QPointer<AddEditCompanyScreen> _editor;
    QPointer<SettingsScreen> _settings;
    bool _syncSeenRunning = false;
};

} // namespace

void installMeasureHook()
{
    const QString file = qEnvironmentVariable("ORLUMO_MEASURE");
    if (!file.isEmpty())
        new MeasureHook(file);
}

} // namespace orlumo
