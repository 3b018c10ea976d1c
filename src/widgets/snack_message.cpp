#include "widgets/snack_message.h"

#include "utils/app_context.h"
#include "utils/app_theme.h"
#include "utils/text.h"
#include "widgets/accessibility.h"
#include "widgets/modal_overlay.h"
#include "widgets/progress_ring.h"
#include "widgets/text_label.h"
#include "widgets/text_style.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

namespace orlumo {

void showSnackMessage(QWidget *anyWidgetInWindow, const QString &message, bool isError, const SnackOptions &options)
{
    if (!anyWidgetInWindow)
        return;
    SnackHost::of(anyWidgetInWindow)->enqueue(message, isError, options);
}

SnackHost *SnackHost::of(QWidget *anyWidgetInWindow)
{
    QWidget *window = anyWidgetInWindow->window();
    if (auto *host = window->findChild<SnackHost *>(QString(), Qt::FindDirectChildrenOnly))
        return host;
    return new SnackHost(window);
}

SnackHost::SnackHost(QWidget *window) : QWidget(window)
{
    setObjectName(QStringLiteral("snackHost"));
    hide();
    window->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, &SnackHost::keepFocusOff);
    connect(&LanguageSignal::instance(), &LanguageSignal::changed, this, [this] {
        // The words of the messages on screen follow the language at once; they are not read out again,
        // and a button that held the focus keeps it.
        QWidget *focus = QApplication::focusWidget();
        const QString focused = focus && isAncestorOf(focus) ? focus->objectName() : QString();
        if (_current && _row)
            rebuild(false);
        if (!_grouped.empty() && _groupRow)
            rebuildGroup(false);
        if (!focused.isEmpty()) {
            for (QWidget *w : findChildren<QWidget *>(focused))
                if (w->isVisible()) {
                    w->setFocus(Qt::OtherFocusReason);
                    break;
                }
            ++_focusSerial; // kept on purpose: nothing hands it on
        }
    });
}

void SnackHost::keepFocusOff(QWidget *old, QWidget *now)
{
    const int serial = ++_focusSerial;
    if (!now || !isAncestorOf(now) || (old && old->isVisible() && old->window() == window()))
        return;
    // Not a person's Tab or click from a control on screen: the widget that held the focus was hidden
    // or went away and the toolkit passed the focus on to the next in line, which was a message.
    QMetaObject::invokeMethod(
        this,
        [this, serial] {
            QWidget *focus = QApplication::focusWidget();
            if (serial != _focusSerial || !focus || !isAncestorOf(focus))
                return;
            for (QWidget *w = focus->nextInFocusChain(); w && w != focus; w = w->nextInFocusChain()) {
                if (isAncestorOf(w) || w->window() != window() || !w->isVisible() || !w->isEnabled() ||
                    !(w->focusPolicy() & Qt::TabFocus))
                    continue;
                w->setFocus(Qt::OtherFocusReason);
                return;
            }
            focus->clearFocus();
        },
        Qt::QueuedConnection);
}

QWidget *SnackHost::lowestOverlay() const
{
    const QWidget *window = parentWidget();
    if (!window)
        return nullptr;
    // Children are listed bottom to top.
    for (QObject *child : window->children()) {
        auto *overlay = qobject_cast<ModalOverlay *>(child);
        if (overlay && overlay->isVisible())
            return overlay;
    }
    return nullptr;
}

void SnackHost::lift()
{
    raise();
    QWidget *overlay = lowestOverlay();
    if (_groupRow) {
        const bool shown = !(overlay && _current);
        if (_groupRow->isVisibleTo(this) != shown) {
            _groupRow->setVisible(shown);
            place();
        }
    }
    if (overlay && !_current)
        stackUnder(overlay);
}

SnackHost::~SnackHost()
{
    if (_current)
        settle(*_current, false);
    for (Message &m : _waiting)
        settle(m, false);
    for (Message &m : _grouped)
        settle(m, false);
}

void SnackHost::settle(Message &m, bool seen)
{
    if (m.settled)
        return;
    m.settled = true;
    if (m.options.onSettled)
        m.options.onSettled(seen);
}

