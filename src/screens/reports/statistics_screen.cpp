/*
 * Shows counted figures in two stages. The constructor puts up a title bar and a progress ring and
 * posts loadData() to the next turn of the event loop. loadData() takes the copies on the window
 * thread and sends the counting to the pool; a future watcher brings the result back to the window
 * thread, where showFigures() swaps the ring for the cards. Captions are not written where they
 * are made: they are registered in _texts with both languages, and applyTexts() fills them after
 * the cards stand and again when the language changes. The glyph functions draw the icons in units
 * of a 24 by 24 grid, and painterOf() turns them into icon painters.
 */
#include "screens/reports/statistics_screen.h"

#include "services/records/database_service.h"
#include "utils/app_theme.h"
#include "utils/record_dates.h"
#include "utils/text.h"
#include "utils/work_pool.h"
#include "widgets/detail_controls.h"
#include "widgets/home/home_icons.h"
#include "widgets/icons.h"
#include "widgets/page_column.h"
#include "widgets/page_push.h"
#include "widgets/page_title.h"
#include "widgets/progress_ring.h"
#include "widgets/section_page.h"
#include "widgets/text_label.h"

#include <QFutureWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <functional>
#include <utility>

namespace orlumo {

namespace {

const QColor kBlue(0x21, 0x96, 0xF3);
const QColor kGreen(0x4C, 0xAF, 0x50);
const QColor kOrange(0xFF, 0x98, 0x00);
const QColor kRed(0xF4, 0x43, 0x36);

using Glyph = std::function<void(QPainter &, const QColor &)>;

// Sets a stroke and clears the brush, so a glyph that wants filled shapes has to set its brush
// after this call, as barChart() does. The round caps let separate gridLine() segments meet
// without notches.
void outline(QPainter &p, const QColor &c)
{
    p.setPen(QPen(c, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
}

void barChart(QPainter &p, const QColor &c)
{
    outline(p, c);
    gridLine(p, 3, 21, 21, 21);
    p.setBrush(c);
    // The three bars stand on one level, y 19, two units above the base line: 12 + 7, 6 + 13 and 9
    // + 10.
    p.drawRect(QRectF(5, 12, 3, 7));
    p.drawRect(QRectF(10.5, 6, 3, 13));
    p.drawRect(QRectF(16, 9, 3, 10));
}

void people(QPainter &p, const QColor &c)
{
    outline(p, c);
    p.drawEllipse(QPointF(9, 8), 3.2, 3.2);
    // QPainter counts angles in sixteenths of a degree, so 180 * 16 from 0 is the upper half of
    // the ellipse: the shoulders under the head.
    p.drawArc(QRectF(3, 13, 12, 10), 0, 180 * 16);
    p.drawEllipse(QPointF(16.5, 9), 2.6, 2.6);
    p.drawArc(QRectF(13, 14, 9, 8), 0, 180 * 16);
}

void receipt(QPainter &p, const QColor &c)
{
    outline(p, c);
    // Along the bottom the points alternate between y 21 and y 19.5, which gives the torn edge.
    drawClosedPath(p, {{5, 3}, {19, 3}, {19, 21}, {16.5, 19.5}, {14, 21}, {12, 19.5}, {10, 21}, {7.5, 19.5}, {5, 21}});
    gridLine(p, 8, 8, 16, 8);
    gridLine(p, 8, 12, 16, 12);
    gridLine(p, 8, 16, 13, 16);
}

void buildingOutline(QPainter &p, const QColor &c)
{
    outline(p, c);
    drawClosedPath(p, {{4, 21}, {4, 4}, {14, 4}, {14, 21}});
    drawClosedPath(p, {{14, 10}, {20, 10}, {20, 21}});
    gridLine(p, 7, 8, 11, 8);
    gridLine(p, 7, 12, 11, 12);
    gridLine(p, 7, 16, 11, 16);
}

void trend(QPainter &p, const QColor &c)
{
    outline(p, c);
    gridLine(p, 3, 17, 9, 11);
    gridLine(p, 9, 11, 13, 15);
    gridLine(p, 13, 15, 21, 7);
    gridLine(p, 16, 7, 21, 7);
    gridLine(p, 21, 7, 21, 12);
}

void documentGlyph(QPainter &p, const QColor &c)
{
    outline(p, c);
    drawClosedPath(p, {{6, 3}, {14, 3}, {19, 8}, {19, 21}, {6, 21}});
    gridLine(p, 14, 3, 14, 8);
    gridLine(p, 14, 8, 19, 8);
    gridLine(p, 9, 13, 16, 13);
    gridLine(p, 9, 17, 16, 17);
}

// The glyph is captured by value because the painter is kept by the icon view long after this
// call. The layout direction is not passed on to the glyph.
IconPainter painterOf(Glyph glyph)
{
    return [glyph](QPainter &p, const QRectF &rect, const QColor &c, Qt::LayoutDirection) {
        paintOnIconGrid(p, rect, [&] { glyph(p, c); });
    };
}

// Lets a ready icon be used wherever one of the drawing functions above is accepted; it fills the
// whole grid that painterOf() has set up.
Glyph glyphOf(Icon icon)
{
    return [icon](QPainter &p, const QColor &c) { paintIcon(p, icon, QRectF(0, 0, 24, 24), c); };
}

Glyph glyphOf(HomeIcon icon)
{
    return [icon](QPainter &p, const QColor &c) { paintIcon(p, icon, QRectF(0, 0, 24, 24), c); };
}

TextLabel *boldLabel(QWidget *parent, double scale = 1.0)
{
    auto *label = new TextLabel(parent);
    QFont f = label->font();
    f.setBold(true);
    // The scale needs a label font sized in points: for a font sized in pixels pointSizeF() is -1.
    f.setPointSizeF(f.pointSizeF() * scale);
    label->setFont(f);
    return label;
}

// A tinted box: icon, value in bold and label, all in the tile's colour.
class StatTile : public QWidget {
public:
    // The number is written once, as it does not depend on the language. The caption stays empty
    // until the caller has registered label in _texts and applyTexts() has run.
    StatTile(const QString &name, Glyph glyph, const QColor &colour, int value, QWidget *parent)
        : QWidget(parent), _colour(colour)
    {
        setObjectName(name);
        auto *v = new QVBoxLayout(this);
        v->setContentsMargins(12, 14, 12, 14);
        v->setSpacing(6);
        auto *icon = new PaintedIconView(painterOf(std::move(glyph)), 30, this);
        icon->setColor(colour);
        v->addWidget(icon, 0, Qt::AlignHCenter);
        auto *number = boldLabel(this, 1.5);
        number->setObjectName(name + QStringLiteral("Value"));
        number->setText(QString::number(value));
        number->setAlignment(Qt::AlignCenter);
        // The transparent background lets the tint that paintEvent() draws show behind the text.
        number->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name()));
        v->addWidget(number);
        label = new TextLabel(this);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name()));
        v->addWidget(label);
    }
    // Public so that showFigures() can register it for translation; the tile owns it as a child.
    TextLabel *label = nullptr;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = _colour;
        // Out of 255, 28 is about 11 percent and 80 about 31 percent: one colour gives a pale fill
        // and a stronger rim.
        fill.setAlpha(28);
        QColor edge = _colour;
        edge.setAlpha(80);
        p.setPen(QPen(edge, 1));
        p.setBrush(fill);
        // The half-pixel inset puts the one-pixel pen on pixel centres, so the border is neither
        // blurred nor cut off at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }

private:
    QColor _colour;
};

} // namespace

