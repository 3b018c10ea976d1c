#pragma once
// One tutorial in the section's list: title, description, category, author and status, the
// rejection box on the user's own rejected tutorials, and a chevron. A tap opens the tutorial.

#include "models/tutorial.h"

#include <QFrame>

#include <functional>
#include <memory>

namespace orlumo {

class TutorialCard : public QFrame {
    Q_OBJECT
public:
    TutorialCard(std::shared_ptr<Tutorial> tutorial, bool showRejection, std::function<void()> onOpen,
                 std::function<void()> onResubmit, QWidget *parent = nullptr);

    const std::shared_ptr<Tutorial> &tutorial() const { return _tutorial; }

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::shared_ptr<Tutorial> _tutorial;
    std::function<void()> _onOpen;
};

// A small framed label whose text is cut to at most maxWidth pixels.
QWidget *tutorialChip(const QString &text, const QString &glyph, QWidget *parent, int maxWidth = 180);

} // namespace orlumo