bool SnackHost::onScreen() const
{
    const QWidget *window = parentWidget();
    return isVisible() && window && !window->isMinimized();
}

void SnackHost::noteSeen()
{
    if (!onScreen())
        return;
    if (_current && _row)
        settle(*_current, true);
    if (_grouped.empty() || !_groupRow)
        return;
    if (summarised()) {
        for (Message &m : _grouped)
            settle(m, true);
    } else {
        settle(_grouped.front(), true);
    }
}

namespace {

// One floating message: its own rounded background under the text and buttons.
class SnackCard final : public QWidget {
public:
    SnackCard(QColor background, QWidget *parent) : QWidget(parent), _background(background) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 40));
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 2, -1, 0), 8, 8);
        p.setBrush(_background);
        p.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, -2), 8, 8);
    }

private:
    QColor _background;
};

void dropLater(QWidget *&card)
{
    if (!card)
        return;
    // Later: a button of the old card may be the one whose click brought us here. Out of the window at
    // once, so that nothing looking for the message on screen finds the old one.
    card->hide();
    card->setParent(nullptr);
    card->deleteLater();
    card = nullptr;
}

} // namespace

void SnackHost::enqueue(const QString &message, bool isError, const SnackOptions &options)
{
    if (!options.group.isEmpty()) {
        const bool wasEmpty = _grouped.empty();
        const bool wasSummarised = summarised();
        _grouped.push_back({message, isError, options});
        // The one on screen stays until closed; a summary counts the newcomer.
        if (wasSummarised)
            _regroup.request();
        else if (wasEmpty || summarised())
            rebuildGroup();
        return;
    }
    _waiting.push_back({message, isError, options});
    if (!_current)
        showNext();
}

QString SnackHost::currentText() const
{
    return _current ? _current->text : groupText();
}

QString SnackHost::groupText() const
{
    if (_grouped.empty())
        return {};
    if (!summarised())
        return _grouped.front().text;
    const SnackOptions &newest = _grouped.back().options;
    return newest.groupSummary ? newest.groupSummary(int(_grouped.size()))
                               : QStringLiteral("%1 (+%2)").arg(_grouped.back().text).arg(_grouped.size() - 1);
}

int SnackHost::waitingCount() const
{
    return int(_waiting.size()) + (_grouped.empty() ? 0 : int(_grouped.size()) - 1);
}

void SnackHost::dismissCurrent()
{
    if (!_current) {
        dismissGroup(summarised());
        return;
    }
    if (_timerId)
        AppContext::current().clock().cancel(_timerId);
    _timerId = 0;
    settle(*_current, false);
    _current.reset();
    showNext();
}

void SnackHost::dismissGroup(bool all)
{
    if (_grouped.empty())
        return;
    if (_groupTimerId)
        AppContext::current().clock().cancel(_groupTimerId);
    _groupTimerId = 0;
    if (all) {
        for (Message &m : _grouped)
            settle(m, false);
        _grouped.clear();
    } else {
        settle(_grouped.front(), false);
        _grouped.pop_front();
    }
    rebuildGroup();
}

void SnackHost::clearAll()
{
    for (Message &m : _waiting)
        settle(m, false);
    _waiting.clear();
    for (Message &m : _grouped)
        settle(m, false);
    _grouped.clear();
    if (_groupTimerId)
        AppContext::current().clock().cancel(_groupTimerId);
    _groupTimerId = 0;
    rebuildGroup();
    dismissCurrent();
}

void SnackHost::showNext()
{
    if (_waiting.empty()) {
        dropLater(_row);
        if (_grouped.empty()) {
            reserveStrip(0);
            hide();
        } else {
            place();
            lift();
        }
        return;
    }
    _current = std::move(_waiting.front());
    _waiting.pop_front();
    rebuild();
    place();
    show();
    lift();
    _timerId = AppContext::current().clock().schedule(_current->options.durationMs, this, [this] {
        _timerId = 0;
        dismissCurrent();
    });
    noteSeen();
}

