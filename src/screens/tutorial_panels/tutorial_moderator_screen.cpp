/*
 * Builds the moderator's page once and then fills it from the tutorial service on every redraw. A
 * redraw narrows the service's lists to the categories the user may manage, picks those for the
 * current view and search text, and hands their keys to a lazy column that asks back for a card as
 * it needs one. Card buttons start static coroutines that call the service and report with a short
 * message. These flows never touch the cards themselves: a changed list reaches the page through
 * the service's signal, which asks for another redraw.
 */
#include "screens/tutorial_panels/tutorial_moderator_screen.h"

#include "screens/tutorial_panels/tutorial_panel_parts.h"
#include "screens/tutorial_panels/tutorial_panel_seams.h"
#include "services/community/permission_decisions.h"
#include "services/tutorials/tutorial_service.h"
#include "utils/async_steps.h"
#include "utils/text.h"
#include "widgets/clamped_text.h"
#include "widgets/confirm_dialog.h"
#include "widgets/custom_title_bar.h"
#include "widgets/lazy_column.h"
#include "widgets/page_push.h"
#include "widgets/snack_message.h"
#include "widgets/text_label.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlumo {
namespace {

using namespace panel_colors;

// The colour also settles whether the message counts as a failure: the third argument is true for
// red alone. A successful rejection is therefore shown in orange, so that it is not reported as an
// error.
void toast(QWidget *host, const QString &text, const QColor &color)
{
    SnackOptions options;
    options.background = color;
    showSnackMessage(host, text, color == red, options);
}

// The returned test holds its own share of the permission record, so the record outlives this call
// and all lists filtered with one test are judged by the same permissions. Fetch a new test for
// each pass; an old one would not notice a record that has since been replaced.
ManagesCategory managesCategory()
{
    const std::shared_ptr<const UserPermissions> record = panelPermissions();
    return [record](const QString &category) { return permissions::canManageCategory(record.get(), category); };
}

} // namespace

