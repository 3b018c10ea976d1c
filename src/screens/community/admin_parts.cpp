/*
 * Makes the widgets that the community administration pages are put together from, and the dialogs
 * through which they ask and send. Theme colours are read while a piece is being made, so a new
 * look needs new pieces. confirm() and confirmThenSend() both go through question(), and
 * confirmed() wraps confirm() for coroutines. A dialog with a request under way goes through
 * sending() with true, then either closes or gets sending() with false and failedIn(). Those
 * functions find their rows in the panel by property or object name, so these marks must stay in
 * step.
 */
#include "screens/community/admin_parts.h"

#include "utils/app_theme.h"
#include "utils/async_steps.h"
#include "utils/text.h"
#include "widgets/dialog_overlay.h"
#include "widgets/progress_ring.h"
#include "widgets/snack_message.h"
#include "widgets/text_label.h"
#include "widgets/text_style.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextOption>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlumo::admin {

namespace {

// A dialog that only its buttons close, as wide as a share of the window.
class StickyDialog final : public DialogOverlay {
public:
    // A widthShare of zero or less leaves the placing to the base class; otherwise it is a
    // fraction of the area's width, 0.5 for half.
    StickyDialog(QWidget *from, const QString &title, qreal widthShare)
        : DialogOverlay(from, title), _widthShare(widthShare)
    {
    }

protected:
    // Does nothing on purpose: a dismissal that arrives here leaves the dialog open, while a
    // button that calls close() directly still closes it.
    void dismiss() override {}
    // Centres the panel in area and works out the height from the chosen width, because wrapped
    // text grows taller as the panel gets narrower.
    void layoutPanel(const QRect &area) override
    {
        if (_widthShare <= 0) {
            DialogOverlay::layoutPanel(area);
            return;
        }
        // The share counts once it exceeds a floor of 320, and the floor itself gives way in a
        // narrow area. With a share of 0.5, an area 1000 wide gives 500, one 500 wide gives 320
        // instead of 250, and one 300 wide gives 284.
        const int width = qMax(qMin(320, area.width() - 16), int(area.width() * _widthShare));
        int height = panel()->layout()->heightForWidth(width);
        // A layout with no height-for-width item answers -1, so the panel's own size hint has to
        // stand in.
        if (height <= 0)
            height = panel()->sizeHint().height();
        // Leaves at least 24 above and below the centred panel, however long its text is.
        height = qMin(height, area.height() - 48);
        panel()->setGeometry(area.left() + (area.width() - width) / 2, area.top() + (area.height() - height) / 2, width,
                             height);
    }

private:
    qreal _widthShare;
};

// Gives the colour as #AARRGGBB, a form Qt style sheets read with its alpha; the plain name()
// would drop the alpha. With alpha 36, kGreen becomes #244caf50. The colour comes in by value, so
// the caller's own is left as it was.
QString rgba(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c.name(QColor::HexArgb);
}

} // namespace

// The rule selects by object name, so the background and outline stay off frames and labels inside
// the card; a QLabel is a QFrame too. For the same reason, renaming the card afterwards takes its
// look away.
QFrame *card(QWidget *parent, const QString &name)
{
    const AppTheme &t = AppTheme::active();
    auto *frame = new QFrame(parent);
    frame->setObjectName(name.isEmpty() ? QStringLiteral("adminCard") : name);
    frame->setStyleSheet(QStringLiteral("QFrame#%1{background:%2;border:1px solid %3;border-radius:12px;}")
                             .arg(frame->objectName(), t.surface.name(), t.border.name()));
    return frame;
}

