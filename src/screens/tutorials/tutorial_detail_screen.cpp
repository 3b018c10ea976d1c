/*
 * Shows one tutorial with its pages and comment thread, and carries out rating, commenting,
 * replying and management. The screen is redrawn in parts: rebuildActions() fills the menu,
 * rebuildBody() the tutorial and then the comments, rebuildInputBar() the input row, and rebuild()
 * runs them together. _replyingToCommentId ties the parts: it picks the input shown, highlights
 * the card being answered and decides what send() does. Server work runs in coroutines that hold
 * the screen by QPointer and test it after a wait before touching it again, because the page can
 * be closed meanwhile.
 */
#include "screens/tutorials/tutorial_detail_screen.h"

#include "models/tutorial.h"
#include "models/tutorial_comment.h"
#include "models/tutorial_rating.h"
#include "screens/tutorials/rating_dialog.h"
#include "screens/tutorials/tutorial_editor_screen.h"
#include "screens/tutorials/tutorial_image_view.h"
#include "screens/tutorials/tutorial_messages.h"
#include "services/server/api_service.h"
#include "services/tutorials/image_service.h"
#include "services/tutorials/tutorial_service.h"
#include "state/tutorial_detail_rules.h"
#include "utils/app_theme.h"
#include "utils/async_steps.h"
#include "utils/logging.h"
#include "utils/record_dates.h"
#include "utils/text.h"
#include "widgets/attachments/attachment_icons.h"
#include "widgets/companies/company_icons.h"
#include "widgets/confirm_dialog.h"
#include "widgets/custom_title_bar.h"
#include "widgets/dialog_overlay.h"
#include "widgets/icons.h"
#include "widgets/lazy_column.h"
#include "widgets/page_push.h"
#include "widgets/snack_message.h"
#include "widgets/text_label.h"
#include "widgets/text_style.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlumo {

namespace {

// Selectable text makes the label take mouse presses itself, so they do not reach the widget
// behind it. That is why a comment card has to watch its text label for long presses.
TextLabel *plain(const QString &text, QWidget *parent, bool wrap = true)
{
    auto *l = new TextLabel(text, parent);
    l->setWordWrap(wrap);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

// The management menu's marks: pencil blue, tick green, cross orange, pin purple, bin red.
QIcon menuIcon(const QString &value, bool pinned)
{
    if (value == QLatin1String("edit"))
        return makeCompanyIcon(CompanyIcon::Edit, QColor(0x21, 0x96, 0xF3));
    if (value == QLatin1String("approve"))
        return makeIcon(Icon::CheckCircle, QColor(0x4C, 0xAF, 0x50));
    if (value == QLatin1String("reject"))
        return makeIcon(Icon::Error, kTutorialOrange);
    if (value == QLatin1String("delete"))
        return makeCompanyIcon(CompanyIcon::Delete, QColor(0xF4, 0x43, 0x36));
    if (value == QLatin1String("pin")) {
        // The picture shows what a click will do: a pinned tutorial gets the hollow pin for
        // unpinning, an unpinned one the filled pin. The painter copies the flag, since it can run
        // long after this function has returned.
        return makePaintedIcon(
            [pinned](QPainter &p, const QRectF &rect, const QColor &color, Qt::LayoutDirection) {
                paintOnIconGrid(p, rect, [&] {
                    p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                    p.setBrush(pinned ? Qt::NoBrush : QBrush(color));
                    drawClosedPath(p, {{9, 3}, {15, 3}, {14, 10}, {17, 14}, {7, 14}, {10, 10}});
                    gridLine(p, 12, 14, 12, 21);
                });
            },
            QColor(0x9C, 0x27, 0xB0), pinned ? QStringLiteral("tutorialUnpin") : QStringLiteral("tutorialPin"));
    }
    // An unknown value gets an empty icon, so its menu entry still appears, just without a
    // picture.
    return {};
}

QString quoted(const QString &text)
{
    return u'"' + text + u'"';
}

// A comment card that answers a long press.
class PressCard final : public QFrame {
public:
    PressCard(std::function<void()> onLongPress, QWidget *parent) : QFrame(parent), _onLongPress(std::move(onLongPress))
    {
        // The timer fires once per press. Letting go after 300 ms stops it and nothing happens,
        // while a press held for 500 ms runs the callback with the button still down.
        _timer.setSingleShot(true);
        _timer.setInterval(500);
        QObject::connect(&_timer, &QTimer::timeout, this, [this] {
            if (_onLongPress)
                _onLongPress();
        });
    }

    // A press held on a part of the card that takes presses itself (its selectable text) counts too.
    void watch(QWidget *part) { part->installEventFilter(this); }

protected:
    // The event is only observed: the base class's answer is passed on, so the label still
    // receives the press and text selection goes on working.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            _timer.start();
        else if (event->type() == QEvent::MouseButtonRelease)
            _timer.stop();
        return QFrame::eventFilter(watched, event);
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        QFrame::mousePressEvent(e);
        if (e->button() == Qt::LeftButton)
            _timer.start();
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        _timer.stop();
        QFrame::mouseReleaseEvent(e);
    }

private:
    std::function<void()> _onLongPress;
    // As a member the timer ends with the card, so a press still pending when the card is deleted
    // cannot call back.
    QTimer _timer;
};

} // namespace

