/*
 * Draws the notifications centre: due documents and due accounts on two tabs, narrowed by a search
 * field and a period filter. DueCentreState holds the data, the filter and the search; typing or
 * pressing a filter writes to it, and its changed signal brings control back to refresh, which
 * redraws the filter buttons, the info line and both lists. Cards are built by factories and
 * report back through callbacks that toggle, delete or open an entry. Collecting starts when the
 * screen is first shown. build must run before any refresh, since the refresh methods use its
 * widgets unchecked.
 */
#include "screens/due_dates/due_notifications_screen.h"

#include "models/account_model.h"
#include "models/company.h"
#include "screens/accounts/account_form_page.h"
#include "screens/accounts/daily_account_form_page.h"
#include "screens/companies/add_edit_company_screen.h"
#include "services/records/database_service.h"
#include "state/due_centre_state.h"
#include "utils/app_context.h"
#include "utils/app_theme.h"
#include "utils/display_date.h"
#include "utils/logging.h"
#include "utils/premium_design.h"
#include "utils/shown_name.h"
#include "utils/text.h"
#include "utils/whole_days.h"
#include "widgets/confirm_dialog.h"
#include "widgets/dialog_overlay.h"
#include "widgets/empty_state.h"
#include "widgets/icons.h"
#include "widgets/page_push.h"
#include "widgets/page_title.h"
#include "widgets/progress_ring.h"
#include "widgets/section_page.h"
#include "widgets/snack_message.h"
#include "widgets/tasks/task_icons.h"
#include "widgets/text_label.h"
#include "widgets/virtual_card_list.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace orlumo {

using kovra::DateTime;

