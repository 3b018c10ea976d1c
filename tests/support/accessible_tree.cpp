/*
 * Measures how a screen serves people who use a screen reader or the keyboard. Names are judged by
 * walking the accessible tree, while focus marks and text are judged from pixels grabbed from the
 * window. Both pixel measures scroll the widget into view first and share one contrast formula.
 * They move the real focus and run pending events, so the screen can change between one control
 * and the next.
 */
#include "support/accessible_tree.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QHash>
#include <QImage>
#include <QScrollArea>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace orlumo::test {

namespace {

// Undoes the sRGB curve for each channel, then weighs the channels by how bright they look. The
// weights add up to 1, so black gives 0 and white gives 1. Alpha is ignored.
double luminance(const QColor &c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// Gives the class, the object name if set, and the nearest named ancestor below the window, for
// example "QPushButton#save in toolbar".
QString describe(const QWidget *w)
{
    QString out = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        out += u'#' + w->objectName();
    for (const QWidget *p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
        if (!p->objectName().isEmpty()) {
            out += QStringLiteral(" in ") + p->objectName();
            break;
        }
    return out;
}

// One character of the basic Arabic block is enough, so a name mixing Arabic and Latin counts as
// Arabic.
bool hasArabic(const QString &s)
{
    return std::any_of(s.begin(), s.end(), [](QChar c) { return c.unicode() >= 0x0600 && c.unicode() <= 0x06FF; });
}

void walk(QAccessibleInterface *iface, const QString &language, QStringList &faults, int depth)
{
    // The depth limit also ends the recursion if the tree ever leads back into itself.
    if (!iface || !iface->isValid() || depth > 60)
        return;
    const QAccessible::State state = iface->state();
    // Returning here leaves out everything below an invisible node. A disabled node is not judged
    // itself, but its children still are.
    if (state.invisible)
        return;
    QObject *object = iface->object();
    // Reached with Tab: a text a mouse may select (focus by click only) is no stop of the keyboard.
    const bool tabStop =
        !object || !object->isWidgetType() || (static_cast<QWidget *>(object)->focusPolicy() & Qt::TabFocus);
    if (state.focusable && !state.disabled && tabStop) {
        const QString name = iface->text(QAccessible::Name).trimmed();
        const QString who =
            object && object->isWidgetType() ? describe(static_cast<QWidget *>(object)) : QStringLiteral("(no widget)");
        // Emptiness is tested first because an empty name holds no letter either. The chain gives
        // at most one fault a control. With "ar", "Save" is a fault; with any other language, a
        // name holding Arabic is.
        if (name.isEmpty())
            faults << QStringLiteral("%1: no name").arg(who);
        else if (std::none_of(name.begin(), name.end(), [](QChar c) { return c.isLetter(); }))
            faults << QStringLiteral("%1: named only \"%2\"").arg(who, name);
        else if ((language == QLatin1String("ar")) != hasArabic(name))
            faults << QStringLiteral("%1: \"%2\" is not in %3").arg(who, name, language);
    }
    for (int i = 0; i < iface->childCount(); ++i)
        walk(iface->child(i), language, faults, depth + 1);
}

void settle()
{
    // Several rounds, because handling one event can post another, such as a layout that leads to
    // a repaint.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Scrolls every list that holds w until w is in view, as Tab does.
void bringIntoView(QWidget *w)
{
    // Goes on to the outermost area, since w can be in view in an inner list that is itself
    // scrolled out of an outer one.
    for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (auto *scroll = qobject_cast<QScrollArea *>(p))
            scroll->ensureWidgetVisible(w, 12, 12);
    settle();
}

// What a person sees as the control: a field that draws its own box around a bare line edit.
QWidget *seenControl(QWidget *control)
{
    QWidget *w = control;
    // Climbs only while the parent hands its focus to this very widget, and stops below the
    // window. A plain control is returned unchanged.
    while (w->parentWidget() && !w->parentWidget()->isWindow() && w->parentWidget()->focusProxy() == w)
        w = w->parentWidget();
    return w;
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    // The added 0.05 keeps the divisor above zero: white on black gives 1.05 / 0.05 = 21, and
    // equal colours give 1. The swap below makes the order of the arguments irrelevant.
    double la = luminance(a) + 0.05;
    double lb = luminance(b) + 0.05;
    if (la < lb)
        std::swap(la, lb);
    return la / lb;
}

QStringList namingFaults(QWidget *root, const QString &language)
{
    QStringList faults;
    walk(QAccessible::queryAccessibleInterface(root), language, faults, 0);
    return faults;
}

QList<QWidget *> focusableControls(QWidget *root)
{
    QList<QWidget *> out;
    for (QWidget *w : root->findChildren<QWidget *>()) {
        // A widget with a focus proxy passes the focus on, so it is not counted as a stop of its
        // own.
        if (!w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy())
            continue;
        // A scroll area's own stop and the viewport are the list, whose rows show their focus.
        if (qobject_cast<QAbstractScrollArea *>(w))
            continue;
        // A page that covers the window holds the focus only until its first control takes it.
        if (w->size() == w->window()->size())
            continue;
        out << w;
    }
    return out;
}

FocusChange focusChange(QWidget *control)
{
    QWidget *window = control->window();
    QWidget *seen = seenControl(control);
    bringIntoView(seen);
    // Out of the ring's previous control first, then nothing focused.
    window->setFocus(Qt::OtherFocusReason);
    if (QWidget *focus = QApplication::focusWidget())
        focus->clearFocus();
    settle();
    // Six pixels more on each side catch a ring drawn outside the control; the intersection keeps
    // the area inside the window.
    const QRect area = QRect(seen->mapTo(window, QPoint(0, 0)), seen->size()).adjusted(-6, -6, 6, 6) & window->rect();
    const QImage before = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    // The Tab reason matters: a control may draw its ring for keyboard focus only.
    control->setFocus(Qt::TabFocusReason);
    settle();
    const QImage after = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    FocusChange change;
    // Images of different sizes cannot be compared pixel by pixel; the starting values, 1 and 0,
    // then count as no visible change.
    if (before.size() != after.size())
        return change;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x) {
            const QRgb a = before.pixel(x, y);
            const QRgb b = after.pixel(x, y);
            if (a == b)
                continue;
            // Compares a pixel with itself before and after, not with its neighbours, so a ring
            // close to the colour it replaces scores low.
            const double ratio = contrastRatio(QColor(a), QColor(b));
            change.largest = std::max(change.largest, ratio);
            if (ratio >= 3.0)
                ++change.strongPixels;
        }
    control->clearFocus();
    settle();
    return change;
}

QStringList focusVisibilityFaults(QWidget *root)
{
    QStringList faults;
    for (QWidget *control : focusableControls(root)) {
        if (!control->isVisible())
            continue; // hidden by a control tried before it
        const FocusChange change = focusChange(control);
        const qreal dpr = control->devicePixelRatioF();
        const QWidget *seen = seenControl(control);
        // Width plus height is half the outline at one pixel thick, scaled because grabs are in
        // device pixels. A control of 100 by 30 needs 130 pixels at a ratio of 1 and 260 at 2.
        const int needed = int((seen->width() + seen->height()) * dpr);
        if (change.strongPixels < needed)
            faults << QStringLiteral("%1: %2 pixels change by 3:1 (largest %3:1), %4 needed")
                          .arg(describe(control))
                          .arg(change.strongPixels)
                          .arg(change.largest, 0, 'f', 2)
                          .arg(needed);
    }
    return faults;
}

double textContrast(QWidget *w)
{
    QWidget *window = w->window();
    // No focus mark in the picture: only the words and what is behind them.
    if (QWidget *focus = QApplication::focusWidget())
        focus->clearFocus();
    // Must come before the grab, as scrolling changes where w lies in the window.
    bringIntoView(w);
    const QImage image =
        window->grab(QRect(w->mapTo(window, QPoint(0, 0)), w->size())).toImage().convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    // The most frequent colour is taken as the background, so the words must cover less of the
    // area than what is behind them. Starting from -1 lets the first colour win.
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    double largest = 1;
    // Smoothed letter edges blend into the background and score lower, so the maximum comes from
    // the solid strokes. Anything else drawn in the area, such as an icon, counts as well. A
    // single colour gives 1.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        largest = std::max(largest, contrastRatio(QColor(it.key()), QColor(background)));
    return largest;
}

} // namespace orlumo::test
