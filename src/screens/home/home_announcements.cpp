/*
 * Draws and drives the scrolling announcement line, the bar that pairs it with an add button, and
 * the news panel. In the ticker a ClockAnimation runs from 0 to 1 for each pass; textOffset()
 * turns that value into a position and paintEvent() draws the line there. The end of a pass picks
 * the next line and starts another, so the loop keeps itself going until it is paused or has no
 * lines. Hover and long press share one _paused flag, and resume() depends on the controller
 * keeping its value after a stop. The bar and the panel pass clicks on as signals.
 */
#include "screens/home/home_announcements.h"

#include "state/home_rules.h"
#include "utils/app_theme.h"
#include "utils/clock.h"
#include "utils/clock_animation.h"
#include "utils/text.h"
#include "widgets/home/home_controls.h"
#include "widgets/home/home_icons.h"
#include "widgets/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTextOption>
#include <QVBoxLayout>

#include <algorithm>

namespace orlumo {

namespace {

constexpr qint64 kLongPressMs = 500;
constexpr int kFadePx = 28;

} // namespace

// ---- ticker

AnnouncementTicker::AnnouncementTicker(Clock &clock, QWidget *parent)
    : QWidget(parent), _clock(clock), _controller(new ClockAnimation(clock, this))
{
    // Easing must stay linear: resume() works out the remaining time from the remaining progress,
    // which holds only while progress grows evenly with time.
    setObjectName(QStringLiteral("announcementTicker"));
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    _controller->setEasingCurve(QEasingCurve::Linear);
    _controller->setDuration(_passMs);
    connect(_controller, &ClockAnimation::valueChanged, this, [this] { update(); });
    connect(_controller, &ClockAnimation::finished, this, &AnnouncementTicker::onPassEnd);
}

AnnouncementTicker::~AnnouncementTicker()
{
    // The pending callback uses this ticker, so a press still waiting for its 500 ms must not
    // outlive it.
    if (_longPressTimer >= 0)
        _clock.cancel(_longPressTimer);
}

void AnnouncementTicker::setMessages(const QStringList &lines)
{
    // The joined lines serve as a fingerprint. It is null until the first call, so that call is
    // never taken for a repeat, whatever it brings.
    const QString signature = lines.join(QStringLiteral("|||"));
    if (signature == _signature && !_signature.isNull())
        return;
    _signature = signature;
    _messages = lines;
    _index = 0;
    update();
    // While paused only the text is swapped; resume() then carries on from the held progress.
    if (!_paused)
        startPass();
}

QString AnnouncementTicker::currentText() const
{
    if (_messages.isEmpty())
        return {};
    // The clamp keeps the lookup in range for a non-empty list: with three lines the index stays
    // within 0 to 2.
    return _messages.at(std::clamp(_index, 0, int(_messages.size()) - 1));
}

bool AnnouncementTicker::isRunning() const
{
    return _controller->isRunning();
}

double AnnouncementTicker::progress() const
{
    return _controller->value();
}

void AnnouncementTicker::startPass()
{
    if (_paused || _messages.isEmpty())
        return;
    // The length comes in seconds and the controller wants milliseconds. _passMs keeps the full
    // pass length, which resume() needs later to scale the rest of it.
    _passMs = tickerPassSeconds(currentText()) * 1000;
    _controller->setDuration(_passMs);
    _controller->start(0.0, 1.0);
}

void AnnouncementTicker::onPassEnd()
{
    if (_paused || _messages.isEmpty())
        return;
    // Wraps round after the last line: with three lines, index 2 gives (2 + 1) % 3 = 0. A single
    // line keeps its index and simply runs again.
    if (_messages.size() > 1) {
        _index = (_index + 1) % int(_messages.size());
        update();
    }
    startPass();
}

void AnnouncementTicker::pause()
{
    if (_paused)
        return;
    _paused = true;
    // The controller's value is left alone here, since both the painted position and resume() read
    // it while the ticker is held.
    _controller->stop();
}

void AnnouncementTicker::resume()
{
    if (!_paused)
        return;
    _paused = false;
    const double value = _controller->value();
    // With a thousandth of the pass or less to go, the rest would last about 10 ms of a 10000 ms
    // pass, so the same line begins a fresh pass instead.
    if (value >= 0.999) {
        startPass();
        return;
    }
    // On from where it stopped, at the pass's own speed.
    _controller->setDuration(int(std::lround((1.0 - value) * _passMs)));
    // The range starts at the held value, so progress stays a share of the whole pass and a second
    // pause works the same way. Held at 0.25 of a 10000 ms pass, the line runs from 0.25 to 1 in
    // 7500 ms.
    _controller->start(value, 1.0);
}

void AnnouncementTicker::setNarrow(bool narrow)
{
    if (_narrow == narrow)
        return;
    _narrow = narrow;
    update();
}

QFont AnnouncementTicker::textFont() const
{
    QFont f = font();
    f.setBold(true);
    f.setPixelSize(_narrow ? 12 : 14);
    return f;
}

// The path covers the text's width plus the lane's. A 300 px line in a 600 px lane travels 900 px:
// it stands at -300 at the start, 150 halfway and 600 at the end. The lower bound keeps the travel
// positive for an empty line in a lane without width.
qreal AnnouncementTicker::textOffset() const
{
    const QFontMetricsF fm(textFont());
    const qreal w = fm.horizontalAdvance(currentText());
    const qreal travel = std::clamp(w + width(), 1.0, 50000.0);
    return -w + _controller->value() * travel;
}

void AnnouncementTicker::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setClipRect(rect());
    p.setFont(textFont());
    // The line fades in and out at both ends of the lane, so it never seems to slide under the add
    // button beside it nor off the bar's edge.
    const QColor ink = AppTheme::forPalette(palette()).text;
    // Same colour with zero alpha, so the ends change only in opacity and not in tint.
    QColor clear = ink;
    clear.setAlpha(0);
    // The fade as a share of the lane, since gradient stops run from 0 to 1. A 560 px lane gives
    // 28 / 560 = 0.05; an 80 px lane takes a quarter, 20 / 80 = 0.25. The quarter keeps the two
    // fades from meeting, and max(1, ...) avoids dividing by zero.
    const qreal fade = std::min<qreal>(kFadePx, width() / 4.0) / std::max(1, width());
    QLinearGradient lane(0, 0, width(), 0);
    lane.setColorAt(0, clear);
    lane.setColorAt(fade, ink);
    lane.setColorAt(1 - fade, ink);
    lane.setColorAt(1, clear);
    p.setPen(QPen(QBrush(lane), 1));
    const QString text = currentText();
    const qreal w = QFontMetricsF(textFont()).horizontalAdvance(text);
    QTextOption option(Qt::AlignVCenter | Qt::AlignLeft);
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(Qt::RightToLeft);
    // The gradient is laid out in widget coordinates, so the fade stays at the lane's ends while
    // the text moves through it. The extra pixel leaves room for rounding of the measured width.
    p.drawText(QRectF(textOffset(), 0, w + 1, height()), text, option);
}