// The side is chosen once, from the parent's direction at this moment, or the application's when
// there is no parent. A later change of direction does not move the text.
QLabel *label(const QString &text, QWidget *parent, qreal scale, bool bold, const QColor &color)
{
    auto *l = new TextLabel(text, parent);
    // Lines hang from the page's reading side even when they begin with a Latin word, an address or a
    // symbol, which would otherwise turn a line of a right-to-left page to the left.
    const bool rtl = parent ? parent->isRightToLeft() : QApplication::isRightToLeft();
    // AlignAbsolute keeps Qt from mirroring the side a second time: without it, AlignRight in a
    // right-to-left widget would end up on the left.
    l->setAlignment((rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter);
    // At normal size and weight the font is left alone, so the label goes on following the font it
    // inherits.
    if (scale != 1.0 || bold)
        styleText(l, scale, bold);
    // The default argument is an invalid QColor, which here means keeping the inherited text
    // colour.
    if (color.isValid())
        setTextColor(l, color);
    return l;
}

// U+200F is the invisible right-to-left mark. Put before the glyph, it is the first character with
// a strong direction, so the line is laid out from the right even if a Latin word follows.
QString noteGlyph(const QString &glyph)
{
    return isArabic() ? QString(QChar(0x200F)) + glyph : glyph;
}

namespace {

// Drawn cut to its width; its size hint never asks for the whole text.
class ElidedLabel final : public TextLabel {
public:
    using TextLabel::TextLabel;
    // A minimum width of zero lets a layout squeeze the label below the length of its text; the
    // height stays that of a normal label.
    QSize minimumSizeHint() const override { return {0, TextLabel::minimumSizeHint().height()}; }

protected:
    // The cut is worked out again at each paint from the current width, so the ellipsis follows a
    // resize without any extra handling. text() keeps the uncut string, and alignment, palette and
    // enabled state are still respected.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QRect r = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, r.width());
        style()->drawItemText(&p, r, alignment(), palette(), isEnabled(), shown, foregroundRole());
    }
};

} // namespace