TutorialModeratorScreen::TutorialModeratorScreen(QWidget *parent) : TutorialPanelPage(parent)
{
    setObjectName(QStringLiteral("tutorialModeratorScreen"));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto *refreshButton = new QToolButton(this);
    refreshButton->setObjectName(QStringLiteral("moderatorRefresh"));
    refreshButton->setText(QStringLiteral("⟳"));
    refreshButton->setAutoRaise(true);
    refreshButton->setStyleSheet(QStringLiteral("font-size:20px;"));
    auto *bar = new CustomTitleBar(
        QString(), true, {refreshButton}, [this] { closePage(this); }, this);
    page->addWidget(bar);

    auto *controls = new QWidget(this);
    auto *controlsLayout = new QVBoxLayout(controls);
    controlsLayout->setContentsMargins(16, 12, 16, 4);
    // Field and buttons are made without visible text here; the language callback and redraw() set
    // it, so that it can change while the page is open.
    _searchField = new QLineEdit(controls);
    _searchField->setObjectName(QStringLiteral("moderatorSearch"));
    _searchField->setClearButtonEnabled(true);
    controlsLayout->addWidget(_searchField);

    auto *segmentRow = new QHBoxLayout;
    segmentRow->setSpacing(6);
    _segments = new QButtonGroup(this);
    _segments->setExclusive(true);
    // Captures by reference are sound only because the lambda is called within this constructor.
    // The "view" property ties a button to its view: clicks read it to call setView(), and
    // setView() compares it to find the button to check, so the values must match the strings
    // redraw() tests.
    auto segment = [&](const QString &name, const QString &value) {
        auto *button = new QPushButton(controls);
        button->setObjectName(name);
        button->setCheckable(true);
        button->setProperty("view", value);
        button->setStyleSheet(QStringLiteral("QPushButton{background:palette(base);color:palette(text);"
                                             "border:1px solid palette(mid);border-radius:8px;padding:6px 10px;}"
                                             "QPushButton:checked{background:palette(highlight);"
                                             "color:palette(highlighted-text);font-weight:bold;}"));
        _segments->addButton(button);
        segmentRow->addWidget(button, 1);
        return button;
    };
    _pending = segment(QStringLiteral("moderatorViewPending"), QStringLiteral("pending"));
    _managed = segment(QStringLiteral("moderatorViewManaged"), QStringLiteral("managed"));
    _rejected = segment(QStringLiteral("moderatorViewRejected"), QStringLiteral("rejected"));
    _pending->setChecked(true);
    controlsLayout->addLayout(segmentRow);
    page->addWidget(controls);

    _oldestFirst = new QPushButton(controls);
    _oldestFirst->setObjectName(QStringLiteral("moderatorOldestFirst"));
    _oldestFirst->setCheckable(true);
    _oldestFirst->setStyleSheet(QStringLiteral("QPushButton{background:palette(base);color:palette(text);"
                                               "border:1px solid palette(mid);border-radius:8px;padding:6px 12px;}"
                                               "QPushButton:checked{background:palette(highlight);"
                                               "color:palette(highlighted-text);font-weight:bold;}"));
    _oldestFirst->setCursor(Qt::PointingHandCursor);
    controlsLayout->addWidget(_oldestFirst, 0, Qt::AlignLeading);
    // Toggling changes only the order of the cards, so a redraw from the lists already held is
    // enough and nothing is reloaded.
    connect(_oldestFirst, &QPushButton::toggled, this, [this] { redraw(); });

    QScrollArea *scroll = scrollingColumn(this, _contentLayout);
    _content = scroll->widget();
    page->addWidget(scroll, 1);
    _empty = new TextLabel(QString(), _content);
    _empty->setObjectName(QStringLiteral("moderatorEmpty"));
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setStyleSheet(QStringLiteral("color:palette(dark);font-size:15px;padding:40px;"));
    _contentLayout->addWidget(_empty);
    // Only the cards in and near the view are made; a reload keeps those whose tutorial is unchanged,
    // so the reviewer's place stays.
    _cards = new LazyColumn(_content);
    _cards->setObjectName(QStringLiteral("moderatorCards"));
    _cards->setSpacing(_contentLayout->spacing());
    _cards->setEstimatedHeight(170);
    // Looks the key up in _byKey, which redraw() fills before it passes the keys on. A key without
    // an entry gets a blank widget, so the factory never returns null.
    _cards->setFactory([this](const QString &key, int) -> QWidget * {
        const auto tutorial = _byKey.value(key);
        return tutorial ? card(tutorial) : new QWidget(_cards);
    });
    _contentLayout->addWidget(_cards);
    _contentLayout->addStretch(1);

    followLanguage(this, [this, bar, refreshButton] {
        setLayoutDirection(isArabic() ? Qt::RightToLeft : Qt::LeftToRight);
        bar->setTitle(_tr("لوحة المشرف", "Moderator Panel"));
        setPlainToolTip(refreshButton, _tr("تحديث", "Refresh"));
        refreshButton->setAccessibleName(_tr("تحديث", "Refresh"));
        _searchField->setPlaceholderText(_tr("بحث سريع...", "Quick search..."));
        requestRedraw();
    });

    QPointer<TutorialModeratorScreen> self(this);
    connect(refreshButton, &QToolButton::clicked, this,
            [self] { startDetached(refresh(self), QStringLiteral("reload the moderator panel")); });
    // The text is stored first because redraw() filters by _search and not by the field.
    connect(_searchField, &QLineEdit::textChanged, this, [this](const QString &text) {
        _search = text;
        redraw();
    });
    connect(_segments, &QButtonGroup::buttonClicked, this,
            [this](QAbstractButton *button) { setView(button->property("view").toString()); });
    // Without a service the page still works, but its lists stay empty. Passing this as the
    // context ends the connection together with the page.
    if (TutorialService *service = panelTutorials())
        connect(service, &TutorialService::changed, this, [this] { requestRedraw(); });
    followPanelRoles(this, [this] { requestRedraw(); });

    // Shows what the service already holds before any reload. It has to come after all the widgets
    // above are made, since redraw() uses the segments, the order button, the empty text and the
    // cards without testing them for null.
    redraw();
    // The reload waits for the first frame.
    QMetaObject::invokeMethod(
        this, [self] { startDetached(refresh(self), QStringLiteral("load the moderator panel")); },
        Qt::QueuedConnection);
}

TutorialModeratorScreen *TutorialModeratorScreen::open(QWidget *from)
{
    auto *screen = new TutorialModeratorScreen;
    pushPage(from, screen);
    return screen;
}

// Serves both clicks and callers in code. Checking a button here does not lead back into this
// method, because buttonClicked is emitted for user clicks and not for setChecked(). The order of
// the loop does not matter either: the exclusive group refuses to uncheck its current button, and
// releases it once another is checked.
void TutorialModeratorScreen::setView(const QString &view)
{
    _view = view;
    for (QAbstractButton *button : _segments->buttons())
        button->setChecked(button->property("view").toString() == view);
    redraw();
}

// Worked out anew on every call, so a change in roles or tutorials counts from the next redraw on.
// With no service all three lists are empty. One test is shared by the three filters.
ModeratorLists TutorialModeratorScreen::lists() const
{
    ModeratorLists out;
    const TutorialService *service = panelTutorials();
    if (!service)
        return out;
    const ManagesCategory manages = managesCategory();
    out.pending = tutorialsInManagedCategories(service->pendingModeration, manages);
    out.managed = tutorialsInManagedCategories(service->tutorials, manages);
    out.rejected = tutorialsInManagedCategories(service->rejectedModeration, manages);
    return out;
}

