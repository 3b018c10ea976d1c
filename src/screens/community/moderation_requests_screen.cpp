/*
 * Shows an administrator the pending moderation requests as a list of cards and lets each be
 * approved, with a choice of categories, or rejected, with an optional reason. Loading stores its
 * result in the screen and redraw turns that state into one of four bodies: a progress ring, a
 * fetch error with retry, an empty notice or the cards. A card's buttons open a dialog whose
 * confirm button starts a static coroutine; it calls the roles service, settles the dialog, tells
 * the person and, unless the call failed, loads the list again. The coroutines hold the screen,
 * the service and the dialog through QPointer, because all three can go while an answer is
 * awaited, so each must be checked after a wait.
 */
#include "screens/community/moderation_requests_screen.h"

#include "screens/community/admin_parts.h"
#include "services/community/role_management_service.h"
#include "utils/app_context.h"
#include "utils/app_theme.h"
#include "utils/async_steps.h"
#include "utils/clock.h"
#include "utils/logging.h"
#include "widgets/custom_title_bar.h"
#include "widgets/dialog_overlay.h"
#include "widgets/flow_layout.h"
#include "widgets/lazy_column.h"
#include "widgets/page_push.h"
#include "widgets/progress_ring.h"
#include "widgets/text_label.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlumo {

namespace {

// The pair used for the initial's badge and the category chips. Both are fixed, so they look the
// same in the light and the dark theme, unlike the reason box, which asks AppTheme.
const QColor kLightBlue(0xBB, 0xDE, 0xFB);
const QColor kDarkBlue(0x0D, 0x47, 0xA1);

// The general word for a user stands in only when the record is no object or has no userName key.
// A key that is present but holds an empty value still goes through memberText and is not replaced
// here.
QString userNameOf(const CommunityMap &request)
{
    return request.is_object() && request.contains("userName") ? memberText(request, "userName")
                                                               : QStringLiteral("مستخدم");
}

// Callers pass their QPointer, which converts to null once the screen is gone, so the result of
// work that outlived the page is dropped instead of being drawn on a dead widget.
void tell(QWidget *screen, const QString &text, const QColor &color)
{
    if (screen)
        admin::say(screen, text, color, 4000);
}

} // namespace

// Builds the fixed frame (title bar and an empty content area) once, then hands over to redraw and
// loadRequests. The content widget and its layout must exist before either runs, as both fill them
// at once.
ModerationRequestsScreen::ModerationRequestsScreen(RoleManagementService *roles, QWidget *parent)
    : QWidget(parent), _roles(roles)
{
    setObjectName(QStringLiteral("moderationRequestsScreen"));
    // Set on the screen, and again on each dialog, so the direction does not depend on what the
    // application uses elsewhere.
    setLayoutDirection(Qt::RightToLeft);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto *refresh = new QToolButton(this);
    refresh->setObjectName(QStringLiteral("requestsRefresh"));
    refresh->setText(QStringLiteral("⟳"));
    refresh->setToolTip(QStringLiteral("تحديث"));
    refresh->setAutoRaise(true);
    // In the title bar's own text colour: the default button text is dark on the green bar.
    // Its own background in every state: a pressed or focused button would otherwise be drawn as a
    // blank light box on the bar.
    refresh->setStyleSheet(QStringLiteral("QToolButton#requestsRefresh{color:%1;font-size:20px;padding:2px 8px;"
                                          "background:transparent;border:none;border-radius:6px;}"
                                          "QToolButton#requestsRefresh:hover,QToolButton#requestsRefresh:focus{"
                                          "background:%2;}"
                                          "QToolButton#requestsRefresh:pressed{background:%3;}")
                               .arg(AppTheme::active().titleBarText.name(), QStringLiteral("rgba(255,255,255,40)"),
                                    QStringLiteral("rgba(255,255,255,70)")));
    // A load can end after the page has been closed, so the coroutine gets a guarded pointer and
    // not a plain this.
    QPointer<ModerationRequestsScreen> self(this);
    connect(refresh, &QToolButton::clicked, this,
            [self] { startDetached(loadRequests(self), QStringLiteral("reload the moderation requests")); });
    page->addWidget(new CustomTitleBar(
        QStringLiteral("طلبات الإشراف"), true, {refresh}, [this] { closePage(this); }, this));
    // Only this area is emptied and refilled by redraw. The title bar stays outside it, so the
    // back and refresh buttons survive every change of body.
    _content = new QWidget(this);
    _body = new QVBoxLayout(_content);
    _body->setContentsMargins(12, 8, 12, 12);
    page->addWidget(_content, 1);
    // Without a roles service loadRequests returns before it draws anything, and this call is then
    // the only one that gives the page a body.
    redraw();
    startDetached(loadRequests(self), QStringLiteral("load the moderation requests"));
}