// Works in two cuts: the text is first limited to 1000 characters for the tool tip, then to 200
// for the label, and the painting shortens that to the width at hand. Callers reading text() from
// the result get at most 200 characters.
QLabel *elided(const QString &text, QWidget *parent, qreal scale, bool bold, const QColor &color)
{
    // No line shows more than this, and measuring a name of hundreds of thousands of letters would
    // hold the window.
    constexpr int kShownAtMost = 200;
    constexpr int kToolTipAtMost = 1000;
    // The cut comes before the replacement of line breaks, so a huge input is never scanned to its
    // end.
    QString oneLine = text.left(kToolTipAtMost);
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    auto *l = new ElidedLabel(oneLine.left(kShownAtMost), parent);
    const bool rtl = parent ? parent->isRightToLeft() : QApplication::isRightToLeft();
    l->setAlignment((rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter);
    l->setWordWrap(false);
    // With Ignored the layout disregards the width hint, so a long name takes the room that is
    // left instead of pushing its neighbours aside.
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    if (scale != 1.0 || bold)
        styleText(l, scale, bold);
    if (color.isValid())
        setTextColor(l, color);
    // The limit is 200 / 4, so a text of 50 characters gets no tool tip and one of 51 does,
    // whether or not the label is really cut.
    if (oneLine.size() > kShownAtMost / 4)
        setPlainToolTip(l, oneLine);
    return l;
}

// Takes side, font and colour from label() and adds only the wrapping, which makes the height
// depend on the width.
QLabel *wrapped(const QString &text, QWidget *parent, qreal scale, bool bold, const QColor &color)
{
    QLabel *l = label(text, parent, scale, bold, color);
    l->setWordWrap(true);
    return l;
}

// A square of fixed size whose corner radius is half its side, which makes it round. The letter
// scales along: size 40 gives a radius of 20 and a font of 16 pixels.
QLabel *avatar(const QString &text, const QColor &foreground, const QColor &background, QWidget *parent, int size)
{
    auto *l = new TextLabel(text, parent);
    l->setObjectName(QStringLiteral("adminAvatar"));
    l->setAlignment(Qt::AlignCenter);
    l->setFixedSize(size, size);
    // No name in the rule: callers rename the badge for tests without losing its look.
    l->setStyleSheet(QStringLiteral("QLabel{border-radius:%1px;color:%2;background:%3;font-weight:bold;"
                                    "font-size:%4px;}")
                         .arg(size / 2)
                         .arg(foreground.name(), background.name(QColor::HexArgb))
                         .arg(size * 2 / 5));
    return l;
}

QLabel *chip(const QString &text, const QColor &foreground, const QColor &background, QWidget *parent)
{
    auto *l = new TextLabel(text, parent);
    l->setObjectName(QStringLiteral("adminChip"));
    // The background keeps its alpha, while the foreground is written without one and so comes out
    // opaque.
    l->setStyleSheet(QStringLiteral("QLabel{color:%1;background:%2;border-radius:10px;padding:2px 10px;}")
                         .arg(foreground.name(), background.name(QColor::HexArgb)));
    return l;
}

QWidget *statItem(const QString &glyph, const QString &text, const QString &value, const QColor &color, QWidget *parent)
{
    auto *tile = new QWidget(parent);
    tile->setObjectName(QStringLiteral("statItem"));
    auto *v = new QVBoxLayout(tile);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(2);
    QLabel *icon = label(glyph, tile, 1.3, false, color);
    // label() hangs text on the reading side, so the three lines of the tile are each centred
    // afterwards.
    icon->setAlignment(Qt::AlignCenter);
    QLabel *figure = label(value, tile, 1.25, true, color);
    // The object name makes the figure findable in the tile apart from the glyph and the caption,
    // which carry none.
    figure->setObjectName(QStringLiteral("statValue"));
    figure->setAlignment(Qt::AlignCenter);
    QLabel *name = label(text, tile, 0.85, false, AppTheme::active().secondaryText);
    name->setAlignment(Qt::AlignCenter);
    v->addWidget(icon);
    v->addWidget(figure);
    v->addWidget(name);
    return tile;
}

QWidget *activityBadge(const QString &glyph, const QString &value, const QString &text, const QColor &color,
                       QWidget *parent)
{
    auto *pill = new QFrame(parent);
    pill->setObjectName(QStringLiteral("activityBadge"));
    // The pill is filled with the text's own colour at alpha 36 of 255, about 14 percent, so one
    // colour argument serves both. The rule names the pill, which keeps the tint from being
    // painted again behind the labels inside it.
    pill->setStyleSheet(QStringLiteral("QFrame#activityBadge{background:%1;border-radius:10px;}").arg(rgba(color, 36)));
    auto *h = new QHBoxLayout(pill);
    h->setContentsMargins(8, 2, 8, 2);
    h->setSpacing(4);
    h->addWidget(label(glyph, pill, 0.9, false, color));
    QLabel *figure = label(value, pill, 0.9, true, color);
    figure->setObjectName(QStringLiteral("badgeValue"));
    h->addWidget(figure);
    h->addWidget(label(text, pill, 0.9, false, color));
    return pill;
}

namespace {

// Opens a card's menu towards the inside of the window: it hangs from the button's outer edge and is
// pushed back inside the window when it would cross one of its edges.
class MenuInWindow final : public QObject {
public:
    // The button is also the parent, so the filter goes when the button goes and _button does not
    // outlive it.
    explicit MenuInWindow(QToolButton *button) : QObject(button), _button(button) {}

protected:
    // Watches two objects: the button, to catch the moment before its menu opens, and the menu, to
    // move it as it is shown.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A caller gives the button its menu after menuButton() has returned, so there is nothing
        // to watch at construction. The press reaches this filter before the button acts on it, in
        // time for the menu's first showing. The key press covers opening from the keyboard.
        if (watched == _button && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress)) {
            // _watched remembers the menus already handled, so repeated presses do not install the
            // filter again, and a menu set later is still picked up.
            if (QMenu *menu = _button->menu(); menu && !_watched.contains(menu)) {
                _watched << menu;
                menu->installEventFilter(this);
            }
        } else if (event->type() == QEvent::Show && watched == _button->menu()) {
            auto *menu = static_cast<QMenu *>(watched);
            const QWidget *window = _button->window();
            // Both rectangles are in global coordinates, because a menu is a window of its own and
            // is moved on the screen.
            const QRect inside(window->mapToGlobal(QPoint(0, 0)), window->size());
            // The larger of hint and present size is used, since the size may not be settled yet
            // when the menu is first shown.
            const QSize size = menu->sizeHint().expandedTo(menu->size());
            const QPoint below = _button->mapToGlobal(QPoint(0, _button->height()));
            // Right to left, the menu starts at the button's left edge; otherwise its right edge
            // meets the button's right edge. A button at 900 that is 30 wide with a menu of 160
            // gives 900 + 30 - 160 = 770.
            int x = _button->isRightToLeft() ? below.x() : below.x() + _button->width() - size.width();
            int y = below.y();
            // QRect::right() is one less than left plus width, hence the + 1. A window from 100
            // with a width of 800 and a menu of 160 gives 899 + 1 - 160 = 740 as the furthest
            // start. The qMax keeps the upper limit from falling below the lower one when the menu
            // is wider than the window.
            x = qBound(inside.left(), x, qMax(inside.left(), inside.right() + 1 - size.width()));
            // A menu that would cross the bottom edge is opened above the button instead, but
            // starts no higher than the window's top.
            if (y + size.height() > inside.bottom() + 1)
                y = qMax(inside.top(), _button->mapToGlobal(QPoint(0, 0)).y() - size.height());
            menu->move(x, y);
        }
        // The events are only observed: returning true would swallow the press, and the menu would
        // not open.
        return false;
    }

private:
    QToolButton *_button;
    QList<QObject *> _watched;
};

} // namespace