namespace {

// Below this width layoutFilterRow gives the buttons their natural width and lets the row scroll;
// at exactly 360 the wide layout applies.
constexpr int kNarrowWidth = 360;

// One set of routes for the whole program, built on first use. Screens look a route up when an
// entry is opened, so a change also reaches screens that already exist.
DueCentreRoutes &routeSlot()
{
    static DueCentreRoutes routes;
    return routes;
}

// The switch has no default, so a compiler that checks enum switches can point out a DueIcon added
// without a mark. A value outside the enum ends at Assignment.
TaskIcon markOf(DueIcon icon)
{
    switch (icon) {
    case DueIcon::Business:
        return TaskIcon::Business;
    case DueIcon::VerifiedUser:
        return TaskIcon::VerifiedUser;
    case DueIcon::School:
        return TaskIcon::School;
    case DueIcon::Security:
        return TaskIcon::Security;
    case DueIcon::Assignment:
        return TaskIcon::Assignment;
    case DueIcon::CreditCard:
        return TaskIcon::CreditCard;
    case DueIcon::Description:
        return TaskIcon::Description;
    }
    return TaskIcon::Assignment;
}

QColor withAlpha(QColor c, qreal alpha)
{
    c.setAlphaF(alpha);
    return c;
}

// A rounded panel: the glass box in the dark look, white with a thin outline and a soft shadow of
// its accent colour in the light one. Its layout must leave room() free for the shadow.
class Surface : public QWidget {
public:
    explicit Surface(QWidget *parent = nullptr, qreal radius = 16) : QWidget(parent), _radius(radius) {}
    // The bottom margin is the largest because the light look's shadow is shifted 3 pixels down.
    // paintEvent removes the same margins before drawing, so a layout that adds them to its
    // padding keeps its content inside the panel.
    static QMargins room() { return {3, 2, 3, 8}; }
    // An invalid accent, the default, gives a neutral grey outline and a black shadow in the light
    // look. The dark look takes no colour from the accent.
    void setLook(bool dark, const QColor &accent = QColor())
    {
        _dark = dark;
        _accent = accent;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The cards of a list share their size and look: the panel is drawn once for them all (the
        // glass look's shadow is costly to cut out) and reused while it stays in the cache.
        const qreal ratio = devicePixelRatioF();
        // The key has to name everything the drawing depends on: size, pixel ratio, radius, look
        // and accent. A new input to decoration() must be added here, or panels that differ in it
        // would share one picture.
        const QString key = QStringLiteral("dueSurface:%1x%2@%3:%4:%5:%6")
                                .arg(width())
                                .arg(height())
                                .arg(ratio)
                                .arg(_radius)
                                .arg(int(_dark))
                                .arg(_accent.isValid() ? _accent.rgba() : 0u);
        QPixmap panel;
        if (!QPixmapCache::find(key, &panel)) {
            // The pixmap is allocated in device pixels while the drawing stays in widget
            // coordinates: a 300x100 panel at ratio 2 is stored as 600x200 and still painted as
            // 300x100.
            panel = QPixmap(size() * ratio);
            panel.setDevicePixelRatio(ratio);
            // A new pixmap has undefined content, so the corners and the shadow margin must be
            // cleared first.
            panel.fill(Qt::transparent);
            QPainter into(&panel);
            decoration().paint(into, QRectF(rect()).marginsRemoved(QMarginsF(room())));
            // The painter must be finished before the pixmap is shared with the cache.
            into.end();
            QPixmapCache::insert(key, panel);
        }
        QPainter p(this);
        p.drawPixmap(0, 0, panel);
    }

    BoxDecoration decoration() const
    {
        BoxDecoration d;
        if (_dark) {
            d = PremiumDesign::glassBox(_radius);
        } else {
            const QColor accent = _accent.isValid() ? _accent : QColor(0, 0, 0);
            d.color = Qt::white;
            d.borderColor = _accent.isValid() ? withAlpha(accent, 0.3) : QColor(0xE0, 0xE4, 0xDE);
            d.borderWidth = 1;
            d.borderRadius = _radius;
            d.shadowColor = withAlpha(accent, _accent.isValid() ? 0.12 : 0.06);
            d.shadowBlur = 10;
            d.shadowOffset = QPointF(0, 3);
        }
        return d;
    }

    qreal _radius;
    bool _dark = false;
    QColor _accent;
};

// One line of text cut with an ellipsis when it does not fit.
class ElidedLabel : public TextLabel {
public:
    explicit ElidedLabel(const QString &text, QWidget *parent = nullptr) : TextLabel(text, parent)
    {
        // Ignored lets the layout make the label narrower than its text, so a long name is cut in
        // paintEvent and does not widen the card.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    QSize minimumSizeHint() const override { return QSize(24, fontMetrics().height()); }
    QSize sizeHint() const override
    {
        return QSize(fontMetrics().horizontalAdvance(text()) + 2, fontMetrics().height() + 2);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        // The line keeps the reading direction of its own text ("Al-Faisal Est." stays as typed in an
        // Arabic window) and sits at the start side of the card.
        p.setLayoutDirection(text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
        // The side comes from the widget's direction, not the text's: in an Arabic window an
        // English name runs left to right but sits at the right. AlignAbsolute stops Qt from
        // mirroring the side again for the painter's direction.
        const int side = layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, width());
        p.drawText(rect(), Qt::AlignAbsolute | side | Qt::AlignVCenter, shown);
    }
};

// The square tile at a card's start: a tint of the status colour with the entry's mark.
class Tile : public QWidget {
public:
    Tile(TaskIcon icon, const QColor &color, bool faded, QWidget *parent)
        : QWidget(parent), _icon(icon), _color(color), _faded(faded)
    {
        setObjectName(QStringLiteral("cardTile"));
        setFixedSize(48, 48);
        // Presses on the tile go through to the card, so this part of the card opens the entry as
        // well.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    bool isFaded() const { return _faded; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(_faded ? 0.5 : 1.0);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(_color, 0.15));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        // An inset of 11 on each side leaves the icon a 26 pixel square in the 48 pixel tile.
        paintIcon(p, _icon, QRectF(rect()).adjusted(11, 11, -11, -11), _color, layoutDirection());
    }

private:
    TaskIcon _icon;
    QColor _color;
    bool _faded;
};

// One period of the filter row.
class FilterButton : public QAbstractButton {
public:
    FilterButton(int period, QWidget *parent) : QAbstractButton(parent), _period(period)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    int period() const { return _period; }
    bool isSelected() const { return _selected; }
    void setSelected(bool selected)
    {
        _selected = selected;
        update();
    }
    void setDark(bool dark)
    {
        _dark = dark;
        update();
    }
    // The width is measured in bold even while the button is not selected, so selecting it asks
    // for no extra room. For a bold label 40 wide: 40 + 2 spare + 16 icon + 6 gap + 24 padding =
    // 88.
    QSize sizeHint() const override
    {
        QFont f = font();
        f.setBold(true);
        return QSize(QFontMetrics(f).horizontalAdvance(text()) + 2 + 16 + 6 + 24, 38);
    }
    QSize minimumSizeHint() const override { return QSize(40, 38); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor colour = DueNotificationsScreen::filterColor(_period);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (_selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawRoundedRect(box, 12, 12);
        } else if (_dark) {
            BoxDecoration d = PremiumDesign::glassBox(12);
            // The box nearly fills the button, which leaves no room for the shadow of the glass
            // look.
            d.shadowBlur = 0;
            d.paint(p, box);
        } else {
            p.setPen(QPen(withAlpha(colour, 0.35), 1));
            p.setBrush(withAlpha(colour, 0.1));
            p.drawRoundedRect(box, 12, 12);
        }
        // An open chip's label reads at 4.5:1 on its own tint.
        const QColor fg =
            _selected ? QColor(Qt::white)
            : _dark   ? QColor(0xE0, 0xE0, 0xE0)
                    : AppTheme::readableOn(colour.darker(115), AppTheme::blend(withAlpha(colour, 0.1), Qt::white), 5.0);
        QFont f = font();
        f.setBold(_selected);
        p.setFont(f);
        const QFontMetrics fm(f);
        // Cut the label only when the button is too narrow for it.
        const int room = width() - 16 - 6 - 16;
        const int advance = fm.horizontalAdvance(text()) + 2;
        const QString shown = advance <= room ? text() : fm.elidedText(text(), Qt::ElideRight, room);
        const int textWidth = qMin(advance, room);
        const int total = 16 + 6 + textWidth;
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // Icon and text are centred as one group. With width 100 and text 42 the group is 64 and
        // start is 18: left to right the icon spans 18 to 34 and the text 40 to 82; mirrored, the
        // text spans 18 to 60 and the icon 66 to 82.
        const int start = (width() - total) / 2;
        const QRectF iconRect(rtl ? width() - start - 16 : start, (height() - 16) / 2.0, 16, 16);
        if (_selected)
            paintIcon(p, Icon::Check, iconRect, Qt::white);
        else
            paintIcon(p, TaskIcon::Clock, iconRect, colour);
        const QRect textRect(rtl ? start : start + 22, 0, textWidth, height());
        p.setPen(fg);
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignHCenter, shown);
        // The focus ring lies 1 pixel inside the box, hence its radius of 11 against 12. Without
        // NoBrush it could be filled with a brush left from above and cover the label.
        if (hasFocus()) {
            p.setPen(QPen(withAlpha(colour, 0.8), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 11, 11);
        }
    }

private:
    int _period;
    bool _selected = false;
    bool _dark = false;
};

// Reads the label's font back and changes one property, so it combines with setBold in either
// order. Passing false removes an earlier strike.
void setStruck(QLabel *label, bool struck)
{
    QFont f = label->font();
    f.setStrikeOut(struck);
    label->setFont(f);
}

void setBold(QLabel *label)
{
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
}

// ElidedLabel paints with the WindowText role, so the colour set here reaches it too.
void setColour(QWidget *w, const QColor &c)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, c);
    w->setPalette(pal);
}

// A card that runs onOpen when pressed anywhere outside its buttons.
class Card : public Surface {
public:
    explicit Card(std::function<void()> onOpen, QWidget *parent = nullptr) : Surface(parent), _onOpen(std::move(onOpen))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Releasing outside the card cancels the press. The callback comes last, so this handler
        // touches no member after it.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onOpen)
            _onOpen();
    }
    // The press must be accepted: QWidget ignores it by default, so it would go on to the parent
    // and this card would not get the release that opens the entry.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }

private:
    std::function<void()> _onOpen;
};