QWidget *SnackHost::makeCard(const Message &m, const QString &namePrefix, std::function<void()> onClose,
                             std::function<void()> onAction)
{
    QColor bg = m.options.background;
    if (!bg.isValid())
        bg = m.isError ? AppTheme::errorRed : AppTheme::successGreen;
    auto *card = new SnackCard(bg, this);
    card->setObjectName(namePrefix + QStringLiteral("Card"));
    setAccessibleRole(card, QAccessible::AlertMessage);
    card->setAccessibleName(m.text);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 8, 8, 10);
    row->setSpacing(10);
    const SnackOptions &o = m.options;
    const QColor fg(Qt::white);
    if (o.icon) {
        auto *icon = new IconView(*o.icon, 20, card);
        icon->setColor(fg);
        row->addWidget(icon);
    }
    if (o.busy) {
        auto *ring = new ProgressRing(18, card);
        ring->setColor(fg);
        row->addWidget(ring);
    }
    auto *label = new TextLabel(m.text, card);
    label->setObjectName(namePrefix + QStringLiteral("MessageText"));
    label->setWordWrap(true);
    label->setMinimumHeight(32);
    QFont f = label->font();
    f.setWeight(QFont::Medium);
    label->setFont(f);
    setTextColor(label, Qt::white);
    row->addWidget(label, 1);
    const QString actionLabel = o.actionLabelNow ? o.actionLabelNow() : o.actionLabel;
    if (!actionLabel.isEmpty() && onAction) {
        auto *action = new QPushButton(actionLabel, card);
        action->setObjectName(namePrefix + QStringLiteral("Action"));
        action->setCursor(Qt::PointingHandCursor);
        action->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: white; border: none;"
                                             " font-weight: bold; padding: 6px 10px; }"
                                             "QPushButton:hover { background: rgba(255,255,255,40); }"));
        connect(action, &QPushButton::clicked, this, [onAction] { onAction(); });
        row->addWidget(action);
    }
    if (o.closeButton) {
        auto *close = new QToolButton(card);
        close->setObjectName(namePrefix + QStringLiteral("Close"));
        close->setIcon(makeIcon(Icon::Close, fg));
        close->setToolTip(_tr("إغلاق", "Close"));
        close->setAccessibleName(_tr("إغلاق الرسالة", "Close the message"));
        close->setAutoRaise(true);
        close->setCursor(Qt::PointingHandCursor);
        close->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; padding: 4px; }"));
        connect(close, &QToolButton::clicked, this, [onClose] { onClose(); });
        row->addWidget(close);
    } else {
        row->addSpacing(8);
    }
    return card;
}

static QVBoxLayout *cardsLayout(QWidget *host)
{
    if (auto *existing = static_cast<QVBoxLayout *>(host->layout()))
        return existing;
    auto *col = new QVBoxLayout(host);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    return col;
}

void SnackHost::rebuild(bool announce)
{
    QVBoxLayout *col = cardsLayout(this);
    if (_row)
        col->removeWidget(_row);
    dropLater(_row);
    const std::function<void()> run = _current->options.onAction;
    _row = makeCard(
        *_current, QStringLiteral("snack"), [this] { dismissCurrent(); },
        run ? std::function<void()>([this, run] {
            dismissCurrent();
            run();
        })
            : std::function<void()>());
    col->insertWidget(0, _row); // above the group's strip
    _row->show();
    if (announce)
        announceAlert(_row);
}