// The caller sets the menu afterwards with setMenu(); MenuInWindow picks it up at the first press.
QToolButton *menuButton(const QString &name, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->installEventFilter(new MenuInWindow(b));
    b->setObjectName(name);
    b->setText(QStringLiteral("⋮"));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setPopupMode(QToolButton::InstantPopup);
    // The text already shows that a menu is there, so Qt's own arrow is removed together with the
    // width it would take.
    b->setStyleSheet(QStringLiteral("QToolButton{font-size:18px;padding:2px 6px;}"
                                    "QToolButton::menu-indicator{image:none;width:0px;}"));
    return b;
}

// The name goes into the style rule's selector as well, so it has to be a plain identifier, and
// renaming the button later would lose the fill. When disabled, the same fill is shown at alpha
// 110 of 255.
QPushButton *button(const QString &text, const QString &name, const QColor &fill, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton#%1{background:%2;color:white;border:none;border-radius:10px;"
                                    "padding:6px 14px;font-weight:bold;}"
                                    "QPushButton#%1:disabled{background:%3;}")
                         .arg(name, fill.name(), rgba(fill, 110)));
    return b;
}

QWidget *loadingState(const QString &line, QWidget *parent)
{
    auto *w = new QWidget(parent);
    w->setObjectName(QStringLiteral("adminLoading"));
    auto *v = new QVBoxLayout(w);
    // Equal stretches above and below hold the ring and its line in the middle of whatever height
    // the page has; errorState() and emptyState() do the same.
    v->addStretch(1);
    v->addWidget(new ProgressRing(32, w), 0, Qt::AlignHCenter);
    if (!line.isEmpty()) {
        QLabel *l = wrapped(line, w, 1.0, false, AppTheme::active().secondaryText);
        l->setAlignment(Qt::AlignCenter);
        v->addWidget(l);
    }
    v->addStretch(1);
    return w;
}