// What a card can do to its entry. markAndDeleteRow calls toggle and remove without testing them,
// so both must be set; an empty open only makes presses on the card do nothing.
struct CardActions {
    std::function<void()> toggle;
    std::function<void()> remove;
    std::function<void()> open;
};

// The first button calls toggle in both states; only its icon and tooltip depend on dismissed.
// They are chosen once, so a changed state needs a new card.
QWidget *markAndDeleteRow(bool dismissed, const CardActions &actions, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(2);
    auto *mark =
        dismissed
            ? makeIconButton(QStringLiteral("cardMarkButton"), makeTaskIcon(TaskIcon::Restore, AppTheme::successGreen),
                             _tr("استعادة كمهم", "Restore as important"), row)
            : makeIconButton(QStringLiteral("cardMarkButton"), makeTaskIcon(TaskIcon::Block, QColor(0xFF, 0xB3, 0x00)),
                             _tr("تعليم كغير مهم", "Mark as not important"), row);
    auto *remove = makeIconButton(QStringLiteral("cardDeleteButton"),
                                  makeTaskIcon(TaskIcon::Delete, AppTheme::errorRed), QString(), row);
    // The callbacks are copied into the connections, because actions is a reference that need not
    // outlive this call. With row as the context, the connections end when the row is destroyed.
    QObject::connect(mark, &QToolButton::clicked, row, [toggle = actions.toggle] { toggle(); });
    QObject::connect(remove, &QToolButton::clicked, row, [del = actions.remove] { del(); });
    h->addWidget(mark);
    h->addWidget(remove);
    return row;
}

// For a dismissed entry only the day text is struck; the timer icon and the status colour stay as
// they are.
QWidget *daysRow(qint64 days, const QColor &colour, bool struck, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    h->addWidget(new TaskIconView(TaskIcon::Timer, 16, colour, row));
    auto *label = new TextLabel(dayCountText(days), row);
    label->setObjectName(QStringLiteral("cardDays"));
    setBold(label);
    setColour(label, colour);
    setStruck(label, struck);
    h->addWidget(label);
    return row;
}

// What a card shows in its middle: a bold name, a second line, and a third line behind a small mark.
struct CardLines {
    QString name;
    QString second;
    // This pointer and thirdName are read only while cardFrame runs, which copies them into object
    // names.
    const char *secondName;
    TaskIcon thirdMark;
    QString third;
    const char *thirdName;
};

// The frame both cards share: the tinted tile, the three lines (struck through once dismissed) and an
// end column of one width for every card, so the buttons line up down the list. Returns the card and
// fills end with the end column's layout.
Card *cardFrame(const char *objectName, TaskIcon tile, const QColor &colour, const CardLines &lines, bool dismissed,
                bool dark, const CardActions &actions, QVBoxLayout *&end)
{
    const AppTheme &theme = AppTheme::of(dark);
    // The card is created without a parent, so whoever receives it has to take ownership.
    auto *card = new Card(actions.open);
    card->setObjectName(QString::fromLatin1(objectName));
    card->setProperty("dismissed", dismissed);
    card->setLook(dark, colour);
    auto *h = new QHBoxLayout(card);
    // Adding room() keeps the content clear of the shadow: with a padding of 12 the margins become
    // 15 left, 14 top, 15 right and 20 bottom.
    h->setContentsMargins(Surface::room() + QMargins(12, 12, 12, 12));
    h->setSpacing(12);
    h->addWidget(new Tile(tile, colour, dismissed, card), 0, Qt::AlignTop);

    auto *middle = new QVBoxLayout;
    middle->setSpacing(4);
    // The three lines are all made here, so they follow dismissed alike and differ only in text,
    // name and colour.
    const auto line = [&](const QString &text, const char *name, const QColor &c) {
        auto *label = new ElidedLabel(text, card);
        label->setObjectName(QString::fromLatin1(name));
        setColour(label, c);
        setStruck(label, dismissed);
        return label;
    };
    auto *name = line(lines.name, "cardName", theme.text);
    setBold(name);
    middle->addWidget(name);
    middle->addWidget(line(lines.second, lines.secondName, theme.secondaryText));
    auto *thirdRow = new QHBoxLayout;
    thirdRow->setSpacing(4);
    thirdRow->addWidget(new TaskIconView(lines.thirdMark, 14, theme.secondaryText, card));
    thirdRow->addWidget(line(lines.third, lines.thirdName, theme.secondaryText), 1);
    middle->addLayout(thirdRow);
    // The end column can be taller than the three lines; the stretch takes the extra height and
    // keeps them together at the top.
    middle->addStretch(1);
    h->addLayout(middle, 1);

    auto *endColumn = new QWidget(card);
    endColumn->setFixedWidth(104);
    // The caller adds its own rows to this layout through end, because documents and accounts show
    // different ones.
    end = new QVBoxLayout(endColumn);
    end->setContentsMargins(0, 0, 0, 0);
    end->setSpacing(4);
    h->addWidget(endColumn);
    return card;
}

