/*
 * Gives widgets the names, roles and checked states a screen reader reports. Roles and checked
 * states are kept as dynamic properties on the widget, and a factory registered with Qt supplies
 * an interface that reads them back. Names use Qt's own accessible name and are renewed through
 * followLanguage.
 */
#include "widgets/accessibility.h"

#include "utils/text.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace orlumo {

namespace {

constexpr const char *kRole = "orlumoAccessibleRole";
constexpr const char *kChecked = "orlumoAccessibleChecked";

// A widget that carries a role or a checked state of its own, read from its properties.
class PropertyInterface final : public QAccessibleWidget {
public:
    // The role is read once, here, and stays fixed for the life of the interface. A widget with
    // only a checked state gets the plain Client role.
    explicit PropertyInterface(QWidget *w)
        : QAccessibleWidget(w, w->property(kRole).isValid() ? QAccessible::Role(w->property(kRole).toInt())
                                                            : QAccessible::Client)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Read afresh at each query, so a changed mark needs only an event and no new interface.
        const QVariant checked = widget()->property(kChecked);
        if (checked.isValid()) {
            s.checkable = true;
            s.checked = checked.toBool();
        }
        if (role() == QAccessible::Dialog)
            s.modal = true;
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        QString s = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && s.isEmpty())
            s = widget()->windowTitle();
        return s;
    }
};

QAccessibleInterface *propertyFactory(const QString &, QObject *object)
{
    // The widget test is what makes the static_cast below valid.
    if (!object || !object->isWidgetType())
        return nullptr;
    // A null result leaves the object to the interface Qt would otherwise give it.
    if (!object->property(kRole).isValid() && !object->property(kChecked).isValid())
        return nullptr;
    return new PropertyInterface(static_cast<QWidget *>(object));
}

void installFactory()
{
    // The static initialiser runs once, so the factory is registered a single time however often
    // the setters call this.
    static const bool installed = [] {
        QAccessible::installFactory(propertyFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

// A widget's interface is made once and kept: a role set after that needs a fresh one.
void forgetInterface(QWidget *w)
{
    if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

} // namespace

void setAccessibleText(QWidget *control, std::function<QString()> name)
{
    followLanguage(control, [control, name = std::move(name)] { control->setAccessibleName(name()); });
}

void setAccessibleText(QWidget *control, const char *arabic, const char *english)
{
    // Only the pointers are captured, so both strings must live as long as control, as literals
    // do.
    setAccessibleText(control, [arabic, english] { return _tr(arabic, english); });
}

void setAccessibleTextAndTip(QWidget *control, const char *arabic, const char *english)
{
    followLanguage(control, [control, arabic, english] {
        const QString text = _tr(arabic, english);
        control->setAccessibleName(text);
        control->setToolTip(text);
    });
}

void setAccessibleRole(QWidget *widget, QAccessible::Role role)
{
    installFactory();
    // Has to be worked out before the property is written, since afterwards it would be false
    // every time.
    const bool fresh = !widget->property(kRole).isValid() && !widget->property(kChecked).isValid();
    widget->setProperty(kRole, int(role));
    if (fresh)
        forgetInterface(widget);
}

void setAccessibleChecked(QWidget *widget, bool checked)
{
    installFactory();
    const QVariant before = widget->property(kChecked);
    // An unchanged state sends no event, so repeated calls stay silent.
    if (before.isValid() && before.toBool() == checked)
        return;
    const bool fresh = !widget->property(kRole).isValid() && !before.isValid();
    widget->setProperty(kChecked, checked);
    if (fresh) {
        forgetInterface(widget);
        return;
    }
    // In this event the flags name the states that changed, not their new values, so checked is
    // set even when the mark was cleared.
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}

void announceAlert(QWidget *alert)
{
    QAccessibleEvent shown(alert, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
    QAccessibleEvent event(alert, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

} // namespace orlumo