// Day and month are not padded while hour and minute are, on a 24-hour clock: the seventh day of
// the third month at five past nine in the evening starts with 7/3 and ends with 21:05. An invalid
// time gives an empty string.
QString ModerationRequestsScreen::formatDate(const QDateTime &when)
{
    return when.toString(QStringLiteral("d/M/yyyy HH:mm"));
}

void ModerationRequestsScreen::changeEvent(QEvent *event)
{
    // The cards copy theme colours into style sheets and labels when they are made, so a new
    // palette needs new cards. The rebuild is queued so that child widgets are not replaced while
    // Qt is still delivering the change; with this as context, it is dropped if the screen is
    // destroyed first.
    if (event->type() == QEvent::PaletteChange)
        QMetaObject::invokeMethod(
            this, [this] { redraw(); }, Qt::QueuedConnection);
    QWidget::changeEvent(event);
}

// Fetches the list and redraws twice: once with the ring, once with the result. A QCoro task runs
// at once up to its first real wait, so the ring is already up when the caller goes on.
QCoro::Task<> ModerationRequestsScreen::loadRequests(QPointer<ModerationRequestsScreen> self)
{
    if (!self || !self->_roles)
        co_return;
    // Numbers the loads so that overlapping ones do not end each other's ring. If load 1 returns
    // while load 2 is still out, 1 differs from the counter's 2 and the ring stays; load 2 takes
    // it down.
    const int load = ++self->_loads;
    self->_loading = true;
    self->redraw();
    // The exception is carried out of the catch block so that success and failure pass through the
    // same check for a closed screen and the same handling of the ring.
    std::exception_ptr failure;
    RoleManagementService::RequestsListing listed;
    try {
        auto fetching = self->_roles->listPendingModerationRequests();
        listed = co_await std::move(fetching);
    } catch (...) {
        failure = std::current_exception();
    }
    // The screen may have been destroyed during the wait, so no member may be touched before this
    // check.
    if (!self)
        co_return;
    if (load == self->_loads)
        self->_loading = false;
    // A failure leaves the earlier list and the earlier not-fetched flag alone, so the redraw
    // below brings back what was shown before the load.
    if (failure) {
        tell(self, QStringLiteral("خطأ في تحميل الطلبات: ") + exceptionText(failure), admin::kRed);
    } else {
        self->_requests = listed.requests;
        // Tells "nothing is pending" from "nothing could be fetched". An empty listing from the
        // server gives false and the empty notice; an empty one from elsewhere gives true and the
        // retry view. A listing with requests gives false whatever its source.
        self->_notFetched = listed.requests.isEmpty() && !listed.fromServer;
    }
    self->redraw();
}

