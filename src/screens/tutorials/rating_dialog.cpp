/*
 * Collects one to five stars and an optional review, and hands them to the tutorial service as one
 * rating. The constructor builds the widgets, loads the user's earlier rating if the service has
 * one, and then draws the stars and the line about the tutorial's current rating. The choice lives
 * in _rating, where 0 means nothing chosen yet, and a change of it must be followed by refresh(),
 * which redraws the stars and enables the submit button. Submitting stores the rating first, then
 * closes the dialog, and after that runs the caller's callback and shows the thanks on the parent
 * widget.
 */
#include "screens/tutorials/rating_dialog.h"

#include "models/tutorial.h"
#include "models/tutorial_rating.h"
#include "screens/tutorials/tutorial_messages.h"
#include "services/tutorials/tutorial_service.h"
#include "state/tutorial_detail_rules.h"
#include "utils/record_dates.h"
#include "widgets/text_label.h"
#include "widgets/text_style.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace orlumo {

namespace {

// The rater: the signed-in user, or a new time-based id each time nobody is signed in.
std::pair<QString, QString> rater(const TutorialScreenEnv &env)
{
    // currentUser may be an empty function, and calling an empty std::function throws, so it is
    // tested first.
    if (const auto user = env.currentUser ? env.currentUser() : std::nullopt)
        return {user->id, user->name};
    return {QStringLiteral("user_") + QString::number(nowDateTime().millisecondsSinceEpoch()),
            QStringLiteral("مستخدم")};
}

} // namespace

RatingDialog::RatingDialog(TutorialScreenEnv env, std::shared_ptr<Tutorial> tutorial,
                           std::function<void()> onRatingSubmitted, QWidget *anyWidgetInWindow)
    : DialogOverlay(anyWidgetInWindow, QStringLiteral("★ تقييم الشرح")), _env(std::move(env)),
      _tutorial(std::move(tutorial)), _onRatingSubmitted(std::move(onRatingSubmitted))
{
    setObjectName(QStringLiteral("ratingDialog"));
    setLayoutDirection(Qt::RightToLeft); // Arabic only, whatever the language
    auto *title = new TextLabel(_tutorial->title, this);
    title->setWordWrap(true);
    styleText(title, 1.05, true);
    body()->addWidget(title);
    body()->addWidget(new TextLabel(QStringLiteral("تقييمك:"), this));
    auto *starsRow = new QHBoxLayout;
    starsRow->addStretch(1);
    // k is the rating a star stands for, so its place in _stars is k - 1. The click handler copies
    // k, because the loop variable is gone by the time of a click.
    for (int k = 1; k <= 5; ++k) {
        auto *star = new QToolButton(this);
        star->setObjectName(QStringLiteral("star%1").arg(k));
        star->setCursor(Qt::PointingHandCursor);
        star->setAutoRaise(true);
        star->setStyleSheet(QStringLiteral("QToolButton { color: #FFC107; font-size: 30px; border: none; }"));
        connect(star, &QToolButton::clicked, this, [this, k] { setRating(k); });
        _stars[k - 1] = star;
        starsRow->addWidget(star);
    }
    starsRow->addStretch(1);
    body()->addLayout(starsRow);
    _word = new TextLabel(this);
    _word->setObjectName(QStringLiteral("ratingWord"));
    _word->setAlignment(Qt::AlignCenter);
    _word->setMinimumHeight(_word->fontMetrics().height());
    body()->addWidget(_word);
    body()->addWidget(new TextLabel(QStringLiteral("مراجعتك (اختياري):"), this));
    _review = new QPlainTextEdit(this);
    _review->setObjectName(QStringLiteral("ratingReview"));
    _review->setPlaceholderText(QStringLiteral("شاركنا رأيك في هذا الشرح..."));
    // Four lines of text plus 16 pixels: with a line spacing of 18 the field is 88 pixels high.
    _review->setFixedHeight(_review->fontMetrics().lineSpacing() * 4 + 16);
    body()->addWidget(_review);
    _current = new TextLabel(this);
    _current->setObjectName(QStringLiteral("currentRating"));
    _current->setWordWrap(true);
    body()->addWidget(_current);
    auto *cancel = addButton(QStringLiteral("إلغاء"), QStringLiteral("cancel"), QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    _submit = addButton(QStringLiteral("إرسال التقييم"), QStringLiteral("submitRating"));
    connect(_submit, &QPushButton::clicked, this, &RatingDialog::submitRating);

    // This id serves the lookup of an earlier rating. submitRating() asks again, so a rating goes
    // to whoever is signed in when it is sent.
    const auto [userId, userName] = rater(_env);
    Q_UNUSED(userName);
    if (_env.service) {
        if (const auto earlier = _env.service->getUserRating(_tutorial->id, userId)) {
            _rating = int(earlier->rating);
            _review->setPlainText(earlier->review);
        }
        connect(_env.service, &TutorialService::changed, this, &RatingDialog::refreshCurrent);
    }
    refresh();
    refreshCurrent();
}

QString RatingDialog::review() const
{
    return _review->toPlainText();
}

void RatingDialog::setRating(int stars)
{
    // 7 becomes 5 and -1 becomes 0, which keeps the star loop and the submit button within the
    // range they know.
    _rating = std::clamp(stars, 0, 5);
    refresh();
}

void RatingDialog::setReview(const QString &text)
{
    _review->setPlainText(text);
}

bool RatingDialog::canSubmit() const
{
    return _submit->isEnabled();
}

void RatingDialog::refresh()
{
    for (int k = 1; k <= 5; ++k)
        _stars[k - 1]->setText(k <= _rating ? QStringLiteral("★") : QStringLiteral("☆"));
    _word->setText(ratingWord(_rating)); // kept in place while empty, so the dialog keeps its size
    _submit->setEnabled(_rating > 0);
}

void RatingDialog::refreshCurrent()
{
    const QString text = currentRatingText(*_tutorial);
    _current->setText(text.isEmpty() ? QString() : QStringLiteral("📊 ") + text);
    _current->setVisible(!text.isEmpty());
    // Showing or hiding the line changes the height the panel needs. During construction the
    // dialog is not visible yet, so this step is skipped.
    if (isVisible())
        layoutPanel(rect());
}

void RatingDialog::submitRating()
{
    // The button is disabled at 0 stars, but this method is public and can be called without it.
    if (_rating < 1 || !_env.service)
        return;
    const auto [userId, userName] = rater(_env);
    auto r = std::make_shared<TutorialRating>();
    r->id = TutorialRating::generateId();
    r->tutorialId = _tutorial->id;
    r->userId = userId;
    r->userName = userName;
    r->rating = _rating;
    r->review = _review->toPlainText().trimmed();
    r->createdAt = nowDateTime();
    // Taken before close(), after which the dialog's own members are not used again. The pointer
    // turns null if the callback deletes the parent.
    QPointer<QWidget> anchor(parentWidget());
    // A failure leaves the dialog open with the stars and the review as they were, so the user can
    // try again.
    try {
        _env.service->addRating(r);
    } catch (const std::exception &e) {
        showTutorialError(this, QStringLiteral("❌ خطأ: ") + QString::fromUtf8(e.what()));
        return;
    }
    // A local copy, so the callback can still run if closing destroys the dialog.
    std::function<void()> done = _onRatingSubmitted;
    close();
    if (done)
        done();
    if (anchor)
        showTutorialSuccess(anchor, QStringLiteral("شكراً لك! تم إضافة تقييمك بنجاح"), 4000);
}

} // namespace orlumo