// retry must hold a callable: calling an empty std::function throws. It is kept by the button's
// connection and goes with it.
QWidget *errorState(const QString &error, std::function<void()> retry, QWidget *parent)
{
    auto *w = new QWidget(parent);
    w->setObjectName(QStringLiteral("adminError"));
    auto *v = new QVBoxLayout(w);
    v->addStretch(1);
    QLabel *icon = label(QStringLiteral("⛔"), w, 2.4, false, kRed);
    icon->setAlignment(Qt::AlignCenter);
    v->addWidget(icon);
    QLabel *text = wrapped(_tr("حدث خطأ: ", "Error: ") + error, w, 1.0, false, kRed);
    text->setObjectName(QStringLiteral("adminErrorText"));
    text->setAlignment(Qt::AlignCenter);
    v->addWidget(text);
    auto *again = new QPushButton(QStringLiteral("⟳ ") + _tr("إعادة المحاولة", "Retry"), w);
    again->setObjectName(QStringLiteral("adminRetry"));
    QObject::connect(again, &QPushButton::clicked, w, [retry = std::move(retry)] { retry(); });
    v->addWidget(again, 0, Qt::AlignHCenter);
    v->addStretch(1);
    return w;
}

QWidget *emptyState(const QString &glyph, const QString &line, const QString &hint, QWidget *parent)
{
    const AppTheme &t = AppTheme::active();
    auto *w = new QWidget(parent);
    w->setObjectName(QStringLiteral("adminEmpty"));
    auto *v = new QVBoxLayout(w);
    v->addStretch(1);
    QLabel *icon = label(glyph, w, 3.0, false, t.secondaryText);
    icon->setAlignment(Qt::AlignCenter);
    v->addWidget(icon);
    QLabel *text = wrapped(line, w, 1.1, true, t.secondaryText);
    text->setObjectName(QStringLiteral("adminEmptyText"));
    text->setAlignment(Qt::AlignCenter);
    v->addWidget(text);
    // An empty hint adds no label, so no blank line pushes the text off centre.
    if (!hint.isEmpty()) {
        QLabel *second = wrapped(hint, w, 0.9, false, t.secondaryText);
        second->setAlignment(Qt::AlignCenter);
        v->addWidget(second);
    }
    v->addStretch(1);
    return w;
}

// ticked is asked once per category while the rows are built and is not kept; toggled lives on in
// the rows' connections. The pointers in categories must not be null, as each is dereferenced.
QWidget *categoryTicks(const std::vector<std::shared_ptr<ForumCategory>> &categories, int height,
                       std::function<bool(const ForumCategory &)> ticked,
                       std::function<void(const ForumCategory &, bool)> toggled, QWidget *parent)
{
    const AppTheme &t = AppTheme::active();
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("categoryTicks"));
    scroll->setWidgetResizable(true);
    scroll->setFixedHeight(height);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea#categoryTicks{border:1px solid %1;border-radius:8px;}").arg(t.border.name()));
    auto *inner = new QWidget(scroll);
    auto *v = new QVBoxLayout(inner);
    v->setSpacing(6);
    // The rows share one function object instead of holding a copy each; it lasts until the last
    // row's connection is gone.
    auto shared = std::make_shared<std::function<void(const ForumCategory &, bool)>>(std::move(toggled));
    for (const auto &category : categories) {
        auto *row = new QWidget(inner);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        auto *box = new QCheckBox(row);
        box->setObjectName(QStringLiteral("categoryTick_") + category->id);
        // Set before the signal is connected, so the starting state does not reach toggled as if
        // someone had ticked the box.
        box->setChecked(ticked(*category));
        h->addWidget(box, 0, Qt::AlignTop);
        auto *lines = new QVBoxLayout;
        lines->setSpacing(0);
        lines->addWidget(wrapped(category->name, row));
        if (!category->description.isEmpty())
            lines->addWidget(wrapped(category->description, row, 0.8, false, t.secondaryText));
        h->addLayout(lines, 1);
        v->addWidget(row);
        // The captured pointer keeps the category alive for as long as its row, even if the
        // caller's list is replaced meanwhile.
        std::shared_ptr<ForumCategory> kept = category;
        QObject::connect(box, &QCheckBox::toggled, row, [shared, kept](bool on) { (*shared)(*kept, on); });
    }
    v->addStretch(1);
    // Handed over once its layout is filled; the scroll area then owns it.
    scroll->setWidget(inner);
    return scroll;
}

