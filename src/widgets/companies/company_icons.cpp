/*
 * Draws a set of line icons from painter primitives and fits icons, hints and alignment to text
 * fields. paintIcon() maps the target rectangle to the icon grid and leaves the drawing to
 * paintOnGrid(), where each icon is a case built from shared shape helpers. The field helpers
 * attach small event filters owned by the field or its line edit, so hint and alignment keep
 * following focus and layout direction after a single call.
 */
#include "widgets/companies/company_icons.h"

#include "utils/app_theme.h"
#include "widgets/custom_text_field.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace orlumo {

namespace {

void dot(QPainter &p, const QColor &color, qreal x, qreal y, qreal r)
{
    // The dot is filled and has no outline, the reverse of the strokes around it. Restoring the
    // painter lets callers go on drawing lines after a dot, as building() does.
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(x, y), r, r);
    p.restore();
}

// A head above an open shoulder curve, 14 wide and 16 high at scale 1. With top 3 the head covers
// y 3 to 10. The shoulders start at y 19 and peak near 14.9, as the curve goes three quarters of
// the way to its control points at 13.5.
void person(QPainter &p, qreal cx, qreal top, qreal scale)
{
    p.drawEllipse(QPointF(cx, top + 3.5 * scale), 3.5 * scale, 3.5 * scale);
    QPainterPath body;
    body.moveTo(cx - 7 * scale, top + 16 * scale);
    body.cubicTo(cx - 7 * scale, top + 10.5 * scale, cx + 7 * scale, top + 10.5 * scale, cx + 7 * scale,
                 top + 16 * scale);
    p.drawPath(body);
}

void building(QPainter &p, const QColor &color, qreal left, qreal width)
{
    p.drawRoundedRect(QRectF(left, 3.5, width, 17), 1.5, 1.5);
    // A quarter of the width puts the two window columns at one and three quarters. For left 5 and
    // width 14 they are at x 8.5 and 15.5, with rows at y 7.5, 11.3 and 15.1. The door lines stand
    // 1.8 on either side of the middle.
    const qreal w = width / 4;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 2; ++col)
            dot(p, color, left + w * (1 + 2 * col), 7.5 + row * 3.8, 1.1);
    gridLine(p, left + width / 2 - 1.8, 20.5, left + width / 2 - 1.8, 17);
    gridLine(p, left + width / 2 + 1.8, 20.5, left + width / 2 + 1.8, 17);
}

void calendar(QPainter &p, const QColor &color)
{
    p.drawRoundedRect(QRectF(3.5, 5, 17, 15.5), 2, 2);
    gridLine(p, 3.5, 9.5, 20.5, 9.5);
    gridLine(p, 8, 3, 8, 6.5);
    gridLine(p, 16, 3, 16, 6.5);
    for (int i = 0; i < 3; ++i)
        dot(p, color, 8 + i * 4, 13.5, 1);
    dot(p, color, 8, 17, 1);
}

// A slanted body with its tip at the lower left, in (x, y + 12.5 * s). It spans 10 * s across, and
// its top edge starts 2.5 * s below y: at (3.5, 3.5) with s 1.35 it reaches x 17 and y from about
// 6.9 to 20.4.
void pencil(QPainter &p, qreal x, qreal y, qreal s)
{
    drawClosedPath(p, {{x, y + 10 * s},
                       {x + 7.5 * s, y + 2.5 * s},
                       {x + 10 * s, y + 5 * s},
                       {x + 2.5 * s, y + 12.5 * s},
                       {x, y + 12.5 * s}});
}