// Draws the body anew from _loading, _requests and _notFetched. The order of the tests matters:
// the ring wins over a list kept from before, and the fetch error must be tested before the plain
// empty case, which would otherwise hide it.
void ModerationRequestsScreen::redraw()
{
    // takeAt hands over the layout item, which must be deleted here, but not the widget in it. The
    // widget goes by deleteLater because redraw can run inside a click on the retry button it is
    // removing; deleting at once would destroy the sender while its signal is still being handled.
    QLayoutItem *item;
    while ((item = _body->takeAt(0))) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    if (_loading) {
        _body->addWidget(admin::loadingState(QString(), _content), 1);
        return;
    }
    if (_requests.isEmpty() && _notFetched) {
        // The retry button starts a load of its own, so it too holds the screen by a guarded
        // pointer.
        QPointer<ModerationRequestsScreen> self(this);
        _body->addWidget(admin::errorState(
                             QStringLiteral("تعذر جلب طلبات الإشراف من الخادم"),
                             [self] {
                                 if (self)
                                     startDetached(loadRequests(self), QStringLiteral("load the moderation requests"));
                             },
                             _content),
                         1);
        return;
    }
    if (_requests.isEmpty()) {
        _body->addWidget(admin::emptyState(QStringLiteral("📥"), QStringLiteral("لا توجد طلبات إشراف معلقة"),
                                           QStringLiteral("ستظهر هنا طلبات الإشراف الجديدة"), _content),
                         1);
        return;
    }
    auto *list = new QWidget;
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    // Only the cards in and near the view are made: hundreds of requests cost a screenful.
    auto *cards = new LazyColumn(list);
    cards->setObjectName(QStringLiteral("requestCards"));
    cards->setSpacing(column->spacing());
    cards->setEstimatedHeight(260);
    // The position is put before the id so that keys stay distinct even when ids repeat or are
    // missing: two requests with id 7 followed by one without an id give 0:7, 1:7 and 2: with
    // nothing after the colon.
    QStringList keys;
    keys.reserve(_requests.size());
    for (int i = 0; i < _requests.size(); ++i)
        keys << QString::number(i) + u':' + memberId(_requests[i], "id").value_or(QString());
    // The factory makes cards later, as they come into view, and must see the same list the keys
    // were built from. A copy keeps positions and keys matched after _requests is replaced by
    // another load; QList shares its data, so the copy is cheap.
    const QList<CommunityMap> requests = _requests;
    // A position outside the list yields an empty widget instead of a read past the end.
    cards->setFactory([this, cards, requests](const QString &, int index) -> QWidget * {
        return index >= 0 && index < requests.size() ? requestCard(requests[index], cards) : new QWidget(cards);
    });
    column->addWidget(cards);
    column->addStretch(1);
    _body->addWidget(admin::scrolling(list, _content), 1);
    // Given last, so that the factory, the estimated height and the scroll area around the column
    // are all in place before there are cards to make.
    cards->setKeys(keys);
}