// Stacks status badge, day count, expiry date and buttons in the end column. The days left decide
// the badge's text and also the one colour shared by badge, tile, day count and panel outline.
Card *documentCard(const DueItem &item, bool dismissed, bool dark, const CardActions &actions)
{
    const QColor colour = DueNotificationsScreen::statusColor(item.daysLeft);
    const QString numberText = dueNumberText(item, isArabic());
    QVBoxLayout *end = nullptr;
    Card *card = cardFrame(
        "documentCard", markOf(item.icon), colour,
        {shownName(item.name), numberText, "cardNumber", TaskIcon::Business, shownName(item.company), "cardCompany"},
        dismissed, dark, actions, end);
    auto *status = new TextLabel(DueNotificationsScreen::statusText(item.daysLeft), card);
    status->setObjectName(QStringLiteral("cardStatus"));
    status->setAlignment(Qt::AlignCenter);
    // colour.name() gives the #rrggbb form that a style sheet accepts.
    status->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; font-weight: bold;"
                                         " border-radius: 8px; padding: 2px 10px; }")
                              .arg(colour.name()));
    end->addWidget(status, 0, Qt::AlignHCenter);
    end->addWidget(daysRow(item.daysLeft, colour, dismissed, card), 0, Qt::AlignHCenter);
    auto *date = new TextLabel(DueNotificationsScreen::formatDate(item.expiry), card);
    date->setObjectName(QStringLiteral("cardDate"));
    setColour(date, AppTheme::of(dark).secondaryText);
    setStruck(date, dismissed);
    end->addWidget(date, 0, Qt::AlignHCenter);
    end->addWidget(markAndDeleteRow(dismissed, actions, card), 0, Qt::AlignHCenter);
    return card;
}

// days is worked out by the caller, so the cards of one refresh can all be counted from the same
// moment.
Card *accountCard(const AccountModel &account, qint64 days, bool dismissed, bool dark, const CardActions &actions)
{
    const QColor colour = DueNotificationsScreen::statusColor(days);
    // Rounds to a whole number with halves going up: 99.5 becomes 100 and 99.49 becomes 99.
    const qint64 rounded = qint64(std::floor(remainingAmount(account) + 0.5));
    QVBoxLayout *end = nullptr;
    Card *card = cardFrame(
        "accountCard", TaskIcon::Wallet, colour,
        {shownName(account.name),
         _tr("المبلغ المتبقي: ", "Remaining amount: ") + QString::number(rounded) + _tr(" ريال", " SAR"), "cardAmount",
         TaskIcon::Calendar, _tr("يستحق: ", "Due: ") + DueNotificationsScreen::formatDate(account.dueDate), "cardDue"},
        dismissed, dark, actions, end);
    end->addWidget(daysRow(days, colour, dismissed, card), 0, Qt::AlignHCenter);
    end->addWidget(markAndDeleteRow(dismissed, actions, card), 0, Qt::AlignHCenter);
    // With no badge and no separate date this column has fewer rows than a document's; the stretch
    // keeps them at the top.
    end->addStretch(1);
    return card;
}

} // namespace

// ---- static texts and colours

std::vector<std::pair<int, QString>> DueNotificationsScreen::filterLabels()
{
    // The order matters: build creates one button per pair, and retranslate finds the texts again
    // by index. -1 stands for no period limit; the other numbers are days.
    return {{-1, _tr("الكل", "All")},
            {7, _tr("7 أيام", "7 Days")},
            {14, _tr("14 يوم", "14 Days")},
            {30, _tr("شهر", "Month")},
            {90, _tr("3 أشهر", "3 Months")}};
}

// Period -1 and every value not listed get the green of the default branch.
QColor DueNotificationsScreen::filterColor(int period)
{
    switch (period) {
    case 7:
        return QColor(0xF4, 0x43, 0x36);
    case 14:
        return QColor(0xFF, 0x98, 0x00);
    case 30:
        return QColor(0xFF, 0xC1, 0x07);
    case 90:
        return QColor(0x21, 0x96, 0xF3);
    default:
        return QColor(0x4C, 0xAF, 0x50);
    }
}

// The tests run from most to least urgent, so each needs only an upper limit. Past days are sorted
// out first, since a negative number would also pass the test for 7. 7 gives Critical, 8 and 30
// give Warning, 31 gives Good.
QString DueNotificationsScreen::statusText(qint64 days)
{
    if (isPastDay(days))
        return _tr("منتهية", "Expired");
    if (days == 0)
        return _tr("تنتهي اليوم", "Due today");
    if (days <= 7)
        return _tr("حرجة", "Critical");
    if (days <= 30)
        return _tr("تحذير", "Warning");
    return _tr("جيدة", "Good");
}

// Uses the limits of statusText, so a change there belongs here too. Past days, today and up to 7
// days left share red; 8 to 30 give orange and 31 or more give green.
QColor DueNotificationsScreen::statusColor(qint64 days)
{
    if (days <= 7)
        return QColor(0xF4, 0x43, 0x36);
    if (days <= 30)
        return QColor(0xFF, 0x98, 0x00);
    return QColor(0x4C, 0xAF, 0x50);
}

// Both kinds of card take their dates from here, so they show the same format.
QString DueNotificationsScreen::formatDate(const DateTime &date)
{
    return displayDate(date);
}

// Replaces the whole set: a route left empty in the new one falls back to the built-in page.
void DueNotificationsScreen::setRoutes(DueCentreRoutes routes)
{
    routeSlot() = std::move(routes);
}

const DueCentreRoutes &DueNotificationsScreen::routes()
{
    return routeSlot();
}