void paintOnGrid(QPainter &p, CompanyIcon icon, const QColor &color, bool mirrored)
{
    // The starting pen for all icons, with its width in grid units. Cases with finer or
    // overlapping shapes replace it with 1.8.
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // There is no default label, so a compiler that checks switches over enums can report a new
    // icon without a case. mirrored matters to Back alone; the other icons look the same in both
    // directions.
    switch (icon) {
    case CompanyIcon::Building:
        building(p, color, 5, 14);
        break;
    case CompanyIcon::AddBusiness:
        p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // Narrower than the plain building: it ends at x 14.5, which leaves room for the plus
        // around (19, 13) with arms of 4.
        building(p, color, 2.5, 12);
        gridLine(p, 19, 9, 19, 17);
        gridLine(p, 15, 13, 23, 13);
        break;
    case CompanyIcon::Person:
        person(p, 12, 3, 1);
        break;
    case CompanyIcon::People:
        p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // At this scale a figure is 11.9 wide, so the two cover x 2.55 to 14.45 and 10.05 to 21.95
        // and overlap in the middle.
        person(p, 8.5, 5, 0.85);
        person(p, 16, 4, 0.85);
        break;
    case CompanyIcon::Badge:
        p.drawRoundedRect(QRectF(2.5, 5, 19, 14), 2, 2);
        p.drawEllipse(QPointF(8, 11), 2.2, 2.2);
        gridLine(p, 5, 16, 11, 16);
        gridLine(p, 14, 10, 18.5, 10);
        gridLine(p, 14, 14, 18.5, 14);
        break;
    case CompanyIcon::Card:
        p.drawRoundedRect(QRectF(2.5, 5, 19, 14), 2, 2);
        gridLine(p, 2.5, 9.5, 21.5, 9.5);
        gridLine(p, 6, 15, 11, 15);
        break;
    case CompanyIcon::Phone:
        p.drawRoundedRect(QRectF(7, 2.5, 10, 19), 2, 2);
        gridLine(p, 10.5, 18.5, 13.5, 18.5);
        break;
    case CompanyIcon::Lock:
        p.drawRoundedRect(QRectF(5, 10.5, 14, 10.5), 2, 2);
        // Angles are in sixteenths of a degree, counted from the right-hand side against the
        // clock, so this is the upper half of the ellipse. Its ends lie at y 9.5, and the round
        // caps of the 2-wide pen close the gap to the body at 10.5.
        p.drawArc(QRectF(8, 3.5, 8, 12), 0, 180 * 16);
        dot(p, color, 12, 15.5, 1.4);
        break;
    case CompanyIcon::Login: {
        // The frame is left open on its left side, where the arrow enters and ends at x 14.
        p.drawPolyline(QPolygonF({QPointF(13, 3.5), QPointF(19.5, 3.5), QPointF(19.5, 20.5), QPointF(13, 20.5)}));
        gridLine(p, 3.5, 12, 14, 12);
        p.drawPolyline(QPolygonF({QPointF(10, 8), QPointF(14, 12), QPointF(10, 16)}));
        break;
    }
    case CompanyIcon::Shield: {
        QPainterPath s;
        s.moveTo(12, 2.5);
        s.lineTo(20, 5.5);
        s.lineTo(20, 11);
        // The two lower curves mirror each other about x 12 (16.5 against 7.5, 20 against 4), so a
        // change to one side needs the same on the other.
        s.cubicTo(20, 16, 16.5, 19.5, 12, 21.5);
        s.cubicTo(7.5, 19.5, 4, 16, 4, 11);
        s.lineTo(4, 5.5);
        s.closeSubpath();
        p.drawPath(s);
        p.drawPolyline(QPolygonF({QPointF(8.5, 11.5), QPointF(11, 14), QPointF(15.5, 9.5)}));
        break;
    }
    case CompanyIcon::Document: {
        drawClosedPath(p, {{6, 2.5}, {14, 2.5}, {19, 7.5}, {19, 21.5}, {6, 21.5}});
        // Adds the fold to the corner the outline cuts off, between (14, 2.5) and (19, 7.5).
        p.drawPolyline(QPolygonF({QPointF(14, 2.5), QPointF(14, 7.5), QPointF(19, 7.5)}));
        gridLine(p, 9, 12, 16, 12);
        gridLine(p, 9, 16, 16, 16);
        break;
    }
    case CompanyIcon::Label: {
        drawClosedPath(p, {{3, 6}, {15, 6}, {21, 12}, {15, 18}, {3, 18}});
        dot(p, color, 15, 12, 1.3);
        break;
    }
    case CompanyIcon::Numbers:
        gridLine(p, 9.5, 4, 7.5, 20);
        gridLine(p, 16.5, 4, 14.5, 20);
        gridLine(p, 4.5, 9, 20, 9);
        gridLine(p, 4, 15, 19.5, 15);
        break;
    case CompanyIcon::Calendar:
        calendar(p, color);
        break;
    case CompanyIcon::CalendarEdit:
        p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The outline is open at the lower right, from (12, 20.5) round to (20.5, 10), to make
        // room for the pencil. calendar() would draw a closed box through it.
        p.drawPolyline(
            QPolygonF({QPointF(12, 20.5), QPointF(3.5, 20.5), QPointF(3.5, 5), QPointF(20.5, 5), QPointF(20.5, 10)}));
        gridLine(p, 3.5, 9.5, 20.5, 9.5);
        gridLine(p, 8, 3, 8, 6.5);
        gridLine(p, 16, 3, 16, 6.5);
        pencil(p, 13, 10.5, 0.85);
        break;
    case CompanyIcon::Delete:
        gridLine(p, 4, 6.5, 20, 6.5);
        p.drawPolyline(QPolygonF({QPointF(9, 6.5), QPointF(9.5, 3.5), QPointF(14.5, 3.5), QPointF(15, 6.5)}));
        p.drawPolyline(QPolygonF({QPointF(6, 6.5), QPointF(7, 21), QPointF(17, 21), QPointF(18, 6.5)}));
        gridLine(p, 10, 10.5, 10, 17);
        gridLine(p, 14, 10.5, 14, 17);
        break;
    case CompanyIcon::Clear:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        gridLine(p, 8.8, 8.8, 15.2, 15.2);
        gridLine(p, 15.2, 8.8, 8.8, 15.2);
        break;
    case CompanyIcon::Edit:
        pencil(p, 3.5, 3.5, 1.35);
        gridLine(p, 13, 20.5, 20.5, 20.5);
        break;
    case CompanyIcon::Save: {
        drawClosedPath(p, {{3.5, 3.5}, {17, 3.5}, {20.5, 7}, {20.5, 20.5}, {3.5, 20.5}});
        p.drawRect(QRectF(7.5, 3.5, 8, 5));
        p.drawEllipse(QPointF(12, 14.5), 2.6, 2.6);
        break;
    }
    case CompanyIcon::PaperClip: {
        // One continuous stroke: down the outer right side, round the bottom, up the left, over
        // the top, then down and up again inside. The legs stand at x 16.5, 7.5, 13.5 and 10.5,
        // which nests the inner loop in the outer one.
        QPainterPath clip;
        clip.moveTo(16.5, 7);
        clip.lineTo(16.5, 16.5);
        clip.cubicTo(16.5, 22, 7.5, 22, 7.5, 16.5);
        clip.lineTo(7.5, 6);
        clip.cubicTo(7.5, 2, 13.5, 2, 13.5, 6);
        clip.lineTo(13.5, 15.5);
        clip.cubicTo(13.5, 17.5, 10.5, 17.5, 10.5, 15.5);
        clip.lineTo(10.5, 8);
        p.drawPath(clip);
        break;
    }
    case CompanyIcon::Upload: {
        drawClosedPath(p, {{6, 2.5}, {14, 2.5}, {19, 7.5}, {19, 21.5}, {6, 21.5}});
        gridLine(p, 12.5, 18, 12.5, 10.5);
        p.drawPolyline(QPolygonF({QPointF(9.5, 13.5), QPointF(12.5, 10.5), QPointF(15.5, 13.5)}));
        break;
    }
    case CompanyIcon::Folder: {
        drawClosedPath(p, {{2.5, 5.5}, {9.5, 5.5}, {11.5, 7.5}, {21.5, 7.5}, {21.5, 19.5}, {2.5, 19.5}});
        gridLine(p, 2.5, 10.5, 21.5, 10.5);
        break;
    }
    case CompanyIcon::Paste: {
        p.drawRoundedRect(QRectF(4.5, 4.5, 15, 17), 1.5, 1.5);
        p.drawRoundedRect(QRectF(8.5, 2.5, 7, 4), 1, 1);
        gridLine(p, 8, 12, 16, 12);
        gridLine(p, 8, 16, 14, 16);
        break;
    }
    case CompanyIcon::Analytics: {
        p.drawRoundedRect(QRectF(3.5, 3.5, 17, 17), 2, 2);
        // The three bars share the base line at y 16.5 and differ in their upper end, giving
        // heights of 4.5, 8.5 and 3.
        gridLine(p, 8, 16.5, 8, 12);
        gridLine(p, 12, 16.5, 12, 8);
        gridLine(p, 16, 16.5, 16, 13.5);
        break;
    }
    case CompanyIcon::Done:
        p.drawPolyline(QPolygonF({QPointF(4.5, 12.5), QPointF(9.5, 17.5), QPointF(19.5, 7)}));
        break;
    case CompanyIcon::Warning: {
        drawClosedPath(p, {{12, 3}, {22, 20.5}, {2, 20.5}});
        gridLine(p, 12, 9.5, 12, 14.5);
        // The bar's round cap ends at y 15.5 and the dot starts at 16.4, so the two stay apart.
        dot(p, color, 12, 17.6, 1.2);
        break;
    }
    case CompanyIcon::Error:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        gridLine(p, 12, 7, 12, 13);
        dot(p, color, 12, 16.5, 1.3);
        break;
    case CompanyIcon::Search:
        p.drawEllipse(QPointF(10.5, 10.5), 6, 6);
        gridLine(p, 15, 15, 20.5, 20.5);
        break;
    case CompanyIcon::Add:
        gridLine(p, 12, 5, 12, 19);
        gridLine(p, 5, 12, 19, 12);
        break;
    case CompanyIcon::Back:
        // Points to the start side: left in English, right in Arabic.
        if (mirrored) {
            // The same arrow with x turned into 24 - x: the tip moves from 4 to 20.
            gridLine(p, 4, 12, 20, 12);
            p.drawPolyline(QPolygonF({QPointF(14, 6), QPointF(20, 12), QPointF(14, 18)}));
        } else {
            gridLine(p, 4, 12, 20, 12);
            p.drawPolyline(QPolygonF({QPointF(10, 6), QPointF(4, 12), QPointF(10, 18)}));
        }
        break;
    case CompanyIcon::ExpandMore:
        p.drawPolyline(QPolygonF({QPointF(6, 9), QPointF(12, 15), QPointF(18, 9)}));
        break;
    case CompanyIcon::ExpandLess:
        p.drawPolyline(QPolygonF({QPointF(6, 15), QPointF(12, 9), QPointF(18, 15)}));
        break;
    }
}