// Builds one card from a request record. Nothing is written back to the record, and the card is
// never updated in place: a changed list or palette leads to new cards through redraw.
QWidget *ModerationRequestsScreen::requestCard(const CommunityMap &request, QWidget *parent)
{
    const AppTheme &t = AppTheme::active();
    QFrame *card = admin::card(parent, QStringLiteral("fullRequestCard"));
    card->setAccessibleName(memberId(request, "id").value_or(QString()));
    auto *v = new QVBoxLayout(card);
    auto *h = new QHBoxLayout;
    const QString name = userNameOf(request);
    QLabel *badge = admin::avatar(initialOf(name), kDarkBlue, kLightBlue, card);
    badge->setObjectName(QStringLiteral("requestInitial"));
    h->addWidget(badge, 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    // One line each, cut where it does not fit: a name kept from before the server's limit can be long.
    QLabel *title = admin::elided(name, card, 1.0, true);
    title->setObjectName(QStringLiteral("requestName"));
    lines->addWidget(title);
    QLabel *email = admin::elided(memberText(request, "userEmail"), card, 0.9, false, admin::kGrey);
    email->setMinimumWidth(40);
    lines->addWidget(email);
    h->addLayout(lines, 1);
    h->addWidget(admin::chip(QStringLiteral("معلق"), Qt::white, admin::kOrange, card), 0, Qt::AlignTop);
    v->addLayout(h);

    auto *reasonBox = new QFrame(card);
    reasonBox->setObjectName(QStringLiteral("reasonBox"));
    // The style is tied to the object name because QLabel is itself a QFrame: a rule for QFrame
    // alone would draw the same border around the labels inside the box.
    reasonBox->setStyleSheet(QStringLiteral("QFrame#reasonBox{border:1px solid %1;border-radius:8px;background:%2;}")
                                 .arg(t.border.name(), t.dark ? t.inputFill.name() : QStringLiteral("#F5F5F5")));
    auto *rv = new QVBoxLayout(reasonBox);
    rv->addWidget(admin::label(QStringLiteral("سبب طلب الإشراف:"), reasonBox, 0.95, true));
    QLabel *message = admin::wrapped(memberText(request, "message"), reasonBox);
    message->setObjectName(QStringLiteral("requestMessage"));
    rv->addWidget(message);
    v->addWidget(reasonBox);

    v->addWidget(admin::label(QStringLiteral("الأقسام المطلوبة:"), card, 0.95, true));
    auto *chips = new QWidget(card);
    auto *flow = new FlowLayout(chips, 8, 6);
    for (const QString &id : memberIdList(request, "categoryIds")) {
        // An id without a category, or a missing roles service, still gets a chip marked as an
        // unknown section, so the card does not hide that something more was asked for.
        const auto category = _roles ? _roles->getCategoryById(id) : nullptr;
        QLabel *c =
            admin::chip(category ? category->name : QStringLiteral("قسم غير معروف"), kDarkBlue, kLightBlue, chips);
        c->setObjectName(QStringLiteral("requestCategoryChip"));
        flow->addWidget(c);
    }
    v->addWidget(chips);
    const QDateTime when = memberWhen(request, "requestedAt", AppContext::current().clock().now());
    QLabel *date =
        admin::label(QStringLiteral("🕒 تاريخ الطلب: ") + formatDate(when), card, 0.85, false, t.secondaryText);
    date->setObjectName(QStringLiteral("requestDate"));
    v->addWidget(date);

    auto *buttons = new QHBoxLayout;
    QPushButton *approve =
        admin::button(QStringLiteral("✔ موافقة"), QStringLiteral("approveRequest"), admin::kGreen, card);
    auto *reject = new QPushButton(QStringLiteral("✖ رفض"), card);
    reject->setObjectName(QStringLiteral("rejectRequest"));
    reject->setCursor(Qt::PointingHandCursor);
    reject->setStyleSheet(QStringLiteral("QPushButton#rejectRequest{color:%1;border:1px solid %1;border-radius:10px;"
                                         "padding:6px 14px;background:transparent;}")
                              .arg(admin::kRed.name()));
    buttons->addWidget(approve, 1);
    buttons->addWidget(reject, 1);
    v->addLayout(buttons);
    // Both handlers keep their own copy of the request, so the dialog is about the request on this
    // card whatever has become of the screen's list meanwhile.
    connect(approve, &QPushButton::clicked, this, [this, request] { showApprovalDialog(request); });
    connect(reject, &QPushButton::clicked, this, [this, request] { showRejectionDialog(request); });
    return card;
}

// Opens the approval dialog and returns it, or null without a roles service, since the categories
// could not be looked up. The selection lives in a shared list that the tick boxes change and the
// confirm handler reads.
DialogOverlay *ModerationRequestsScreen::showApprovalDialog(const CommunityMap &request)
{
    if (!_roles)
        return nullptr;
    // The request's own ids first, repeats dropped; ids ticked later follow in the order ticked. An id
    // that is no category is shown as unknown and never sent: the approval names only real categories.
    auto selection = std::make_shared<QStringList>();
    QStringList unknown;
    // Sorts the requested ids into the two lists. Ids 3, 3 and 9, where 9 is no category, give a
    // selection of 3 alone and an unknown list of 9 alone.
    for (const QString &id : memberIdList(request, "categoryIds")) {
        if (!_roles->getCategoryById(id)) {
            if (!unknown.contains(id))
                unknown << id;
        } else if (!selection->contains(id)) {
            selection->append(id);
        }
    }
    DialogOverlay *d = admin::dialog(this, QStringLiteral("موافقة على طلب الإشراف"));
    d->setLayoutDirection(Qt::RightToLeft);
    d->setObjectName(QStringLiteral("approvalDialog"));
    d->body()->addWidget(admin::wrapped(
        QStringLiteral("هل تريد الموافقة على طلب ") + userNameOf(request) + QStringLiteral(" للإشراف؟"), d->panel()));
    d->body()->addWidget(admin::label(QStringLiteral("اختر الأقسام التي سيشرف عليها:"), d->panel(), 1.0, true));
    // The tick boxes are made before the confirm button they control, so they call through a
    // shared function that is filled in once the button exists. Calling it while it is still empty
    // would throw, so no tick may be reported before that assignment.
    QPushButton *confirm = nullptr;
    auto follow = std::make_shared<std::function<void()>>();
    d->body()->addWidget(admin::categoryTicks(
        _roles->categories(), 200, [selection](const ForumCategory &c) { return selection->contains(c.id); },
        [selection, follow](const ForumCategory &c, bool on) {
            if (on && !selection->contains(c.id))
                selection->append(c.id);
            else if (!on)
                selection->removeAll(c.id);
            (*follow)();
        },
        d->panel()));
    // When every requested id is unknown, the selection starts empty: this note explains why, and
    // confirm stays disabled until a category is ticked.
    if (!unknown.isEmpty()) {
        QStringList shown;
        for (const QString &id : std::as_const(unknown))
            shown << QStringLiteral("قسم غير معروف (") + id + QLatin1Char(')');
        QLabel *note =
            admin::wrapped(shown.join(QStringLiteral("، ")) + QStringLiteral(" — لا يوجد قسم بهذا الرقم ولن يُرسل"),
                           d->panel(), 0.85, false, admin::kOrange.darker(120));
        note->setObjectName(QStringLiteral("approvalUnknownCategories"));
        d->body()->addWidget(note);
    }
    QPushButton *cancel = d->addButton(QStringLiteral("إلغاء"), QStringLiteral("dialogCancel"), QStringLiteral("text"));
    admin::showFocus(cancel);
    connect(cancel, &QPushButton::clicked, d, [d] { d->close(); });
    // Must come before the function below is assigned, because that captures the button pointer by
    // value; captured earlier it would still be null. The call that follows sets the button's
    // first state, before anything has been ticked.
    confirm = admin::dialogButton(d, QStringLiteral("موافقة"), QStringLiteral("approveConfirm"), admin::kGreen);
    *follow = [confirm, selection] { confirm->setEnabled(!selection->isEmpty()); };
    (*follow)();
    QPointer<ModerationRequestsScreen> self(this);
    connect(confirm, &QPushButton::clicked, d, [self, d, confirm, request, selection] {
        // The sending state has to be set before the task starts. The task runs at once and may
        // refuse an invalid id without waiting, which lifts that state again; set afterwards, the
        // dialog would be left looking busy.
        admin::sending(d, confirm, true);
        // The selection is read at the moment of the click and copied into the coroutine, so later
        // ticks cannot change what is being sent.
        startDetached(approveRequest(self, request, *selection, d), QStringLiteral("approve a moderation request"));
    });
    d->open();
    return d;
}

// The twin of the approval dialog with a free text in place of the ticks. The reason is optional,
// so confirm is enabled from the start.
DialogOverlay *ModerationRequestsScreen::showRejectionDialog(const CommunityMap &request)
{
    DialogOverlay *d = admin::dialog(this, QStringLiteral("رفض طلب الإشراف"));
    d->setLayoutDirection(Qt::RightToLeft);
    d->setObjectName(QStringLiteral("rejectionDialog"));
    d->body()->addWidget(admin::wrapped(
        QStringLiteral("هل تريد رفض طلب ") + userNameOf(request) + QStringLiteral(" للإشراف؟"), d->panel()));
    d->body()->addWidget(admin::label(QStringLiteral("سبب الرفض (اختياري):"), d->panel()));
    auto *field = new QPlainTextEdit(d->panel());
    field->setObjectName(QStringLiteral("rejectReasonField"));
    field->setPlaceholderText(QStringLiteral("أدخل سبب الرفض..."));
    // Room for three lines plus 18 pixels for frame and margins: a line spacing of 20 gives a
    // height of 78.
    field->setFixedHeight(field->fontMetrics().lineSpacing() * 3 + 18);
    d->body()->addWidget(field);
    admin::alignFields(field);
    QPushButton *cancel = d->addButton(QStringLiteral("إلغاء"), QStringLiteral("dialogCancel"), QStringLiteral("text"));
    admin::showFocus(cancel);
    connect(cancel, &QPushButton::clicked, d, [d] { d->close(); });
    QPushButton *confirm = admin::dialogButton(d, QStringLiteral("رفض"), QStringLiteral("rejectConfirm"), admin::kRed);
    QPointer<ModerationRequestsScreen> self(this);
    connect(confirm, &QPushButton::clicked, d, [self, d, confirm, request, field] {
        // Read before the dialog is put into its sending state and passed on by value, so the
        // request carries the text as it stood at the click.
        const QString reason = rejectionReason(field->toPlainText());
        admin::sending(d, confirm, true);
        startDetached(rejectRequest(self, request, reason, d), QStringLiteral("reject a moderation request"));
    });
    d->open();
    field->setFocus();
    return d;
}

namespace {

// A review that did not go through: its dialog, when still open, is given back with what was typed or
// ticked and says why; a review that went through closes it.
void reviewEnded(const QPointer<DialogOverlay> &dialog, const char *confirmName, bool done, const QString &text)
{
    // The person may have closed the dialog while the answer was awaited. Nothing is left to
    // settle then, and the message on the screen carries the result alone.
    if (!admin::stillOpen(dialog))
        return;
    if (done) {
        dialog->close();
        return;
    }
    // The button is found by its object name, so confirmName must match the name given where the
    // dialog was built. The sending state is lifted first, then the reason is shown, so another
    // try is possible.
    admin::sending(dialog, dialog->findChild<QPushButton *>(QLatin1String(confirmName)), false);
    admin::failedIn(dialog, text);
}

} // namespace

// Sends the approval and handles its outcome. A failed call keeps the dialog and the list as they
// are; a refusal keeps the dialog but reloads the list; anything else closes the dialog and
// reloads. The request and ids are taken by value because the coroutine outlives its caller's
// variables.
QCoro::Task<> ModerationRequestsScreen::approveRequest(QPointer<ModerationRequestsScreen> self, CommunityMap request,
                                                       QStringList categoryIds, QPointer<DialogOverlay> dialog)
{
    if (!self || !self->_roles)
        co_return;
    // A guarded pointer of its own, because the service is used again after the wait for its
    // message and may be gone by then.
    QPointer<RoleManagementService> roles = self->_roles;
    const std::optional<QString> id = memberId(request, "id");
    // Without an id there is nothing to address the approval to, so it ends here before the
    // service is called. The raw value goes to the log, to show what the record really held.
    if (!id || id->isEmpty()) {
        qCWarning(lcRoles).noquote() << "❌ Approval refused: the request's id is " + memberRaw(request, "id");
        reviewEnded(dialog, "approveConfirm", false, QStringLiteral("خطأ: معرّف الطلب غير صالح"));
        tell(self, QStringLiteral("خطأ: معرّف الطلب غير صالح"), admin::kRed);
        co_return;
    }
    auto approving = roles->approveModerationRequest(*id, categoryIds);
    const RoleManagementService::ReviewOutcome outcome = co_await std::move(approving);
    if (!self || !roles)
        co_return;
    if (outcome == RoleManagementService::ReviewOutcome::failed) {
        // The text is kept by the service and not returned with the outcome, so it is read right
        // after the wait, before a reload asks the service for anything else. When it is empty,
        // the colon is left out too.
        const QString why = roles->lastAdminMessage();
        const QString text =
            QStringLiteral("فشل في الموافقة على الطلب") + (why.isEmpty() ? QString() : QStringLiteral(": ") + why);
        reviewEnded(dialog, "approveConfirm", false, text);
        tell(self, text, admin::kRed);
        co_return;
    }
    if (outcome == RoleManagementService::ReviewOutcome::refused) {
        // The server's answer, and then its list: a request reviewed elsewhere leaves this one.
        const QString text = QStringLiteral("لم تتم الموافقة: ") + roles->lastAdminMessage();
        reviewEnded(dialog, "approveConfirm", false, text);
        tell(self, text, admin::kRed);
        auto reloading = loadRequests(self);
        co_await std::move(reloading);
        co_return;
    }
    // The text is empty because reviewEnded ignores it when the review went through.
    reviewEnded(dialog, "approveConfirm", true, QString());
    // An approval that was only local still closes the dialog, but is told in orange with the
    // service's own words instead of the green success message.
    if (outcome == RoleManagementService::ReviewOutcome::localOnly)
        tell(self, roles->lastAdminMessage(), admin::kOrange);
    else
        tell(self, QStringLiteral("تمت الموافقة على الطلب بنجاح!"), admin::kGreen);
    auto reloading = loadRequests(self);
    co_await std::move(reloading);
}

// Follows the same path as approveRequest, with a reason in place of the category ids; a change to
// how outcomes are handled in one usually belongs in the other.
QCoro::Task<> ModerationRequestsScreen::rejectRequest(QPointer<ModerationRequestsScreen> self, CommunityMap request,
                                                      QString reason, QPointer<DialogOverlay> dialog)
{
    if (!self || !self->_roles)
        co_return;
    QPointer<RoleManagementService> roles = self->_roles;
    const std::optional<QString> id = memberId(request, "id");
    if (!id || id->isEmpty()) {
        qCWarning(lcRoles).noquote() << "❌ Rejection refused: the request's id is " + memberRaw(request, "id");
        reviewEnded(dialog, "rejectConfirm", false, QStringLiteral("خطأ: معرّف الطلب غير صالح"));
        tell(self, QStringLiteral("خطأ: معرّف الطلب غير صالح"), admin::kRed);
        co_return;
    }
    auto rejecting = roles->rejectModerationRequest(*id, reason);
    const RoleManagementService::ReviewOutcome outcome = co_await std::move(rejecting);
    if (!self || !roles)
        co_return;
    // No reload here: the request stays listed and the dialog keeps the typed reason, so the
    // rejection can be tried again as it is.
    if (outcome == RoleManagementService::ReviewOutcome::failed) {
        const QString why = roles->lastAdminMessage();
        const QString text =
            QStringLiteral("فشل في رفض الطلب") + (why.isEmpty() ? QString() : QStringLiteral(": ") + why);
        reviewEnded(dialog, "rejectConfirm", false, text);
        tell(self, text, admin::kRed);
        co_return;
    }
    if (outcome == RoleManagementService::ReviewOutcome::refused) {
        const QString text = QStringLiteral("لم يتم الرفض: ") + roles->lastAdminMessage();
        reviewEnded(dialog, "rejectConfirm", false, text);
        tell(self, text, admin::kRed);
        // After a refusal the list on screen may be out of date, so it is fetched again while the
        // dialog stays open with the answer.
        auto reloading = loadRequests(self);
        co_await std::move(reloading);
        co_return;
    }
    reviewEnded(dialog, "rejectConfirm", true, QString());
    // Both remaining outcomes are told in orange; only the words differ, the service's own for a
    // local rejection and a fixed text otherwise.
    tell(self,
         outcome == RoleManagementService::ReviewOutcome::localOnly ? roles->lastAdminMessage()
                                                                    : QStringLiteral("تم رفض الطلب"),
         admin::kOrange);
    auto reloading = loadRequests(self);
    co_await std::move(reloading);
}

} // namespace orlumo