// A database passed in must live until the posted loadData() has copied from it, which is after
// this constructor has returned. If the page is destroyed before that turn comes, the call is
// dropped, as the timer is tied to the page.
StatisticsScreen::StatisticsScreen(const DatabaseService *db, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("statisticsScreen"));

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("statisticsTitleBar"));
    bar->setFixedHeight(56);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 0, 8, 0);
    auto *back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("statisticsBack"));
    back->setAutoRaise(true);
    back->setIconSize(QSize(24, 24));
    back->setFixedSize(40, 40);
    back->setCursor(Qt::PointingHandCursor);
    connect(back, &QToolButton::clicked, this, [this] { closePage(this); });
    auto *title = new PageTitle(QString(), Icon::Info, bar);
    title->setObjectName(QStringLiteral("statisticsTitle"));
    // PageTitle is constructed with one of the Icon values; the bar chart is a drawing function,
    // so it is put in afterwards.
    replaceControlIcon(title, painterOf(&barChart));
    barRow->addWidget(back);
    barRow->addStretch(1);
    barRow->addWidget(title);
    barRow->addStretch(1);
    barRow->addSpacing(40); // the back button's width, so the title stays centred
    page->addWidget(bar);

    _column = addPageColumn(this, page, QMargins(16, 8, 16, 16), 14);
    auto *ring = new ProgressRing(36, _column->parentWidget());
    ring->setObjectName(QStringLiteral("statisticsLoading"));
    _ring = ring;
    _column->addSpacing(48);
    _column->addWidget(ring, 0, Qt::AlignHCenter);
    _column->addStretch(1);

    // Until the figures come _texts is empty and applyTexts() has nothing to do; later the same
    // callback translates the cards too.
    followLanguage(this, [this, title, back] {
        title->setTitle(_tr("الإحصائيات", "Statistics"));
        back->setIcon(makeIcon(Icon::ChevronBack));
        back->setToolTip(_tr("رجوع", "Back"));
        applyTexts();
    });
    // The copies are taken a turn later: the page is put up first, and its making and the copying of an
    // office's records do not hold the window in one go.
    QTimer::singleShot(0, this, [this, db] { loadData(db ? *db : DatabaseService::instance()); });
}