void SnackHost::rebuildGroup(bool announce)
{
    QVBoxLayout *col = cardsLayout(this);
    if (_groupRow)
        col->removeWidget(_groupRow);
    dropLater(_groupRow);
    if (_grouped.empty()) {
        reserveStrip(0);
        if (!_current)
            hide();
        else
            place();
        return;
    }
    Message shown = _grouped.front();
    if (summarised()) {
        // The summary takes the newest's action and the colour of the most urgent waiting.
        const Message &newest = _grouped.back();
        shown.text = groupText();
        shown.options.actionLabel = newest.options.actionLabel;
        shown.options.actionLabelNow = newest.options.actionLabelNow;
        shown.options.onAction = newest.options.onAction;
        shown.options.closeButton = true;
        for (const Message &m : _grouped)
            if (m.options.icon == Icon::Error) {
                shown.options.background = m.options.background;
                shown.options.icon = Icon::Error;
                break;
            }
    }
    const bool all = summarised();
    const std::function<void()> run = shown.options.onAction;
    _groupRow = makeCard(
        shown, QStringLiteral("snack"), [this, all] { dismissGroup(all); },
        run ? std::function<void()>([this, all, run] {
            dismissGroup(all);
            run();
        })
            : std::function<void()>());
    _groupRow->setObjectName(QStringLiteral("snackGroupCard"));
    col->addWidget(_groupRow);
    _groupRow->show();
    if (!announce) {
        // The same message in other words: its time and place run on.
        place();
        lift();
        return;
    }
    if (_groupTimerId)
        AppContext::current().clock().cancel(_groupTimerId);
    _groupTimerId = AppContext::current().clock().schedule(shown.options.durationMs, this, [this, all] {
        _groupTimerId = 0;
        dismissGroup(all);
    });
    place();
    show();
    lift();
    announceAlert(_groupRow);
    noteSeen();
}

void SnackHost::place()
{
    QWidget *window = parentWidget();
    const int margin = 16;
    const int width = qMin(window->width() - 2 * margin, 560);
    layout()->activate();
    int height = layout()->heightForWidth(width);
    if (height <= 0)
        height = sizeHint().height();
    QRect at((window->width() - width) / 2, window->height() - height - margin - 8, width, height);
    if (_groupRow && !_grouped.empty()) {
        // The grouped alerts stay until closed: they sit in a strip of their own at the foot of the
        // window, which grows for a plain message shown with them, so neither covers the page.
        reserveStrip(height + 16);
        at.moveBottom(window->height() - 1 - 8);
        setGeometry(at);
        return;
    }
    reserveStrip(0);
    // A button of the page under the message would lose its click to it: the message rises above every
    // button it would cover (to the top of the window at most).
    QList<QRect> buttons;
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (isAncestorOf(button) || !button->isVisibleTo(window) || button->window() != window)
            continue;
        // Only the part that shows: a button scrolled out of a list's view is no button of the page.
        QRect shown(button->mapTo(window, QPoint(0, 0)), button->size());
        for (QWidget *w = button->parentWidget(); w && w != window; w = w->parentWidget())
            shown &= QRect(w->mapTo(window, QPoint(0, 0)), w->size());
        if (!shown.isEmpty())
            buttons << shown;
    }
    for (bool moved = true; moved && at.top() > margin;) {
        moved = false;
        for (const QRect &b : std::as_const(buttons)) {
            if (b.intersects(at)) {
                at.moveBottom(b.top() - margin / 2);
                moved = true;
            }
        }
    }
    if (at.top() < margin)
        at.moveTop(margin);
    setGeometry(at);
}

void SnackHost::reserveStrip(int height)
{
    QWidget *window = parentWidget();
    if (!window || height == _reserved)
        return;
    QMargins margins = window->contentsMargins();
    margins.setBottom(qMax(0, margins.bottom() - _reserved + height));
    _reserved = height;
    window->setContentsMargins(margins);
}

void SnackHost::paintEvent(QPaintEvent *) {}

bool SnackHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isShowing())
        place();
    // Messages put up on a hidden or minimised window are seen once it shows.
    if (watched == parentWidget() && isShowing() &&
        (event->type() == QEvent::Show || event->type() == QEvent::WindowStateChange))
        QMetaObject::invokeMethod(
            this, [this] { noteSeen(); }, Qt::QueuedConnection);
    // A page pushed while a message shows has buttons of its own (and would cover the message): once it is
    // in place, the message finds its place again, above it.
    // A dialog or sheet that opens or closes changes what the messages stand under.
    if (watched == parentWidget() && (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved) &&
        isShowing() && static_cast<QChildEvent *>(event)->child() != this) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (isShowing()) {
                    place();
                    lift();
                }
            },
            Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace orlumo
