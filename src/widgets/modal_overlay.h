#pragma once

#include <QPointer>
#include <QWidget>

namespace orlumo {

// A layer over a whole window for dialogs and sheets: a dimming scrim that keeps
// clicks, Tab and shortcuts away from the page below, with one panel on top.
// Shown with open(); it returns at once, and the caller hears of the outcome through
// signals or callbacks, so no event loop is nested. close() removes and deletes it.
class ModalOverlay : public QWidget {
    Q_OBJECT
public:
    explicit ModalOverlay(QWidget *anyWidgetInWindow);
    ~ModalOverlay() override;

    // Covers the window, raises itself and moves the focus inside.
    void open();
    // Places the panel again, after what it holds grew or shrank while open.
    void refit() { layoutPanel(rect()); }
    QWidget *panel() const { return _panel; }

signals:
    // A press on the scrim or Escape; sent once the overlay has closed.
    void dismissed();
    // Emitted once, whatever closed the overlay.
    void closed();

protected:
    // The panel must be set before open().
    void setPanel(QWidget *panel);
    // Places the panel inside area (the overlay's own rect).
    virtual void layoutPanel(const QRect &area) = 0;
    // Scrim press and Escape: closes and emits dismissed().
    virtual void dismiss();

    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isTopmostInWindow() const;

    QWidget *_window;
    QWidget *_panel = nullptr;
    QPointer<QWidget> _focusBefore;
    bool _closedEmitted = false;
};

} // namespace orlumo
