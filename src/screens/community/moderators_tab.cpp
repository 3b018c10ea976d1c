/*
 * Joins the moderator records with the users list, draws one card per moderator, and runs the
 * assign and remove dialogs. The constructor starts load(), which awaits moderatorsWithDetails()
 * and stores the result for showEntries() to draw. The dialog and action functions are static and
 * hold the screen by QPointer, so they do not depend on a tab that may be gone when the server
 * answers. After a co_await the guarded pointers are checked again before they are used. An
 * assignment or removal that succeeds ends in screen->rebuild(), which makes the list load anew.
 */
#include "screens/community/moderators_tab.h"

#include "models/user_role.h"
#include "screens/community/admin_parts.h"
#include "screens/community/category_management_screen.h"
#include "services/community/role_management_service.h"
#include "state/community_admin_rules.h"
#include "utils/app_theme.h"
#include "utils/async_steps.h"
#include "utils/logging.h"
#include "utils/text.h"
#include "widgets/dialog_overlay.h"
#include "widgets/flow_layout.h"
#include "widgets/text_label.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlumo {

namespace {

// One category has its own wording; other counts, zero included, take the plural form: 1 gives
// "Moderator on 1 category", 3 gives "Moderator on 3 categories".
QString moderatorCountLine(qsizetype count)
{
    if (count == 1)
        return _tr("مشرف على قسم واحد", "Moderator on 1 category");
    return _tr("مشرف على ", "Moderator on ") + QString::number(count) + _tr(" أقسام", " categories");
}

} // namespace

