#pragma once
// Line icons of the company screens that the shared icon set does not have, drawn in code on the
// same 24 x 24 grid so they match it.

#include "widgets/icons.h"

class QLineEdit;

namespace orlumo {

class CustomTextField;

enum class CompanyIcon {
    Building,
    AddBusiness,
    Person,
    People,
    Badge,
    Card,
    Phone,
    Lock,
    Login,
    Shield,
    Document,
    Label,
    Numbers,
    Calendar,
    CalendarEdit,
    Delete,
    Clear,
    Edit,
    Save,
    PaperClip,
    Upload,
    Warning,
    Error,
    Search,
    Add,
    Back,
    ExpandMore,
    ExpandLess,
    Folder,
    Paste,
    Analytics,
    Done,
};

void paintIcon(QPainter &painter, CompanyIcon icon, const QRectF &rect, const QColor &color,
               Qt::LayoutDirection dir = Qt::LeftToRight);
// Without a colour the icon takes the palette's text colour when it is painted.
QIcon makeCompanyIcon(CompanyIcon icon, const QColor &color = QColor());

using CompanyIconView = IconSetView<CompanyIcon>;

// Draws icon in place of the shared field's leading icon, in the colour the field gives its own.
void setFieldIcon(CustomTextField *field, CompanyIcon icon);
// Keeps the edit's text at the reading start (right in Arabic) whatever the text's own direction, as
// numbers and Latin names would otherwise stand at the left of an Arabic form.
void followReadingDirection(QLineEdit *edit);
// The visual alignment of the reading start for widget's direction, for labels that may hold Latin text.
Qt::Alignment readingStart(const QWidget *widget, Qt::Alignment vertical = Qt::AlignVCenter);

// A hint shown inside the field while it has the focus and is empty (the label floats above it).
void setFieldHint(CustomTextField *field, const QString &hint);

} // namespace orlumo