// Shows a hint as the placeholder of a field's line edit while that has the focus, and clears it
// when the focus leaves. It is a child of the field, and its object name is how setFieldHint()
// finds it again.
class FieldHint final : public QObject {
public:
    FieldHint(CustomTextField *field, const QString &hint) : QObject(field), _edit(field->lineEdit()), _hint(hint)
    {
        setObjectName(QStringLiteral("fieldHint"));
        _edit->installEventFilter(this);
    }
    void setHint(const QString &hint)
    {
        _hint = hint;
        // A field that already has the focus gets no new FocusIn, so the new text must be shown
        // here. Otherwise it waits for the next one.
        if (_edit->hasFocus())
            _edit->setPlaceholderText(hint);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == _edit && event->type() == QEvent::FocusIn)
            _edit->setPlaceholderText(_hint);
        else if (watched == _edit && event->type() == QEvent::FocusOut)
            _edit->setPlaceholderText(QString());
        // The filter just watches; the line edit must still get its focus events.
        return false;
    }

private:
    QLineEdit *_edit;
    QString _hint;
};

// Keeps a line edit's text aligned to the side reading starts from, again whenever its layout
// direction changes.
class ReadingDirection final : public QObject {
public:
    explicit ReadingDirection(QLineEdit *edit) : QObject(edit), _edit(edit)
    {
        edit->installEventFilter(this);
        // No event announces the direction the edit already has, so the first alignment is set by
        // hand.
        apply();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == _edit && event->type() == QEvent::LayoutDirectionChange)
            apply();
        return false;
    }