// Applies the view and the search to fresh lists. The order by age is not applied here; redraw()
// does that for the cards.
TutorialList TutorialModeratorScreen::visibleList() const
{
    return moderatorVisibleList(lists(), _view, _search);
}

// The counts come from the lists before the search is applied: with 5 pending tutorials of which 2
// match the search, the button still reads (5) while two cards are shown.
void TutorialModeratorScreen::updateSegments(const ModeratorLists &lists)
{
    _pending->setText(QStringLiteral("⌛ ") + _tr("معلقة", "Pending") +
                      QStringLiteral(" (%1)").arg(lists.pending.size()));
    _managed->setText(QStringLiteral("▦ ") + _tr("أقسامك", "Your Sections"));
    _rejected->setText(QStringLiteral("⚠ ") + _tr("مرفوضة", "Rejected") +
                       QStringLiteral(" (%1)").arg(lists.rejected.size()));
}

void TutorialModeratorScreen::redraw()
{
    const ModeratorLists all = lists();
    updateSegments(all);
    _oldestFirst->setText(_tr("الأقدم أولاً", "Oldest first"));
    _oldestFirst->setVisible(_view == QLatin1String("pending"));
    // A list of the page's own, so ordering it below leaves the service's list as it was.
    TutorialList visible = moderatorVisibleList(all, _view, _search);
    if (_view == QLatin1String("pending"))
        orderByAge(visible, _oldestFirst->isChecked());
    _empty->setText(_tr("لا توجد شروحات مطابقة", "No matching tutorials"));
    _empty->setVisible(visible.empty());
    // The map is rebuilt before setKeys(), because the column may call the factory for any key it
    // is given.
    _byKey.clear();
    QStringList keys;
    keys.reserve(qsizetype(visible.size()));
    for (const auto &tutorial : visible) {
        const QString key = tutorialCardKey(*tutorial);
        // Each key may appear once in the column. Of tutorials with equal keys the first in
        // display order is kept: keys a, b, a give the cards a, b.
        if (_byKey.contains(key))
            continue;
        _byKey.insert(key, tutorial);
        keys << key;
    }
    _cards->setKeys(keys);
}

// Makes the card for one tutorial, with buttons that follow its status: a pending one gets
// preview, approve, reject, edit and delete; a rejected one loses reject; any other status is
// tagged as published and has preview, edit and delete only.
QWidget *TutorialModeratorScreen::card(const std::shared_ptr<Tutorial> &tutorial)
{
    QFrame *frame = panelCard(_cards);
    QLabel *status = tutorial->status == QLatin1String("pending") ? statusTag(_tr("معلّق", "Pending"), orange, frame)
                     : tutorial->status == QLatin1String("rejected")
                         ? statusTag(_tr("مرفوض", "Rejected"), red, frame)
                         : statusTag(_tr("منشور", "Published"), green, frame);
    QVBoxLayout *column = tutorialCardColumn(frame, *tutorial, status);

    auto *chips = new QHBoxLayout;
    chips->addWidget(statChip(QStringLiteral("▦"), tutorial->category, blue, frame));
    chips->addWidget(statChip(QStringLiteral("☺"), tutorial->authorName, purple, frame));
    chips->addStretch(1);
    column->addLayout(chips);

    const bool pending = tutorial->status == QLatin1String("pending");
    const bool rejected = tutorial->status == QLatin1String("rejected");
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    // Flows get a guarded pointer since they may outlast the page; preview and edit run at once
    // inside the click and can use this directly.
    QPointer<TutorialModeratorScreen> self(this);
    const QString id = tutorial->id;
    auto *preview = cardButton(_tr("معاينة", "Preview"), QStringLiteral("cardPreview"), frame);
    connect(preview, &QPushButton::clicked, this, [this, tutorial] { previewTutorial(tutorial); });
    buttons->addWidget(preview);
    if (pending || rejected) {
        auto *approve = cardButton(pending ? _tr("اعتماد", "Approve") : _tr("اعتماد من جديد", "Approve Again"),
                                   QStringLiteral("cardApprove"), frame, green);
        connect(approve, &QPushButton::clicked, this,
                [self, id] { startDetached(approveTutorial(self, id), QStringLiteral("approve a tutorial")); });
        buttons->addWidget(approve);
    }
    if (pending) {
        auto *reject = cardButton(_tr("رفض", "Reject"), QStringLiteral("cardReject"), frame, red);
        connect(reject, &QPushButton::clicked, this,
                [self, id] { startDetached(rejectTutorial(self, id), QStringLiteral("reject a tutorial")); });
        buttons->addWidget(reject);
    }
    auto *edit = cardButton(_tr("تعديل", "Edit"), QStringLiteral("cardEdit"), frame);
    connect(edit, &QPushButton::clicked, this, [this, tutorial] { editTutorial(tutorial); });
    buttons->addWidget(edit);
    auto *remove = cardButton(_tr("حذف", "Delete"), QStringLiteral("cardDelete"), frame, red);
    connect(remove, &QPushButton::clicked, this,
            [self, tutorial] { startDetached(confirmDelete(self, tutorial), QStringLiteral("delete a tutorial")); });
    buttons->addWidget(remove);
    buttons->addStretch(1);
    column->addLayout(buttons);
    return frame;
}

