/*
 * Keeps a button's text, icon, enabled state and ring in step with one loading flag. The label and
 * icon are stored apart from what the button shows, so setLoading can blank them and later bring
 * them back.
 */
#include "widgets/action_button.h"

#include "widgets/progress_ring.h"

namespace orlumo {

ActionButton::ActionButton(const QString &label, Icon icon, std::function<void()> onPressed, bool isLoading,
                           QWidget *parent)
    : QPushButton(parent), _label(label), _icon(makeIcon(icon, Qt::white))
{
    setProperty("orlumoRole", QStringLiteral("action"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setIconSize(QSize(18, 18));
    _ring = new ProgressRing(18, this);
    _ring->setColor(Qt::white);
    _ring->hide();
    connect(this, &QPushButton::clicked, this, [this, fn = std::move(onPressed)] {
        if (!_loading && fn)
            fn();
    });
    // Must follow the ring's creation, since setLoading shows and moves it.
    setLoading(isLoading);
}

void ActionButton::setLabel(const QString &label)
{
    _label = label;
    // While loading, the new label is only stored; setLoading(false) shows it.
    if (!_loading)
        setText(label);
    updateGeometry();
}

void ActionButton::setLoading(bool loading)
{
    _loading = loading;
    setEnabled(!loading);
    setText(loading ? QString() : _label);
    setIcon(loading ? QIcon() : _icon);
    _ring->setVisible(loading);
    _ring->move((width() - _ring->width()) / 2, (height() - _ring->height()) / 2);
}

QSize ActionButton::sizeHint() const
{
    // Keeps its width while the label is hidden behind the ring.
    QSize s = QPushButton::sizeHint();
    if (_loading) {
        QFontMetrics fm(font());
        // A label 100 pixels wide gives at least 100 + 18 + 40 = 158.
        s.setWidth(qMax(s.width(), fm.horizontalAdvance(_label) + iconSize().width() + 40));
    }
    return s;
}

void ActionButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    // No layout holds the ring, so it is centred again at each new size.
    _ring->move((width() - _ring->width()) / 2, (height() - _ring->height()) / 2);
}

} // namespace orlumo
