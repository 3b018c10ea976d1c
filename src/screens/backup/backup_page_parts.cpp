/*
 * Builds the pieces that the backup pages are put together from: floating messages, a busy dialog,
 * a yes or no question, cards and buttons, the page frame and a pull gesture. A page first calls
 * buildPageFrame, then for each refresh fills a column from newPageColumn and hands its holder to
 * showPageContent, which swaps it in for the old content. The frame and the swap share one
 * convention: index 0 of the body is the ring and index 1 the scrolled content. The dialog and the
 * question report back through callbacks or a coroutine, so the caller's work goes on meanwhile.
 */
#include "screens/backup/backup_page_parts.h"

#include "utils/app_theme.h"
#include "utils/async_steps.h"
#include "utils/clock.h"
#include "utils/text.h"
#include "widgets/confirm_dialog.h"
#include "widgets/custom_title_bar.h"
#include "widgets/page_push.h"
#include "widgets/progress_ring.h"
#include "widgets/text_label.h"
#include "widgets/text_style.h"

#include <QAbstractScrollArea>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <optional>

namespace orlumo::backup_page {

void success(QWidget *where, const QString &text, qint64 ms)
{
    SnackOptions o;
    o.durationMs = ms;
    showSnackMessage(where, QStringLiteral("✅ ") + text, false, o);
}

void failure(QWidget *where, const QString &text, SnackOptions o)
{
    showSnackMessage(where, QStringLiteral("❌ ") + text, true, o);
}

void warning(QWidget *where, const QString &text)
{
    SnackOptions o;
    o.background = kOrange;
    showSnackMessage(where, QStringLiteral("⚠️ ") + text, false, o);
}

void note(QWidget *where, const QString &text)
{
    SnackOptions o;
    o.background = kBlue;
    o.durationMs = 8000;
    showSnackMessage(where, QStringLiteral("ℹ️ ") + text, false, o);
}

// The dialog gets an empty title and hides the title label, leaving one row of ring and text. The
// text takes the stretch, so the ring keeps its own size.
BusyDialog::BusyDialog(QWidget *anyWidgetInWindow, const QString &text) : DialogOverlay(anyWidgetInWindow, {})
{
    setObjectName(QStringLiteral("backupBusyDialog"));
    titleLabel()->hide();
    auto *row = new QHBoxLayout;
    row->setSpacing(16);
    row->addWidget(new ProgressRing(28));
    auto *label = new TextLabel(text);
    label->setObjectName(QStringLiteral("backupBusyText"));
    row->addWidget(label, 1);
    body()->addLayout(row);
}

// The button is made hidden and put in the layout at once; the clock only shows it. Pressing it
// closes the dialog and calls onCancel, but stops no work: the caller has to record the wish, for
// example in a flag.
void BusyDialog::offerCancelAfter(Clock &clock, qint64 ms, std::function<void()> onCancel)
{
    auto *cancel = new QPushButton(_tr("إلغاء", "Cancel"), this);
    cancel->setObjectName(QStringLiteral("backupBusyCancel"));
    cancel->hide();
    body()->addWidget(cancel, 0, Qt::AlignCenter);
    QObject::connect(cancel, &QPushButton::clicked, this, [this, onCancel = std::move(onCancel)] {
        close();
        if (onCancel)
            onCancel();
    });
    // The button itself is passed as the timer's context and is also what the timer's function
    // touches.
    clock.schedule(ms, cancel, [cancel] { cancel->show(); });
}

void BusyDialog::allowLeaving(const QString &label, std::function<void()> onLeave)
{
    _leavable = true;
    _onLeave = std::move(onLeave);
    auto *leave = new QPushButton(label, this);
    leave->setObjectName(QStringLiteral("backupBusyLeave"));
    leave->setCursor(Qt::PointingHandCursor);
    body()->addWidget(leave, 0, Qt::AlignCenter);
    QObject::connect(leave, &QPushButton::clicked, this, [this] { dismiss(); });
}

// Shared end of the leave button and of the base dialog's own ways to dismiss. Until allowLeaving
// has been called it returns at once, which keeps the dialog up while the work runs.
void BusyDialog::dismiss()
{
    if (!_leavable)
        return;
    // The flag is cleared and the callback moved to a local before close(), so a second dismissal
    // does nothing and onLeave runs at most once.
    _leavable = false;
    std::function<void()> onLeave = std::move(_onLeave);
    close();
    if (onLeave)
        onLeave();
}

// Asks yes or no with the confirming button in red; the cancel button speaks the interface language.
QCoro::Task<bool> confirm(QWidget *where, QString title, QString message, QString confirmLabel)
{
    // The lambda captures by reference; that holds because the strings are taken by value and live
    // in the coroutine's frame until the answer arrives.
    CallbackAwaiter<std::optional<bool>> asking{[&](auto done) {
        DialogOverlay *dialog = showConfirmDialog(where, title, message, confirmLabel, true, std::move(done));
        if (auto *cancel = dialog->findChild<QPushButton *>(QStringLiteral("confirmDialogCancel")))
            cancel->setText(_tr("إلغاء", "Cancel"));
    }};
    const std::optional<bool> answer = co_await asking;
    // An empty optional does not equal true, so a question that ends without an answer counts as
    // no.
    co_return answer == true;
}

void TintedCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = AppTheme::forPalette(palette()).dark;
    QColor fill = _filled ? (dark ? QColor(76, 175, 80, 36) : QColor(0xE8, 0xF5, 0xE9)) : QColor(Qt::transparent);
    p.setPen(QPen(_border, 1.2));
    p.setBrush(fill);
    // The inset of 0.6 is half the pen width of 1.2, so the outline is drawn wholly inside the
    // widget and not cut at its edges.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6), 12, 12);
}