StatisticsScreen::~StatisticsScreen() = default;

// The labels are held through QPointer, so one that has been deleted is skipped. The texts are
// bare character pointers and must therefore be string literals.
void StatisticsScreen::applyTexts()
{
    for (const LabelText &t : _texts)
        if (t.label)
            t.label->setText(_tr(t.arabic, t.english));
}

// The time is read once and goes in with the copies, so the count is made against a single moment
// however long it takes.
void StatisticsScreen::loadData(const DatabaseService &db)
{
    // At 10,000 companies the walk over every worker takes the better part of a second: only the copies
    // are made here, the counting goes to the pool. Closing the page first drops the watcher, and with
    // it the result.
    auto input = std::make_shared<const StatisticsInput>(statisticsInput(db, nowDateTime()));
    auto *watcher = new QFutureWatcher<StatisticsFigures>(this);
    connect(watcher, &QFutureWatcher<StatisticsFigures>::finished, this, [this, watcher] {
        _figures = watcher->result();
        // The watcher is the sender of the signal being handled, so its deletion waits until
        // control is back in the event loop.
        watcher->deleteLater();
        showFigures();
    });
    // The task shares ownership of the copies and touches nothing of the page, so it can run to
    // its end after the page is gone. The future is set after the connection above, so that even a
    // count that ends at once is reported.
    watcher->setFuture(QtConcurrent::run(&workPool(), [input] { return statisticsFigures(*input); }));
}

