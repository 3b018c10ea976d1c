#pragma once

#include "widgets/icons.h"

namespace orlumo {

// The marks of the account screens and forms that the shared icon set does not have, drawn in
// code like it so they take any colour and size.
enum class AccountIcon {
    Wallet,
    Print,
    Calendar,
    CalendarDay,
    Delete,
    Save,
    Person,
    SearchOff,
    Task,
    Money,
    Notes,
};

void paintAccountIcon(QPainter &painter, AccountIcon icon, const QRectF &rect, const QColor &color);
// Without a colour the icon takes the application palette's text colour when it is painted.
QIcon makeAccountIcon(AccountIcon icon, const QColor &color = QColor());

// One icon at a fixed size; its colour is set, or read from its palette when painted.
class AccountIconView : public PaintedIconView {
    Q_OBJECT
public:
    explicit AccountIconView(AccountIcon icon, int size = 24, QWidget *parent = nullptr);

    void setIcon(AccountIcon icon);
    AccountIcon icon() const { return _icon; }

protected:
    void paintGlyph(QPainter &p, const QRectF &rect, const QColor &color, Qt::LayoutDirection dir) override;

private:
    AccountIcon _icon;
};

// Shows icon in place of the shared icon of a shared control (a page title, an empty state), at the
// same size and place, coloured by rule at paint time so it follows the look.
AccountIconView *replaceControlIcon(QWidget *control, AccountIcon icon, AccountIconView::ColorRule rule);

} // namespace orlumo