// The widgets are made once here, and the rebuild methods fill them with text afterwards. The
// order matters: the body frame and both inputs must be in place before the handlers further down
// are connected, since those reach into them.
TutorialDetailScreen::TutorialDetailScreen(TutorialScreenEnv env, std::shared_ptr<Tutorial> tutorial, QWidget *parent)
    : QWidget(parent), _env(std::move(env)), _tutorial(std::move(tutorial))
{
    setObjectName(QStringLiteral("tutorialDetailScreen"));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    _rate = new QToolButton;
    _rate->setObjectName(QStringLiteral("rateTutorial"));
    _rate->setText(QStringLiteral("★"));
    _rate->setCursor(Qt::PointingHandCursor);
    connect(_rate, &QToolButton::clicked, this, &TutorialDetailScreen::showRatingDialog);
    _menu = new QToolButton;
    _menu->setObjectName(QStringLiteral("manageTutorial"));
    _menu->setText(QStringLiteral("⋮"));
    // One click opens the menu, with no action of the button's own. The menu itself is created in
    // rebuildActions().
    _menu->setPopupMode(QToolButton::InstantPopup);
    _menu->setCursor(Qt::PointingHandCursor);
    _refresh = new QToolButton;
    _refresh->setObjectName(QStringLiteral("refreshComments"));
    _refresh->setIcon(makeAttachmentIcon(AttachmentIcon::Refresh));
    _refresh->setCursor(Qt::PointingHandCursor);
    connect(_refresh, &QToolButton::clicked, this, [this] {
        startDetached(refreshComments(QPointer<TutorialDetailScreen>(this)), QStringLiteral("tutorial comments"));
    });
    _titleBar = new CustomTitleBar(
        _tutorial->title, true, {_refresh, _rate, _menu}, [this] { closePage(this); }, this);
    page->addWidget(_titleBar);
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("tutorialBody"));
    _scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the view, so long texts wrap instead of asking for sideways
    // scrolling.
    _scroll->setWidgetResizable(true);
    page->addWidget(_scroll, 1);
    buildBodyFrame();
    _inputBar = new QFrame(this);
    _inputBar->setObjectName(QStringLiteral("commentInputBar"));
    _inputLayout = new QVBoxLayout(_inputBar);
    _inputLayout->setContentsMargins(12, 8, 12, 10);
    page->addWidget(_inputBar);
    // Both inputs are kept as long as the screen lives and are moved from one row to the next, so
    // an unsent draft survives a redraw of the input bar. One belongs to comments and the other to
    // replies, so the two drafts do not mix.
    _commentInput = new QPlainTextEdit;
    _commentInput->setObjectName(QStringLiteral("commentInput"));
    _replyInput = new QPlainTextEdit;
    _replyInput->setObjectName(QStringLiteral("replyInput"));
    for (QPlainTextEdit *input : {_commentInput, _replyInput}) {
        input->setParent(_inputBar);
        input->setFixedHeight(input->fontMetrics().lineSpacing() * 2 + 16);
        input->hide();
    }

    // The service is optional: without it the tutorial is still shown, with an empty comment
    // thread.
    if (_env.service) {
        // A list refresh redraws the tutorial only when what it shows changed (its pictures load again).
        connect(_env.service, &TutorialService::changed, this, [this] {
            if (shownSignature() != _shownSignature)
                rebuildBody();
        });
        // The signal carries a tutorial's id, and comments of another tutorial must not redraw
        // this thread.
        connect(_env.service, &TutorialService::commentsChanged, this, [this](const QString &tutorialId) {
            if (tutorialId != _tutorial->id)
                return;
            rebuildComments();
            // The reply banner on the next turn: the thread has had this one.
            QTimer::singleShot(0, this, [this] { rebuildInputBar(); });
        });
    }
    // A row's key says nothing about rights, so after a role change the keys alone would look the
    // same as before. Emptying the column first forces new cards with the right menus.
    if (_env.followRoles)
        _env.followRoles(this, [this] {
            rebuildActions();
            // Who may delete which comment follows the role: the rows are made again.
            _comments->setKeys({});
            rebuildComments();
        });
    followLanguage(this, [this] { rebuild(); });
    // The cached comments at once, the server's when they come.
    QTimer::singleShot(0, this, [this] {
        startDetached(refreshComments(QPointer<TutorialDetailScreen>(this)), QStringLiteral("tutorial comments"));
    });
}

// Joins what the body draws into one string, so a single comparison tells whether a redraw is
// worth its cost. The pin and the status are not in it, as the body does not show them. Anything
// newly drawn in rebuildBody() from the record must be added here, or a change of it will not be
// seen.
QString TutorialDetailScreen::shownSignature() const
{
    const Tutorial &t = *_tutorial;
    // The average is compared to three decimals: 4.3331 and 4.3334 both give 4.333 and cause no
    // redraw, while the body shows one decimal, 4.3.
    QStringList parts{t.title,
                      t.description,
                      t.category,
                      t.authorName,
                      QString::number(t.viewCount),
                      QString::number(t.totalRatings),
                      QString::number(t.averageRating, 'f', 3)};
    for (const auto &page : shownPages(t))
        parts << page->title << page->content << page->imageUrl;
    // The separator is a control character not expected in ordinary text. Without one, "ab" next
    // to "c" would equal "a" next to "bc", and such a change would be missed.
    return parts.join(QChar(0x1F));
}

// Takes the screen as a QPointer because the fetch can outlast the page. The list itself is not
// drawn here: commentsChanged does that, and this coroutine sees to the button and the failure
// note.
QCoro::Task<> TutorialDetailScreen::refreshComments(QPointer<TutorialDetailScreen> self)
{
    if (!self || !self->_env.service)
        co_return;
    // Disabled for the length of the fetch, so repeated clicks do not start further ones.
    self->_refresh->setEnabled(false);
    auto refreshing = self->_env.service->refreshComments(self->_tutorial->id);
    co_await std::move(refreshing);
    if (!self)
        co_return;
    self->_refresh->setEnabled(true);
    // Said whether or not the comments changed: a failed fetch changes none.
    self->updateCommentsNote();
}

TutorialDetailScreen::~TutorialDetailScreen() = default;

// Needed where a language change or a change of the record touches several parts at once, as after
// an edit, an approval, a pin or a rating. The comments are redrawn too, through rebuildBody().
void TutorialDetailScreen::rebuild()
{
    _titleBar->setTitle(_tutorial->title);
    _refresh->setToolTip(_tr("تحديث التعليقات", "Refresh comments"));
    rebuildActions();
    rebuildBody();
    rebuildInputBar();
}

bool TutorialDetailScreen::hasManagementMenu() const
{
    return showsManagementMenu(_env.permissionsFor(*_tutorial));
}

// Gives an empty list when the menu is hidden, whatever entries managementMenu() might offer.
QStringList TutorialDetailScreen::menuValues() const
{
    QStringList values;
    if (!hasManagementMenu())
        return values;
    for (const auto &entry : managementMenu(_env.permissionsFor(*_tutorial), *_tutorial))
        values << entry.value;
    return values;
}

// Rights are asked for anew at each call, since both the role and the tutorial may have changed
// since the last one.
void TutorialDetailScreen::rebuildActions()
{
    _rate->setToolTip(_tr("تقييم الشرح", "Rate tutorial"));
    _menu->setToolTip(_tr("إدارة الشرح", "Manage tutorial"));
    const TutorialPermissions p = _env.permissionsFor(*_tutorial);
    _menu->setVisible(showsManagementMenu(p));
    if (const auto user = _env.currentUser ? _env.currentUser() : std::nullopt) {
        const auto record = _env.permissions ? _env.permissions() : nullptr;
        qCDebug(lcTutorials).noquote() << "========== Tutorial Detail Debug ==========";
        qCDebug(lcTutorials).noquote() << user->name << (record ? roleName(record->role) : QStringLiteral("مستخدم"));
        qCDebug(lcTutorials).noquote() << "✅ Can Manage Tutorial: " << p.canManage;
        qCDebug(lcTutorials).noquote() << "✅ Can Edit Tutorial: " << p.canEdit;
        // Deleting needs the same right as editing: deleteTutorial() tests canEdit as well, so one
        // flag is printed for both.
        qCDebug(lcTutorials).noquote() << "✅ Can Delete Tutorial: " << p.canEdit;
        qCDebug(lcTutorials).noquote() << "===========================================";
    }
    // The menu is created at the first call and refilled after that. clear() deletes the actions
    // the menu owns, and their connections go with them, so an entry does not run twice after a
    // rebuild.
    QMenu *menu = _menu->menu();
    if (!menu) {
        menu = new QMenu(_menu);
        menu->setObjectName(QStringLiteral("tutorialMenu"));
        _menu->setMenu(menu);
    }
    menu->clear();
    for (const auto &entry : managementMenu(p, *_tutorial)) {
        QAction *action = menu->addAction(menuIcon(entry.value, _tutorial->isPinned), entry.text);
        action->setObjectName(QStringLiteral("menu_") + entry.value);
        // The handler needs its own copy of the value, because the entry belongs to the list being
        // looped over.
        const QString value = entry.value;
        connect(action, &QAction::triggered, this, [this, value] { runMenuAction(value); });
    }
}

