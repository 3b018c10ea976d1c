/*
 * Gives widgets keyboard behaviour from outside, through event filters and shortcuts, so that they
 * need no subclass for it. Filters and shortcuts are children of the widget or application they
 * serve and are deleted with it. A filter swallows an event just when it takes the key for itself;
 * otherwise the event continues to the widget. chainAfter() lays out the Tab order that
 * passFocusOn() later walks, and the list of back button names ties goBack() to focusFirstStop().
 */
#include "widgets/card_keys.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTextEdit>

#include <climits>

namespace orlumo {

namespace {

bool takesTab(const QWidget *w)
{
    // TabFocus is one bit of the policy and is also set in StrongFocus and WheelFocus, hence the
    // mask instead of a comparison. ClickFocus lacks it.
    return (w->focusPolicy() & Qt::TabFocus) && w->isEnabled();
}

bool isEnter(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

bool plainKey(const QKeyEvent *event)
{
    // Enter on the numeric keypad carries KeypadModifier, which is masked out so that it counts as
    // plain. Shift+Enter does not.
    return (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

class CardOpener final : public QObject {
public:
    CardOpener(QWidget *card, std::function<void()> open) : QObject(card), _card(card), _open(std::move(open)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != _card || event->type() != QEvent::KeyPress || !_card->hasFocus())
            return false; // a key a control inside the card let through is not the card's
        auto *key = static_cast<QKeyEvent *>(event);
        // Repeats of a held key are left out, so holding Enter runs open once.
        if ((isEnter(key) || key->key() == Qt::Key_Space) && plainKey(key) && !key->isAutoRepeat()) {
            if (_open)
                _open();
            return true;
        }
        return false;
    }

private:
    QWidget *_card;
    std::function<void()> _open;
};

class FocusPasser final : public QObject {
public:
    explicit FocusPasser(QWidget *anchor) : QObject(anchor), _anchor(anchor) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != _anchor || event->type() != QEvent::FocusIn)
            return false;
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        // Focus given by a click or from code has another reason and stays on the anchor.
        if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason)
            return false;
        const bool forward = reason == Qt::TabFocusReason;
        // The focus chain is a ring through the window, so the walk ends back at the anchor. If no
        // widget on the way qualifies, the anchor keeps the focus.
        for (QWidget *w = forward ? _anchor->nextInFocusChain() : _anchor->previousInFocusChain(); w && w != _anchor;
             w = forward ? w->nextInFocusChain() : w->previousInFocusChain()) {
            if (w->window() == _anchor->window() && takesTab(w) && w->isVisible() && !w->focusProxy()) {
                // Passing the same reason on lets another anchor that is reached this way hand the
                // focus further in the same direction.
                w->setFocus(reason);
                break;
            }
        }
        return false;
    }

private:
    QWidget *_anchor;
};

// True where typing changes text, so that Backspace must stay with the control. A read-only edit
// does not count, while a spin box does in any state. Combo and spin boxes are tested themselves
// because they hold the focus for the line edit inside them. A null w gives false, which covers
// the case that nothing has the focus.
bool inTextField(QWidget *w)
{
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        return !edit->isReadOnly();
    if (auto *edit = qobject_cast<QTextEdit *>(w))
        return !edit->isReadOnly();
    if (auto *edit = qobject_cast<QPlainTextEdit *>(w))
        return !edit->isReadOnly();
    if (auto *box = qobject_cast<QComboBox *>(w))
        return box->isEditable();
    return qobject_cast<QAbstractSpinBox *>(w) != nullptr;
}

// The names the pages give their back buttons.
const QStringList &backButtonNames()
{
    // A page's back button must bear one of these names: with another name the back keys do not
    // find it, and focusFirstStop() may pick it as the page's first control.
    static const QStringList names{
        QStringLiteral("editorBackButton"),  QStringLiteral("detailsBackButton"), QStringLiteral("formBackButton"),
        QStringLiteral("archiveBackButton"), QStringLiteral("titleBarBack"),      QStringLiteral("pageBack"),
        QStringLiteral("statisticsBack"),    QStringLiteral("adminBack"),         QStringLiteral("chatRoomsBack"),
        QStringLiteral("chatRoomBack"),      QStringLiteral("privateChatBack"),   QStringLiteral("chatAdminBack"),
    };
    return names;
}

// Presses the page's back button; false when it has none that can be pressed now.
bool goBack(QWidget *page)
{
    for (QAbstractButton *b : page->findChildren<QAbstractButton *>()) {
        if (backButtonNames().contains(b->objectName()) && b->isVisible() && b->isEnabled()) {
            // Returns right after the click, since the click may close the page and delete the
            // buttons still in the list.
            b->click();
            return true;
        }
    }
    return false;
}

// Escape and Backspace reach the page when the control with the focus leaves them (a text field keeps
// its Backspace); Alt+Left is a shortcut, as buttons take the arrow keys for themselves.
class PageKeys final : public QObject {
public:
    explicit PageKeys(QWidget *page) : QObject(page), _page(page) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != _page || event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        const bool escape = key->key() == Qt::Key_Escape && plainKey(key);
        const bool backspace =
            key->key() == Qt::Key_Backspace && plainKey(key) && !inTextField(QApplication::focusWidget());
        // goBack() runs only for a matching key, and its result decides: on a page without a
        // usable back button the key is not swallowed and travels on.
        return (escape || backspace) && goBack(_page);
    }

private:
    QWidget *_page;
};

