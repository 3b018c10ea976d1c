/*
 * Lists the registered users with counters, a search field and an action menu per person, and
 * carries those actions out on the server. refresh() raises _generation and starts loadStats() and
 * loadUsers() side by side; each drops its answer if a newer refresh has begun. _users and
 * _searchTexts run parallel by index, and _shown holds the indexes that match the search, from
 * which the list gets its cards. Menu choices pass through run() to static coroutines that work on
 * a copy of the user, so they do not need the tab to survive. A successful action rebuilds the
 * screen.
 */
#include "screens/community/users_tab.h"

#include "screens/community/admin_parts.h"
#include "screens/community/category_management_screen.h"
#include "services/community/role_management_service.h"
#include "services/server/api_service.h"
#include "utils/app_context.h"
#include "utils/app_theme.h"
#include "utils/async_steps.h"
#include "utils/clock.h"
#include "utils/logging.h"
#include "utils/text.h"
#include "widgets/dialog_overlay.h"
#include "widgets/progress_ring.h"
#include "widgets/text_label.h"
#include "widgets/virtual_card_list.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace orlumo {

namespace {

using Json = nlohmann::ordered_json;

// Used by the cards and the action dialogs alike, so a person without a name is called the same in
// both.
QString nameOf(const CommunityMap &user)
{
    const QString name = memberText(user, "name");
    return name.isEmpty() ? _tr("مستخدم", "User") : name;
}

// Missing figures and a missing member both read as "0": an answer without "adminCount" shows 0
// for admins and leaves the other counters as they are.
QString figure(const std::optional<CommunityMap> &stats, const char *key)
{
    const QString text = stats ? memberText(*stats, key) : QString();
    return text.isEmpty() ? QStringLiteral("0") : text;
}

// Ties a menu value to its glyph and to its label in both languages; the language is chosen when a
// menu is built, not when the table is.
struct MenuLook {
    const char *value;
    const char *glyph;
    const char *arabic;
    const char *english;
    QColor color;
};

// A value that is not in the table gets the first row's look, so a new menu value needs a row of
// its own here. "toggle_status" has none on purpose of the lookup: menuFor() turns it into
// "disable" or "activate" first.
MenuLook lookOf(const QString &value)
{
    static const MenuLook kLooks[] = {
        {"make_admin", "🛡", "جعله مدير", "Make admin", admin::kRed},
        {"make_moderator", "✔", "جعله مشرف", "Make moderator", admin::kBlue},
        {"make_user", "👤", "جعله مستخدم عادي", "Make regular user", admin::kGreen},
        {"remove_permissions", "➖", "إزالة صلاحيات الإشراف", "Remove moderation privileges", admin::kOrange},
        {"disable", "⛔", "تعطيل الحساب", "Disable account", admin::kOrange},
        {"activate", "✅", "تفعيل الحساب", "Activate account", admin::kGreen},
        {"ban", "🔨", "حظر مستخدم", "Ban User", admin::kRed},
        {"unban", "🔓", "إلغاء حظر مستخدم", "Unban User", admin::kBlue},
        {"delete", "🗑", "حذف المستخدم", "Delete user", admin::kRed},
    };
    for (const MenuLook &look : kLooks)
        if (value == QLatin1String(look.value))
            return look;
    return kLooks[0];
}

// The steps every server action shares: its question, then after a yes the user's id, the call, the
// message, and a rebuild on success. An id of another kind is reported instead of sent.
QCoro::Task<>
finishServerAction(QPointer<CategoryManagementScreen> screen, QCoro::Task<bool> asking, CommunityMap user,
                   std::function<QCoro::Task<ApiService::CommunityWrite>(ApiService &, QString userId)> call,
                   QString success, QString failure)
{
    // The answer is awaited before the screen is tested, because the screen can be closed while
    // the question is still open.
    if (!co_await std::move(asking) || !screen)
        co_return;
    const std::optional<QString> id = memberId(user, "id");
    // Checked after the yes and before the call, so that no request goes out without a usable user
    // id.
    if (!id || id->isEmpty()) {
        qCWarning(lcRoles).noquote() << "❌ User action refused: the user's id is " + memberRaw(user, "id");
        if (screen)
            admin::say(screen,
                       QStringLiteral("❌ ") + _tr("حدث خطأ: ", "Error: ") +
                           _tr("معرّف المستخدم غير صالح", "the user's id is not valid"),
                       admin::kRed);
        co_return;
    }
    // No wait lies between the test of the screen and this use of its api(), so the reference is
    // good when the call starts. The id is passed as a copy.
    auto calling = call(screen->api(), *id);
    const ApiService::CommunityWrite answer = co_await std::move(calling);
    // The server may have carried the action out even though the screen is gone; there is just
    // nothing left to show it on.
    if (!screen)
        co_return;
    // A refusal says why, in the server's words; no answer says so: the person's state did not change.
    const QString why = QStringLiteral(": ") + RoleManagementService::reasonOf(answer);
    // The reason is added to the failure text alone, as in "Failed to unban: " followed by the
    // reason. The rebuild below is for success; after a failure the cards stay as they were.
    admin::say(screen, answer.success ? success : failure + why, answer.success ? admin::kGreen : admin::kRed);
    if (answer.success)
        screen->rebuild();
}

// An action whose dialog holds what the administrator typed or ticked: the dialog stays open while the
// request runs; done closes it, a failure is said inside it (and on red) and leaves it as it was, for
// another try or "Cancel". attempt gives done, or why not.
using Attempt = std::function<QCoro::Task<std::pair<bool, QString>>()>;

// Shared by ban() and makeModerator(). The dialog and its button are guarded because the person
// can close the dialog during the wait; that does not silence the outcome, as the message and, on
// success, the rebuild still follow.
QCoro::Task<> sendFromDialog(QPointer<CategoryManagementScreen> screen, QPointer<DialogOverlay> dialog,
                             QPointer<QPushButton> confirm, Attempt attempt, QString success, QString failure)
{
    admin::sending(dialog, confirm, true);
    // The attempts passed in are lambdas that are coroutines themselves and read their captures
    // from the closure. The closure lives in attempt, a by-value parameter kept in this
    // coroutine's frame, and must outlast the wait; a reference or a temporary would leave those
    // captures dangling.
    auto trying = attempt();
    const auto [done, why] = co_await std::move(trying);
    if (!screen)
        co_return;
    // The colon is added together with a reason; an empty one leaves the bare failure text.
    const QString text = done ? success : failure + (why.isEmpty() ? QString() : QStringLiteral(": ") + why);
    if (done && admin::stillOpen(dialog))
        dialog->close();
    // The button is given back before the reason is shown, so the dialog is ready for another try
    // with its content untouched.
    if (!done && admin::stillOpen(dialog)) {
        admin::sending(dialog, confirm, false);
        admin::failedIn(dialog, text);
    }
    admin::say(screen, text, done ? admin::kGreen : admin::kRed);
    if (done)
        screen->rebuild();
}

// Hands back the confirmation's own task for the caller to await. extra is an optional widget that
// goes along with the question, such as the warning in deleteUser().
QCoro::Task<bool> askYes(QPointer<CategoryManagementScreen> screen, QString title, QString question,
                         QString confirmText, QString confirmName, QColor fill, QWidget *extra = nullptr)
{
    return admin::confirmed(screen.data(), std::move(title), std::move(question), std::move(confirmText),
                            std::move(confirmName), std::move(fill), extra);
}

} // namespace