// Compares the values managementMenu() gives its entries, and an unknown one does nothing.
// Editing, rejecting and deleting first open a page or a dialog, while approving and pinning start
// their server call at once.
void TutorialDetailScreen::runMenuAction(const QString &value)
{
    if (value == QLatin1String("edit"))
        editTutorial();
    else if (value == QLatin1String("approve"))
        startDetached(approveTutorial(QPointer<TutorialDetailScreen>(this)), QStringLiteral("tutorial approve"));
    else if (value == QLatin1String("reject"))
        rejectTutorial();
    else if (value == QLatin1String("pin"))
        startDetached(togglePinTutorial(QPointer<TutorialDetailScreen>(this)), QStringLiteral("tutorial pin"));
    else if (value == QLatin1String("delete"))
        deleteTutorial();
}

// ---- body

namespace {

// A text of unknown direction inside a line of the reading direction: it keeps its own order and
// leaves the line's alone (an Arabic name in an English line, a Latin one in an Arabic line).
QString isolated(const QString &text)
{
    // U+2068 opens a stretch whose direction comes from its own first strong letter, and U+2069
    // closes it. They must stay a pair: an unclosed stretch would take in the rest of the line.
    return QChar(0x2068) + text + QChar(0x2069);
}

// The reading direction's mark, first in a line, so the line's order is the language's whatever its
// first letters are.
QString directionMark()
{
    // Both marks are invisible: U+200F counts as a right-to-left letter and U+200E as a
    // left-to-right one.
    return isArabic() ? QString(QChar(0x200F)) : QString(QChar(0x200E));
}

// Whatever changes a card's look has to change its key. Comment 42 with three replies, being
// answered, gives "c:42:3:h:" and then the address in hexadecimal; when the reply is cancelled the
// "h" part goes, and the card is made again without its highlight.
QString rowKey(const QString &kind, const TutorialComment &c, int replies, bool highlighted)
{
    // The record's address is part of the key: a comment the server sent anew is drawn anew.
    return kind + u':' + c.id + u':' + QString::number(replies) + (highlighted ? QStringLiteral(":h") : QString()) +
           u':' + QString::number(quintptr(&c), 16);
}

} // namespace

// Runs once, from the constructor. Later rebuilds change what is inside these widgets and leave
// the frame standing, so the scroll area keeps the same content widget throughout.
void TutorialDetailScreen::buildBodyFrame()
{
    auto *inner = new QWidget;
    inner->setObjectName(QStringLiteral("tutorialBodyInner"));
    auto *v = new QVBoxLayout(inner);
    v->setContentsMargins(16, 12, 16, 12);
    v->setSpacing(12);
    _tutorialPart = new QWidget(inner);
    v->addWidget(_tutorialPart);
    _commentsHeading = new TextLabel(inner);
    _commentsHeading->setObjectName(QStringLiteral("commentsHeading"));
    styleText(_commentsHeading, 1.1, true);
    v->addWidget(_commentsHeading);
    _commentsNote = new TextLabel(inner);
    _commentsNote->setObjectName(QStringLiteral("commentsNote"));
    _commentsNote->setWordWrap(true);
    styleText(_commentsNote, 0.9);
    setTextColor(_commentsNote, kTutorialOrange);
    _commentsNote->hide();
    v->addWidget(_commentsNote);
    _commentsEmpty = new QWidget(inner);
    _commentsEmpty->setObjectName(QStringLiteral("commentsEmpty"));
    auto *e = new QVBoxLayout(_commentsEmpty);
    // Three empty labels, for a mark, a headline and an invitation. rebuildComments() fills them
    // in this order, since their words depend on the language.
    for (int i = 0; i < 3; ++i) {
        auto *l = new TextLabel(_commentsEmpty);
        l->setAlignment(Qt::AlignCenter);
        l->setWordWrap(true);
        e->addWidget(l);
    }
    v->addWidget(_commentsEmpty);
    // Only the comments in and near the view have widgets: a thread of thousands costs a screenful.
    _comments = new LazyColumn(inner);
    _comments->setObjectName(QStringLiteral("commentsColumn"));
    _comments->setSpacing(8);
    _comments->setEstimatedHeight(90);
    // The column knows rows by key alone, and commentRow() finds the comment for a key in _rows.
    _comments->setFactory([this](const QString &key, int) { return commentRow(key); });
    v->addWidget(_comments);
    v->addSpacing(80);
    // Takes up the height left over by a short thread, so the content stays at the top.
    v->addStretch(1);
    _scroll->setWidget(inner);
}

