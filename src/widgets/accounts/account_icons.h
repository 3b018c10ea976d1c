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

// The marks do not turn with the reading direction; dir is there for the shared view.
void paintIcon(QPainter &painter, AccountIcon icon, const QRectF &rect, const QColor &color,
               Qt::LayoutDirection dir = Qt::LeftToRight);
// Without a colour the icon takes the application palette's text colour when it is painted.
QIcon makeAccountIcon(AccountIcon icon, const QColor &color = QColor());

using AccountIconView = IconSetView<AccountIcon>;

} // namespace orlumo