// Creates the ring, the counters' row and the search field before it calls showStats() and
// refresh(), which use them. The list itself is not made here: showUsers() creates it when there
// are people to show, so _list is tested for null until then.
UsersTab::UsersTab(QPointer<CategoryManagementScreen> screen, QWidget *parent) : QWidget(parent), _screen(screen)
{
    setObjectName(QStringLiteral("usersTab"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(12, 4, 12, 12);
    QFrame *header = admin::card(this, QStringLiteral("usersHeader"));
    auto *hv = new QVBoxLayout(header);
    auto *h = new QHBoxLayout;
    h->addWidget(admin::label(QStringLiteral("👪"), header, 1.3, false, AppTheme::active().primary));
    h->addWidget(admin::wrapped(_tr("المستخدمين المسجلين", "Registered users"), header, 1.05, true), 1);
    // While a refresh is under way the list stays as it was, with this ring beside the button.
    _busy = new ProgressRing(18, header);
    _busy->setObjectName(QStringLiteral("usersRefreshing"));
    _busy->hide();
    h->addWidget(_busy);
    auto *again = new QToolButton(header);
    again->setObjectName(QStringLiteral("usersRefresh"));
    again->setText(QStringLiteral("⟳"));
    again->setAutoRaise(true);
    setPlainToolTip(again, _tr("تحديث", "Refresh"));
    connect(again, &QToolButton::clicked, this, &UsersTab::refresh);
    h->addWidget(again);
    hv->addLayout(h);
    _statsRow = new QWidget(header);
    _statsRow->setObjectName(QStringLiteral("usersStats"));
    // A layout constructed with a widget installs itself on it, which is why no pointer is kept;
    // showStats() reaches it through _statsRow->layout().
    new QHBoxLayout(_statsRow);
    _statsRow->layout()->setContentsMargins(0, 0, 0, 0);
    hv->addWidget(_statsRow);
    _search = new QLineEdit(header);
    _search->setObjectName(QStringLiteral("usersSearch"));
    _search->setClearButtonEnabled(true);
    _search->setPlaceholderText(_tr("ابحث بالاسم أو البريد الإلكتروني", "Search by name or e-mail"));
    admin::alignFields(_search);
    connect(_search, &QLineEdit::textChanged, this, [this] {
        applySearch();
        // A new search begins at the top, since the old scroll position belonged to another
        // selection of cards.
        if (_list)
            _list->verticalScrollBar()->setValue(0);
        // Before the first answer _users is empty, and drawing it would replace the loading state
        // with "No registered users".
        if (_loaded)
            showUsers();
    });
    hv->addWidget(_search);
    v->addWidget(header);
    // The last figures are kept on the screen object, which outlives this tab, so they are shown
    // at once while new ones are fetched. Without any the row stays hidden.
    showStats(screen ? screen->lastUserStats : std::nullopt);

    _area = new QWidget(this);
    _areaLayout = new QVBoxLayout(_area);
    _areaLayout->setContentsMargins(0, 0, 0, 0);
    v->addWidget(_area, 1);
    // Has to precede refresh(), so that the area already shows something while the first answer is
    // awaited.
    showState(admin::loadingState(_tr("جاري تحميل المستخدمين...", "Loading users..."), _area));
    refresh();
}

// Starts a new load of figures and people without clearing what is shown. The ring appears if the
// list is visible; during the first load there is no list and the loading state does that work.
void UsersTab::refresh()
{
    // Both loads carry this number and compare it when their answer arrives. If a second press
    // raises it from 4 to 5 while the first is waiting, the answers carrying 4 are dropped.
    const int generation = ++_generation;
    _loaded = false;
    if (_list && _list->isVisible())
        _busy->show();
    // The two loads run independently, so slow or missing figures do not hold up the list.
    startDetached(loadStats(QPointer<UsersTab>(this), generation), QStringLiteral("load the user figures"));
    startDetached(loadUsers(QPointer<UsersTab>(this), generation), QStringLiteral("load the users"));
}

// Goes through the field, so the textChanged handler filters and redraws just as for typing.
// Setting the text that is already there emits no signal and changes nothing.
void UsersTab::setSearchText(const QString &text)
{
    _search->setText(text);
}

// Only the latest load is shown: an older one that answers later is dropped.
QCoro::Task<> UsersTab::loadStats(QPointer<UsersTab> self, int generation)
{
    if (!self || !self->_screen)
        co_return;
    auto fetching = self->_screen->api().getUserStats();
    const std::optional<CommunityMap> stats = co_await std::move(fetching);
    // self is tested first because the other two conditions read through it. The screen is needed
    // as well, since the figures are stored there.
    if (!self || !self->_screen || self->_generation != generation)
        co_return;
    // An answer without figures is stored too: it replaces the earlier ones, and showStats() then
    // hides the row.
    self->_screen->lastUserStats = stats;
    self->showStats(stats);
}

// Fetches the people and takes one of two ways: if the same persons come in the same order, just
// the changed cards are made again; otherwise the data, the search result and the view are renewed
// in full.
QCoro::Task<> UsersTab::loadUsers(QPointer<UsersTab> self, int generation)
{
    if (!self || !self->_screen || !self->_screen->roles())
        co_return;
    // The exception is kept until after the generation check, so the failure of an outdated load
    // is dropped just like an outdated list.
    std::exception_ptr failure;
    QList<CommunityMap> users;
    bool fromServer = false;
    try {
        auto fetching = self->_screen->roles()->listUsers();
        RoleManagementService::UsersListing listed = co_await std::move(fetching);
        users = std::move(listed.users);
        fromServer = listed.fromServer;
    } catch (...) {
        failure = std::current_exception();
    }
    // An outdated load also leaves _busy, _loaded and _error alone; they belong to the newer one,
    // which is still running.
    if (!self || self->_generation != generation)
        co_return;
    // Cleared for each accepted answer, because showUsers() looks at _error first and an old one
    // would hide the new list.
    self->_error.reset();
    if (failure)
        self->_error = exceptionText(failure);
    // Nothing from the server and nothing kept here is no proof that nobody is registered.
    else if (users.isEmpty() && !fromServer)
        self->_error =
            _tr("تعذر جلب قائمة المستخدمين من الخادم", "The users list could not be fetched from the server");
    // The same people in the same order (after an action, a refresh): only the cards whose person
    // changed are made again, where they stand.
    bool samePeople = !failure && self->_list && self->_list->isVisible() &&
                      self->_search->text().trimmed().isEmpty() && users.size() == self->_users.size();
    // Compares person by person and stops at the first difference: ids 7, 9 against 7, 9 take the
    // short way, 9, 7 against 7, 9 the full one. The sizes were found equal above, so the index is
    // valid in both lists.
    for (qsizetype i = 0; samePeople && i < users.size(); ++i)
        samePeople = memberId(users[i], "id") == memberId(self->_users[i], "id");
    if (samePeople) {
        // Collected before the new list is moved in, since the comparison needs the old records.
        QList<int> changed;
        for (qsizetype i = 0; i < users.size(); ++i)
            if (users[i] != self->_users[i])
                changed << int(i);
        self->_users = std::move(users);
        // Just these texts are made again; the others still fit, because each person has kept the
        // same index.
        for (int i : std::as_const(changed))
            self->_searchTexts[i] = userSearchText(self->_users[i]);
        self->_loaded = true;
        self->_busy->hide();
        // Comes after _users is replaced, because the card callback reads the person from there.
        // _shown turns the person's index into a row in the list; a person who is not shown gives
        // -1 and has no card to remake.
        for (int i : std::as_const(changed))
            if (const qsizetype row = self->_shown.indexOf(i); row >= 0)
                self->_list->remakeCard(int(row));
        co_return;
    }
    // After a failure users is empty, so the old people go as well and showUsers() shows the
    // error. The order below matters: the search texts are made from _users, applySearch() reads
    // those texts, and showUsers() draws its result.
    self->_users = std::move(users);
    self->_searchTexts.clear();
    self->_searchTexts.reserve(self->_users.size());
    for (const CommunityMap &user : std::as_const(self->_users))
        self->_searchTexts << userSearchText(user);
    self->applySearch();
    self->_loaded = true;
    self->_busy->hide();
    self->showUsers();
}

// Draws the counters afresh at each call, from the constructor with the kept figures and from
// loadStats() with new ones.
void UsersTab::showStats(const std::optional<CommunityMap> &stats)
{
    QLayout *row = _statsRow->layout();
    QLayoutItem *item;
    // The removed layout item belongs to this function and is deleted here; its widget is not
    // deleted along with it and goes by deleteLater().
    while ((item = row->takeAt(0))) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    _statsRow->setVisible(stats.has_value());
    if (!stats)
        return;
    row->addWidget(admin::statItem(QStringLiteral("👥"), _tr("الكل", "All"), figure(stats, "totalUsers"), admin::kPurple,
                                   _statsRow));
    row->addWidget(admin::statItem(QStringLiteral("🛡"), _tr("مدير", "Admin"), figure(stats, "adminCount"),
                                   admin::kRed, _statsRow));
    row->addWidget(admin::statItem(QStringLiteral("✔"), _tr("مشرف", "Moderator"), figure(stats, "moderatorCount"),
                                   admin::kBlue, _statsRow));
    row->addWidget(admin::statItem(QStringLiteral("👤"), _tr("مستخدم", "User"), figure(stats, "regularUserCount"),
                                   admin::kGreen, _statsRow));
}

// Recomputes _shown and draws nothing, so showUsers() has to follow for the result to be seen. If
// the second and third of three people match, _shown is 1, 2 and the first card shows person 1.
void UsersTab::applySearch()
{
    _shown.clear();
    const QString query = _search->text().trimmed();
    // The size check keeps a person who has no search text out of the result, so a shorter
    // _searchTexts is not read past its end.
    for (int i = 0; i < _users.size(); ++i)
        if (i < _searchTexts.size() && userMatches(_searchTexts[i], query))
            _shown << i;
}

// Shows either a state widget or the list. A widget hides the list and takes its place; null
// removes the present state and makes the list visible again.
void UsersTab::showState(QWidget *state)
{
    if (_state) {
        _areaLayout->removeWidget(_state);
        // Hidden at once because deleteLater() acts later, when control is back in the event loop;
        // until then the old state would be seen beside the new one.
        _state->hide();
        _state->deleteLater();
    }
    _state = state;
    if (_list)
        _list->setVisible(!state);
    if (state)
        _areaLayout->addWidget(state, 1);
}

// Chooses what the area shows, in this order: the error, nobody registered, nobody matching, the
// cards. The error leads because a failed load leaves _users empty, which would otherwise read as
// "No registered users".
void UsersTab::showUsers()
{
    if (_error) {
        QPointer<CategoryManagementScreen> screen = _screen;
        QPointer<UsersTab> self(this);
        showState(admin::errorState(
            *_error,
            [self] {
                if (self)
                    self->refresh();
            },
            _area));
        return;
    }
    if (_users.isEmpty()) {
        showState(admin::emptyState(
            QStringLiteral("👥"), _tr("لا يوجد مستخدمين مسجلين", "No registered users"),
            _tr("سيظهر المستخدمون هنا بعد تسجيلهم في التطبيق", "Users will appear here after registering"), _area));
        return;
    }
    // People are loaded here but the search matches none of them, so the text speaks of the search
    // and not of registration.
    if (_shown.isEmpty()) {
        showState(admin::emptyState(QStringLiteral("🔍"),
                                    _tr("لا يوجد مستخدم بهذا الاسم أو البريد", "No user with that name or e-mail"),
                                    QString(), _area));
        return;
    }
    // Made once, when there is first something to show, and then kept: showState() hides and shows
    // it, so it is not rebuilt for each refresh.
    if (!_list) {
        _list = new VirtualCardList(_area);
        _list->setObjectName(QStringLiteral("usersList"));
        _list->setSpacing(8);
        _list->setMargins(QMargins(0, 4, 0, 4));
        _areaLayout->addWidget(_list, 1);
    }
    showState(nullptr);
    // The same count and order after a refresh: the list stays where it stood.
    _list->setCards(int(_shown.size()), [this](int index) -> QWidget * {
        // _shown can shrink while the list still holds the old number of cards, because typing
        // during a refresh runs applySearch() without showUsers(). An index past the end then
        // gives no card.
        if (index < 0 || index >= _shown.size())
            return nullptr;
        // Two steps lead to the person: row to index in _shown, index to record in _users. The
        // callback reads the current members and not copies, which is how a remade card gets the
        // new data.
        return userCard(_users[_shown[index]], _list->viewport());
    });
}

QWidget *UsersTab::userCard(const CommunityMap &user, QWidget *parent)
{
    const AppTheme &t = AppTheme::active();
    // Admin is tested before moderator, so somebody flagged as both gets the admin colour. The
    // role chip uses the same colour.
    const QColor color = memberFlag(user, "isAdmin")       ? t.error
                         : memberFlag(user, "isModerator") ? t.secondary
                                                           : t.primary;
    QColor shade = color;
    shade.setAlpha(45);
    QFrame *card = admin::card(parent, QStringLiteral("userCard"));
    card->setAccessibleName(memberId(user, "id").value_or(QString()));
    auto *h = new QHBoxLayout(card);
    h->addWidget(admin::avatar(QStringLiteral("👤"), color, shade, card), 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto *titleRow = new QHBoxLayout;
    // Every card is as tall as the next: names and addresses take one line, cut where they do not fit.
    QLabel *name = admin::elided(nameOf(user), card, 1.0, true);
    name->setObjectName(QStringLiteral("userName"));
    titleRow->addWidget(name, 1);
    QLabel *roleChip = admin::chip(roleChipText(user), Qt::white, color, card);
    roleChip->setObjectName(QStringLiteral("userRoleChip"));
    titleRow->addWidget(roleChip, 0, Qt::AlignTop);
    lines->addLayout(titleRow);
    QLabel *email = admin::elided(QStringLiteral("✉ ") + memberText(user, "email"), card, 0.9, false, t.secondaryText);
    email->setObjectName(QStringLiteral("userEmail"));
    lines->addWidget(email);
    const QDateTime login = memberWhen(user, "lastLogin", AppContext::current().clock().now());
    QLabel *last = admin::label(QStringLiteral("🕒 ") + _tr("آخر دخول: ", "Last login: ") +
                                    login.toString(QStringLiteral("dd/MM/yyyy HH:mm")),
                                card, 0.85, false, t.secondaryText);
    last->setObjectName(QStringLiteral("userLastLogin"));
    lines->addWidget(last);
    auto *badges = new QHBoxLayout;
    // A missing count is shown as 0, so both badges are present on each card.
    const QString tutorials = memberText(user, "tutorialCount");
    const QString comments = memberText(user, "commentCount");
    badges->addWidget(admin::activityBadge(QStringLiteral("📄"), tutorials.isEmpty() ? QStringLiteral("0") : tutorials,
                                           _tr("شرح", "Tutorial"), admin::kGreen, card));
    badges->addWidget(admin::activityBadge(QStringLiteral("💬"), comments.isEmpty() ? QStringLiteral("0") : comments,
                                           _tr("تعليق", "Comment"), admin::kOrange, card));
    badges->addStretch(1);
    lines->addLayout(badges);
    h->addLayout(lines, 1);
    // The id is part of the button's object name, with "?" when it cannot be read. The card and
    // its menu are still made; the actions test the id themselves before anything is sent.
    QToolButton *more =
        admin::menuButton(QStringLiteral("userMenu_") + memberId(user, "id").value_or(QStringLiteral("?")), card);
    // The button is the menu's parent, so the menu is destroyed together with the card.
    more->setMenu(menuFor(user, more));
    h->addWidget(more, 0, Qt::AlignTop);
    return card;
}

// userMenuValues() decides which entries a person gets and in what order, with "-" standing for a
// separator; this function just gives them their looks and connects them to run().
QMenu *UsersTab::menuFor(const CommunityMap &user, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("userMenu"));
    const bool active = memberFlag(user, "isActive");
    QPointer<CategoryManagementScreen> screen = _screen;
    for (const QString &value : userMenuValues(user)) {
        if (value == QLatin1String("-")) {
            menu->addSeparator();
            continue;
        }
        // One value has two looks: for an active person "toggle_status" appears as "Disable
        // account", for an inactive one as "Activate account". The action itself keeps
        // "toggle_status", the word run() compares with.
        const QString shownAs = value == QLatin1String("toggle_status")
                                    ? (active ? QStringLiteral("disable") : QStringLiteral("activate"))
                                    : value;
        const MenuLook look = lookOf(shownAs);
        QAction *action =
            menu->addAction(QString::fromUtf8(look.glyph) + QLatin1Char(' ') + _tr(look.arabic, look.english));
        action->setObjectName(value);
        action->setData(value);
        // The record is copied into the lambda because the reference may not outlive this call.
        // The action therefore works on the person as they were when the card was made.
        connect(action, &QAction::triggered, this, [screen, value, user] { run(screen, value, user); });
    }
    return menu;
}

// Sends a menu value to its coroutine and returns at once; a value that matches none of the
// branches does nothing.
void UsersTab::run(QPointer<CategoryManagementScreen> screen, const QString &value, const CommunityMap &user)
{
    if (!screen)
        return;
    // Without an admin id no action is started, including the two that do not pass it on,
    // make_moderator and remove_permissions.
    const std::optional<QString> adminId = screen->adminId();
    if (!adminId)
        return;
    const QString what = QStringLiteral("user action ") + value;
    if (value == QLatin1String("make_moderator"))
        startDetached(makeModerator(screen, user), what);
    else if (value == QLatin1String("make_admin"))
        startDetached(updateRole(screen, user, QStringLiteral("admin"), *adminId), what);
    else if (value == QLatin1String("make_user"))
        startDetached(updateRole(screen, user, QStringLiteral("user"), *adminId), what);
    else if (value == QLatin1String("remove_permissions"))
        startDetached(removePermissions(screen, user), what);
    else if (value == QLatin1String("toggle_status"))
        startDetached(toggleStatus(screen, user, *adminId), what);
    else if (value == QLatin1String("ban"))
        startDetached(ban(screen, user, *adminId), what);
    else if (value == QLatin1String("unban"))
        startDetached(unban(screen, user, *adminId), what);
    else if (value == QLatin1String("delete"))
        startDetached(deleteUser(screen, user, *adminId), what);
}

// The role travels as the plain word, "admin" or "user", while the question shows its display
// name. The parameters are copies, since run() returns while the question is still open.
QCoro::Task<> UsersTab::updateRole(QPointer<CategoryManagementScreen> screen, CommunityMap user, QString role,
                                   QString adminId)
{
    const QString name = nameOf(user);
    auto asking = askYes(
        screen, _tr("تأكيد تغيير الدور", "Confirm role change"),
        _tr(QStringLiteral("هل تريد تغيير دور %1 إلى %2؟"), QStringLiteral("Do you want to change %1's role to %2?"))
            .arg(name, roleDisplayName(role)),
        _tr("تأكيد", "Confirm"), QStringLiteral("userActionConfirm"), admin::kBlue);
    auto finishing = finishServerAction(
        screen, std::move(asking), user,
        [adminId, role](ApiService &api, QString id) {
            // toStdString() gives UTF-8, the encoding the JSON library expects in its strings.
            return api.administerUser(
                QStringLiteral("updateUserRole"),
                Json{{"userId", id.toStdString()}, {"role", role.toStdString()}, {"adminId", adminId.toStdString()}});
        },
        _tr("تم تحديث الدور بنجاح", "Role updated successfully"), _tr("فشل في تحديث الدور", "Failed to update role"));
    co_await std::move(finishing);
}

// Serves both directions with one request. For an active person activate is false: the question
// asks about deactivation and isActive is sent as false.
QCoro::Task<> UsersTab::toggleStatus(QPointer<CategoryManagementScreen> screen, CommunityMap user, QString adminId)
{
    const QString name = nameOf(user);
    // The wanted state is sent and not an order to flip it, so a person who was switched meanwhile
    // still ends up in the state the question named.
    const bool activate = !memberFlag(user, "isActive");
    auto asking =
        activate ? askYes(screen, _tr("تفعيل الحساب", "Activate account"),
                          _tr(QStringLiteral("هل تريد تفعيل حساب %1؟"),
                              QStringLiteral("Do you want to activate %1's account?"))
                              .arg(name),
                          _tr("تفعيل", "Activate"), QStringLiteral("userActionConfirm"), admin::kGreen)
                 : askYes(screen, _tr("تعطيل الحساب", "Deactivate account"),
                          _tr(QStringLiteral("هل تريد تعطيل حساب %1؟ لن يتمكن من الدخول للتطبيق."),
                              QStringLiteral("Do you want to deactivate %1's account? They won't be able to log in."))
                              .arg(name),
                          _tr("تعطيل", "Deactivate"), QStringLiteral("userActionConfirm"), admin::kOrange);
    auto finishing = finishServerAction(
        screen, std::move(asking), user,
        [adminId, activate](ApiService &api, QString id) {
            return api.administerUser(
                QStringLiteral("toggleUserStatus"),
                Json{{"userId", id.toStdString()}, {"isActive", activate}, {"adminId", adminId.toStdString()}});
        },
        activate ? _tr("تم تفعيل الحساب بنجاح", "Account activated successfully")
                 : _tr("تم تعطيل الحساب بنجاح", "Account deactivated successfully"),
        _tr("فشل في تحديث حالة الحساب", "Failed to update account status"));
    co_await std::move(finishing);
}

// Opens the question and ends without waiting for it. The request is started later by the dialog's
// confirm button, through sendFromDialog(), so that a failure can leave the typed reason in place.
QCoro::Task<> UsersTab::ban(QPointer<CategoryManagementScreen> screen, CommunityMap user, QString adminId)
{
    if (!screen)
        co_return;
    const QString name = nameOf(user);
    auto *field = new QPlainTextEdit;
    field->setObjectName(QStringLiteral("banReasonField"));
    field->setPlaceholderText(_tr("سبب الحظر", "Ban Reason"));
    // Three text lines plus 18 pixels for frame and margins: a line spacing of 16 gives a height
    // of 66.
    field->setFixedHeight(field->fontMetrics().lineSpacing() * 3 + 18);
    // Tab moves on to the dialog's buttons, as in every other field.
    field->setTabChangesFocus(true);
    // The reason as it stood after the field's last change: none while it was never changed.
    struct Reason {
        bool changed = false;
        QString text;
    };
    // Held outside the field so that the request can read the reason without touching the widget.
    // changed tells a field that was left alone from one that was typed in and emptied again;
    // banReason() gets both facts.
    auto reason = std::make_shared<Reason>();
    QObject::connect(field, &QPlainTextEdit::textChanged, field, [field, reason] {
        reason->changed = true;
        reason->text = field->toPlainText();
    });
    const QString success = _tr("تم حظر المستخدم بنجاح", "User banned successfully");
    const QString failure = _tr("فشل في حظر المستخدم", "Failed to ban user");
    // The dialog stays open while the ban is sent: a failure leaves the reason typed for another try.
    admin::confirmThenSend(
        screen, _tr("حظر مستخدم", "Ban user"),
        _tr(QStringLiteral("هل تريد حظر %1؟"), QStringLiteral("Do you want to ban %1?")).arg(name), _tr("حظر", "Ban"),
        QStringLiteral("userActionConfirm"), admin::kRed,
        [screen, user, adminId, reason, success, failure](DialogOverlay *d, QPushButton *confirm) {
            // Made anew at each press of the button, and it reads the shared reason when it runs,
            // so a second try sends the reason as edited since the first.
            Attempt attempt = [screen, user, adminId, reason]() -> QCoro::Task<std::pair<bool, QString>> {
                const std::optional<QString> id = memberId(user, "id");
                if (!screen || !id || id->isEmpty()) {
                    qCWarning(lcRoles).noquote() << "❌ User action refused: the user's id is " + memberRaw(user, "id");
                    co_return std::pair{false, _tr("معرّف المستخدم غير صالح", "the user's id is not valid")};
                }
                // When banReason() gives nothing a fixed Arabic phrase, meaning that no reason was
                // specified, is sent whatever language the app is shown in.
                const QString given =
                    banReason(reason->changed, reason->text).value_or(QStringLiteral("لا يوجد سبب محدد"));
                auto calling =
                    screen->api().administerUser(QStringLiteral("banUser"), Json{{"userId", id->toStdString()},
                                                                                 {"adminId", adminId.toStdString()},
                                                                                 {"reason", given.toStdString()}});
                const ApiService::CommunityWrite answer = co_await std::move(calling);
                co_return std::pair{answer.success,
                                    answer.success ? QString() : RoleManagementService::reasonOf(answer)};
            };
            startDetached(sendFromDialog(screen, d, confirm, std::move(attempt), success, failure),
                          QStringLiteral("ban a user"));
        },
        field);
}

// Follows the common path: askYes() for the question, then finishServerAction() for the id check,
// the call, the message and the rebuild.
QCoro::Task<> UsersTab::unban(QPointer<CategoryManagementScreen> screen, CommunityMap user, QString adminId)
{
    const QString name = nameOf(user);
    auto asking =
        askYes(screen, _tr("إلغاء الحظر", "Unban user"),
               _tr(QStringLiteral("هل تريد إلغاء حظر %1؟"), QStringLiteral("Do you want to unban %1?")).arg(name),
               _tr("إلغاء الحظر", "Unban"), QStringLiteral("userActionConfirm"), admin::kGreen);
    auto finishing = finishServerAction(
        screen, std::move(asking), user,
        [adminId](ApiService &api, QString id) {
            // A braced list of pairs that begin with strings becomes a JSON object, for instance
            // {"userId": "12", "adminId": "3"}, with the members in the order written.
            return api.administerUser(QStringLiteral("unbanUser"),
                                      Json{{"userId", id.toStdString()}, {"adminId", adminId.toStdString()}});
        },
        _tr("تم إلغاء الحظر بنجاح", "Unbanned successfully"), _tr("فشل في إلغاء الحظر", "Failed to unban"));
    co_await std::move(finishing);
}

QCoro::Task<> UsersTab::deleteUser(QPointer<CategoryManagementScreen> screen, CommunityMap user, QString adminId)
{
    const QString name = nameOf(user);
    // Handed to askYes() as the extra widget, so the consequence is read before the confirm button
    // is pressed. It has no parent yet when it is made here.
    QLabel *warning = admin::wrapped(QStringLiteral("⚠️ ") +
                                         _tr("سيتم تعطيل الحساب نهائياً ولن يتمكن من الدخول.",
                                             "The account will be permanently disabled and won't be able to log in."),
                                     nullptr, 0.85, false, admin::kRed);
    auto asking = askYes(
        screen, _tr("حذف مستخدم", "Delete user"),
        _tr(QStringLiteral("هل أنت متأكد من حذف %1؟"), QStringLiteral("Are you sure you want to delete %1?")).arg(name),
        _tr("حذف نهائياً", "Delete permanently"), QStringLiteral("userActionConfirm"), admin::kRed, warning);
    auto finishing = finishServerAction(
        screen, std::move(asking), user,
        [adminId](ApiService &api, QString id) {
            return api.administerUser(QStringLiteral("deleteUser"),
                                      Json{{"userId", id.toStdString()}, {"adminId", adminId.toStdString()}});
        },
        _tr("تم حذف المستخدم بنجاح", "User deleted successfully"), _tr("فشل في حذف المستخدم", "Failed to delete user"));
    co_await std::move(finishing);
}

// Opens a dialog of category ticks and stays suspended until that dialog is destroyed. The
// assignment itself runs in a detached sendFromDialog(), which also gives the messages.
QCoro::Task<> UsersTab::makeModerator(QPointer<CategoryManagementScreen> screen, CommunityMap user)
{
    if (!screen || !screen->roles())
        co_return;
    const QString name = nameOf(user);
    auto selection = std::make_shared<QStringList>();
    // The outer lambda may capture by reference because the locals it uses stay in this
    // coroutine's frame until the wait is over. The handlers inside it run later, on signals, and
    // so capture by value.
    CallbackAwaiter<bool> asking{[&](auto done) {
        DialogOverlay *d = admin::dialog(
            screen, _tr(QStringLiteral("تعيين %1 كمشرف"), QStringLiteral("Assign %1 as moderator")).arg(name));
        d->setObjectName(QStringLiteral("makeModeratorDialog"));
        d->body()->addWidget(admin::wrapped(_tr(QStringLiteral("اختر الأقسام التي سيشرف عليها %1:"),
                                                QStringLiteral("Choose categories %1 will moderate:"))
                                                .arg(name),
                                            d->panel()));
        QPushButton *confirm = nullptr;
        // Created empty because the ticks come before the confirm button it controls, and filled
        // as soon as that button exists. It must be filled before a tick calls it: an empty
        // std::function throws.
        auto follow = std::make_shared<std::function<void()>>();
        d->body()->addWidget(admin::categoryTicks(
            screen->roles()->categories(), 200, [](const ForumCategory &) { return false; },
            [selection, follow](const ForumCategory &category, bool on) {
                if (on)
                    selection->append(category.name);
                else
                    selection->removeAll(category.name);
                (*follow)();
            },
            d->panel()));
        QPushButton *cancel =
            d->addButton(_tr("إلغاء", "Cancel"), QStringLiteral("dialogCancel"), QStringLiteral("text"));
        admin::showFocus(cancel);
        QObject::connect(cancel, &QPushButton::clicked, d, [d] { d->close(); });
        confirm = admin::dialogButton(d, _tr("تعيين", "Assign"), QStringLiteral("makeModeratorConfirm"), admin::kBlue);
        *follow = [confirm, selection] { confirm->setEnabled(!selection->isEmpty()); };
        (*follow)();
        // The dialog stays open while the assignment is sent: a failure leaves the ticks for another try.
        const QString success =
            _tr(QStringLiteral("تم تعيين %1 كمشرف بنجاح"), QStringLiteral("Assigned %1 as moderator successfully"))
                .arg(name);
        const QString failure = _tr("فشل في تعيين دور المشرف", "Failed to assign moderator role");
        QObject::connect(confirm, &QPushButton::clicked, d, [screen, d, confirm, user, selection, success, failure] {
            Attempt attempt = [screen, user, selection]() -> QCoro::Task<std::pair<bool, QString>> {
                // The id and the selection are read when the attempt runs, so after a failure the
                // boxes can be changed and the next press sends the new choice.
                const std::optional<QString> id = memberId(user, "id");
                if (!screen || !screen->roles() || !id || id->isEmpty())
                    co_return std::pair{false, _tr("معرّف المستخدم غير صالح", "the user's id is not valid")};
                // Guarded because the service can go away during the assignment; it is tested
                // again before its message is read.
                QPointer<RoleManagementService> roles = screen->roles();
                auto assigning = roles->assignModerator(*id, *selection);
                const bool assigned = co_await std::move(assigning);
                // The condition groups as "assigned or no service": both give an empty reason, and
                // just a refusal by a service that still exists brings its message.
                co_return std::pair{assigned, assigned || !roles ? QString() : roles->lastAdminMessage()};
            };
            startDetached(sendFromDialog(screen, d, confirm, std::move(attempt), success, failure),
                          QStringLiteral("make a moderator"));
        });
        // Tied to destruction and not to a button, so the coroutine is resumed whichever way the
        // dialog goes: Cancel, a successful assignment, or the end of its parent. The value passed
        // is not read.
        QObject::connect(d, &QObject::destroyed, [done] { done(true); });
        d->open();
    }};
    co_await asking;
}

// Goes through the roles service and not through administerUser(), so finishServerAction() does
// not fit and its steps, question, id check, call, message and rebuild, are written out here.
QCoro::Task<> UsersTab::removePermissions(QPointer<CategoryManagementScreen> screen, CommunityMap user)
{
    const QString name = nameOf(user);
    auto asking = askYes(screen, QStringLiteral("⚠ ") + _tr("إزالة صلاحيات الإشراف", "Remove moderation privileges"),
                         _tr(QStringLiteral("هل أنت متأكد من إزالة صلاحيات الإشراف من %1؟"),
                             QStringLiteral("Are you sure you want to remove moderation privileges from %1?"))
                             .arg(name),
                         _tr("إزالة صلاحيات الإشراف", "Remove moderation privileges"),
                         QStringLiteral("userActionConfirm"), admin::kRed);
    // The screen and its service are tested after the answer, as either can disappear while the
    // question is open.
    if (!co_await std::move(asking) || !screen || !screen->roles())
        co_return;
    const std::optional<QString> id = memberId(user, "id");
    if (!id || id->isEmpty()) {
        admin::say(screen, _tr("حدث خطأ: ", "Error: ") + _tr("معرّف المستخدم غير صالح", "the user's id is not valid"),
                   admin::kRed);
        co_return;
    }
    auto removing = screen->roles()->removeModerator(*id);
    const bool removed = co_await std::move(removing);
    if (!screen)
        co_return;
    // Nothing is rebuilt after a failure, so the person's card and menu stay and the action can be
    // chosen again.
    if (!removed) {
        admin::say(screen, _tr("فشل في إزالة الصلاحيات", "Failed to remove privileges"), admin::kRed);
        co_return;
    }
    admin::say(
        screen,
        _tr(QStringLiteral("تم إزالة صلاحيات %1 بنجاح"), QStringLiteral("Removed privileges from %1 successfully"))
            .arg(name),
        admin::kGreen);
    // The new role and menu appear through a fresh load; the record copied into this coroutine is
    // not changed.
    screen->rebuild();
}

} // namespace orlumo