// Draws nothing itself: new lists show up through the service's changed signal. The page is not
// used after the wait, so it needs no second test.
QCoro::Task<> TutorialModeratorScreen::refresh(QPointer<TutorialModeratorScreen> self)
{
    TutorialService *service = self ? panelTutorials() : nullptr;
    if (!service)
        co_return;
    auto reloads = reloadTogether(
        *service, {&TutorialService::refreshPendingModeration, &TutorialService::refreshRejectedModeration,
                   &TutorialService::refreshPublishedTutorials, &TutorialService::refreshMyTutorials});
    co_await std::move(reloads);
}

// Static, with its arguments taken by value, so the suspended coroutine depends on neither the
// page nor the card that started it. The page is tested again after the wait, as it may have been
// closed meanwhile; the approval itself is not undone by that.
QCoro::Task<> TutorialModeratorScreen::approveTutorial(QPointer<TutorialModeratorScreen> self, QString id)
{
    TutorialService *service = self ? panelTutorials() : nullptr;
    if (!service)
        co_return;
    const bool done = co_await service->approveTutorial(id);
    if (!self)
        co_return;
    toast(self, done ? _tr("تم الاعتماد", "Approved") : _tr("فشل الاعتماد", "Approve failed"), done ? green : red);
}

QCoro::Task<> TutorialModeratorScreen::rejectTutorial(QPointer<TutorialModeratorScreen> self, QString id)
{
    TutorialService *service = self ? panelTutorials() : nullptr;
    if (!service)
        co_return;
    auto asking = askReason(self, _tr("سبب الرفض", "Rejection reason"), _tr("اكتب السبب", "Type reason"));
    const std::optional<QString> reason = co_await std::move(asking);
    // A missing reason means no rejection is sent, and neither is one if the page was closed
    // during the question. Only a missing value stops it; an empty string held in the optional
    // would go through.
    if (!reason || !self)
        co_return;
    const bool done = co_await service->rejectTutorial(id, *reason);
    if (!self)
        co_return;
    toast(self, done ? _tr("تم الرفض", "Rejected") : _tr("فشل الرفض", "Reject failed"), done ? orange : red);
}

// Sharing ownership keeps the tutorial, and so its title and id, valid while the question is open,
// even if a reload replaces the service's lists.
QCoro::Task<> TutorialModeratorScreen::confirmDelete(QPointer<TutorialModeratorScreen> self,
                                                     std::shared_ptr<Tutorial> tutorial)
{
    TutorialService *service = self ? panelTutorials() : nullptr;
    if (!service)
        co_return;
    const QString question = isArabic() ? QStringLiteral("هل تريد حذف \"%1\"؟").arg(tutorial->title)
                                        : QStringLiteral("Delete \"%1\"?").arg(tutorial->title);
    auto asking = askConfirmation(self, _tr("حذف الشرح", "Delete tutorial"), question, _tr("حذف", "Delete"), true);
    const std::optional<bool> answer = co_await std::move(asking);
    // Compared with true because the optional has three outcomes: both "no" and no answer at all
    // differ from true and end the flow. Testing the optional alone would take a "no" for consent.
    if (answer != true || !self)
        co_return;
    const bool done = co_await service->deleteTutorial(tutorial->id);
    if (!self)
        co_return;
    toast(self, done ? _tr("تم الحذف", "Deleted") : _tr("فشل الحذف", "Delete failed"), done ? green : red);
}

void TutorialModeratorScreen::editTutorial(const std::shared_ptr<Tutorial> &tutorial)
{
    // The callback runs when the editor closes, by which time this page may be gone, hence the
    // guarded pointer.
    QPointer<TutorialModeratorScreen> self(this);
    openPanelEditor(this, tutorial, [self] {
        // Closing the editor reloads, saved or not.
        if (self)
            startDetached(refresh(self), QStringLiteral("reload the moderator panel after the editor"));
    });
}

void TutorialModeratorScreen::previewTutorial(const std::shared_ptr<Tutorial> &tutorial)
{
    openPanelDetail(this, tutorial);
}

} // namespace orlumo