// Builds the header and a loading state at once and leaves the entries to a detached load, so the
// constructor does not wait for the server. The moderators appear when showEntries() replaces what
// _area holds.
ModeratorsTab::ModeratorsTab(QPointer<CategoryManagementScreen> screen, QWidget *parent)
    : QWidget(parent), _screen(screen)
{
    setObjectName(QStringLiteral("moderatorsTab"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(12, 4, 12, 12);
    QFrame *header = admin::card(this, QStringLiteral("moderatorsHeader"));
    auto *h = new QHBoxLayout(header);
    h->addWidget(admin::label(QStringLiteral("👥"), header, 1.3, false, AppTheme::active().primary));
    h->addWidget(
        admin::wrapped(_tr("تعيين المشرفين على الأقسام", "Assign moderators to categories"), header, 1.05, true), 1);
    QPushButton *add = admin::button(QStringLiteral("👤+ ") + _tr("إضافة مشرف", "Add moderator"),
                                     QStringLiteral("addModeratorButton"), admin::kBlue, header);
    // The lambda keeps its own guarded copy of the screen; showAddModeratorDialog() does the null
    // check, so none is needed here.
    connect(add, &QPushButton::clicked, this, [screen] { showAddModeratorDialog(screen); });
    h->addWidget(add);
    auto *guide = new QToolButton(header);
    guide->setObjectName(QStringLiteral("moderatorGuideButton"));
    guide->setText(QStringLiteral("?"));
    guide->setAutoRaise(true);
    setPlainToolTip(guide, _tr("دليل المشرف", "Moderator guide"));
    connect(guide, &QToolButton::clicked, this, [this] { showGuide(this); });
    h->addWidget(guide);
    v->addWidget(header);

    _area = new QWidget(this);
    _areaLayout = new QVBoxLayout(_area);
    _areaLayout->setContentsMargins(0, 0, 0, 0);
    // The loading state goes into _areaLayout because showEntries() empties exactly that layout
    // before it draws; placed elsewhere it would stay on beside the cards.
    _areaLayout->addWidget(admin::loadingState(QString(), _area));
    v->addWidget(_area, 1);
    // Nobody awaits this task. It gets a QPointer and not a plain this, so a tab destroyed before
    // the answer makes load() stop and drop the result.
    startDetached(load(QPointer<ModeratorsTab>(this)), QStringLiteral("load the moderators"));
}

// Fetches the moderator records first and the users second, then makes one entry per non-null
// record in the records' order. If the service disappears on the way the result is still empty,
// since the entries are built after the last check. fromServer is written when the first listing
// arrives, before the users are asked for.
QCoro::Task<std::vector<ModeratorEntry>> ModeratorsTab::moderatorsWithDetails(QPointer<RoleManagementService> roles,
                                                                              std::shared_ptr<bool> fromServer)
{
    std::vector<ModeratorEntry> out;
    // The handler below just records the exception; logging it and choosing the result happen
    // after the try block, in one place for both requests.
    std::exception_ptr failure;
    try {
        if (!roles)
            co_return out;
        auto listing = roles->listModerators();
        const RoleManagementService::ModeratorsListing listed = co_await std::move(listing);
        // A reference into listed, which lives in the coroutine frame and so stays valid across
        // the wait for the users.
        const auto &records = listed.moderators;
        if (fromServer)
            *fromServer = listed.fromServer;
        // The service may be destroyed while this coroutine is suspended, so the QPointer is
        // tested after each wait and before the next call on it.
        if (!roles)
            co_return out;
        auto fetching = roles->getAllUsers();
        const QList<CommunityMap> users = co_await std::move(fetching);
        if (!roles)
            co_return out;
        for (const auto &record : records) {
            if (!record)
                continue;
            // Starts as an empty object, so a moderator who is not in the users list still gets an
            // entry, made of the fallback texts below.
            CommunityMap user = CommunityMap::object();
            // A linear search in which the first match wins, so the join costs moderators times
            // users. A candidate whose id cannot be read gives an empty optional, which equals no
            // string and is passed over.
            for (const CommunityMap &candidate : users)
                if (memberId(candidate, "id") == record->userId) {
                    user = candidate;
                    break;
                }
            ModeratorEntry entry;
            entry.id = record->userId;
            const QString email = memberText(user, "email");
            const QString name = memberText(user, "name");
            // The fallback covers both an unlisted user and a listed one whose field is empty, so
            // the card never shows a blank line here.
            entry.email = email.isEmpty() ? _tr("بدون إيميل", "No email") : email;
            entry.name = name.isEmpty() ? _tr("مستخدم", "User") : name;
            entry.photoUrl = memberText(user, "photoUrl");
            // Two words are possible here: a record role other than admin becomes "moderator".
            // moderatorCard() compares against "admin" to choose colour, glyph and chip, and to
            // withhold the remove button.
            entry.role = record->role == UserRole::admin ? QStringLiteral("admin") : QStringLiteral("moderator");
            for (const QString &value : record->categories) {
                // The record's value is replaced by the category's display name when the service
                // knows it, and kept as it stands otherwise. A record with three values, one of
                // them unknown, therefore still counts as 3 and shows three chips.
                const auto category = roles->getCategoryById(value);
                entry.categories << (category ? category->name : value);
            }
            entry.assignedAt = record->assignedAt.toQDateTime();
            out.push_back(std::move(entry));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A failure at any point throws away the entries built so far: the caller gets an empty vector
    // and not half a list.
    if (failure) {
        qCDebug(lcRoles).noquote() << "❌ Error in _getModeratorsWithDetails: " + exceptionText(failure);
        co_return std::vector<ModeratorEntry>();
    }
    co_return out;
}

// Runs once for each tab, from the constructor. _loaded means that the load has ended, not that it
// found somebody: it is set for an empty or failed result too.
QCoro::Task<> ModeratorsTab::load(QPointer<ModeratorsTab> self)
{
    if (!self || !self->_screen)
        co_return;
    // Starts as false, so an exception before the first listing arrives leaves "not from the
    // server" standing. The shared pointer keeps the flag alive for both coroutines.
    auto fromServer = std::make_shared<bool>(false);
    auto assembling = moderatorsWithDetails(self->_screen->roles(), fromServer);
    std::vector<ModeratorEntry> entries = co_await std::move(assembling);
    // The tab may have been deleted during the wait. Nothing below suspends again, so this one
    // check holds to the end.
    if (!self)
        co_return;
    // Must be worked out before the entries are moved away on the next line. No entries and
    // fromServer false gives the error state; no entries and fromServer true gives "No moderators
    // yet"; two locally kept entries are shown even though fromServer is false.
    self->_notFetched = entries.empty() && !*fromServer;
    self->_entries = std::move(entries);
    self->_loaded = true;
    self->showEntries();
}

// Replaces the content of _area with one of three things: the fetch error, the empty state, or the
// scrolling cards. The error is tested first because both it and the empty state have no entries,
// and the plain emptiness test would swallow it.
void ModeratorsTab::showEntries()
{
    QLayoutItem *item;
    // takeAt() hands the layout item to the caller, so it is deleted here. Deleting the item does
    // not delete its widget, which is why the widget is released separately, with deleteLater() so
    // that its pending events can finish.
    while ((item = _areaLayout->takeAt(0))) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    if (_entries.empty() && _notFetched) {
        // Not "no moderators yet": the server gave no list and none is kept here.
        QPointer<CategoryManagementScreen> screen = _screen;
        // Trying again rebuilds the whole screen, which also replaces this tab; the lambda
        // therefore depends on the guarded screen and not on this.
        _areaLayout->addWidget(admin::errorState(
            _tr("تعذر جلب قائمة المشرفين من الخادم", "The moderators list could not be fetched from the server"),
            [screen] {
                if (screen)
                    screen->rebuild();
            },
            _area));
        return;
    }
    if (_entries.empty()) {
        _areaLayout->addWidget(admin::emptyState(QStringLiteral("👥"),
                                                 _tr("لا يوجد مشرفون حتى الآن", "No moderators yet"),
                                                 _tr(QStringLiteral("اضغط على \"إضافة مشرف\" لتعيين مشرف جديد"),
                                                     QStringLiteral("Press Add Moderator to assign a new moderator")),
                                                 _area));
        return;
    }
    auto *list = new QWidget;
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    for (const ModeratorEntry &entry : _entries)
        column->addWidget(moderatorCard(entry, list));
    // The stretch takes the spare height, so a few cards stay together at the top and are not
    // spread over the tab.
    column->addStretch(1);
    _areaLayout->addWidget(admin::scrolling(list, _area));
}

// Makes a card of one row, with avatar, text lines and buttons, and under it a details block that
// starts hidden and is opened by the arrow. The entry is read while the card is built; what a
// button needs later is copied.
QWidget *ModeratorsTab::moderatorCard(const ModeratorEntry &entry, QWidget *parent)
{
    const AppTheme &t = AppTheme::active();
    const bool isAdminEntry = entry.role == QLatin1String("admin");
    const QColor color = isAdminEntry ? t.error : t.secondary;
    // The same colour at alpha 45 of 255, about 18 percent, as the background of the avatar and of
    // the category chips.
    QColor shade = color;
    shade.setAlpha(45);
    QFrame *card = admin::card(parent, QStringLiteral("moderatorCard"));
    card->setAccessibleName(entry.id);
    auto *v = new QVBoxLayout(card);
    auto *h = new QHBoxLayout;
    h->addWidget(admin::avatar(isAdminEntry ? QStringLiteral("🛡") : QStringLiteral("✔"), color, shade, card), 0,
                 Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto *titleRow = new QHBoxLayout;
    // One line each, cut where it does not fit: a name kept from before the server's limit can be long.
    QLabel *name = admin::elided(entry.name, card, 1.0, true);
    name->setObjectName(QStringLiteral("moderatorName"));
    titleRow->addWidget(name, 1);
    titleRow->addWidget(admin::chip(isAdminEntry ? QStringLiteral("👑 ") + _tr("مدير", "Admin")
                                                 : QStringLiteral("👤 ") + _tr("مشرف", "Moderator"),
                                    Qt::white, color, card));
    lines->addLayout(titleRow);
    QLabel *email = admin::elided(QStringLiteral("✉ ") + entry.email, card, 0.9, false, t.secondaryText);
    email->setObjectName(QStringLiteral("moderatorEmail"));
    // An explicit minimum takes the place of the label's own size hint in the layout, so a long
    // address can be squeezed down to 40 pixels and does not force the card wider.
    email->setMinimumWidth(40);
    lines->addWidget(email);
    QLabel *count = admin::label(QStringLiteral("▦ ") + moderatorCountLine(entry.categories.size()), card, 0.9, false,
                                 t.secondaryText);
    count->setObjectName(QStringLiteral("moderatorCount"));
    lines->addWidget(count);
    h->addLayout(lines, 1);

    auto *details = new QWidget(card);
    details->setObjectName(QStringLiteral("moderatorDetails"));
    details->hide();
    // The line, the heading and the chips are made just for a moderator who has categories;
    // otherwise the block stays an empty widget.
    if (!entry.categories.isEmpty()) {
        auto *dv = new QVBoxLayout(details);
        dv->setContentsMargins(0, 0, 0, 0);
        auto *rule = new QFrame(details);
        rule->setFrameShape(QFrame::HLine);
        dv->addWidget(rule);
        dv->addWidget(admin::label(_tr("الأقسام المشرف عليها:", "Supervised categories:"), details, 0.95, true));
        auto *chips = new QWidget(details);
        auto *flow = new FlowLayout(chips, 8, 6);
        for (const QString &category : entry.categories) {
            QLabel *c = admin::chip(QStringLiteral("🔖 ") + category, t.text, shade, chips);
            c->setObjectName(QStringLiteral("supervisedChip"));
            flow->addWidget(c);
        }
        dv->addWidget(chips);
    }
    // Removal is offered when the signed-in person is an admin and the entry is not one, so an
    // admin's card has no remove button. It is decided once, while the card is built.
    const bool removable = _screen && _screen->signedInIsAdmin() && !isAdminEntry;
    if (removable) {
        auto *remove = new QToolButton(card);
        remove->setObjectName(QStringLiteral("removeModerator_") + entry.id);
        remove->setText(QStringLiteral("🗑"));
        remove->setAutoRaise(true);
        remove->setStyleSheet(QStringLiteral("color:%1;font-size:18px;").arg(t.error.name()));
        setPlainToolTip(remove, _tr("إزالة المشرف", "Remove moderator"));
        QPointer<CategoryManagementScreen> screen = _screen;
        // Copied because entry refers to an element of _entries, while the click comes long after
        // this function has returned.
        const QString id = entry.id;
        const QString shown = entry.name;
        connect(remove, &QToolButton::clicked, this, [screen, id, shown] {
            // confirmRemove() is static and runs detached, so it can finish its messages and the
            // rebuild even if this tab is destroyed meanwhile.
            startDetached(confirmRemove(screen, id, shown), QStringLiteral("remove a moderator"));
        });
        h->addWidget(remove, 0, Qt::AlignTop);
    }
    // The card expands by a press on its row; without a remove button an indicator says so.
    auto *expand = new QToolButton(card);
    expand->setObjectName(QStringLiteral("expandModerator"));
    expand->setText(QStringLiteral("▾"));
    expand->setAutoRaise(true);
    expand->setCheckable(true);
    // The details widget is the context object, so the connection ends with it. The arrow follows
    // the checked state: up while open, down while closed.
    connect(expand, &QToolButton::toggled, details, [details, expand](bool on) {
        details->setVisible(on);
        expand->setText(on ? QStringLiteral("▴") : QStringLiteral("▾"));
    });
    h->addWidget(expand, 0, Qt::AlignTop);
    v->addLayout(h);
    v->addWidget(details);
    return card;
}

// Builds the dialog and returns it open, or returns null if the screen is gone or hidden, the
// service is missing, or no category exists. The Assign button starts assign(), which closes the
// dialog or gives it back for another try.
DialogOverlay *ModeratorsTab::showAddModeratorDialog(QPointer<CategoryManagementScreen> screen)
{
    if (!screen || !screen->isVisible() || !screen->roles())
        return nullptr;
    RoleManagementService *roles = screen->roles();
    // With no categories there would be nothing to tick, and Assign needs at least one tick, so
    // the dialog could not be completed.
    if (roles->categories().empty()) {
        admin::say(screen,
                   QStringLiteral("⚠️ ") + _tr("يجب إنشاء أقسام أولاً قبل تعيين المشرفين",
                                                   "You must create categories first before assigning moderators"),
                   admin::kOrange, 3000);
        return nullptr;
    }
    const AppTheme &t = AppTheme::active();
    DialogOverlay *d =
        admin::dialog(screen, QStringLiteral("🛡 ") + _tr("تعيين مشرف جديد", "Assign new moderator"), false, 0.8);
    d->setObjectName(QStringLiteral("addModeratorDialog"));
    QWidget *panel = d->panel();
    d->body()->addWidget(admin::label(_tr("البريد الإلكتروني للمستخدم:", "User email:"), panel, 0.95, true));
    auto *email = new QLineEdit(panel);
    email->setObjectName(QStringLiteral("moderatorEmailField"));
    email->setPlaceholderText(QStringLiteral("✉ name@example.com"));
    // Addresses are written left to right, also when the rest of the dialog is laid out for
    // Arabic.
    email->setLayoutDirection(Qt::LeftToRight);
    d->body()->addWidget(email);
    d->body()->addWidget(
        admin::wrapped(_tr("أدخل الإيميل المستخدم في Google Sign In", "Enter the email used in Google Sign In"), panel,
                       0.85, false, t.secondaryText));
    d->body()->addWidget(admin::label(_tr("الأقسام المسموح بإدارتها:", "Allowed categories:"), panel, 0.95, true));
    // The ticked names, shared by the tick callback, the enabling rule and the click handler. They
    // run after this function has returned, so a plain local would be gone by then.
    auto selection = std::make_shared<QStringList>();
    QPushButton *assignButton = nullptr;
    // Created empty and filled further down, because the ticks are made before the Assign button
    // that the rule needs. Calling an empty std::function throws std::bad_function_call, so it has
    // to be filled before a box can be ticked.
    auto refresh = std::make_shared<std::function<void()>>();
    d->body()->addWidget(admin::categoryTicks(
        roles->categories(), 250, [](const ForumCategory &) { return false; },
        [selection, refresh](const ForumCategory &category, bool on) {
            // The names stand in the order of ticking: ticking A and B, then unticking A and
            // ticking it again, leaves B, A.
            if (on)
                selection->append(category.name);
            else
                selection->removeAll(category.name);
            (*refresh)();
        },
        panel));
    QColor note = admin::kBlue;
    d->body()->addWidget(
        admin::wrapped(admin::noteGlyph(QStringLiteral("ℹ ")) + _tr("المشرف سيمكنه إدارة الأقسام المحددة فقط",
                                                                    "The moderator will be able to manage only the "
                                                                    "selected categories"),
                       panel, 0.9, false, note));
    QPushButton *cancel = d->addButton(_tr("إلغاء", "Cancel"), QStringLiteral("dialogCancel"), QStringLiteral("text"));
    admin::showFocus(cancel);
    QObject::connect(cancel, &QPushButton::clicked, d, [d] { d->close(); });
    // Has to come before the rule is filled in, since that lambda copies the pointer's value and
    // would otherwise keep the null. The rule is then run once, which leaves the button disabled
    // until an address and a category are given.
    assignButton =
        admin::dialogButton(d, _tr("تعيين", "Assign"), QStringLiteral("moderatorAssignConfirm"), admin::kBlue);
    *refresh = [assignButton, email, selection] {
        assignButton->setEnabled(!selection->isEmpty() && !email->text().trimmed().isEmpty());
    };
    QObject::connect(email, &QLineEdit::textChanged, d, [refresh] { (*refresh)(); });
    (*refresh)();
    QObject::connect(assignButton, &QPushButton::clicked, d, [screen, d, email, selection, assignButton] {
        // No second assignment while the first is under way; what was typed and ticked stays.
        admin::sending(d, assignButton, true);
        // The text and the names are copied into the coroutine's parameters at the click, so later
        // edits do not alter a request under way. The dialog is passed as a QPointer because it
        // can be closed during the wait.
        startDetached(assign(screen, QPointer<DialogOverlay>(d), email->text(), *selection),
                      QStringLiteral("assign a moderator"));
    });
    d->open();
    // Comes after open(), so the cursor ends in the address field whatever open() does with the
    // focus.
    email->setFocus();
    return d;
}

// Turns the typed address into a user id and assigns that id. The parameters are taken by value
// because the caller returns while this coroutine is still waiting. The dialog stays open where a
// correction or another try can help: a malformed address, a list that could not be checked, a
// refused assignment. It closes when the user is not registered or has no usable id.
QCoro::Task<> ModeratorsTab::assign(QPointer<CategoryManagementScreen> screen, QPointer<DialogOverlay> dialog,
                                    QString typedEmail, QStringList categoryNames)
{
    if (!screen || !screen->roles())
        co_return;
    QPointer<RoleManagementService> roles = screen->roles();
    const QString email = normalisedEmail(typedEmail);
    // The dialog is given back for a correction or another try.
    const auto giveBack = [&dialog] {
        // The button is looked up by object name, which must stay the same as the one
        // showAddModeratorDialog() gives it.
        if (admin::stillOpen(dialog))
            admin::sending(dialog, dialog->findChild<QPushButton *>(QStringLiteral("moderatorAssignConfirm")), false);
    };
    // Checked before anything is sent, so a mistyped address costs no request and the dialog is
    // usable again at once.
    if (!looksLikeEmail(email)) {
        giveBack();
        if (screen->isVisible())
            admin::say(screen, QStringLiteral("⚠️ ") + _tr("الرجاء إدخال إيميل صحيح", "Please enter a valid email"),
                       admin::kOrange);
        co_return;
    }
    // Captures by reference, which holds across the waits because screen and dialog are parameters
    // kept in the coroutine frame. Both are tested at each call, since either may have gone by
    // then.
    const auto fail = [&](const QString &error) {
        qCDebug(lcRoles).noquote() << "❌ Error in assignModerator: " + error;
        if (admin::stillOpen(dialog))
            dialog->close();
        if (screen && screen->isVisible())
            admin::say(screen, QStringLiteral("❌ ") + _tr("حدث خطأ: ", "Error: ") + error, admin::kRed);
    };
    // assignModerator() takes an id and the dialog only has an address, so the users list is
    // fetched to match one to the other.
    auto fetching = roles->listUsers();
    const RoleManagementService::UsersListing listed = co_await std::move(fetching);
    if (!screen || !roles)
        co_return;
    const std::optional<CommunityMap> user = userWithEmail(listed.users, email);
    // Must precede the plain "not found" case below, which would otherwise call somebody
    // unregistered on the strength of a local list. A match in a local list is accepted:
    // fromServer matters just when nobody was found.
    if (!user && !listed.fromServer) {
        // Only this device's list was at hand: the address may well be registered on the server.
        const QString text =
            QStringLiteral("❌ ") + _tr(QStringLiteral("تعذر التحقق من %1: لم تصل قائمة المستخدمين من الخادم"),
                                       QStringLiteral("%1 could not be checked: the users list did not come from "
                                                      "the server"))
                                       .arg(email);
        giveBack();
        if (admin::stillOpen(dialog))
            admin::failedIn(dialog, text);
        if (screen->isVisible())
            admin::say(screen, text, admin::kRed);
        co_return;
    }
    // Here the list did come from the server, so a missing address means that the person is not
    // registered, and the dialog closes.
    if (!user) {
        if (admin::stillOpen(dialog))
            dialog->close();
        if (screen->isVisible())
            admin::say(screen,
                       QStringLiteral("❌ ") + _tr(QStringLiteral("المستخدم بإيميل %1 غير مسجل في التطبيق"),
                                                  QStringLiteral("User with email %1 is not registered"))
                                                  .arg(email),
                       admin::kRed);
        co_return;
    }
    const std::optional<QString> id = memberId(*user, "id");
    // An id that cannot be read and one that is an empty string are both refused, so that no
    // assignment is sent without a user.
    if (!id || id->isEmpty()) {
        fail(_tr("معرّف المستخدم غير صالح", "the user's id is not valid"));
        co_return;
    }
    const QString nameText = memberText(*user, "name");
    const QString name = nameText.isEmpty() ? email : nameText;
    qCDebug(lcRoles).noquote() << "🔄 Assigning moderator: " + email + " (ID: " + *id + ")";
    qCDebug(lcRoles).noquote() << "📂 Categories: " + categoryNames.join(QStringLiteral(", "));
    auto assigning = roles->assignModerator(*id, categoryNames);
    const bool assigned = co_await std::move(assigning);
    // If the dialog was closed during the wait the flow ends here, with neither a message nor a
    // rebuild, whatever the answer was.
    if (!admin::stillOpen(dialog))
        co_return;
    if (!screen || !roles)
        co_return;
    if (!assigned) {
        // What was typed and ticked stays, with why, for another try or "Cancel".
        const QString why = roles->lastAdminMessage();
        // The colon comes with the reason: without one the text is just "Failed to assign
        // moderator".
        const QString text = QStringLiteral("❌ ") + _tr("فشل تعيين المشرف", "Failed to assign moderator") +
                             (why.isEmpty() ? QString() : QStringLiteral(": ") + why);
        giveBack();
        admin::failedIn(dialog, text);
        admin::say(screen, text, admin::kRed);
        co_return;
    }
    // Needs no further check: the dialog was found open after the last wait, and nothing has
    // suspended since.
    dialog->close();
    admin::say(screen,
               QStringLiteral("✅ ") +
                   _tr(QStringLiteral("تم تعيين %1 كمشرف على:\n%2"), QStringLiteral("Assigned %1 as moderator on:\n%2"))
                       .arg(name, categoryNames.join(QStringLiteral(", "))),
               admin::kGreen);
    // Builds the page again so that the new moderator is fetched and shown; this function does not
    // touch _entries itself.
    screen->rebuild();
}

// Asks first, then removes by userId; the name serves the texts alone. The tab itself is not
// needed, so the removal goes on if it is destroyed while the question is open.
QCoro::Task<> ModeratorsTab::confirmRemove(QPointer<CategoryManagementScreen> screen, QString userId, QString name)
{
    if (!screen)
        co_return;
    auto *note = admin::wrapped(admin::noteGlyph(QStringLiteral("ℹ ")) +
                                    _tr("سيتم إزالة جميع صلاحيات الإشراف", "All moderation privileges will be removed"),
                                nullptr, 0.9, false, admin::kOrange);
    auto asking = admin::confirmed(screen.data(), QStringLiteral("⚠ ") + _tr("تأكيد إزالة المشرف", "Remove moderator"),
                                   _tr(QStringLiteral("هل أنت متأكد من إزالة %1 من قائمة المشرفين؟"),
                                       QStringLiteral("Are you sure you want to remove %1 from the moderators list?"))
                                       .arg(name),
                                   _tr("إزالة المشرف", "Remove moderator"), QStringLiteral("removeModeratorConfirm"),
                                   admin::kRed, note, QStringLiteral("removeModeratorDialog"));
    // The order matters: the screen is tested after the answer, because it can vanish while the
    // question stands open. A "no" and a vanished screen both end here without a message.
    if (!co_await std::move(asking) || !screen || !screen->roles())
        co_return;
    auto removing = screen->roles()->removeModerator(userId);
    const bool removed = co_await std::move(removing);
    if (!screen)
        co_return;
    // On failure the page is not rebuilt, so the moderator's card stays where it was and removal
    // can be tried again.
    if (!removed) {
        admin::say(screen, QStringLiteral("❌ ") + _tr("فشل في إزالة المشرف", "Failed to remove moderator"),
                   admin::kRed);
        co_return;
    }
    admin::say(screen,
               QStringLiteral("✅ ") +
                   _tr(QStringLiteral("تم إزالة %1 من قائمة المشرفين"), QStringLiteral("Removed %1 from moderators"))
                       .arg(name),
               admin::kGreen);
    screen->rebuild();
}

// The wording is fixed in the table below and is not derived from the roles service, so a change
// in what moderators or admins may do has to be entered here too.
DialogOverlay *ModeratorsTab::showGuide(QWidget *from)
{
    DialogOverlay *d = admin::dialog(from, QStringLiteral("❓ ") + _tr("دليل المشرف", "Moderator guide"));
    d->setObjectName(QStringLiteral("moderatorGuide"));
    struct Line {
        const char *lead;
        const char *arabic;
        const char *english;
        bool heading;
    };
    // The table is built once and keeps both languages; _tr() chooses between them at each
    // opening.
    static const Line kLines[] = {
        {"", "صلاحيات المشرف:", "Moderator privileges:", true},
        {"✅ ", "الموافقة على المنشورات والتعليقات", "Approve posts and comments", false},
        {"✅ ", "تعديل المنشورات والردود", "Edit posts and replies", false},
        {"✅ ", "حذف المنشورات والتعليقات المخالفة", "Delete violating posts and comments", false},
        {"✅ ", "إدارة الأقسام المخصصة له فقط", "Manage assigned categories only", false},
        {"", "الفرق بين المشرف والمدير:", "Difference between admin and moderator:", true},
        {"👑 ", "المدير: تحكم كامل في جميع الأقسام", "Admin: full control of all categories", false},
        {"👤 ", "المشرف: تحكم في أقسام محددة فقط", "Moderator: control specific categories only", false},
        {"🔧 ", "المدير: يستطيع إضافة أقسام جديدة", "Admin: can add new categories", false},
        {"📝 ", "المشرف: يدير المحتوى في أقسامه فقط", "Moderator: manages content in their categories only", false},
    };
    bool first = true;
    for (const Line &line : kLines) {
        // Adds a gap above a heading unless it is the very first line; with this table that makes
        // one gap, before the comparison of admin and moderator.
        if (line.heading && !first)
            d->body()->addSpacing(8);
        first = false;
        d->body()->addWidget(admin::wrapped(QString::fromUtf8(line.lead) + _tr(line.arabic, line.english), d->panel(),
                                            1.0, line.heading));
    }
    QPushButton *ok = admin::dialogButton(d, _tr("فهمت", "Got it"), QStringLiteral("guideOk"), admin::kBlue);
    QObject::connect(ok, &QPushButton::clicked, d, [d] { d->close(); });
    d->open();
    return d;
}

} // namespace orlumo
