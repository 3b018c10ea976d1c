#pragma once
// One to five stars and an optional review for a tutorial, kept on this device by the tutorial
// service. Arabic only.

#include "screens/tutorials/tutorial_screen_env.h"
#include "widgets/dialog_overlay.h"

#include <functional>
#include <memory>

class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace orlumo {

class TextLabel;

class RatingDialog : public DialogOverlay {
    Q_OBJECT
public:
    RatingDialog(TutorialScreenEnv env, std::shared_ptr<Tutorial> tutorial, std::function<void()> onRatingSubmitted,
                 QWidget *anyWidgetInWindow);

    int rating() const { return _rating; }
    QString review() const;
    void setRating(int stars);
    void setReview(const QString &text);
    bool canSubmit() const;
    void submitRating();

private:
    void refresh();
    void refreshCurrent();

    TutorialScreenEnv _env;
    std::shared_ptr<Tutorial> _tutorial;
    std::function<void()> _onRatingSubmitted;
    int _rating = 0;
    QToolButton *_stars[5] = {};
    TextLabel *_word = nullptr;
    TextLabel *_current = nullptr;
    QPlainTextEdit *_review = nullptr;
    QPushButton *_submit = nullptr;
};

} // namespace orlumo