// widthShare counts only for a dialog that is not dismissible; a dismissible one ignores it. The
// direction is set from the language here, and what is put inside inherits it.
DialogOverlay *dialog(QWidget *from, const QString &title, bool dismissible, qreal widthShare)
{
    auto *d = dismissible ? new DialogOverlay(from, title) : new StickyDialog(from, title, widthShare);
    d->setLayoutDirection(isArabic() ? Qt::RightToLeft : Qt::LeftToRight);
    return d;
}

// Replaces the style the button came with. The rules weigh the same, so the later one wins:
// disabled stands after hover, which keeps a disabled button pale under the pointer.
QPushButton *dialogButton(DialogOverlay *d, const QString &text, const QString &name, const QColor &fill)
{
    QPushButton *b = d->addButton(text, name);
    // Never the dialog's default: Enter and Space act only on the button that has the focus.
    b->setAutoDefault(false);
    // The focus mark's room is kept in every state: a border that appears only with the focus would
    // take its width from the text and cut the last letter.
    b->setStyleSheet(QStringLiteral("QPushButton{background-color:%1;color:white;border:2px solid transparent;"
                                    "font-weight:bold;}"
                                    "QPushButton:hover{background-color:%2;}"
                                    "QPushButton:disabled{background-color:%3;}"
                                    "QPushButton:focus{border:2px solid %4;}")
                         .arg(fill.name(), fill.darker(112).name(), rgba(fill, 110), AppTheme::active().text.name()));
    return b;
}

// Appends to the style sheet the button already has, so a call to setStyleSheet() afterwards would
// wipe the mark out again.
void showFocus(QPushButton *button)
{
    button->setAutoDefault(false);
    // The mark's room is kept in every state, so the text never loses its last letter to it.
    button->setStyleSheet(button->styleSheet() + QStringLiteral("QPushButton{border:2px solid transparent;}"
                                                                "QPushButton:focus{border:2px solid %1;}")
                                                     .arg(AppTheme::active().primary.name()));
}

// Reads the direction each field has now, so call it once the fields sit in their dialog or page.
void alignFields(QWidget *within)
{
    if (!within)
        return;
    // findChildren() leaves out the widget it is called on, so that one is put in by hand.
    QList<QWidget *> fields{within};
    fields += within->findChildren<QWidget *>();
    for (QWidget *w : std::as_const(fields)) {
        const bool rtl = w->isRightToLeft();
        const Qt::Alignment side = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
        if (auto *line = qobject_cast<QLineEdit *>(w)) {
            line->setAlignment(side | Qt::AlignVCenter);
        } else if (auto *text = qobject_cast<QPlainTextEdit *>(w)) {
            // QPlainTextEdit has no alignment of its own; it is taken from its document. The
            // option is read, changed and written back so that its other settings, such as
            // wrapping, survive.
            QTextOption option = text->document()->defaultTextOption();
            option.setAlignment(side);
            option.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
            text->document()->setDefaultTextOption(option);
        }
    }
}

// Looks at within before its children. A field counts as disabled when an ancestor is, while a
// read-only field still qualifies.
QWidget *firstField(QWidget *within)
{
    if (!within)
        return nullptr;
    QList<QWidget *> candidates{within};
    candidates += within->findChildren<QWidget *>();
    for (QWidget *w : std::as_const(candidates))
        if ((qobject_cast<QLineEdit *>(w) || qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QTextEdit *>(w)) &&
            w->isEnabled())
            return w;
    return nullptr;
}

namespace {

DialogOverlay *question(QWidget *from, const QString &title, const QString &question, const QString &confirmText,
                        const QString &confirmName, const QColor &fill,
                        std::function<void(DialogOverlay *, QPushButton *)> onYes, bool closeOnYes, QWidget *extra);

} // namespace