// ---- the screen

DueNotificationsScreen::DueNotificationsScreen(bool showBack, QWidget *parent)
    : DueNotificationsScreen(AppContext::current(), DatabaseService::instance(), showBack, parent)
{
}

// The state is created before build runs, because build connects widgets to it. Its changed signal
// is connected only after build, once the widgets that refresh touches exist.
DueNotificationsScreen::DueNotificationsScreen(AppContext &ctx, DatabaseService &db, bool showBack, QWidget *parent)
    : QWidget(parent), _ctx(ctx), _db(db), _showBack(showBack), _state(std::make_unique<DueCentreState>(ctx, db))
{
    setObjectName(QStringLiteral("dueNotificationsScreen"));
    build();
    connect(_state.get(), &DueCentreState::changed, this, &DueNotificationsScreen::refresh);
    followLanguage(this, [this] { retranslate(); });
    restyle();
    refresh();
}

// Destroying _state needs the complete DueCentreState type, which is included here.
DueNotificationsScreen::~DueNotificationsScreen() = default;

// Judged by this widget's own palette, so the answer can change with a PaletteChange event.
bool DueNotificationsScreen::dark() const
{
    return AppTheme::forPalette(palette()).dark;
}

// Creates the widgets from top to bottom without their visible texts or theme colours. retranslate
// and restyle fill those in, so both must run afterwards.
void DueNotificationsScreen::build()
{
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(12, 8, 12, 0);
    col->setSpacing(6);

    // Without a back button this row is not built, which is why retranslate and restyle test
    // _title and _back first.
    if (_showBack) {
        _titleRow = new QWidget(this);
        _titleRow->setObjectName(QStringLiteral("dueTitleRow"));
        auto *row = new QHBoxLayout(_titleRow);
        row->setContentsMargins(0, 0, 0, 0);
        _back = new QToolButton(_titleRow);
        _back->setObjectName(QStringLiteral("dueBackButton"));
        _back->setAutoRaise(true);
        _back->setIconSize(QSize(22, 22));
        _back->setCursor(Qt::PointingHandCursor);
        connect(_back, &QToolButton::clicked, this, [this] { closePage(this); });
        row->addWidget(_back);
        _title = new PageTitle(QString(), Icon::Info, _titleRow);
        _title->setObjectName(QStringLiteral("dueTitle"));
        row->addWidget(_title, 1);
        // Balances the back button on the other side, so the title's area is centred in the row.
        row->addSpacing(_back->sizeHint().width());
        col->addWidget(_titleRow);
    }

    // restyle casts this frame, the search frame and the info frame back to Surface, so all three
    // must be created as one.
    auto *tabFrame = new Surface(this, 14);
    _tabFrame = tabFrame;
    auto *tabRow = new QHBoxLayout(_tabFrame);
    tabRow->setContentsMargins(Surface::room() + QMargins(4, 2, 4, 2));
    _tabs = new QTabBar(_tabFrame);
    _tabs->setObjectName(QStringLiteral("dueTabs"));
    _tabs->setExpanding(true);
    _tabs->setDrawBase(false);
    _tabs->setDocumentMode(true);
    _tabs->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Tab 0 is documents and tab 1 is accounts. The pages are added to _pages in the same order,
    // because the tab index is used directly as the page index.
    _tabs->addTab(QString());
    _tabs->addTab(QString());
    _tabs->setIconSize(QSize(18, 18));
    tabRow->addWidget(_tabs);
    col->addWidget(_tabFrame);

    auto *searchFrame = new Surface(this, 14);
    _searchFrame = searchFrame;
    auto *searchRow = new QHBoxLayout(_searchFrame);
    searchRow->setContentsMargins(Surface::room() + QMargins(12, 4, 6, 4));
    searchRow->setSpacing(8);
    _searchIcon = new IconView(Icon::Search, 20, _searchFrame);
    searchRow->addWidget(_searchIcon);
    _search = new QLineEdit(_searchFrame);
    _search->setObjectName(QStringLiteral("dueSearchField"));
    _search->setProperty("orlumoRole", QStringLiteral("bare"));
    _search->setMinimumHeight(32);
    searchRow->addWidget(_search, 1);
    _clearSearch = new QToolButton(_searchFrame);
    _clearSearch->setObjectName(QStringLiteral("dueSearchClear"));
    _clearSearch->setAutoRaise(true);
    _clearSearch->setCursor(Qt::PointingHandCursor);
    _clearSearch->setVisible(false);
    searchRow->addWidget(_clearSearch);
    // Every change of the text arrives here, so the clear button only has to empty the field: this
    // handler then hides the button and resets the search in the state.
    connect(_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        _clearSearch->setVisible(!text.isEmpty());
        _state->setSearchText(text);
    });
    connect(_clearSearch, &QToolButton::clicked, this, [this] { _search->clear(); });
    col->addWidget(_searchFrame);

    _filterHeading = new TextLabel(this);
    _filterHeading->setObjectName(QStringLiteral("dueFilterHeading"));
    setBold(_filterHeading);
    col->addWidget(_filterHeading);
    _filterScroll = new QScrollArea(this);
    _filterScroll->setObjectName(QStringLiteral("dueFilterScroll"));
    _filterScroll->setWidgetResizable(true);
    _filterScroll->setFrameShape(QFrame::NoFrame);
    _filterScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _filterScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A button is 38 high and the row adds 2 above and 2 below, 42 in all; the other 10 leave
    // space for the sideways scroll bar.
    _filterScroll->setFixedHeight(52);
    _filterContent = new QWidget(_filterScroll);
    _filterContent->setObjectName(QStringLiteral("dueFilterRow"));
    _filterContent->setAutoFillBackground(false);
    _filterScroll->viewport()->setAutoFillBackground(false);
    auto *filterRow = new QHBoxLayout(_filterContent);
    filterRow->setContentsMargins(0, 2, 0, 2);
    filterRow->setSpacing(8);
    for (const auto &[period, label] : filterLabels()) {
        auto *button = new FilterButton(period, _filterContent);
        button->setObjectName(period < 0 ? QStringLiteral("dueFilterAll") : QStringLiteral("dueFilter%1").arg(period));
        // A press only sets the period in the state; the selected mark is drawn by
        // refreshFilterButtons. The period is copied into p because a structured binding cannot be
        // captured directly before C++20.
        connect(button, &QAbstractButton::clicked, this, [this, p = period] { _state->changeFilter(p); });
        filterRow->addWidget(button, 1);
        _filterButtons.push_back(button);
    }
    _filterScroll->setWidget(_filterContent);
    col->addWidget(_filterScroll);

    auto *infoFrame = new Surface(this, 12);
    _infoFrame = infoFrame;
    auto *infoRow = new QHBoxLayout(_infoFrame);
    infoRow->setContentsMargins(Surface::room() + QMargins(12, 6, 12, 6));
    infoRow->setSpacing(8);
    _infoIcon = new IconView(Icon::Info, 18, _infoFrame);
    infoRow->addWidget(_infoIcon);
    _infoLine = new TextLabel(_infoFrame);
    _infoLine->setObjectName(QStringLiteral("dueInfoLine"));
    infoRow->addWidget(_infoLine, 1);
    col->addWidget(_infoFrame);

    _pages = new QStackedWidget(this);
    _pages->setObjectName(QStringLiteral("duePages"));
    // Each page is a stack of its own with three faces: loading, empty and list. refreshLists
    // picks the face for each page, so documents can be listed while accounts are empty.
    for (Page *page : {&_documentsPage, &_accountsPage}) {
        const bool documents = page == &_documentsPage;
        page->stack = new QStackedWidget(_pages);
        page->stack->setObjectName(documents ? QStringLiteral("dueDocumentsPage") : QStringLiteral("dueAccountsPage"));
        page->loading = new QWidget(page->stack);
        auto *centre = new QVBoxLayout(page->loading);
        centre->addStretch(1);
        auto *ring = new ProgressRing(36, page->loading);
        ring->setObjectName(QStringLiteral("dueLoading"));
        centre->addWidget(ring, 0, Qt::AlignCenter);
        centre->addStretch(1);
        page->empty = new EmptyState(QString(), Icon::CheckCircle, page->stack);
        page->empty->setObjectName(documents ? QStringLiteral("dueDocumentsEmpty")
                                             : QStringLiteral("dueAccountsEmpty"));
        page->list = new VirtualCardList(page->stack);
        page->list->setObjectName(documents ? QStringLiteral("dueDocumentsList") : QStringLiteral("dueAccountsList"));
        page->list->setMargins(QMargins(0, 4, 0, 12));
        page->list->setSpacing(2);
        page->stack->addWidget(page->loading);
        page->stack->addWidget(page->empty);
        page->stack->addWidget(page->list);
        _pages->addWidget(page->stack);
    }
    col->addWidget(_pages, 1);
    // Connected last, because QTabBar emits currentChanged when its first tab is added, and _pages
    // and _infoLine do not exist at that point. Only the info line is renewed on a switch, since
    // refreshLists fills both pages whichever tab is open.
    connect(_tabs, &QTabBar::currentChanged, this, [this](int index) {
        _pages->setCurrentIndex(index);
        refreshInfoLine();
    });
}