void TutorialDetailScreen::rebuildBody()
{
    const Tutorial &t = *_tutorial;
    // Noted at the moment of drawing, so the next change signal is compared with what is on the
    // screen now.
    _shownSignature = shownSignature();
    const AppTheme &theme = AppTheme::active();
    QWidget *part = _tutorialPart;
    // A widget that still has a layout does not accept a second one, so the old one goes first.
    // Deleting a layout leaves the widgets it arranged in place, and the loop below removes those.
    delete part->layout();
    // Hidden at once so they do not show through the new content, and deleted later because one of
    // them may still be handling an event. Direct children are enough, as deeper ones go with
    // their parents.
    for (QWidget *child : part->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->deleteLater();
    }
    auto *v = new QVBoxLayout(part);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);

    auto *header = new QFrame(part);
    header->setObjectName(QStringLiteral("tutorialHeader"));
    auto *h = new QVBoxLayout(header);
    auto *top = new QHBoxLayout;
    auto *category = new TextLabel(t.category, header);
    category->setObjectName(QStringLiteral("tutorialCategory"));
    // The background is the primary colour at an alpha of 30 out of 255, about 12 percent. HexArgb
    // is needed to carry that into the style sheet, as the plain name() leaves the alpha out and
    // would give a solid block.
    category->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: 6px; padding: 2px 8px; }")
            .arg(theme.primary.name(),
                 QColor(theme.primary.red(), theme.primary.green(), theme.primary.blue(), 30).name(QColor::HexArgb)));
    category->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    category->setMinimumWidth(0);
    top->addWidget(category, 0);
    top->addStretch(1);
    // Without ratings there is no average to show, and "★ 0.0" would read as a bad score.
    if (t.totalRatings > 0) {
        auto *stars = new TextLabel(QStringLiteral("★ ") + QString::number(t.averageRating, 'f', 1), header);
        stars->setObjectName(QStringLiteral("tutorialAverage"));
        top->addWidget(stars);
    }
    auto *views = new TextLabel(QStringLiteral("👁 ") + QString::number(t.viewCount), header);
    top->addWidget(views);
    h->addLayout(top);
    auto *description = plain(directionMark() + t.description, header);
    description->setObjectName(QStringLiteral("tutorialDescription"));
    h->addWidget(description);
    // The name is isolated because it stands between marks and a date. An Arabic name in an
    // English line would otherwise pull its neighbours into its own order.
    auto *by = plain(directionMark() + QStringLiteral("👤 ") + isolated(t.authorName) + QStringLiteral("   🕒 ") +
                         t.formattedDate(!isArabic()),
                     header);
    by->setObjectName(QStringLiteral("tutorialByline"));
    h->addWidget(by);
    v->addWidget(header);

    // The same selection of pages that shownSignature() goes through; the two must agree for
    // changes to be noticed.
    for (const auto &pagePtr : shownPages(t)) {
        auto *card = new QFrame(part);
        card->setObjectName(QStringLiteral("tutorialPage"));
        card->setStyleSheet(
            QStringLiteral("QFrame#tutorialPage { border: 1px solid palette(mid); border-radius: 12px; }"));
        auto *c = new QVBoxLayout(card);
        c->setContentsMargins(14, 12, 14, 14);
        auto *title = plain(directionMark() + pagePtr->title, card);
        styleText(title, 1.25, true);
        c->addWidget(title);
        if (!pagePtr->content.isEmpty())
            c->addWidget(plain(directionMark() + pagePtr->content, card));
        if (!pagePtr->imageUrl.isEmpty()) {
            const QString path = pagePtr->imageUrl;
            auto *image = new TutorialImageView(path,
                                                ImageService::isWebLocation(path) ? TutorialImageView::Fit::contain
                                                                                  : TutorialImageView::Fit::cover,
                                                220, card);
            image->setObjectName(QStringLiteral("pageImage"));
            if (!ImageService::isWebLocation(path))
                image->setMissingText(_tr("الصورة غير موجودة", "Image not found"));
            c->addWidget(image);
        }
        v->addWidget(card);
    }
    rebuildComments();
}

void TutorialDetailScreen::styleComments()
{
    const AppTheme &theme = AppTheme::active();
    const QString sheet =
        QStringLiteral("QFrame#commentCard { background: %1; border: 1px solid palette(mid); border-radius: 10px; }"
                       "QFrame#commentCard[highlighted=\"true\"] { background: %2; }"
                       "QFrame#replyCard { background: %3; border: 1px solid palette(mid); border-radius: 10px; }"
                       "QLabel#repliesBadge { background: %4; color: white; border-radius: 8px; padding: 0 6px; }")
            .arg(theme.surface.name(), theme.dark ? QStringLiteral("#4A5060") : QStringLiteral("#E3F2FD"),
                 theme.dark ? QStringLiteral("#2A2F3A") : QStringLiteral("#F2F2F2"), theme.primary.name());
    // Setting a style sheet makes Qt style the column and its children again even when the text is
    // the same. The comparison spares that on the frequent redraws where the theme has not
    // changed.
    if (_comments->styleSheet() != sheet)
        _comments->setStyleSheet(sheet);
}

// Turns the service's list into the flat run of rows the column shows, and brings the heading, the
// failure note and the empty state up to date. It reads what the service holds and fetches
// nothing, so it is cheap enough to call after each local change.
void TutorialDetailScreen::rebuildComments()
{
    styleComments();
    const auto all = _env.service ? _env.service->getComments(_tutorial->id) : CommentList{};
    // The number includes replies: two comments with three replies between them give 5.
    _commentsHeading->setText(QStringLiteral("💬 ") + _tr("التعليقات (", "Comments (") + QString::number(all.size()) +
                              u')');
    updateCommentsNote();
    const auto threads = commentThreads(all);
    _commentsEmpty->setVisible(threads.empty());
    // The labels come back in the order they were created, which is the order of the texts below.
    // The loop stops at the shorter of the two lists.
    const auto labels = _commentsEmpty->findChildren<TextLabel *>();
    const QStringList emptyTexts{QStringLiteral("💬"), _tr("لا توجد تعليقات بعد", "No comments yet"),
                                 _tr("كن أول من يعلق", "Be the first to comment")};
    for (int i = 0; i < labels.size() && i < emptyTexts.size(); ++i)
        labels[i]->setText(emptyTexts[i]);
    // _rows must be complete before setKeys() at the end, because the column may ask for a row as
    // soon as it has the keys.
    _rows.clear();
    QStringList keys;
    keys.reserve(qsizetype(all.size()));
    // Each comment is followed directly by its replies: comment A with replies B and C gives the
    // rows A, B, C. Indentation is added later, in commentRow().
    for (const auto &thread : threads) {
        // An empty optional equals no id, so outside reply mode nothing is highlighted. The flag
        // goes into the key because the highlight is a style sheet property, read when a card is
        // styled, so a new card is simpler than restyling the old one.
        const bool highlighted = _replyingToCommentId == thread.comment->id;
        const QString key = rowKey(QStringLiteral("c"), *thread.comment, int(thread.replies.size()), highlighted);
        // The row shares ownership of the comment, so the record stays alive even if the service
        // replaces its list.
        _rows.insert(key, Row{thread.comment, int(thread.replies.size()), false});
        keys << key;
        for (const auto &reply : thread.replies) {
            const QString replyKey = rowKey(QStringLiteral("r"), *reply, 0, false);
            _rows.insert(replyKey, Row{reply, 0, true});
            keys << replyKey;
        }
    }
    _comments->setKeys(keys);
}

// Failures are kept by the service under "comments:" and the tutorial's id. A missing entry reads
// as an empty string, which hides the note, so a refresh that clears the entry clears the warning
// too.
void TutorialDetailScreen::updateCommentsNote()
{
    const QString failure =
        _env.service ? _env.service->refreshFailures.value(QStringLiteral("comments:") + _tutorial->id) : QString();
    _commentsNote->setVisible(!failure.isEmpty());
    _commentsNote->setText(_tr("تعذر تحديث التعليقات، تُعرض المحفوظة على هذا الجهاز: ",
                               "The comments could not be refreshed; those kept on this device are shown: ") +
                           failure);
}

