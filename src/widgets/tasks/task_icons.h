#pragma once

#include "widgets/icons.h"

class QToolButton;

namespace orlumo {

// The marks of the to-do list and the due-date centre, drawn in code on the same 24 x 24 grid as the
// shared icons so they take any colour and size.
enum class TaskIcon {
    Business,     // a building: commercial register, company lines
    VerifiedUser, // a shield with a tick: licence
    School,       // a mortarboard: certificate
    Security,     // a shield: insurance
    Assignment,   // a clipboard: any other document
    CreditCard,   // residence permit
    Description,  // a page with lines: worker document
    Wallet,
    Timer,
    Calendar,
    Block,   // a circle struck through: mark as not important
    Restore, // a turning arrow: restore as important
    Delete,  // a bin
    Receipt,
    Clock,
    Back, // an arrow toward the start of the line
};

void paintIcon(QPainter &painter, TaskIcon icon, const QRectF &rect, const QColor &color,
               Qt::LayoutDirection dir = Qt::LeftToRight);
QIcon makeTaskIcon(TaskIcon icon, const QColor &color);

// A flat round-cornered button that shows only its icon (row and card actions).
QToolButton *makeIconButton(const QString &objectName, const QIcon &icon, const QString &toolTip, QWidget *parent);

using TaskIconView = IconSetView<TaskIcon>;

} // namespace orlumo
