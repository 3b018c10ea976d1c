#pragma once

#include "widgets/modal_overlay.h"

namespace orlumo {

struct SheetOptions {
    // Heights as fractions of the window's height. The sheet opens at initialHeight and
    // the user drags it between minHeight and maxHeight; dragged well below minHeight it closes.
    double initialHeight = 0.55;
    double minHeight = 0.35;
    double maxHeight = 0.9;
    // As high as its content needs (at most maxHeight) instead of the heights above.
    bool fitContent = false;
    int maxWidth = 640;
};

// A panel rising from the bottom of the window over a scrim, with rounded top corners
// and a drag handle. It closes on a scrim press, Escape, a drag down, or close().
class SheetOverlay : public ModalOverlay {
    Q_OBJECT
public:
    // Takes content, opens at once and returns; listen to closed() for the end.
    static SheetOverlay *open(QWidget *anyWidgetInWindow, QWidget *content, const SheetOptions &options = {});

    // Presses and drags on w move the sheet too (the handle always does).
    void addDragArea(QWidget *w);
    // The current height as a fraction of the window's height.
    double heightFraction() const { return _fraction; }
    QWidget *content() const { return _content; }

protected:
    void layoutPanel(const QRect &area) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    SheetOverlay(QWidget *anyWidgetInWindow, QWidget *content, const SheetOptions &options);
    void dragTo(int globalY);
    void endDrag();

    SheetOptions _options;
    QWidget *_content;
    QWidget *_handle;
    QList<QPointer<QWidget>> _dragAreas;
    double _fraction;
    bool _dragging = false;
    int _dragStartY = 0;
    double _dragStartFraction = 0;
};

} // namespace orlumo