TextLabel *line(const QString &text, QWidget *parent, bool bold, qreal scale)
{
    auto *label = new TextLabel(text, parent);
    label->setWordWrap(true);
    styleText(label, scale, bold);
    return label;
}

// The layout of card under a head of a coloured icon and a bold title.
QVBoxLayout *cardColumn(QWidget *card, int spacing)
{
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(spacing);
    return column;
}

QVBoxLayout *headedCard(QWidget *card, Icon icon, const QColor &color, const QString &title)
{
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(5);
    auto *head = new QHBoxLayout;
    auto *glyph = new IconView(icon, 20, card);
    glyph->setColor(color);
    head->addWidget(glyph);
    head->addWidget(line(title, card, true, 1.05), 1);
    column->addLayout(head);
    return column;
}

// One "• " line a pair of Arabic and English texts.
void addBullets(QVBoxLayout *column, QWidget *parent,
                std::initializer_list<std::pair<const char *, const char *>> texts)
{
    for (const auto &[arabic, english] : texts)
        column->addWidget(line(QStringLiteral("• ") + _tr(arabic, english), parent));
}

// The name is both object name and style selector, so it must be usable after "#" in a style sheet
// and keeps the rules to this one button. The hover colour is derived from the given one.
QPushButton *filledButton(const QString &name, const QString &text, const QColor &color, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(44);
    b->setStyleSheet(QStringLiteral("QPushButton#%1 { background: %2; color: white; border: none; border-radius: 10px;"
                                    " font-weight: bold; padding: 8px 14px; }"
                                    "QPushButton#%1:hover { background: %3; }")
                         .arg(name, color.name(), color.darker(112).name()));
    return b;
}

PageFrame buildPageFrame(QWidget *page, const QString &ringName, const QString &scrollName)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    PageFrame f;
    // The title starts empty; the page sets it later, in the current language.
    f.titleBar = new CustomTitleBar(
        QString(), true, {}, [page] { closePage(page); }, page);
    layout->addWidget(f.titleBar);
    f.body = new QStackedWidget(page);
    auto *ringHolder = new QWidget(f.body);
    auto *ringLayout = new QVBoxLayout(ringHolder);
    auto *ring = new ProgressRing(36, ringHolder);
    ring->setObjectName(ringName);
    ringLayout->addWidget(ring, 0, Qt::AlignCenter);
    f.scroll = new QScrollArea(f.body);
    f.scroll->setObjectName(scrollName);
    f.scroll->setWidgetResizable(true);
    f.scroll->setFrameShape(QFrame::NoFrame);
    f.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    f.scroll->viewport()->setAutoFillBackground(false);
    // The order of these two calls fixes the indexes: ring 0, content 1. showPageContent and the
    // pages switch by these numbers.
    f.body->addWidget(ringHolder);
    f.body->addWidget(f.scroll);
    layout->addWidget(f.body, 1);
    return f;
}

QVBoxLayout *newPageColumn(QWidget **holder, QWidget **column)
{
    *holder = new QWidget;
    (*holder)->setAutoFillBackground(false);
    auto *centre = new QHBoxLayout(*holder);
    centre->setContentsMargins(16, 16, 16, 16);
    *column = new QWidget(*holder);
    (*column)->setMaximumWidth(760);
    auto *v = new QVBoxLayout(*column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(14);
    centre->addStretch(1);
    // With stretches 1, 100 and 1 the column takes nearly all the width until it reaches its
    // maximum of 760; what is left over goes to both sides. In a space of 968 that is about 104 on
    // each side.
    centre->addWidget(*column, 100, Qt::AlignTop);
    centre->addStretch(1);
    return v;
}

void showPageContent(const PageFrame &frame, QWidget *holder)
{
    // Read before the swap, because setWidget puts the scroll bars back to their start.
    const int scrolled = frame.scroll->verticalScrollBar()->value();
    // takeWidget hands the old content back, where setWidget would delete it on the spot. A
    // refresh can be started by a click on a button inside that content, so it is hidden now and
    // deleted from the event loop.
    if (QWidget *old = frame.scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    frame.scroll->setWidget(holder);
    frame.scroll->verticalScrollBar()->setValue(scrolled);
    frame.body->setCurrentIndex(1);
}

// The scroll area is the parent, so the object is destroyed with it and callers need not keep a
// pointer.
PullToReload::PullToReload(QAbstractScrollArea *area, std::function<void()> reload)
    : QObject(area), _area(area), _reload(std::move(reload))
{
    area->viewport()->installEventFilter(this);
}

bool PullToReload::eventFilter(QObject *watched, QEvent *event)
{
    // The type first: while the area is being destroyed its viewport still sends events here.
    if (event->type() == QEvent::Wheel && watched == _area->viewport()) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        QScrollBar *bar = _area->verticalScrollBar();
        // Only upward turns at the very top add up: two notches of 120 reach 240 and reload. A
        // turn downwards, or one made away from the top, starts the count again.
        if (wheel->angleDelta().y() > 0 && bar->value() == bar->minimum()) {
            _pull += wheel->angleDelta().y();
            if (_pull >= kDistance) {
                // Reset before the call, so the next reload needs a whole new pull.
                _pull = 0;
                _reload();
            }
        } else {
            _pull = 0;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace orlumo::backup_page
