/*
 * Shows the current time and today's date in both calendars, and converts dates between them in a
 * section that a toggle opens. setNow() takes an instant and rewrites the three value boxes in the
 * office time zone. In the converter, index 0 means Gregorian to Hijri and index 1 the reverse,
 * across the tabs, panes, fields, buttons and result boxes. Fields go through readFields() to a
 * conversion, whose optional result showResults() displays or hides; editing a field empties that
 * side's result. Widths follow both the window and the card itself, so a resize applies them
 * again.
 */
#include "screens/home/home_date_card.h"

#include "state/home_rules.h"
#include "utils/app_theme.h"
#include "utils/display_date.h"
#include "utils/text.h"
#include "utils/whole_days.h"
#include "widgets/flow_layout.h"
#include "widgets/home/home_controls.h"
#include "widgets/home/home_icons.h"
#include "widgets/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace orlumo {

namespace {

// Alerts and the due-date centre count days in Riyadh: the card names the same day and time.
QDateTime officeTime(const QDateTime &now)
{
    return now.toTimeZone(officeTimeZone());
}

// Whether the machine's clock shows another time than Riyadh's at now.
bool awayFromOffice(const QDateTime &now)
{
    // Compares offsets at this very instant, not zone names. A machine in another zone that is
    // also at UTC+3 counts as being in the office's time, and a zone with daylight saving can
    // match for only part of the year.
    return now.toLocalTime().offsetFromUtc() != officeTimeZone().offsetFromUtc(now);
}

// The same colour is written as #009688 in the style sheet of the converter's tabs, so the two
// have to change together.
const QColor kAccent(0x00, 0x96, 0x88);

QString gregorianText(const QDate &date)
{
    return displayDate(date);
}

// A rounded, faintly tinted box behind a label and a value.
class ValueBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = kAccent;
        // Out of 255 these are about 16 % and 9 %: the tint needs more strength to show on a dark
        // background.
        fill.setAlpha(AppTheme::forPalette(palette()).dark ? 40 : 22);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

// Hands back the box and, through label and value, the two labels inside it. The box owns them and
// the parent owns the box, so the caller keeps plain pointers and deletes nothing.
QWidget *labelledBox(QWidget *parent, QLabel *&label, QLabel *&value, const QString &valueName)
{
    auto *box = new ValueBox(parent);
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(12, 8, 12, 8);
    col->setSpacing(2);
    label = new TextLabel(box);
    QFont small = label->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    label->setFont(small);
    value = new TextLabel(box);
    value->setObjectName(valueName);
    QFont bold = value->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    value->setFont(bold);
    // Lets the user select and copy the date or time.
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    col->addWidget(label);
    col->addWidget(value);
    return box;
}

} // namespace

