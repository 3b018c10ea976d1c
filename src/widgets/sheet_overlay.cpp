/*
 * Shows content in a sheet at the window's bottom edge and lets the user resize or close it by
 * dragging. Opening stacks a handle and the content in a panel and hands that to ModalOverlay. The
 * event filter then turns a left press on a marked widget into a drag, which changes _fraction and
 * lays the panel out again. Outside a drag, layoutPanel writes that fraction when fitting the
 * content and reads it otherwise. On release the sheet stays, returns to its least height or is
 * dismissed.
 */
#include "widgets/sheet_overlay.h"

#include "widgets/accessibility.h"

#include "utils/app_theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace orlumo {

namespace {

// The sheet's body: the surface colour with rounded top corners.
class SheetPanel final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppTheme &t = AppTheme::active();
        const qreal r = t.dialogRadius;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The box runs r below the widget, so its lower rounded corners are clipped and only the
        // upper ones show.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, r);
        path.addRoundedRect(box, r, r);
        p.fillPath(path, t.surface);
        if (t.dark)
            p.strokePath(path, QPen(t.border, 1));
    }
};

class DragHandle final : public QWidget {
public:
    explicit DragHandle(QWidget *parent) : QWidget(parent)
    {
        setFixedHeight(24);
        setCursor(Qt::SizeVerCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor c = AppTheme::active().secondaryText;
        c.setAlphaF(0.4);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(QRectF(width() / 2.0 - 16, 10, 32, 4), 2, 2);
    }
};

} // namespace

SheetOverlay *SheetOverlay::open(QWidget *anyWidgetInWindow, QWidget *content, const SheetOptions &options)
{
    auto *sheet = new SheetOverlay(anyWidgetInWindow, content, options);
    // Qualified because the static open here hides the base class's method of that name.
    sheet->ModalOverlay::open();
    return sheet;
}

SheetOverlay::SheetOverlay(QWidget *anyWidgetInWindow, QWidget *content, const SheetOptions &options)
    : ModalOverlay(anyWidgetInWindow), _options(options), _content(content), _fraction(options.initialHeight)
{
    setObjectName(QStringLiteral("sheetOverlay"));
    auto *panel = new SheetPanel;
    panel->setObjectName(QStringLiteral("sheetPanel"));
    setAccessibleRole(panel, QAccessible::Dialog);
    if (!content->accessibleName().isEmpty())
        panel->setAccessibleName(content->accessibleName());
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _handle = new DragHandle(panel);
    _handle->setObjectName(QStringLiteral("sheetDragHandle"));
    layout->addWidget(_handle);
    layout->addWidget(content, 1);
    setPanel(panel);
    addDragArea(_handle);
}

// The overlay already watches the application's events while open; this only marks w.
void SheetOverlay::addDragArea(QWidget *w)
{
    _dragAreas.append(w);
}

void SheetOverlay::layoutPanel(const QRect &area)
{
    const int width = qMin(area.width(), _options.maxWidth);
    int height;
    // During a drag the fitted height gives way to _fraction, or the sheet would not follow the
    // pointer.
    if (_options.fitContent && !_dragging) {
        const int wanted = panel()->layout()->heightForWidth(width);
        height = qMin(wanted > 0 ? wanted : panel()->sizeHint().height(), int(area.height() * _options.maxHeight));
        // Kept in step so that a drag starts from the height on screen.
        _fraction = area.height() > 0 ? double(height) / area.height() : 0;
    } else {
        height = int(area.height() * _fraction);
    }
    // QRect::bottom() is the last row inside the area, hence the + 1: in a 1000 by 800 area at
    // 0.55 the panel is 440 high from y 360, and at most 640 wide from x 180.
    panel()->setGeometry(area.left() + (area.width() - width) / 2, area.bottom() + 1 - height, width, height);
}

void SheetOverlay::dragTo(int globalY)
{
    const int h = height();
    if (h <= 0)
        return;
    // Measured from the press, not from the last move, so rounding does not add up.
    const double moved = double(_dragStartY - globalY) / h;
    // Upward drags stop at the top height; downward ones follow the pointer so a drag can close.
    const double top = _options.fitContent ? _dragStartFraction : _options.maxHeight;
    _fraction = qBound(0.0, _dragStartFraction + moved, top);
    layoutPanel(rect());
}

void SheetOverlay::endDrag()
{
    // Cleared first, so that layoutPanel below fits the content again under fitContent.
    _dragging = false;
    const double floor = _options.fitContent ? _dragStartFraction : _options.minHeight;
    // With minHeight 0.35 the limit is 0.2625: released at 0.30 the sheet goes back to 0.35, at
    // 0.25 it closes.
    if (_fraction < floor * 0.75) {
        dismiss();
        return;
    }
    _fraction = qMax(_fraction, floor);
    layoutPanel(rect());
}

bool SheetOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched->isWidgetType() && _dragAreas.contains(static_cast<QWidget *>(watched))) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *e = static_cast<QMouseEvent *>(event);
            if (e->button() == Qt::LeftButton) {
                _dragging = true;
                // Global, because the handle moves with the panel and a local position would shift
                // during the drag.
                _dragStartY = e->globalPosition().toPoint().y();
                _dragStartFraction = _fraction;
                return true;
            }
            break;
        }
        case QEvent::MouseMove:
            if (_dragging) {
                dragTo(static_cast<QMouseEvent *>(event)->globalPosition().toPoint().y());
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            if (_dragging) {
                endDrag();
                return true;
            }
            break;
        default:
            break;
        }
    }
    return ModalOverlay::eventFilter(watched, event);
}

} // namespace orlumo
