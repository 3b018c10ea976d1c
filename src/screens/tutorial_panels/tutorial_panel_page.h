#pragma once
// What both tutorial panels are as pages: the section background, and one redraw at the next turn for
// every request made before it (a new look, a language change and the services' notifications).

#include "widgets/deferred_once.h"

#include <QWidget>

namespace orlumo {

class TutorialPanelPage : public QWidget {
    Q_OBJECT
protected:
    explicit TutorialPanelPage(QWidget *parent = nullptr);

    // Builds what depends on the services' lists and the role.
    virtual void redraw() = 0;
    void requestRedraw() { _redraw.request(); }

    void paintEvent(QPaintEvent *) override;
    // The cards take their colours when they are made: a new look draws them again.
    void changeEvent(QEvent *event) override;

private:
    DeferredOnce _redraw{this, [this] { redraw(); }};
};

} // namespace orlumo