private:
    void apply() { _edit->setAlignment(readingStart(_edit)); }
    QLineEdit *_edit;
};

} // namespace

void followReadingDirection(QLineEdit *edit)
{
    // The edit is the parent of this object and deletes it, so no pointer is kept.
    new ReadingDirection(edit);
}

Qt::Alignment readingStart(const QWidget *widget, Qt::Alignment vertical)
{
    // AlignAbsolute stops Qt from swapping left and right by itself in right-to-left layouts.
    // Without it, the AlignRight chosen here for such a widget would be turned back to the left.
    return (widget->layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute |
           vertical;
}

void paintIcon(QPainter &painter, CompanyIcon icon, const QRectF &rect, const QColor &color, Qt::LayoutDirection dir)
{
    paintOnIconGrid(painter, rect, [&] { paintOnGrid(painter, icon, color, dir == Qt::RightToLeft); });
}

QIcon makeCompanyIcon(CompanyIcon icon, const QColor &color)
{
    return makePaintedIcon(painterFor(icon), color, QStringLiteral("orlumo-company-icon"));
}

void setFieldIcon(CustomTextField *field, CompanyIcon icon)
{
    followReadingDirection(field->lineEdit());
    // The callback is handed on and may be called after the field is gone; it then returns an
    // invalid colour and does not touch the field.
    QPointer<CustomTextField> f(field);
    replaceControlIcon(field, icon, [f](const QPalette &) {
        if (!f)
            return QColor();
        // The palette passed in is ignored in favour of the field's own, and the focus is read at
        // the time of the call, so the colour fits the field's current state.
        const AppTheme &t = AppTheme::forPalette(f->palette());
        return f->lineEdit()->hasFocus() ? t.primary : t.secondaryText;
    });
}

void setFieldHint(CustomTextField *field, const QString &hint)
{
    // A field keeps a single FieldHint, because two would set different placeholders on the same
    // focus event. The search goes by name, as the class has no Q_OBJECT that a typed search would
    // need, and looks at direct children because the field is the parent.
    if (auto *existing = field->findChild<QObject *>(QStringLiteral("fieldHint"), Qt::FindDirectChildrenOnly)) {
        static_cast<FieldHint *>(existing)->setHint(hint); // only FieldHint takes that name
        return;
    }
    new FieldHint(field, hint);
}

} // namespace orlumo