class EnterOnButtons final : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Installed on the application, this filter sees the events of all its widgets, so the
        // cheap test of the type comes first.
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if (!isEnter(key) || !plainKey(key))
            return false;
        auto *button = qobject_cast<QAbstractButton *>(watched);
        if (!button || !button->hasFocus() || !button->isEnabled() || !button->isVisible())
            return false;
        if (qobject_cast<QCheckBox *>(button) || qobject_cast<QRadioButton *>(button))
            return false; // Enter there is the form's, not the box's
        if (auto *push = qobject_cast<QPushButton *>(button); push && (push->autoDefault() || push->isDefault()))
            return false; // handles Enter itself
        // Swallowed without a click: a held Enter presses the button once, and its repeats do not
        // reach the parent either.
        if (key->isAutoRepeat())
            return true;
        button->click();
        return true;
    }
};

} // namespace

void makeKeyboardCard(QWidget *card, std::function<void()> open)
{
    card->setFocusPolicy(Qt::StrongFocus);
    // The filter handles keys alone; mouse clicks on the card need their own handling. After a
    // second call on the same card the newer filter is asked first and takes the key, so the newer
    // open runs.
    card->installEventFilter(new CardOpener(card, std::move(open)));
}

int cardStep(const QKeyEvent *event, const QWidget *cards, int columns)
{
    if (!plainKey(event))
        return 0;
    const bool rtl = cards->layoutDirection() == Qt::RightToLeft;
    switch (event->key()) {
    case Qt::Key_Down:
        // Among cards 3 columns wide, Down on index 4 leads to 7 and Up to 1. A column count of 0
        // is treated as 1, so the keys still move.
        return qMax(1, columns);
    case Qt::Key_Up:
        return -qMax(1, columns);
    case Qt::Key_Right:
        return rtl ? -1 : 1;
    case Qt::Key_Left:
        return rtl ? 1 : -1;
    case Qt::Key_Home:
        // This and INT_MAX are markers, not distances. Added to an index they could overflow, so
        // callers must test for them or clamp first.
        return INT_MIN;
    case Qt::Key_End:
        return INT_MAX;
    default:
        return 0;
    }
}