HomeDateCard::HomeDateCard(const QDateTime &now, QWidget *parent) : QWidget(parent), _now(now)
{
    setObjectName(QStringLiteral("dateCard"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(12);

    auto *head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(new HomeIconView(HomeIcon::Calendar, 24, kAccent, this));
    _title = new TextLabel(this);
    QFont bold = _title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.1);
    _title->setFont(bold);
    head->addWidget(_title, 1);
    col->addLayout(head);

    auto *boxes = new QWidget(this);
    auto *flow = new FlowLayout(boxes, 8, 8);
    const char *names[3] = {"currentTimeValue", "todayGregorianValue", "todayHijriValue"};
    for (int i = 0; i < 3; ++i) {
        _boxes[i] = labelledBox(boxes, _boxLabels[i], _boxValues[i], QString::fromLatin1(names[i]));
        flow->addWidget(_boxes[i]);
    }
    col->addWidget(boxes);

    _toggle = makeHomeTextButton(this, QStringLiteral("convertDateToggle"));
    _toggle->setCheckable(true);
    col->addWidget(_toggle);

    _converter = new QWidget(this);
    auto *conv = new QVBoxLayout(_converter);
    conv->setContentsMargins(0, 0, 0, 0);
    conv->setSpacing(8);
    auto *tabs = new QHBoxLayout;
    tabs->setSpacing(6);
    for (int i = 0; i < 2; ++i) {
        _tabs[i] = new QPushButton(_converter);
        _tabs[i]->setObjectName(i == 0 ? QStringLiteral("gregorianToHijriTab") : QStringLiteral("hijriToGregorianTab"));
        _tabs[i]->setCheckable(true);
        _tabs[i]->setAutoExclusive(true);
        _tabs[i]->setCursor(Qt::PointingHandCursor);
        // Overrides the look of the checked tab only; auto-exclusive buttons under one parent keep
        // a single tab checked.
        _tabs[i]->setStyleSheet(QStringLiteral("QPushButton:checked { background-color: #009688; color: white;"
                                               " border-color: #009688; }"));
        tabs->addWidget(_tabs[i], 1);
    }
    _tabs[0]->setChecked(true);
    conv->addLayout(tabs);
    _panes = new QStackedWidget(_converter);
    // The order sets the page numbers: the Gregorian pane is page 0 and the Hijri pane page 1,
    // matching the tab index used to switch pages. The stack shows its first page at the start, in
    // step with the tab checked above.
    _panes->addWidget(buildPane(true));
    _panes->addWidget(buildPane(false));
    conv->addWidget(_panes);
    col->addWidget(_converter);
    _converter->setVisible(false);

    // The title of the toggle carries an arrow for open or closed, so its text is rebuilt with
    // each change.
    connect(_toggle, &QPushButton::toggled, this, [this](bool open) {
        _converter->setVisible(open);
        retranslate();
    });
    for (int i = 0; i < 2; ++i)
        connect(_tabs[i], &QPushButton::clicked, this, [this, i] { _panes->setCurrentIndex(i); });

    // Both panes open on today's date.
    const QDate today = officeTime(now).date();
    // Filling a field fires textChanged, whose handler reaches the result boxes of both sides.
    // Both panes therefore have to exist before this point.
    _fields[0][0]->setText(QString::number(today.day()));
    _fields[0][1]->setText(QString::number(today.month()));
    _fields[0][2]->setText(QString::number(today.year()));
    // A date the Hijri calendar cannot give leaves the three Hijri fields blank, with their
    // placeholders showing.
    if (const auto h = HijriCalendar::fromGregorian(today)) {
        _fields[1][0]->setText(QString::number(h->day));
        _fields[1][1]->setText(QString::number(h->month));
        _fields[1][2]->setText(QString::number(h->year));
    }
    _hijriResult.reset();
    _gregorianResult.reset();
    showResults();
    // setNow() may call retranslate(), which writes to nearly every child widget, so it has to
    // follow the building of both panes. The retranslate() at the end is still needed, because
    // setNow() calls it only when the zone state changes.
    setNow(now);
    setWindowWidth(_windowWidth);
    retranslate();
}

// Builds one direction of the converter and stores its widgets under its side index. The pane has
// no parent at first; adding it to the stacked widget gives it one.
QWidget *HomeDateCard::buildPane(bool fromGregorian)
{
    const int side = fromGregorian ? 0 : 1;
    auto *pane = new QWidget;
    auto *col = new QVBoxLayout(pane);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    _captions[side] = new TextLabel(pane);
    col->addWidget(_captions[side]);
    auto *row = new QWidget(pane);
    auto *flow = new FlowLayout(row, 8, 8);
    const QString prefix = fromGregorian ? QStringLiteral("gregorian") : QStringLiteral("hijri");
    const char *parts[3] = {"Day", "Month", "Year"};
    for (int i = 0; i < 3; ++i) {
        auto *field = new QLineEdit(row);
        field->setObjectName(prefix + QString::fromLatin1(parts[i]) + QStringLiteral("Field"));
        field->setAlignment(Qt::AlignCenter);
        field->setInputMethodHints(Qt::ImhDigitsOnly);
        field->setMinimumHeight(36);
        // A change clears this pane's result at once; the other pane keeps its own.
        connect(field, &QLineEdit::textChanged, this, [this, side] {
            // The result belongs to the old input, so it goes as soon as a digit changes. This is
            // what lets the convert methods return early on bad input without leaving an outdated
            // answer on show.
            if (side == 0)
                _hijriResult.reset();
            else
                _gregorianResult.reset();
            showResults();
        });
        connect(field, &QLineEdit::returnPressed, this,
                [this, side] { side == 0 ? convertGregorianToHijri() : convertHijriToGregorian(); });
        _fields[side][i] = field;
        flow->addWidget(field);
    }
    _convert[side] = new QPushButton(row);
    _convert[side]->setObjectName(fromGregorian ? QStringLiteral("convertGregorianButton")
                                                : QStringLiteral("convertHijriButton"));
    _convert[side]->setProperty("orlumoRole", QStringLiteral("action"));
    _convert[side]->setCursor(Qt::PointingHandCursor);
    _convert[side]->setMinimumHeight(36);
    // The button shares the flow with the fields, so it wraps onto a new row when they leave no
    // room.
    flow->addWidget(_convert[side]);
    connect(_convert[side], &QPushButton::clicked, this,
            fromGregorian ? &HomeDateCard::convertGregorianToHijri : &HomeDateCard::convertHijriToGregorian);
    col->addWidget(row);
    _resultBoxes[side] = labelledBox(pane, _resultLabels[side], _resultValues[side],
                                     fromGregorian ? QStringLiteral("hijriResult") : QStringLiteral("gregorianResult"));
    col->addWidget(_resultBoxes[side]);
    // Takes up the spare height, so the fields stay at the top while the result box is hidden.
    col->addStretch(1);
    return pane;
}

void HomeDateCard::setNow(const QDateTime &now)
{
    _now = now;
    // The time and both dates come from this one converted value, so they change day together at
    // midnight in Riyadh, whatever the machine's own date.
    const QDateTime office = officeTime(now);
    _boxValues[0]->setText(office.toString(QStringLiteral("HH:mm:ss")));
    _boxValues[1]->setText(gregorianText(office.date()));
    // Only a change of state rewrites the labels, so frequent calls for the running clock leave
    // them alone.
    if (const bool away = awayFromOffice(now); away != _awayFromOffice) {
        _awayFromOffice = away;
        retranslate();
    }
    const auto hijri = HijriCalendar::fromGregorian(office.date());
    // A dash stands in when the day has no Hijri equivalent in the calendar.
    _boxValues[2]->setText(hijri ? formatHijri(*hijri) : QStringLiteral("-"));
}

// The window's width decides between compact and wide; the card's own width limits the boxes. The
// 32 px taken off it are the layout's left and right margins of 16 each.
void HomeDateCard::setWindowWidth(int width)
{
    _windowWidth = width;
    const bool compact = isCompactDateCard(width);
    // What the card's insets leave for the row of boxes; beside the dashboard's side bar three boxes
    // of a third of the window would not fit in a row, so they share the row instead.
    const int available = std::max(0, this->width() - 32);
    for (QWidget *box : _boxes) {
        int w = dateValueBoxWidth(width, available);
        // The 16 px are the two gaps of 8 between three boxes. A card 632 px wide has 600
        // available, so a box gets at most (600 - 16) / 3 = 194, and the row takes 3 * 194 + 16 =
        // 598.
        if (!isCompactDateCard(width))
            w = std::min(w, (available - 16) / 3);
        // Never below 120 px, so the value stays readable. With 300 px available a third would be
        // 94; the boxes keep 120 instead, two fit in 248 px and the flow layout wraps the third.
        box->setFixedWidth(std::max(w, 120));
    }
    // In the order of the fields: day, month, year.
    const int widths[3] = {compact ? 96 : 110, compact ? 96 : 110, compact ? 120 : 140};
    for (auto &side : _fields) {
        for (int i = 0; i < 3; ++i)
            side[i]->setFixedWidth(widths[i]);
    }
    // At least that high; beside the side bar a narrow card wraps the button onto its own row,
    // and a fixed box would then cut the result off.
    _panes->setMinimumHeight(compact ? 200 : 160);
}

bool HomeDateCard::isConverterOpen() const
{
    // The toggle is the one record of this state. The converter's isVisible() would also be false
    // whenever the card itself is hidden.
    return _toggle->isChecked();
}

// Gives day, month and year in that order, or nothing as soon as one field does not read as a
// whole number. No range is checked here; that is left to the callers.
std::optional<std::array<qint64, 3>> HomeDateCard::readFields(int side) const
{
    std::array<qint64, 3> values{};
    for (int i = 0; i < 3; ++i) {
        const auto v = readWholeNumber(_fields[side][i]->text());
        if (!v)
            return std::nullopt;
        values[size_t(i)] = *v;
    }
    return values;
}

void HomeDateCard::convertGregorianToHijri()
{
    const auto dmy = readFields(0);
    if (!dmy)
        return;
    const auto [day, month, year] = *dmy;
    // The fields run day first but this call takes the year first, so the order of the arguments
    // matters.
    const auto date = carriedGregorianDate(year, month, day);
    if (!date)
        return;
    // The conversion may itself come back empty; showResults() then keeps the box hidden.
    _hijriResult = HijriCalendar::fromGregorian(*date);
    showResults();
}

void HomeDateCard::convertHijriToGregorian()
{
    const auto dmy = readFields(1);
    if (!dmy)
        return;
    const auto [day, month, year] = *dmy;
    // The calendar takes int while the fields are read as 64-bit. Without this check 4294967297
    // would narrow to 1 and give a believable but wrong date.
    const auto fits = [](qint64 v) { return v >= INT_MIN && v <= INT_MAX; };
    if (!fits(day) || !fits(month) || !fits(year))
        return;
    _gregorianResult = HijriCalendar::toGregorian(int(year), int(month), int(day));
    showResults();
}

// Brings both result boxes in line with the two optionals. The sides are independent, so a
// conversion on one leaves the other's answer standing. A hidden box keeps its old text, which is
// overwritten before it shows again.
void HomeDateCard::showResults()
{
    _resultBoxes[0]->setVisible(_hijriResult.has_value());
    if (_hijriResult)
        _resultValues[0]->setText(formatHijri(*_hijriResult));
    _resultBoxes[1]->setVisible(_gregorianResult.has_value());
    if (_gregorianResult)
        _resultValues[1]->setText(gregorianText(*_gregorianResult));
}

// Runs after a change of zone state or of the toggle as well as for a new language, so it must
// depend only on current state and be harmless to repeat.
void HomeDateCard::retranslate()
{
    _title->setText(_tr("التاريخ اليومي والتحويل", "Daily date and conversion"));
    // On a machine set to another zone the card says whose time it shows.
    _boxLabels[0]->setText(_awayFromOffice ? _tr("الوقت الآن بتوقيت الرياض", "Current time in Riyadh")
                                           : _tr("الوقت الآن", "Current time"));
    _boxLabels[1]->setText(_tr("ميلادي اليوم", "Today Gregorian"));
    _boxLabels[2]->setText(_tr("هجري اليوم", "Today Hijri"));
    _toggle->setText((_toggle->isChecked() ? QStringLiteral("▾  ") : QStringLiteral("▸  ")) +
                     _tr("تحويل التاريخ", "Convert date"));
    // Named without the arrow, which is only a visual cue.
    _toggle->setAccessibleName(_tr("تحويل التاريخ", "Convert date"));
    _tabs[0]->setText(_tr("ميلادي -> هجري", "Gregorian -> Hijri"));
    _tabs[1]->setText(_tr("هجري -> ميلادي", "Hijri -> Gregorian"));
    _captions[0]->setText(_tr("التحويل من ميلادي", "Convert from Gregorian"));
    _captions[1]->setText(_tr("التحويل من هجري", "Convert from Hijri"));
    const QString names[3] = {_tr("اليوم", "Day"), _tr("شهر", "Month"), _tr("السنة", "Year")};
    // A screen reader hears which calendar a field or button is for.
    const QString calendars[2] = {_tr("الميلادي", "Gregorian"), _tr("الهجري", "Hijri")};
    for (int side = 0; side < 2; ++side) {
        for (int i = 0; i < 3; ++i) {
            _fields[side][i]->setPlaceholderText(names[i]);
            _fields[side][i]->setToolTip(names[i]);
            // Word order differs by language: Arabic puts the calendar after the noun, English
            // before it, as in "Gregorian day", with the part in lower case.
            _fields[side][i]->setAccessibleName(isArabic() ? names[i] + u' ' + calendars[side]
                                                           : calendars[side] + u' ' + names[i].toLower());
        }
    }
    for (QPushButton *b : _convert)
        b->setText(_tr("تحويل", "Convert"));
    // Both buttons read the same on screen, so the accessible name alone tells the direction.
    _convert[0]->setAccessibleName(_tr("تحويل من ميلادي إلى هجري", "Convert Gregorian to Hijri"));
    _convert[1]->setAccessibleName(_tr("تحويل من هجري إلى ميلادي", "Convert Hijri to Gregorian"));
    _resultLabels[0]->setText(_tr("النتيجة الهجرية", "Hijri result"));
    _resultLabels[1]->setText(_tr("النتيجة الميلادية", "Gregorian result"));
}

void HomeDateCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The card can change width while the window does not, and the box widths depend on it, so the
    // last window width is applied again.
    setWindowWidth(_windowWidth);
}

void HomeDateCard::paintEvent(QPaintEvent *)
{
    paintHomeCard(this, 20);
}

} // namespace orlumo
