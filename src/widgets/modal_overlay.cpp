#include "widgets/modal_overlay.h"

#include "utils/app_theme.h"
#include "utils/text.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>

namespace orlumo {

namespace {
// Open overlays, oldest first; only the newest one of a window takes input.
QList<ModalOverlay *> &openOverlays()
{
    static QList<ModalOverlay *> list;
    return list;
}

QWidget *owningWidget(QObject *o)
{
    for (; o; o = o->parent())
        if (o->isWidgetType())
            return static_cast<QWidget *>(o);
    return nullptr;
}
} // namespace

ModalOverlay::ModalOverlay(QWidget *anyWidgetInWindow)
    : QWidget(anyWidgetInWindow->window()), _window(anyWidgetInWindow->window())
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    hide();
}

ModalOverlay::~ModalOverlay()
{
    openOverlays().removeAll(this);
    if (qApp)
        qApp->removeEventFilter(this);
}

void ModalOverlay::setPanel(QWidget *panel)
{
    _panel = panel;
    _panel->setParent(this);
}

void ModalOverlay::open()
{
    _focusBefore = QApplication::focusWidget();
    // The overlay takes the focus when its panel has no control: a screen reader names it then.
    if (accessibleName().isEmpty())
        setAccessibleName(_panel && !_panel->accessibleName().isEmpty() ? _panel->accessibleName()
                                                                        : _tr("نافذة", "Dialog"));
    openOverlays().append(this);
    _window->installEventFilter(this);
    qApp->installEventFilter(this);
    setGeometry(_window->rect());
    layoutPanel(rect());
    show();
    raise();
    // The first control of the panel takes the focus, else the overlay itself so Escape works.
    QWidget *first = nullptr;
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) && w->isEnabled()) {
            first = w;
            break;
        }
    }
    (first ? first : static_cast<QWidget *>(this))->setFocus(Qt::PopupFocusReason);
}

void ModalOverlay::dismiss()
{
    close();
    emit dismissed();
}

void ModalOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), AppTheme::active().scrim);
}

void ModalOverlay::mousePressEvent(QMouseEvent *event)
{
    // Presses that children let through (labels, margins) land here too; only the scrim dismisses.
    if (!_panel || !_panel->geometry().contains(event->position().toPoint()))
        dismiss();
    event->accept();
}

void ModalOverlay::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    // Enter that no control took (in a text field, say) is the dialog's default choice, when it has one.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && _panel) {
        for (QPushButton *b : _panel->findChildren<QPushButton *>()) {
            if (b->isDefault() && b->isVisible() && b->isEnabled()) {
                b->click();
                break;
            }
        }
    }
    event->accept(); // keys never reach the page below
}

void ModalOverlay::closeEvent(QCloseEvent *event)
{
    openOverlays().removeAll(this);
    qApp->removeEventFilter(this);
    _window->removeEventFilter(this);
    if (_focusBefore)
        _focusBefore->setFocus(Qt::OtherFocusReason);
    if (!_closedEmitted) {
        _closedEmitted = true;
        emit closed();
    }
    QWidget::closeEvent(event);
}

bool ModalOverlay::focusNextPrevChild(bool next)
{
    QList<QWidget *> chain;
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
        if (isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) && w->isEnabled())
            chain.append(w);
    if (chain.isEmpty())
        return true;
    const int at = chain.indexOf(QApplication::focusWidget());
    const int n = int(chain.size());
    const int to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : -1) + n) % n;
    chain[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool ModalOverlay::isTopmostInWindow() const
{
    for (auto it = openOverlays().crbegin(); it != openOverlays().crend(); ++it)
        if ((*it)->_window == _window)
            return *it == this;
    return false;
}

bool ModalOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _window && event->type() == QEvent::Resize) {
        setGeometry(_window->rect());
        layoutPanel(rect());
    } else if (event->type() == QEvent::Shortcut && isTopmostInWindow()) {
        // Shortcuts of the page below would act behind the scrim.
        QWidget *target = owningWidget(watched);
        if (target && target->window() == _window && target != this && !isAncestorOf(target))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace orlumo