void AnnouncementTicker::enterEvent(QEnterEvent *)
{
    pause();
}

void AnnouncementTicker::leaveEvent(QEvent *)
{
    resume();
}

void AnnouncementTicker::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    _longPressed = false;
    if (_longPressTimer >= 0)
        _clock.cancel(_longPressTimer);
    // Firing clears the id first, so the release handler does not cancel a timer that has already
    // run. The pause does nothing if hovering has already paused the line.
    _longPressTimer = _clock.schedule(kLongPressMs, this, [this] {
        _longPressTimer = -1;
        _longPressed = true;
        pause();
    });
}

void AnnouncementTicker::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (_longPressTimer >= 0) {
        _clock.cancel(_longPressTimer);
        _longPressTimer = -1;
    }
    // A long press ends here without a tap.
    if (_longPressed) {
        _longPressed = false;
        // The pointer may still be over the line; leaving it resumes then.
        if (!underMouse())
            resume();
        return;
    }
    // Letting go outside the ticker drops the tap.
    if (rect().contains(event->position().toPoint()))
        emit tapped();
}

// ---- bar

AnnouncementsBar::AnnouncementsBar(Clock &clock, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("announcementsBar"));
    setFixedHeight(72);
    // Button at the left, line to its right, in both languages.
    setLayoutDirection(Qt::LeftToRight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    _add = new QPushButton(this);
    _add->setObjectName(QStringLiteral("addAnnouncementButton"));
    _add->setProperty("orlumoRole", QStringLiteral("action"));
    _add->setCursor(Qt::PointingHandCursor);
    _add->setIcon(QIcon()); // the plus is part of the text
    row->addWidget(_add);
    _ticker = new AnnouncementTicker(clock, this);
    row->addWidget(_ticker, 1);
    connect(_add, &QPushButton::clicked, this, &AnnouncementsBar::addClicked);
    connect(_ticker, &AnnouncementTicker::tapped, this, &AnnouncementsBar::tickerTapped);
    retranslate();
}

