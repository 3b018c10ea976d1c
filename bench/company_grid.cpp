// The company list's grid over the office generator's 10,000 companies of 20 workers, in a window of
// 1280 x 800: the first layout of the list on a new grid (cards for the rows in view, their worker
// chips read afresh), one page of scrolling and a jump between top and bottom, each drawn, and the grid's share
// of a search keystroke (another list laid out). Goal: each step well inside the 50 ms a section may
// hold the window, and the keystroke's share within 20 ms.
#include "kovra_records.h"
#include "widget_main.h"

#include "models/company.h"
#include "screens/companies/companies_grid.h"
#include "state/worker_expiry_cache.h"
#include "utils/app_theme.h"
#include "widgets/theme_binding.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include <memory>

using namespace orlumo;

namespace {

const std::vector<std::shared_ptr<Company>> &companies()
{
    return kovra::bench::officeCompanies();
}

QDateTime today()
{
    return QDateTime(kovra::bench::office().today(), QTime(9, 0));
}

// A shown grid of the window's size, with the list set unless asked not to; chips read afresh unless kept.
struct ShownGrid {
    QWidget window;
    CompanyGrid *grid;
    WorkerExpiryCache expiries;
    QImage frame{1280, 800, QImage::Format_ARGB32_Premultiplied};

    explicit ShownGrid(bool withList = true)
    {
        window.resize(1280, 800);
        grid = new CompanyGrid(&window);
        grid->setGeometry(0, 0, 1280, 800);
        grid->setExpiryCache(&expiries);
        window.show();
        if (withList)
            grid->setCompanies(companies(), {}, today());
        settle();
    }
    void draw() { grid->render(&frame); }
    static void settle()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
};

// A new grid, as each opening of the section makes one: its cards are made and their chips read.
void BM_FirstLayout(benchmark::State &state)
{
    benchmark::DoNotOptimize(companies()); // made once, outside the timing
    for (auto _ : state) {
        state.PauseTiming();
        auto shown = std::make_unique<ShownGrid>(false);
        state.ResumeTiming();
        shown->grid->setCompanies(companies(), {}, today());
        shown->draw();
        state.PauseTiming();
        shown.reset();
        ShownGrid::settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstLayout)->Unit(benchmark::kMillisecond);

// One page further down per iteration, back to the top at the end; the rows coming into view are new
// to the chips' cache, as on the first scroll through the list.
void BM_ScrollPage(benchmark::State &state)
{
    ShownGrid shown;
    QScrollBar *bar = shown.grid->verticalScrollBar();
    for (auto _ : state) {
        const int next = bar->value() >= bar->maximum() ? 0 : bar->value() + bar->pageStep();
        bar->setValue(std::min(next, bar->maximum()));
        shown.draw();
        state.PauseTiming();
        ShownGrid::settle();
        state.ResumeTiming();
    }
    state.counters["pages"] = double(bar->maximum() / std::max(1, bar->pageStep()) + 1);
}
BENCHMARK(BM_ScrollPage)->Unit(benchmark::kMillisecond);

// Dragging the bar from one end to the other: every card in view is bound to another institution.
void BM_JumpEnds(benchmark::State &state)
{
    ShownGrid shown;
    QScrollBar *bar = shown.grid->verticalScrollBar();
    for (auto _ : state) {
        shown.expiries.forget();
        bar->setValue(bar->value() == 0 ? bar->maximum() : 0);
        shown.draw();
        state.PauseTiming();
        ShownGrid::settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_JumpEnds)->Unit(benchmark::kMillisecond);

// The grid's share of a keystroke: the matching institutions (every seventh here) laid out instead of
// the whole list, and back.
void BM_KeystrokeLayout(benchmark::State &state)
{
    ShownGrid shown;
    std::vector<std::shared_ptr<Company>> matching;
    for (std::size_t i = 3; i < companies().size(); i += 7)
        matching.push_back(companies()[i]);
    bool narrowed = false;
    for (auto _ : state) {
        narrowed = !narrowed;
        shown.grid->setCompanies(narrowed ? matching : companies(), {}, today());
        shown.draw();
        state.PauseTiming();
        ShownGrid::settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_KeystrokeLayout)->Unit(benchmark::kMillisecond);

// A screenful of cards drawn again, nothing laid out: what every frame of a scroll pays.
void BM_DrawOnly(benchmark::State &state)
{
    ShownGrid shown;
    for (auto _ : state)
        shown.draw();
    state.counters["cards"] = double(shown.grid->cards().size());
}
BENCHMARK(BM_DrawOnly)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return qt_bench::runInWidgetApplication(argc, argv);
}