void chainAfter(QWidget *anchor, const QList<QWidget *> &widgets)
{
    // last is the widget placed most recently, and the next one goes right behind it. An anchor A
    // with a card C1 holding button B1 and a card C2 gives A, C1, B1, C2. Hidden and disabled
    // controls are chained too, so their place is right once they can be used. All must be in one
    // window, as setTabOrder() requires.
    QWidget *last = anchor;
    for (QWidget *w : widgets) {
        if (!w)
            continue;
        if (w->focusPolicy() != Qt::NoFocus && !w->focusProxy()) {
            QWidget::setTabOrder(last, w);
            last = w;
        }
        for (QWidget *inner : w->findChildren<QWidget *>()) {
            if ((inner->focusPolicy() & Qt::TabFocus) && !inner->focusProxy()) {
                QWidget::setTabOrder(last, inner);
                last = inner;
            }
        }
    }
}

QWidget *firstTabStopIn(QWidget *w, bool preferField)
{
    if (!w)
        return nullptr;
    QList<QWidget *> stops;
    // The ring runs through the whole window, so widgets outside w are filtered out.
    // isVisibleTo(w) is used because it also holds while w itself has not been shown yet.
    for (QWidget *inner = w->nextInFocusChain(); inner && inner != w; inner = inner->nextInFocusChain())
        if (w->isAncestorOf(inner) && takesTab(inner) && inner->isVisibleTo(w) && !inner->focusProxy())
            stops << inner;
    if (stops.isEmpty()) // not in the chain's order (made apart from it): in the order they were made
        for (QWidget *inner : w->findChildren<QWidget *>())
            if (takesTab(inner) && inner->isVisibleTo(w) && !inner->focusProxy())
                stops << inner;
    if (preferField)
        for (QWidget *stop : std::as_const(stops))
            if (inTextField(stop))
                return stop;
    return stops.isEmpty() ? nullptr : stops.first();
}

void passFocusOn(QWidget *anchor)
{
    if (anchor->focusPolicy() == Qt::NoFocus)
        anchor->setFocusPolicy(Qt::StrongFocus);
    anchor->installEventFilter(new FocusPasser(anchor));
}

void installEnterOnButtons()
{
    static QObject *filter = nullptr;
    // A second filter would be one too many for the whole application, so later calls return here.
    // A call made before the application exists installs nothing and leaves the way open for a
    // later one.
    if (filter || !qApp)
        return;
    filter = new EnterOnButtons;
    filter->setParent(qApp);
    qApp->installEventFilter(filter);
}

void saveOnCtrlS(QWidget *page, QAbstractButton *save)
{
    auto *shortcut = new QShortcut(QKeySequence::Save, page);
    // The shortcut works while the focus is on the page or inside it, so other pages of the same
    // window can have their own.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    // The button may be deleted before the page, hence the guarded pointer.
    QObject::connect(shortcut, &QShortcut::activated, page, [button = QPointer<QAbstractButton>(save)] {
        if (button && button->isEnabled() && button->isVisible())
            button->click();
    });
}

void focusFirstStop(QWidget *page)
{
    QWidget *field = nullptr;
    QWidget *control = nullptr;
    // The walk stops at the first text field but remembers the first other suitable control on the
    // way. With a back button, a check box and a line edit in the chain, the line edit gets the
    // focus; without the line edit, the check box does.
    for (QWidget *w = page->nextInFocusChain(); w && w != page && !field; w = w->nextInFocusChain()) {
        if (!page->isAncestorOf(w) || !takesTab(w) || !w->isVisibleTo(page) || w->focusProxy())
            continue;
        if (inTextField(w))
            field = w;
        else if (!control && !backButtonNames().contains(w->objectName()) &&
                 !w->objectName().contains(QLatin1String("Delete"), Qt::CaseInsensitive))
            control = w;
    }
    QWidget *target = field ? field : control ? control : page;
    target->setFocus(Qt::OtherFocusReason);
}

void installPageKeys(QWidget *page)
{
    // The mark on the page makes further calls harmless. Two shortcuts with the same keys in one
    // place would be ambiguous, and Qt would then not emit activated().
    if (page->property("orlumoPageKeys").toBool())
        return;
    page->setProperty("orlumoPageKeys", true);
    page->installEventFilter(new PageKeys(page));
    auto *back = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), page);
    back->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(back, &QShortcut::activated, page, [page] { goBack(page); });
}

} // namespace orlumo