void AnnouncementsBar::setNarrow(bool narrow)
{
    _narrow = narrow;
    // The cast holds because the constructor installs a QHBoxLayout; another layout type there
    // would break it.
    static_cast<QHBoxLayout *>(layout())->setSpacing(narrow ? 6 : 10);
    _ticker->setNarrow(narrow);
    retranslate();
}

void AnnouncementsBar::retranslate()
{
    _add->setText(QStringLiteral("+ ") + (_narrow ? _tr("إضافة", "Add") : _tr("إضافة إعلان", "Add Announcement")));
}

void AnnouncementsBar::paintEvent(QPaintEvent *)
{
    paintHomeCard(this, 16);
}

// ---- news

NewsPanel::NewsPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("newsPanel"));
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    _icon = new HomeIconView(HomeIcon::Newspaper, 28, QColor(0x1E, 0x88, 0xE5), this);
    row->addWidget(_icon, 0, Qt::AlignTop);
    auto *text = new QVBoxLayout;
    text->setSpacing(4);
    _title = new TextLabel(this);
    _title->setObjectName(QStringLiteral("newsTitle"));
    QFont bold = _title->font();
    bold.setBold(true);
    _title->setFont(bold);
    _body = new TextLabel(this);
    _body->setObjectName(QStringLiteral("newsBody"));
    _body->setWordWrap(true);
    QFont small = _body->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    _body->setFont(small);
    // Room for two lines of the small font plus 2 px; longer text is cut off by the height.
    _body->setMaximumHeight(QFontMetrics(small).lineSpacing() * 2 + 2);
    _empty = new TextLabel(this);
    _empty->setObjectName(QStringLiteral("newsEmpty"));
    text->addWidget(_title);
    text->addWidget(_body);
    text->addWidget(_empty);
    row->addLayout(text, 1);
    auto *end = new QVBoxLayout;
    _age = new TextLabel(this);
    _age->setObjectName(QStringLiteral("newsAge"));
    _age->setFont(small);
    _more = makeHomeTextButton(this, QStringLiteral("newsMoreButton"));
    end->addWidget(_age, 0, Qt::AlignCenter);
    end->addWidget(_more, 0, Qt::AlignCenter);
    row->addLayout(end);
    connect(_more, &QPushButton::clicked, this, &NewsPanel::moreClicked);
    // Must come last, as it touches the labels and the button built above. It starts the panel on
    // the empty note.
    setNews(nullptr, {});
}

// The item is read only during the call and the pointer is not kept; later clicks rely on
// _hasNews. The fixed texts are set here too, before the early return, so they are refreshed even
// without news.
void NewsPanel::setNews(const TutorialSummary *news, const QString &age)
{
    _hasNews = news != nullptr;
    _icon->setVisible(_hasNews);
    _title->setVisible(_hasNews);
    _body->setVisible(_hasNews);
    _age->setVisible(_hasNews);
    _empty->setVisible(!_hasNews);
    _more->setText(_tr("المزيد", "More"));
    _empty->setText(_tr("لا توجد أخبار حالياً", "No news currently"));
    setCursor(_hasNews ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (!_hasNews)
        return;
    // One line for the title, cut with an ellipsis by the label's own width.
    const int room = std::max(80, _title->width());
    // The floor of 80 px leaves a readable piece of the title when the label has no real width
    // yet. The tooltip carries the title in full.
    _title->setText(_title->fontMetrics().elidedText(news->title, Qt::ElideRight, room));
    setPlainToolTip(_title, news->title);
    _body->setText(announcementBody(*news));
    _age->setText(age);
}

void NewsPanel::paintEvent(QPaintEvent *)
{
    paintHomeCard(this, 16);
}

void NewsPanel::mouseReleaseEvent(QMouseEvent *event)
{
    if (_hasNews && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit newsTapped();
}

} // namespace orlumo