// Sets the fixed texts and then refreshes, because cards and info line keep the language they were
// made in and have to be made anew.
void DueNotificationsScreen::retranslate()
{
    if (_title)
        _title->setTitle(_tr("مركز التنبيهات", "Notifications Center"));
    if (_back)
        _back->setToolTip(_tr("رجوع", "Back"));
    _tabs->setTabText(0, _tr("الوثائق", "Documents"));
    _tabs->setTabText(1, _tr("الحسابات", "Accounts"));
    _search->setPlaceholderText(_tr("ابحث عن وثيقة أو حساب...", "Search for document or account..."));
    _clearSearch->setToolTip(_tr("مسح", "Clear"));
    _filterHeading->setText(_tr("للتصفية حسب الفترة الزمنية:", "Filter by time period:"));
    const auto labels = filterLabels();
    for (std::size_t i = 0; i < _filterButtons.size(); ++i)
        _filterButtons[i]->setText(labels[i].second);
    // New labels have new widths, and the narrow layout uses those as minimum widths.
    layoutFilterRow();
    refresh();
}

// Hands the look to everything that keeps its own copy of a colour. The lists are rebuilt at the
// end, since a card gets its colours when it is created.
void DueNotificationsScreen::restyle()
{
    const bool isDark = dark();
    const AppTheme &theme = AppTheme::of(isDark);
    static_cast<Surface *>(_tabFrame)->setLook(isDark);
    static_cast<Surface *>(_searchFrame)->setLook(isDark);
    static_cast<Surface *>(_infoFrame)->setLook(isDark);
    _tabs->setTabIcon(0, makeTaskIcon(TaskIcon::Assignment, theme.primary));
    _tabs->setTabIcon(1, makeTaskIcon(TaskIcon::Wallet, theme.primary));
    if (_back)
        _back->setIcon(makeTaskIcon(TaskIcon::Back, isDark ? QColor(Qt::white) : theme.primary));
    _clearSearch->setIcon(makeIcon(Icon::Close, theme.secondaryText));
    _searchIcon->setColor(theme.secondaryText);
    _infoIcon->setColor(isDark ? theme.primary : QColor(0x19, 0x76, 0xD2));
    setColour(_infoLine, theme.text);
    setColour(_filterHeading, theme.text);
    for (QAbstractButton *b : _filterButtons)
        static_cast<FilterButton *>(b)->setDark(isDark);
    refreshLists();
}