// An unknown key gives a default row without a comment. The column still gets a widget for it, an
// empty one, instead of a null pointer.
QWidget *TutorialDetailScreen::commentRow(const QString &key)
{
    const Row row = _rows.value(key);
    if (!row.comment)
        return new QWidget;
    QWidget *card = commentCard(row.comment, row.replies, row.isReply);
    if (!row.isReply)
        return card;
    // Replies stand in by 24 pixels from the reading start.
    auto *indent = new QWidget;
    indent->setObjectName(QStringLiteral("replyRow"));
    auto *line = new QHBoxLayout(indent);
    line->setContentsMargins(0, 0, 0, 0);
    // A spacing item, not a margin: it stands at the start the row's direction reads from.
    line->addSpacing(24);
    line->addWidget(card, 1);
    return indent;
}

// The handlers capture the comment's id and not the record, so a later click acts on whatever the
// service then holds under that id.
QWidget *TutorialDetailScreen::commentCard(const std::shared_ptr<TutorialComment> &comment, int replies, bool isReply)
{
    const QString id = comment->id;
    // A comment can be answered by a long press or by its button. A reply gets a plain frame and
    // no button, so threads stay one level deep.
    QFrame *card = isReply ? new QFrame : new PressCard([this, id] { startReply(id); }, nullptr);
    if (isReply)
        card->setParent(nullptr);
    card->setObjectName(isReply ? QStringLiteral("replyCard") : QStringLiteral("commentCard"));
    card->setProperty("commentId", id);
    // Its look comes from the column's one style sheet: a sheet per card would be parsed per card.
    card->setProperty("highlighted", !isReply && _replyingToCommentId == id);
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(12, 8, 12, 10);
    auto *head = new QHBoxLayout;
    // A drawn person mark: a colour emoji is a picture the font decodes for every card drawn.
    if (isReply) {
        auto *turn = new TextLabel(QStringLiteral("↪"), card);
        head->addWidget(turn);
    }
    auto *avatar = new CompanyIconView(CompanyIcon::Person, isReply ? 16 : 20, card);
    avatar->setObjectName(QStringLiteral("commentAvatar"));
    head->addWidget(avatar);
    auto *name = new TextLabel(directionMark() + isolated(comment->userName), card);
    name->setObjectName(QStringLiteral("commentAuthor"));
    styleText(name, 1.0, true);
    // The name's wish for width is ignored and it takes what the other parts leave, so a long name
    // cannot push the buttons out of the card.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    head->addWidget(name, 1);
    auto *age = new TextLabel(comment->formattedDate(!isArabic()), card);
    head->addWidget(age);
    if (replies > 0) {
        auto *badge = new TextLabel(QString::number(replies), card);
        badge->setObjectName(QStringLiteral("repliesBadge"));
        head->addWidget(badge);
    }
    if (!isReply) {
        auto *answer = new QToolButton(card);
        answer->setObjectName(QStringLiteral("commentReply"));
        answer->setAutoRaise(true);
        answer->setText(QStringLiteral("↩ ") + _tr("رد", "Reply"));
        answer->setCursor(Qt::PointingHandCursor);
        connect(answer, &QToolButton::clicked, this, [this, id] { startReply(id); });
        head->addWidget(answer);
    }
    // Asked per comment: the answer depends on who wrote it and on the tutorial's category, so one
    // thread can hold cards with and without this menu.
    if (_env.canManageComment(comment->userId, _tutorial->category)) {
        auto *more = new QToolButton(card);
        more->setObjectName(QStringLiteral("commentMenu"));
        more->setText(QStringLiteral("⋮"));
        more->setPopupMode(QToolButton::InstantPopup);
        // The button is the menu's parent because setMenu() does not take ownership; this way the
        // menu goes away with the card.
        auto *menu = new QMenu(more);
        QAction *remove = menu->addAction(QStringLiteral("🗑 ") + _tr("حذف", "Delete"));
        remove->setObjectName(QStringLiteral("commentDelete"));
        connect(remove, &QAction::triggered, this, [this, id] { deleteComment(id); });
        more->setMenu(menu);
        head->addWidget(more);
    }
    v->addLayout(head);
    auto *text = plain(comment->comment, card);
    text->setObjectName(QStringLiteral("commentText"));
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    v->addWidget(text);
    // The cast holds only for cards made as PressCard above, so it needs the same test on isReply.
    if (!isReply)
        static_cast<PressCard *>(card)->watch(text);
    return card;
}

// ---- comments