void StatisticsScreen::showFigures()
{
    // Deleting the ring also takes it out of the layout, so the loop below meets just the spacing
    // and the stretch. takeAt() hands over ownership of the item, hence the delete.
    delete std::exchange(_ring, nullptr);
    while (QLayoutItem *item = _column->takeAt(0))
        delete item;
    QVBoxLayout *v = _column;
    QWidget *column = v->parentWidget();

    // Returns the card's body layout for the caller to fill. The title's object name is derived:
    // "statisticsGeneral" gives "statisticsGeneralTitle".
    auto card = [&](const QString &name, const char *arabic, const char *english) {
        auto *c = new SurfaceCard(column);
        c->setObjectName(name);
        auto *body = new QVBoxLayout(c);
        body->setContentsMargins(14, 14, 14, 14);
        body->setSpacing(10);
        auto *h = boldLabel(c, 1.15);
        h->setObjectName(name + QStringLiteral("Title"));
        _texts.push_back({h, arabic, english});
        body->addWidget(h);
        v->addWidget(c);
        return body;
    };
    // The body must already be installed on its card, because body->parentWidget() becomes the
    // parent of the row's widgets. The value is taken as text since the average arrives formatted
    // while the other figures are numbers.
    auto row = [&](QVBoxLayout *body, const QString &name, const char *arabic, const char *english,
                   const QString &value, Glyph glyph, const QColor &colour) {
        auto *line = new QHBoxLayout;
        line->setSpacing(10);
        auto *icon = new PaintedIconView(painterOf(std::move(glyph)), 22, body->parentWidget());
        icon->setColor(colour);
        auto *text = new TextLabel(body->parentWidget());
        _texts.push_back({text, arabic, english});
        auto *number = boldLabel(body->parentWidget());
        number->setObjectName(name);
        number->setText(value);
        number->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name()));
        line->addWidget(icon);
        line->addWidget(text, 1);
        line->addWidget(number);
        body->addLayout(line);
    };

    const StatisticsFigures &f = _figures;
    QVBoxLayout *general = card(QStringLiteral("statisticsGeneral"), "الإحصائيات العامة", "General Statistics");
    auto *tiles = new QGridLayout;
    tiles->setSpacing(10);
    auto *companies =
        new StatTile(QStringLiteral("statCompanies"), glyphOf(HomeIcon::Business), kBlue, f.companies, column);
    auto *workers = new StatTile(QStringLiteral("statWorkers"), &people, kGreen, f.workers, column);
    auto *tasks = new StatTile(QStringLiteral("statTasks"), &receipt, kOrange, f.tasks, column);
    _texts.push_back({companies->label, "المؤسسات", "Companies"});
    _texts.push_back({workers->label, "العمال", "Workers"});
    _texts.push_back({tasks->label, "المهام", "Tasks"});
    tiles->addWidget(companies, 0, 0);
    tiles->addWidget(workers, 0, 1);
    // The third tile spans both columns of the second line.
    tiles->addWidget(tasks, 1, 0, 1, 2);
    // The tiles were made as children of the column; adding their layout to the card's body moves
    // them into the card.
    general->addLayout(tiles);

    QVBoxLayout *companyCard = card(QStringLiteral("statisticsCompanies"), "إحصائيات المؤسسات", "Companies Statistics");
    row(companyCard, QStringLiteral("statWithWorkers"), "مؤسسات لديها عمال", "Companies with workers",
        QString::number(f.companiesWithWorkers), glyphOf(HomeIcon::Business), kGreen);
    row(companyCard, QStringLiteral("statWithoutWorkers"), "مؤسسات بدون عمال", "Companies without workers",
        QString::number(f.companiesWithoutWorkers), &buildingOutline, kGreen);
    row(companyCard, QStringLiteral("statAverage"), "متوسط العمال لكل مؤسسة", "Average workers per company",
        f.averageWorkers, &trend, kGreen);

    QVBoxLayout *documents = card(QStringLiteral("statisticsDocuments"), "إحصائيات الوثائق", "Documents Statistics");
    row(documents, QStringLiteral("statAdditional"), "إجمالي الوثائق الإضافية", "Total Additional Documents",
        QString::number(f.additionalDocuments), &documentGlyph, kGreen);
    row(documents, QStringLiteral("statExpired"), "وثائق منتهية الصلاحية", "Expired Documents",
        QString::number(f.expired), glyphOf(Icon::Error), kRed);
    row(documents, QStringLiteral("statSoon"), "وثائق تنتهي قريباً (30 يوم)", "Documents expiring soon (30 days)",
        QString::number(f.soon), glyphOf(Icon::Warning), kOrange);
    row(documents, QStringLiteral("statValid"), "وثائق سارية المفعول", "Valid documents", QString::number(f.valid),
        glyphOf(Icon::CheckCircle), kGreen);
    v->addStretch(1);
    applyTexts();
    // Cleared before the signal, so that a listener to figuresShown finds isLoading() false and
    // the captions written.
    _loading = false;
    emit figuresShown();
}

void StatisticsScreen::paintEvent(QPaintEvent *)
{
    paintSectionBackground(this);
}

} // namespace orlumo