// Answers the state's changed signal, so it only reads the state; a write from here could raise
// the signal again and loop.
void DueNotificationsScreen::refresh()
{
    refreshFilterButtons();
    refreshInfoLine();
    refreshLists();
}

void DueNotificationsScreen::refreshFilterButtons()
{
    for (QAbstractButton *b : _filterButtons) {
        auto *fb = static_cast<FilterButton *>(b);
        // Every button is set, not just the chosen one, so that the previous selection is cleared.
        fb->setSelected(fb->period() == _state->period());
    }
}

// Depends on the open tab as well as the state, so both refresh and a tab switch call it. With
// period 30 and 4 documents it reads "Documents (30 days): 4"; with period -1 it reads "Total
// documents: 4".
void DueNotificationsScreen::refreshInfoLine()
{
    const bool documents = _tabs->currentIndex() == 0;
    const int period = _state->period();
    const int count = int(documents ? _state->filteredItems().size() : _state->filteredAccounts().size());
    QString text;
    if (_state->isLoading())
        // A total of 0 while the office is still being gone through would read as "nothing due".
        text = documents ? _tr("جاري حصر الوثائق...", "Counting documents...")
                         : _tr("جاري حصر الحسابات...", "Counting accounts...");
    else if (documents)
        text = period == -1 ? _tr("إجمالي الوثائق: ", "Total documents: ") + QString::number(count)
                            : _tr("الوثائق (", "Documents (") + QString::number(period) + _tr(" يوم): ", " days): ") +
                                  QString::number(count);
    else
        text = period == -1 ? _tr("إجمالي الحسابات المديونة: ", "Total due accounts: ") + QString::number(count)
                            : _tr("الحسابات المديونة (", "Due accounts (") + QString::number(period) +
                                  _tr(" يوم): ", " days): ") + QString::number(count);
    _infoLine->setText(text);
}

void DueNotificationsScreen::refreshLists()
{
    const bool isDark = dark();
    const int period = _state->period();
    // Chooses the face of one page. Loading is tested first, so an empty list during loading is
    // not shown as a result. The cards are handed over before the list becomes the visible face.
    const auto fill = [&](Page &page, bool empty, const QString &emptyText, int count, VirtualCardList::Factory make) {
        if (_state->isLoading()) {
            page.stack->setCurrentWidget(page.loading);
            return;
        }
        if (empty) {
            page.empty->setMessage(emptyText);
            page.stack->setCurrentWidget(page.empty);
            return;
        }
        page.list->setCards(count, std::move(make));
        page.stack->setCurrentWidget(page.list);
    };

    fill(_documentsPage, _state->filteredItems().empty(),
         period == -1 ? _tr("لا توجد وثائق قاربت على الانتهاء", "No documents are close to expiry")
                      : _tr("لا توجد وثائق تنتهي خلال هذه الفترة", "No documents expire within this period"),
         int(_state->filteredItems().size()), [this, isDark](int index) -> QWidget * {
             // The entry is looked up each time a card is made, so index fits only while the
             // state's list holds at least the count passed to setCards.
             const DueItem &item = _state->filteredItems()[std::size_t(index)];
             QPointer<DueNotificationsScreen> self(this);
             CardActions actions;
             // The callbacks keep a copy of the item, not the reference, because the state's list
             // may have changed by the time a button is pressed. self becomes null when the screen
             // is destroyed.
             actions.toggle = [self, item] {
                 if (self)
                     self->_state->toggleImportance(item);
             };
             // The screen is tested twice, once at the press and once when the dialog is answered,
             // as it may be gone by then.
             actions.remove = [self, item] {
                 if (self)
                     self->confirmDelete(_tr("هل تريد حذف هذا الإشعار؟", "Do you want to delete this notification?"),
                                         [self, item] {
                                             if (self)
                                                 self->deleteNotification(item);
                                         });
             };
             actions.open = [self, item] {
                 if (self)
                     self->openCompany(item);
             };
             return documentCard(item, _state->isDismissed(item), isDark, actions);
         });

    // now is taken once per refresh, so a card made later still counts its days from the same
    // moment as the others. The count moves on only with the next refresh.
    fill(_accountsPage, _state->filteredAccounts().empty(),
         period == -1 ? _tr("لا توجد حسابات مديونة", "No due accounts")
                      : _tr("لا توجد حسابات تستحق خلال هذه الفترة", "No accounts are due within this period"),
         int(_state->filteredAccounts().size()), [this, isDark, now = _state->now()](int index) -> QWidget * {
             const std::shared_ptr<AccountModel> &account = _state->filteredAccounts()[std::size_t(index)];
             QPointer<DueNotificationsScreen> self(this);
             CardActions actions;
             // Copying the shared pointer keeps the account alive for the callbacks even if it
             // leaves the filtered list.
             actions.toggle = [self, account] {
                 if (self)
                     self->_state->toggleAccountImportance(*account);
             };
             actions.remove = [self, account] {
                 if (self)
                     self->confirmDelete(
                         _tr("هل تريد حذف هذا الحساب من القائمة؟", "Do you want to delete this account from the list?"),
                         [self, account] {
                             if (self)
                                 self->deleteAccount(account);
                         });
             };
             actions.open = [self, account] {
                 if (self)
                     self->openAccount(account);
             };
             return accountCard(*account, daysUntil(account->dueDate, now), _state->isAccountDismissed(*account),
                                isDark, actions);
         });
}