DialogOverlay *confirm(QWidget *from, const QString &title, const QString &question, const QString &confirmText,
                       const QString &confirmName, const QColor &fill, std::function<void()> onYes, QWidget *extra)
{
    // The parameter question hides the function of that name, hence the qualified call. The
    // declaration above lets it be found before its definition.
    return admin::question(
        from, title, question, confirmText, confirmName, fill,
        [onYes = std::move(onYes)](DialogOverlay *, QPushButton *) { onYes(); }, true, extra);
}

DialogOverlay *confirmThenSend(QWidget *from, const QString &title, const QString &question, const QString &confirmText,
                               const QString &confirmName, const QColor &fill,
                               std::function<void(DialogOverlay *, QPushButton *)> onYes, QWidget *extra)
{
    // Passing false keeps the dialog open on a yes, so onYes has to close it or give it back with
    // sending().
    return admin::question(from, title, question, confirmText, confirmName, fill, std::move(onYes), false, extra);
}

namespace {

DialogOverlay *question(QWidget *from, const QString &title, const QString &question, const QString &confirmText,
                        const QString &confirmName, const QColor &fill,
                        std::function<void(DialogOverlay *, QPushButton *)> onYes, bool closeOnYes, QWidget *extra)
{
    DialogOverlay *d = dialog(from, title);
    d->setObjectName(QStringLiteral("adminConfirm"));
    QLabel *text = wrapped(question, d->panel());
    text->setObjectName(QStringLiteral("adminConfirmQuestion"));
    d->body()->addWidget(text);
    // The dialog takes ownership of extra. It is moved to the panel before alignFields() runs,
    // because the direction is inherited from the new parent.
    if (extra) {
        extra->setParent(d->panel());
        d->body()->addWidget(extra);
        alignFields(extra);
    }
    QPushButton *cancel = d->addButton(_tr("إلغاء", "Cancel"), QStringLiteral("dialogCancel"), QStringLiteral("text"));
    showFocus(cancel);
    QObject::connect(cancel, &QPushButton::clicked, d, [d] { d->close(); });
    QPushButton *yes = dialogButton(d, confirmText, confirmName, fill);
    // With closeOnYes the dialog closes first and onYes runs right after, still holding a valid d,
    // since the deletion comes later. confirmed() depends on that order to tell a yes from a
    // cancel.
    QObject::connect(yes, &QPushButton::clicked, d, [d, yes, closeOnYes, onYes = std::move(onYes)] {
        if (closeOnYes)
            d->close();
        onYes(d, yes);
    });
    d->open();
    // Typing goes into the field where there is one, otherwise the keyboard rests on the safe choice: a
    // key pressed by habit never confirms.
    if (QWidget *field = firstField(extra))
        field->setFocus(Qt::PopupFocusReason);
    else
        cancel->setFocus(Qt::PopupFocusReason);
    return d;
}

} // namespace

// The arguments come in by value because a coroutine may go on after its caller has returned; a
// reference could then point at nothing.
QCoro::Task<bool> confirmed(QPointer<QWidget> from, QString title, QString question, QString confirmText,
                            QString confirmName, QColor fill, QWidget *extra, QString dialogName)
{
    // With no page left there is no dialog to take over extra, so it is deleted here; deleting a
    // null pointer does nothing.
    if (!from) {
        delete extra;
        co_return false;
    }
    CallbackAwaiter<bool> asking{[&](auto done) {
        // Shared by both callbacks so that done runs once. After a yes it is true, and the later
        // destruction finds it true and stays quiet. After a cancel it is still false, so the
        // destruction reports false.
        auto answered = std::make_shared<bool>(false);
        DialogOverlay *d = confirm(
            from, title, question, confirmText, confirmName, fill,
            [done, answered] {
                *answered = true;
                done(true);
            },
            extra);
        // Replaces the name question() gave, so a caller can tell its dialog from other
        // confirmations.
        if (!dialogName.isEmpty())
            d->setObjectName(dialogName);
        // The dialog is deleted after it closes, after a yes has run.
        QObject::connect(d, &QObject::destroyed, [done, answered] {
            if (!std::exchange(*answered, true))
                done(false);
        });
    }};
    co_return co_await asking;
}