void TutorialDetailScreen::rebuildInputBar()
{
    // The two inputs outlive the rows that hold them.
    _commentInput->setParent(_inputBar);
    _replyInput->setParent(_inputBar);
    // Taking an item out of the layout leaves its widget alive, so both are disposed of here. The
    // widget is deleted later because this method can run from a click on its own send or cancel
    // button. The inputs were moved out beforehand, as deleting the old row would delete its
    // children.
    while (QLayoutItem *item = _inputLayout->takeAt(0)) {
        if (QWidget *w = item->widget(); w && w != _commentInput && w != _replyInput) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const auto all = _env.service ? _env.service->getComments(_tutorial->id) : CommentList{};
    // The comment being answered is looked up again at each rebuild, since it may have been
    // deleted or replaced since the reply began.
    if (_replyingToCommentId) {
        const auto target = replyTarget(all, *_replyingToCommentId);
        if (!target) {
            // Nothing left to answer: back to comment mode.
            _replyingToCommentId.reset();
        } else {
            auto *banner = new QFrame(_inputBar);
            banner->setObjectName(QStringLiteral("replyBanner"));
            auto *b = new QHBoxLayout(banner);
            b->setContentsMargins(4, 0, 4, 0);
            auto *col = new QVBoxLayout;
            auto *who =
                new TextLabel(QStringLiteral("↩ ") + _tr("الرد على ", "Replying to ") + target->userName, banner);
            who->setObjectName(QStringLiteral("replyingTo"));
            who->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            styleText(who, 0.95, true);
            setTextColor(who, AppTheme::active().primary);
            col->addWidget(who);
            // The preview is a single line, and eliding does not remove line breaks.
            QString line = target->comment;
            line.replace(u'\n', u' ');
            auto *what = new TextLabel(banner);
            what->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            // Room for the text is the screen's width less 120 pixels: 500 gives 380. The lower
            // bound of 120 keeps a few words readable on a narrow screen or before it has its real
            // size.
            what->setText(what->fontMetrics().elidedText(line, Qt::ElideRight, std::max(120, width() - 120)));
            col->addWidget(what);
            b->addLayout(col, 1);
            auto *close = new QToolButton(banner);
            close->setObjectName(QStringLiteral("cancelReply"));
            close->setText(QStringLiteral("✕"));
            connect(close, &QToolButton::clicked, this, &TutorialDetailScreen::cancelReply);
            b->addWidget(close);
            _inputLayout->addWidget(banner);
        }
    }
    auto *row = new QWidget(_inputBar);
    auto *r = new QHBoxLayout(row);
    r->setContentsMargins(0, 0, 0, 0);
    // Read only at this point, because the lookup above may just have ended reply mode.
    const bool replying = _replyingToCommentId.has_value();
    _commentInput->setVisible(!replying);
    _replyInput->setVisible(replying);
    _commentInput->setPlaceholderText(_tr("أضف تعليق...", "Add a comment..."));
    _replyInput->setPlaceholderText(_tr("اكتب ردك...", "Write your reply..."));
    QPlainTextEdit *input = replying ? _replyInput : _commentInput;
    // Changing a widget's parent hides it, so show() has to come after the move.
    input->setParent(row);
    input->show();
    r->addWidget(input, 1);
    // The input not in use waits hidden under the bar, outside any layout, with its text kept.
    QPlainTextEdit *other = replying ? _commentInput : _replyInput;
    other->setParent(_inputBar);
    other->hide();
    auto *sendButton = new QToolButton(row);
    sendButton->setObjectName(QStringLiteral("sendComment"));
    sendButton->setText(QStringLiteral("➤"));
    sendButton->setCursor(Qt::PointingHandCursor);
    connect(sendButton, &QToolButton::clicked, this, &TutorialDetailScreen::send);
    r->addWidget(sendButton);
    _inputLayout->addWidget(row);
}

// The card is redrawn for its highlight and the bar for its banner. Text already typed as a reply
// is kept when the user switches to another comment.
void TutorialDetailScreen::startReply(const QString &commentId)
{
    _replyingToCommentId = commentId;
    rebuildComments();
    rebuildInputBar();
    const auto all = _env.service ? _env.service->getComments(_tutorial->id) : CommentList{};
    // The comment may be gone by now, in which case rebuildInputBar() has already left reply mode
    // and there is nobody to name.
    if (const auto target = replyTarget(all, commentId)) {
        SnackOptions o;
        o.background = AppTheme::active().primary;
        o.durationMs = 1000;
        showSnackMessage(this, _tr("الرد على ", "Replying to ") + target->userName, false, o);
    }
}

// Giving up a reply throws its draft away, while a draft in the comment input comes back
// untouched.
void TutorialDetailScreen::cancelReply()
{
    _replyingToCommentId.reset();
    _replyInput->clear();
    rebuildComments();
    rebuildInputBar();
}

void TutorialDetailScreen::setCommentText(const QString &text)
{
    _commentInput->setPlainText(text);
}

void TutorialDetailScreen::setReplyText(const QString &text)
{
    _replyInput->setPlainText(text);
}

// One send button serves both modes, and the id being answered decides between them.
void TutorialDetailScreen::send()
{
    if (_replyingToCommentId)
        addReply(*_replyingToCommentId);
    else
        addComment();
}

// Fills in what a comment and a reply have in common. No parent is set, which makes it a comment
// of its own; addReply() adds the parent afterwards.
std::shared_ptr<TutorialComment> TutorialDetailScreen::newComment(const QString &text) const
{
    auto c = std::make_shared<TutorialComment>();
    c->id = TutorialRating::generateId();
    c->tutorialId = _tutorial->id;
    const auto user = _env.currentUser ? _env.currentUser() : std::nullopt;
    // Without a signed-in user the id is made from the clock: at 1700000000000 milliseconds it is
    // "user_1700000000000".
    c->userId = user ? user->id : QStringLiteral("user_") + QString::number(nowDateTime().millisecondsSinceEpoch());
    c->userName = user ? user->name : _tr("مستخدم", "User");
    c->comment = text;
    c->createdAt = nowDateTime();
    c->isApproved = true;
    c->likes = 0;
    return c;
}

namespace {

// The success message only once the server took it: a refused one stays on this device and says so.
QCoro::Task<> postComment(QPointer<TutorialDetailScreen> self, QPointer<TutorialService> service,
                          std::shared_ptr<TutorialComment> comment, bool isReply)
{
    if (!service)
        co_return;
    // The page may close while this waits. The comment is still delivered then, and just the
    // message is dropped.
    const bool sent = co_await service->addComment(std::move(comment));
    if (!self)
        co_return;
    if (sent)
        showTutorialSuccess(self, isReply ? _tr("تم إضافة ردك بنجاح", "Your reply was added successfully")
                                          : _tr("تم إضافة تعليقك بنجاح", "Your comment was added successfully"));
    else
        showTutorialWarning(self, _tr("لم يقبل الخادم التعليق، فحُفظ على هذا الجهاز فقط ولن يراه غيرك",
                                      "The server did not take the comment: it is kept on this device only, and "
                                      "nobody else sees it"));
}

} // namespace

void TutorialDetailScreen::addComment()
{
    // Spaces and line breaks alone count as empty: nothing is sent and the input is left as it is.
    const QString text = _commentInput->toPlainText().trimmed();
    if (text.isEmpty() || !_env.service)
        return;
    // A QCoro task runs as soon as it is called, up to its first wait. Whatever the service has
    // stored by then is already drawn by the rebuild below, before the server answers.
    startDetached(postComment(QPointer<TutorialDetailScreen>(this), QPointer<TutorialService>(_env.service),
                              newComment(text), false),
                  QStringLiteral("tutorial comment"));
    _commentInput->clear();
    rebuildComments();
}

void TutorialDetailScreen::addReply(const QString &parentId)
{
    const QString text = _replyInput->toPlainText().trimmed();
    if (text.isEmpty() || !_env.service)
        return;
    // send() passes a reference into _replyingToCommentId itself. The id therefore has to be
    // copied into the reply before the reset further down, which would leave parentId pointing at
    // nothing.
    auto reply = newComment(text);
    reply->parentCommentId = parentId;
    startDetached(postComment(QPointer<TutorialDetailScreen>(this), QPointer<TutorialService>(_env.service),
                              std::move(reply), true),
                  QStringLiteral("tutorial reply"));
    _replyInput->clear();
    _replyingToCommentId.reset();
    rebuildComments();
    rebuildInputBar();
}

void TutorialDetailScreen::deleteComment(const QString &commentId)
{
    QPointer<TutorialDetailScreen> self(this);
    showConfirmDialog(this, _tr("تأكيد الحذف", "Confirm delete"),
                      _tr("هل أنت متأكد من حذف هذا التعليق؟", "Are you sure you want to delete this comment?"),
                      _tr("حذف", "Delete"), true, [self, commentId](std::optional<bool> yes) {
                          // The answer is empty when the dialog is dismissed, so anything but a
                          // clear yes stops here.
                          if (!self || yes != true || !self->_env.service)
                              return;
                          // Hidden on this device only: the server has no way to delete a comment.
                          QString note;
                          // On an exception the comment stays in the thread, and the success
                          // message and the redraw are skipped.
                          try {
                              note = self->_env.service->deleteComment(commentId);
                          } catch (const std::exception &e) {
                              showTutorialError(self, _tr("❌ خطأ: ", "❌ Error: ") + QString::fromUtf8(e.what()), 3000);
                              return;
                          }
                          showTutorialSuccess(self, _tr("تم حذف التعليق", "Comment deleted"), 4000);
                          showTutorialNote(self, note);
                          self->rebuildComments();
                          // The deleted comment may be the one being answered; this rebuild
                          // notices that and returns to comment mode.
                          self->rebuildInputBar();
                      });
}

// ---- management

void TutorialDetailScreen::noPermission(const QString &firstLine)
{
    // The caller says what was refused, and this adds who would be allowed, naming the tutorial's
    // own category.
    showTutorialError(this, firstLine + u'\n' +
                                _tr("يجب أن تكون: مؤلف الشرح | مدير | مشرف على قسم ",
                                    "Required role: tutorial author, admin, or moderator of ") +
                                quoted(_tutorial->category));
}

void TutorialDetailScreen::editTutorial()
{
    // Asked again at the click, since the role may have changed after the menu was filled.
    if (!_env.permissionsFor(*_tutorial).canEdit) {
        noPermission(_tr("❌ ليس لديك صلاحيات لتعديل هذا الشرح", "❌ You do not have permission to edit this tutorial"));
        return;
    }
    // The editor receives the same shared record, not a copy of it.
    auto *editor = new TutorialEditorScreen(_env, _tutorial);
    pushPage(this, editor, this, [this] {
        startDetached(reloadTutorialAfterEdit(QPointer<TutorialDetailScreen>(this)), QStringLiteral("tutorial reload"));
    });
}

QCoro::Task<> TutorialDetailScreen::reloadTutorialAfterEdit(QPointer<TutorialDetailScreen> self)
{
    if (!self || !self->_env.api)
        co_return;
    // Both values are copied out before the wait, after which the screen may no longer be there to
    // read them from.
    const QString id = self->_tutorial->id;
    const std::optional<QString> uid = self->_env.userId();
    const std::shared_ptr<Tutorial> fresh = co_await self->_env.api->getTutorial(id, uid);
    if (!self)
        co_return;
    // A failed fetch gives no tutorial and leaves the shown one alone; the lists are still
    // refreshed below.
    if (fresh) {
        // The new values are written into the existing record instead of replacing the pointer, so
        // others sharing that record, such as a card in the list, see them too.
        applyReloadedTutorial(*self->_tutorial, *fresh);
        self->rebuild();
    }
    if (!self->_env.service)
        co_return;
    // Kept in a local variable because the screen is not tested again after this point and may go
    // during the waits.
    TutorialService *service = self->_env.service;
    // QCoro tasks start when called, so both refreshes are under way before the first wait.
    // Awaiting each one directly would run them one after the other.
    auto mine = service->refreshMyTutorials();
    auto published = service->refreshPublishedTutorials();
    co_await std::move(mine);
    co_await std::move(published);
}

namespace {

// The failure text of an approval or rejection that returned false.
QString moderationFailure(bool mayApprove, bool approving, const QString &category)
{
    // The service answers with a plain false, so the rights decide the wording. Without them the
    // message names the category, and with them it points to the permissions and the connection.
    if (!mayApprove)
        return _tr("❌ ليس لديك صلاحيات على قسم ", "❌ You do not have permissions for ") + quoted(category) + u'\n' +
               _tr("تأكد من أنك مشرف على هذا القسم", "Make sure you are a moderator for this section");
    return approving ? _tr("❌ فشل في الموافقة. تأكد من الصلاحيات والاتصال بالإنترنت",
                           "❌ Approval failed. Check permissions and internet connection")
                     : _tr("❌ فشل في رفض الشرح. تأكد من الصلاحيات والاتصال بالإنترنت",
                           "❌ Rejection failed. Check permissions and internet connection");
}

// Written before the request, so a refused one can be compared with the role and category it was
// made under. A user without a permissions record is logged with the word for an ordinary user.
void logModeration(const TutorialScreenEnv &env, const Tutorial &t)
{
    const auto user = env.currentUser ? env.currentUser() : std::nullopt;
    const auto record = env.permissions ? env.permissions() : nullptr;
    qCDebug(lcTutorials).noquote() << "moderation by" << (user ? user->name : QStringLiteral("-"))
                                   << (record ? roleName(record->role) : QStringLiteral("مستخدم")) << t.id << t.category
                                   << "canManageCategory:" << env.canManageCategory(t.category);
}

} // namespace

QCoro::Task<> TutorialDetailScreen::approveTutorial(QPointer<TutorialDetailScreen> self)
{
    if (!self || !self->_env.service)
        co_return;
    logModeration(self->_env, *self->_tutorial);
    // Remembered before the wait: once the page is gone, the window is the one place left from
    // which its waiting message can be cleared. The window can close too, hence the QPointer.
    const QPointer<QWidget> window = self->window();
    showTutorialBusy(self, _tr("جاري الموافقة...", "Approving tutorial..."));
    const bool ok = co_await self->_env.service->approveTutorial(self->_tutorial->id);
    if (!self) {
        // The page went while the server worked: its waiting message goes too.
        clearTutorialMessages(window);
        co_return;
    }
    clearTutorialMessages(self);
    if (ok) {
        // The shown record may be another list's copy: it shows the approval at once, with its menu.
        Tutorial &shown = *self->_tutorial;
        shown.status = QStringLiteral("approved");
        shown.isPublished = true;
        // Filled in from this device's user and clock, without waiting for the server's own copy
        // of the tutorial.
        shown.approvedBy = self->_env.userId();
        shown.approvedAt = nowDateTime();
        showTutorialSuccess(self, _tr("✅ تمت الموافقة على الشرح", "✅ Tutorial approved"));
        self->rebuild();
        co_return;
    }
    // The rights are looked up after the failure, just to choose the message.
    showTutorialError(self, moderationFailure(self->_env.permissionsFor(*self->_tutorial).canApprove, true,
                                              self->_tutorial->category));
}

void TutorialDetailScreen::rejectTutorial()
{
    logModeration(_env, *_tutorial);
    auto *dialog = new DialogOverlay(this, _tr("رفض الشرح", "Reject tutorial"));
    dialog->setObjectName(QStringLiteral("rejectDialog"));
    dialog->body()->addWidget(
        new TextLabel(_tr("يرجى كتابة سبب الرفض:", "Please enter the rejection reason:"), dialog));
    auto *reason = new QPlainTextEdit(dialog);
    reason->setObjectName(QStringLiteral("rejectReason"));
    reason->setPlaceholderText(_tr("سبب الرفض...", "Rejection reason..."));
    reason->setFixedHeight(reason->fontMetrics().lineSpacing() * 3 + 16);
    dialog->body()->addWidget(reason);
    auto *cancel = dialog->addButton(_tr("إلغاء", "Cancel"), QStringLiteral("cancel"), QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, dialog, &QWidget::close);
    auto *reject = dialog->addButton(_tr("رفض", "Reject"), QStringLiteral("confirmReject"));
    reject->setStyleSheet(QStringLiteral("QPushButton { background: #FF9800; color: white; }"));
    QPointer<TutorialDetailScreen> self(this);
    // The dialog is the connection's context, so its raw pointer and that of its text field hold
    // whenever this runs. The screen is not tied to the dialog in that way and is held by
    // QPointer.
    connect(reject, &QPushButton::clicked, dialog, [self, dialog, reason] {
        const QString text = reason->toPlainText().trimmed();
        // The dialog stays open, so the user can add the reason that is required.
        if (text.isEmpty()) {
            showTutorialWarning(dialog, _tr("يرجى كتابة سبب الرفض", "Please enter a rejection reason"));
            return;
        }
        // The text has been copied by now, as the field may not outlive the dialog.
        dialog->close();
        if (self)
            startDetached(rejectWithReason(self, text), QStringLiteral("tutorial reject"));
    });
    dialog->open();
}

// The reason is passed by value, because the coroutine goes on after the click handler and its
// local text are gone.
QCoro::Task<> TutorialDetailScreen::rejectWithReason(QPointer<TutorialDetailScreen> self, QString reason)
{
    if (!self || !self->_env.service)
        co_return;
    const QPointer<QWidget> window = self->window();
    showTutorialBusy(self, _tr("جاري رفض الشرح...", "Rejecting tutorial..."));
    const bool ok = co_await self->_env.service->rejectTutorial(self->_tutorial->id, reason);
    if (!self) {
        // The page went while the server worked: its waiting message goes too.
        clearTutorialMessages(window);
        co_return;
    }
    clearTutorialMessages(self);
    if (ok) {
        // Shown on the window, because the page closes on the next line and a message on it would
        // go too. A rejected tutorial is not redrawn here, unlike an approved one.
        showTutorialWarning(self->window(), _tr("✅ تم رفض الشرح", "✅ Tutorial rejected"), 2000);
        closePage(self);
        co_return;
    }
    showTutorialError(self, moderationFailure(self->_env.permissionsFor(*self->_tutorial).canApprove, false,
                                              self->_tutorial->category));
}

QCoro::Task<> TutorialDetailScreen::togglePinTutorial(QPointer<TutorialDetailScreen> self)
{
    if (!self || !self->_env.api)
        co_return;
    const std::optional<QString> uid = self->_env.userId();
    // The server call needs a user id, so without one nothing is done and nothing is said.
    if (!uid)
        co_return;
    if (!self->_env.permissionsFor(*self->_tutorial).canApprove) {
        showTutorialError(self, _tr("❌ ليس لديك صلاحيات لتثبيت الشروحات في قسم ",
                                    "❌ You do not have permission to pin tutorials in ") +
                                    quoted(self->_tutorial->category));
        co_return;
    }
    // The wanted state is the opposite of the present one, fixed before the wait. The record takes
    // it over only after the server has agreed, so a failure leaves the pin as it was.
    const bool pinned = !self->_tutorial->isPinned;
    const QPointer<QWidget> window = self->window();
    showTutorialBusy(self, pinned ? _tr("جاري تثبيت الشرح...", "Pinning tutorial...")
                                  : _tr("جاري إلغاء التثبيت...", "Unpinning tutorial..."));
    const bool ok = co_await self->_env.api->pinTutorial(pinned, self->_tutorial->id, *uid);
    if (!self) {
        // The page went while the server worked: its waiting message goes too.
        clearTutorialMessages(window);
        co_return;
    }
    clearTutorialMessages(self);
    if (!ok) {
        showTutorialError(self, _tr("❌ فشل في تغيير حالة التثبيت", "❌ Failed to change pin status"));
        co_return;
    }
    // Set before rebuild(), which picks the menu's pin picture by this flag.
    self->_tutorial->isPinned = pinned;
    self->rebuild();
    showTutorialSuccess(self, pinned ? _tr("✅ تم تثبيت الشرح بنجاح", "✅ Tutorial pinned successfully")
                                     : _tr("✅ تم إلغاء تثبيت الشرح", "✅ Tutorial unpinned successfully"));
}

void TutorialDetailScreen::deleteTutorial()
{
    if (!_env.permissionsFor(*_tutorial).canEdit) {
        noPermission(_tr("❌ ليس لديك صلاحيات لحذف هذا الشرح", "❌ You do not have permission to delete this tutorial"));
        return;
    }
    // The title is quoted in the question, so the user can see which tutorial is about to go.
    const QString message = _tr("هل أنت متأكد من حذف الشرح ", "Are you sure you want to delete ") +
                            quoted(_tutorial->title) + _tr("؟", "?") + QStringLiteral("\n\n") +
                            _tr("لا يمكن التراجع عن هذا الإجراء.", "This action cannot be undone.");
    QPointer<TutorialDetailScreen> self(this);
    showConfirmDialog(this, _tr("تأكيد الحذف", "Confirm delete"), message, _tr("حذف", "Delete"), true,
                      [self](std::optional<bool> yes) {
                          // Dismissing the dialog gives no answer and counts as a no. The screen
                          // is tested as well, since it may have closed while the question was
                          // open.
                          if (self && yes == true)
                              startDetached(deleteConfirmed(self), QStringLiteral("tutorial delete"));
                      });
}

QCoro::Task<> TutorialDetailScreen::deleteConfirmed(QPointer<TutorialDetailScreen> self)
{
    if (!self || !self->_env.service)
        co_return;
    const QPointer<QWidget> window = self->window();
    showTutorialBusy(self, _tr("جاري حذف الشرح...", "Deleting tutorial..."));
    // The page stays until the server has answered. On failure the tutorial is still shown with
    // its menu, and the user can try again.
    const bool ok = co_await self->_env.service->deleteTutorial(self->_tutorial->id);
    if (!self) {
        // The page went while the server worked: its waiting message goes too.
        clearTutorialMessages(window);
        co_return;
    }
    clearTutorialMessages(self);
    if (ok) {
        // The window carries this message past the closing of the page.
        showTutorialSuccess(self->window(), _tr("✅ تم حذف الشرح بنجاح", "✅ Tutorial deleted successfully"));
        closePage(self);
        co_return;
    }
    showTutorialError(self, _tr("❌ فشل في حذف الشرح", "❌ Failed to delete tutorial") + u'\n' +
                                _tr("تأكد من: الصلاحيات | الاتصال بالإنترنت | رفع ملفات السيرفر",
                                    "Check: permissions, internet connection, and uploaded server files"));
}

void TutorialDetailScreen::showRatingDialog()
{
    QPointer<TutorialDetailScreen> self(this);
    // The dialog works on the same shared record as this screen. After a rating is stored, its
    // callback redraws the screen from that record, and so also the average in the header.
    auto *dialog = new RatingDialog(
        _env, _tutorial,
        [self] {
            if (self)
                self->rebuild();
        },
        this);
    dialog->open();
}

} // namespace orlumo