// Writes every setting in both cases, so crossing the width limit in either direction undoes the
// other layout completely.
void DueNotificationsScreen::layoutFilterRow()
{
    const bool narrow = width() < kNarrowWidth;
    int natural = 0;
    for (QAbstractButton *b : _filterButtons) {
        b->setSizePolicy(narrow ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
        // A minimum of 0 withdraws the narrow setting; the button's own minimumSizeHint, 40 wide,
        // then applies again.
        b->setMinimumWidth(narrow ? b->sizeHint().width() : 0);
        // Adds a gap of 8 for each button, one more than the row has, so the content is wide
        // enough: five buttons of 88 give 480, while the row needs 472.
        natural += b->sizeHint().width() + 8;
    }
    // Narrow windows scroll the row sideways; wider ones share its width out equally.
    _filterContent->setMinimumWidth(narrow ? natural : 0);
    _filterScroll->setHorizontalScrollBarPolicy(narrow ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void DueNotificationsScreen::confirmDelete(const QString &message, std::function<void()> onConfirm)
{
    // Only opens the question; the deletion itself runs later, from the callback. The dialog is
    // used again below, so it must still exist when this call returns.
    DialogOverlay *dialog =
        showConfirmDialog(this, _tr("تأكيد الحذف", "Confirm deletion"), message, _tr("حذف", "Delete"), true,
                          [onConfirm = std::move(onConfirm)](std::optional<bool> answer) {
                              // The answer can also hold no value. Only an explicit true runs the
                              // deletion; false and no value both do nothing.
                              if (answer == true)
                                  onConfirm();
                          });
    // This centre says "Cancel" in English as well.
    if (auto *cancel = dialog->findChild<QPushButton *>(QStringLiteral("confirmDialogCancel")))
        cancel->setText(_tr("إلغاء", "Cancel"));
}

// Reports the outcome of the deletion. The list is not touched here; it is redrawn when the state
// emits changed.
void DueNotificationsScreen::deleteNotification(const DueItem &item)
{
    const DueDeleteResult result = _state->deleteNotification(item);
    switch (result.kind) {
    case DueDeleteResult::Deleted:
        showSnackMessage(this, _tr("تم حذف الإشعار بنجاح", "Notification deleted successfully"));
        break;
    case DueDeleteResult::NotFound:
        showSnackMessage(this,
                         _tr("تعذر العثور على هذه الوثيقة في بيانات المؤسسة، لم يُحذف شيء",
                             "This entry could not be found in its company; nothing was deleted"),
                         true);
        break;
    case DueDeleteResult::Failed:
        showSnackMessage(this, _tr("خطأ في حذف الإشعار: ", "Error deleting notification: ") + result.error, true);
        break;
    // This is the one result that ends without a message.
    case DueDeleteResult::NoCompany:
        break;
    }
}

// Every result other than Deleted is reported as an error with the text from the state.
void DueNotificationsScreen::deleteAccount(const std::shared_ptr<AccountModel> &account)
{
    const DueDeleteResult result = _state->deleteAccount(account);
    if (result.kind == DueDeleteResult::Deleted)
        showSnackMessage(this, _tr("تم حذف الحساب بنجاح", "Account deleted successfully"));
    else
        showSnackMessage(this, _tr("خطأ في حذف الحساب: ", "Error deleting account: ") + result.error, true);
}

// Looks the company up before opening anything. A failed read is logged and a lookup without a
// result ends quietly, so in both cases the press has no visible effect.
void DueNotificationsScreen::openCompany(const DueItem &item)
{
    std::optional<std::pair<std::shared_ptr<Company>, int>> found;
    try {
        found = _state->companyOf(item);
    } catch (const std::exception &e) {
        qCWarning(lcAccounts) << "company of a due entry not read:" << e.what();
        return;
    }
    if (!found)
        return;
    // A route takes the place of the built-in editor and receives the same company and number.
    if (routes().openCompany)
        routes().openCompany(this, found->first, found->second);
    else
        pushPage(this, new AddEditCompanyScreen(_db, found->first, found->second));
}

void DueNotificationsScreen::openAccount(const std::shared_ptr<AccountModel> &account)
{
    // The callback may run long after this method has returned, so it holds a guarded pointer and
    // does nothing if the screen has been destroyed.
    QPointer<DueNotificationsScreen> self(this);
    auto collectAgain = [self] {
        if (self)
            self->_state->loadDueItems();
    };
    if (routes().openAccount) {
        // On this path the route has to call collectAgain; nothing else in this method reloads the
        // lists.
        routes().openAccount(this, account, std::move(collectAgain));
        return;
    }
    // An unset isDailyAccount counts as false and opens the ordinary form. The cast is needed
    // because the two branches are pointers to different classes.
    QWidget *form = account->isDailyAccount.value_or(false) ? static_cast<QWidget *>(new DailyAccountFormPage(account))
                                                            : new AccountFormPage(account);
    // Whatever happened on the form, the lists are collected again once it closes.
    pushPage(this, form, this, std::move(collectAgain));
}

// Collecting starts with the first show, not in the constructor, so a screen that is built but not
// shown does not start it here. The two tests keep later shows from starting it again while it is
// running or done.
void DueNotificationsScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!_state->hasCollected() && !_state->isCollecting())
        _state->loadDueItems();
}

void DueNotificationsScreen::paintEvent(QPaintEvent *)
{
    paintSectionBackground(this);
}

void DueNotificationsScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutFilterRow();
}

void DueNotificationsScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Restyling rebuilds the cards of both lists, so it is handed to _restyleLater and not called
    // from inside the event.
    if (event->type() == QEvent::PaletteChange)
        _restyleLater.request();
}

} // namespace orlumo