// A closed dialog may exist for a while before it is deleted, so the pointer alone is not enough.
// isVisible() is also false while the window around it is hidden.
bool stillOpen(const QPointer<DialogOverlay> &dialog)
{
    return dialog && dialog->isVisible();
}

namespace {

// Goes by the property and not by a name, so a row the dialog brought along is used in place of a
// new one.
QWidget *busyRowOf(DialogOverlay *dialog)
{
    for (QWidget *w : dialog->panel()->findChildren<QWidget *>())
        if (w->property("adminBusy").toBool())
            return w;
    return nullptr;
}

} // namespace

void sending(DialogOverlay *dialog, QPushButton *confirm, bool on)
{
    if (!dialog)
        return;
    if (confirm)
        confirm->setEnabled(!on);
    QWidget *panel = dialog->panel();
    // Read-only instead of disabled: the text stays legible and the field can keep the focus.
    // Check boxes have no such state and are disabled. The earlier state is not remembered, so
    // turning this off makes every such field editable.
    for (QLineEdit *field : panel->findChildren<QLineEdit *>())
        field->setReadOnly(on);
    for (QPlainTextEdit *field : panel->findChildren<QPlainTextEdit *>())
        field->setReadOnly(on);
    for (QCheckBox *box : panel->findChildren<QCheckBox *>())
        box->setEnabled(!on);
    QWidget *busy = busyRowOf(dialog);
    // Made at the first sending and reused after that; switching off a dialog that never had the
    // row adds nothing.
    if (!busy && on) {
        busy = new QWidget(panel);
        busy->setObjectName(QStringLiteral("adminDialogBusy"));
        busy->setProperty("adminBusy", true);
        auto *row = new QHBoxLayout(busy);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(new ProgressRing(18, busy));
        row->addWidget(label(_tr("جاري الإرسال إلى الخادم...", "Sending to the server..."), busy, 0.9), 1);
        dialog->body()->addWidget(busy);
    }
    if (busy)
        busy->setVisible(on);
    // A new try takes down the message of the last one, so an old failure is not read as the
    // answer to this request.
    if (on)
        if (auto *error = panel->findChild<QLabel *>(QStringLiteral("adminDialogError")))
            error->hide();
    // The row and the message change the height the panel needs, so a dialog on screen is fitted
    // again.
    if (dialog->isVisible())
        dialog->refit();
}

// Leaves the waiting state alone; the caller ends it with sending(). A second failure reuses the
// label of the first, so messages do not pile up.
void failedIn(DialogOverlay *dialog, const QString &text)
{
    if (!dialog)
        return;
    auto *error = dialog->panel()->findChild<QLabel *>(QStringLiteral("adminDialogError"));
    if (!error) {
        error = wrapped(text, dialog->panel(), 0.9, false, kRed);
        error->setObjectName(QStringLiteral("adminDialogError"));
        dialog->body()->addWidget(error);
    }
    error->setText(text);
    error->show();
    if (dialog->isVisible())
        dialog->refit();
}

// content passes to the scroll area. It follows the viewport's width, so wrapped text breaks to
// fit and only the height scrolls.
QScrollArea *scrolling(QWidget *content, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    content->setParent(scroll);
    scroll->setWidget(content);
    return scroll;
}

void say(QWidget *from, const QString &text, const QColor &background, qint64 ms)
{
    SnackOptions options;
    options.background = background;
    options.durationMs = ms;
    // The flag is true just for kRed, compared exactly; another shade of red would not set it.
    showSnackMessage(from, text, background == kRed, options);
}

} // namespace orlumo::admin
