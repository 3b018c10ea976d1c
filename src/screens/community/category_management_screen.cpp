/*
 * Shows the community administration as a row of tabs, or a refusal page when the role service
 * does not admit the user. Service changes, language switches and palette changes are gathered
 * into one queued buildNow(), which keeps the standing page where it can and marks tabs stale.
 * ensureTab() makes or refreshes a tab when it comes into view. The category dialogs hand their
 * input to coroutines that recheck guarded pointers after each wait, since screen, dialog or
 * service may be gone by then. A success asks for a rebuild; a failure leaves the dialog open.
 */
#include "screens/community/category_management_screen.h"

#include "screens/community/admin_parts.h"
#include "screens/community/moderation_requests_tab.h"
#include "screens/community/moderators_tab.h"
#include "screens/community/users_tab.h"
#include "services/auth/auth_service.h"
#include "services/community/role_management_service.h"
#include "services/server/api_service.h"
#include "state/community_admin_rules.h"
#include "utils/app_theme.h"
#include "utils/async_steps.h"
#include "utils/http_client.h"
#include "utils/text.h"
#include "widgets/custom_title_bar.h"
#include "widgets/dialog_overlay.h"
#include "widgets/page_push.h"
#include "widgets/progress_ring.h"
#include "widgets/section_page.h"
#include "widgets/text_label.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlumo {

namespace {

// The strings are UTF-8 bytes, so the glyph has to go through QString::fromUtf8() before it is
// shown.
struct TabLook {
    const char *glyph;
    const char *arabic;
    const char *english;
};
// The position is the tab's index everywhere: the button's id, the place in the stack, the entry
// in _stale and the case in refreshTab(). Moving a row here means changing that switch as well.
const TabLook kTabs[CategoryManagementScreen::kTabCount] = {
    {"▦", "الأقسام", "Categories"},
    {"👥", "تعيين المشرفين", "Assign Moderators"},
    {"⏳", "طلبات الإشراف", "Moderation Requests"},
    {"👪", "المستخدمون", "Users"},
};

} // namespace

// Hands the application's shared services to the constructor below, which does the work.
CategoryManagementScreen::CategoryManagementScreen(QWidget *parent)
    : CategoryManagementScreen(
          Services{RoleManagementService::instance(), &ApiService::instance(), AuthService::instance()}, parent)
{
}

// Builds the first page before returning, so the screen is complete when it is shown. Without a
// role service there is nothing to listen to, and buildNow() then ends on the refusal page.
CategoryManagementScreen::CategoryManagementScreen(Services services, QWidget *parent)
    : QWidget(parent), _roles(services.roles), _api(services.api), _auth(services.auth)
{
    setObjectName(QStringLiteral("categoryManagementScreen"));
    setLayoutDirection(isArabic() ? Qt::RightToLeft : Qt::LeftToRight);
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    if (_roles)
        connect(_roles, &RoleManagementService::changed, this, &CategoryManagementScreen::rolesChanged);
    // Texts are chosen when the page is built: a language switch builds it again, every tab anew.
    connect(&LanguageSignal::instance(), &LanguageSignal::changed, this, [this] {
        // Set before rebuild() so that buildNow() throws the page away; otherwise it would keep
        // the standing tab row with its old texts.
        _lookChanged = true;
        rebuild();
    });
    buildNow();
    // After the first frame: the category list from the server, for administrators and others alike;
    // its reload notifies, which builds the page again.
    QPointer<CategoryManagementScreen> self(this);
    // Runs when control returns to the event loop. The timer is bound to this screen, and the
    // service is checked again because it may have gone in between.
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->_roles)
            return;
        startDetached(self->_roles->syncCategoriesFromServer(), QStringLiteral("sync the categories"));
    });
}

CategoryManagementScreen::~CategoryManagementScreen() = default;

CategoryManagementScreen *CategoryManagementScreen::open(QWidget *from)
{
    auto *screen = new CategoryManagementScreen;
    pushPage(from, screen);
    return screen;
}

// Null when there is no service or it has been destroyed, so callers have to check.
RoleManagementService *CategoryManagementScreen::roles() const
{
    return _roles.data();
}

// The id of whoever is signed in, with no look at the role; empty without an auth service or a
// user.
std::optional<QString> CategoryManagementScreen::adminId() const
{
    const std::optional<User> user = _auth ? _auth->currentUser() : std::nullopt;
    return user ? std::optional<QString>(user->id) : std::nullopt;
}

// A narrower question than the one that opens the page: buildNow() admits by
// canManageCategories(), this asks isAdmin(). Without a service the answer is no.
bool CategoryManagementScreen::signedInIsAdmin() const
{
    return _roles && _roles->isAdmin();
}

namespace {

// A tab not looked at yet stands in the stack as an empty widget carrying this mark.
constexpr const char *kNotMade = "adminTabNotMade";

} // namespace

// Null means there is nothing to use yet: no stack, an index outside it, or a tab that is still
// its placeholder. ensureTab() takes that as the sign to make the tab.
QWidget *CategoryManagementScreen::tabContent(int index) const
{
    QWidget *w = _stack ? _stack->widget(index) : nullptr;
    return w && !w->property(kNotMade).toBool() ? w : nullptr;
}

// Also works while the refusal page is up: the index is remembered and administrationPage() opens
// on it later. An index out of range changes nothing.
void CategoryManagementScreen::setCurrentTab(int index)
{
    if (index < 0 || index >= kTabCount)
        return;
    // Stored first, because refreshTab(), reached through ensureTab(), ends by showing the tab
    // that _tab names.
    _tab = index;
    if (_stack) {
        ensureTab(index);
        _stack->setCurrentIndex(index);
    }
    // Checking the button in code does not emit idClicked, so this does not come back through the
    // click handler.
    if (_tabs && _tabs->button(index))
        _tabs->button(index)->setChecked(true);
}

// Does nothing for a tab that is made and up to date, which makes it cheap to call at each switch.
void CategoryManagementScreen::ensureTab(int index)
{
    if (!_stack || index < 0 || index >= kTabCount)
        return;
    if (!tabContent(index) || _stale[index])
        refreshTab(index);
}

// Brings one tab up to date in one of two ways: the users and requests tabs are kept and told to
// ask again, while the categories and moderators tabs are replaced by new widgets. A placeholder
// takes the second way whatever its index.
void CategoryManagementScreen::refreshTab(int index)
{
    if (!_stack)
        return;
    _stale[index] = false;
    QWidget *current = tabContent(index);
    // The users and the requests keep their place: they ask the server again where they stand.
    if (auto *users = qobject_cast<UsersTab *>(current)) {
        users->refresh();
        return;
    }
    if (auto *requests = qobject_cast<ModerationRequestsTab *>(current)) {
        requests->reload();
        return;
    }
    QPointer<CategoryManagementScreen> self(this);
    QWidget *made = nullptr;
    switch (index) {
    case 0:
        made = categoriesTab();
        break;
    case 1:
        made = new ModeratorsTab(self, _stack);
        break;
    case 2:
        made = new ModerationRequestsTab(self, _stack);
        break;
    default:
        made = new UsersTab(self, _stack);
        break;
    }
    // The new tab goes in before the old one comes out. For index 1 the new widget takes place 1
    // and the old moves to 2; once the old is removed, the later tabs are back at their own
    // numbers.
    QWidget *old = _stack->widget(index);
    _stack->insertWidget(index, made);
    if (old) {
        // removeWidget() neither hides nor deletes the widget, so both are done here. The deletion
        // waits for the event loop, as the call may have started from a signal inside the old tab.
        _stack->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    // Inserting and removing can shift the stack's current page, so the chosen one is set again.
    _stack->setCurrentIndex(_tab);
}

// Asks for a full refresh. Several requests in one turn of the event loop end in a single
// buildNow().
void CategoryManagementScreen::rebuild()
{
    // Done before the early return on purpose: if a build for a role change is already queued,
    // this widens it to a full one.
    _rolesOnly = false;
    if (_rebuildQueued)
        return;
    _rebuildQueued = true;
    // Bound to this screen, so the queued call is dropped if the screen is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            _rebuildQueued = false;
            buildNow();
        },
        Qt::QueuedConnection);
}

// Asks for the smaller build that touches only the categories tab. After a rebuild() in the same
// turn it adds nothing; before one, rebuild() clears _rolesOnly, so either order gives one full
// build.
void CategoryManagementScreen::rolesChanged()
{
    // A build already asked for does at least as much.
    if (_rebuildQueued)
        return;
    _rolesOnly = true;
    _rebuildQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            _rebuildQueued = false;
            buildNow();
        },
        Qt::QueuedConnection);
}

void CategoryManagementScreen::changeEvent(QEvent *event)
{
    // Cards take their colours when they are made: a new look builds them again.
    if (event->type() == QEvent::PaletteChange) {
        // Without this mark buildNow() would keep the page, and its tab row would go on showing
        // the old theme's colours.
        _lookChanged = true;
        rebuild();
    }
    QWidget::changeEvent(event);
}

// The page is hidden now and deleted from the event loop, because the call may have come from one
// of its own widgets. The pointers are cleared at once, as they all lead into that page, and the
// null checks elsewhere rely on it.
void CategoryManagementScreen::clearPage()
{
    if (_page) {
        _page->hide();
        _page->deleteLater();
    }
    _page = nullptr;
    _adminPage = nullptr;
    _tabs = nullptr;
    _stack = nullptr;
}

// Decides how much to redo. If the user is still admitted, the administration page stands and the
// look is unchanged, the page is kept and tabs are only marked stale. In the remaining cases the
// page is replaced, so a user who loses the right gets the refusal page even after a mere role
// change.
void CategoryManagementScreen::buildNow()
{
    // Counts every run, including those that keep the page.
    ++_builds;
    _rebuildQueued = false;
    // Read and reset in one step, so a request that arrives during the build starts from clean
    // marks.
    const bool rolesOnly = std::exchange(_rolesOnly, false);
    const bool lookChanged = std::exchange(_lookChanged, false);
    setLayoutDirection(isArabic() ? Qt::RightToLeft : Qt::LeftToRight);
    const bool admitted = _roles && _roles->canManageCategories();
    if (admitted && _adminPage && !lookChanged) {
        // With the users tab in view, a role change only sets _stale[0]; the category list is made
        // again when someone turns to it.
        if (rolesOnly) {
            // Of the tabs, only the categories show the service's own state; the others ask the server.
            _stale[0] = true;
            if (_tab == 0)
                ensureTab(0);
            return;
        }
        // All tabs are marked, but only the one in view is refreshed now; the others follow when
        // they are opened, which spares the server requests nobody looks at.
        for (int i = 0; i < kTabCount; ++i)
            _stale[i] = true;
        ensureTab(_tab);
        return;
    }
    clearPage();
    _page = admitted ? administrationPage() : accessDeniedPage();
    _layout->addWidget(_page, 1);
}

// Takes the place of the whole page, so it needs a bar with its own way back.
QWidget *CategoryManagementScreen::accessDeniedPage()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("adminAccessDenied"));
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QFrame(page);
    bar->setObjectName(QStringLiteral("deniedBar"));
    bar->setFixedHeight(CustomTitleBar::barHeight);
    bar->setStyleSheet(QStringLiteral("QFrame#deniedBar{background:%1;}").arg(admin::kRed.name()));
    auto *h = new QHBoxLayout(bar);
    auto *back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("adminBack"));
    // The arrow points to where reading starts: right in Arabic, left otherwise.
    back->setText(isArabic() ? QStringLiteral("→") : QStringLiteral("←"));
    back->setAutoRaise(true);
    back->setStyleSheet(QStringLiteral("color:white;font-size:20px;"));
    connect(back, &QToolButton::clicked, this, [this] { closePage(this); });
    h->addWidget(back);
    QLabel *title = admin::label(_tr("وصول مرفوض", "Access Denied"), bar, 1.2, true, Qt::white);
    title->setAlignment(Qt::AlignCenter);
    h->addWidget(title, 1);
    // An empty stretch as wide as the back button on the other side, which puts the title in the
    // middle of the bar and not of the remaining room.
    h->addSpacing(back->sizeHint().width());
    v->addWidget(bar);
    v->addStretch(1);
    QLabel *icon = admin::label(QStringLiteral("🛡"), page, 4.0, false, admin::kRed);
    icon->setAlignment(Qt::AlignCenter);
    v->addWidget(icon);
    QLabel *heading = admin::wrapped(QStringLiteral("🚫 ") + _tr("وصول مرفوض", "Access Denied") + QStringLiteral("!"),
                                     page, 1.6, true, admin::kRed);
    heading->setObjectName(QStringLiteral("deniedHeading"));
    heading->setAlignment(Qt::AlignCenter);
    v->addWidget(heading);
    QLabel *line =
        admin::wrapped(_tr("هذه الصفحة خاصة بالمدير فقط", "This page is for the admin only") + QStringLiteral(" 👑"),
                       page, 1.0, false, AppTheme::active().secondaryText);
    line->setAlignment(Qt::AlignCenter);
    v->addWidget(line);
    // One part of the spare height lies above and two below, so the message sits in the upper part
    // of the page.
    v->addStretch(2);
    return page;
}

// Builds the frame of the page: title bar, tab row and a stack of placeholders. The tabs
// themselves are left to ensureTab(), of which only the one in _tab is called for here.
QWidget *CategoryManagementScreen::administrationPage()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("adminPage"));
    // This pointer is how buildNow() knows that an administration page is standing, as _page may
    // also be the refusal page.
    _adminPage = page;
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    v->addWidget(new CustomTitleBar(
        QStringLiteral("▦ ") + _tr("إدارة الأقسام", "Category Management"), true, {}, [this] { closePage(this); },
        page));

    // Made without a parent; tabScroll takes it over in setWidget().
    auto *tabRow = new QWidget;
    auto *row = new QHBoxLayout(tabRow);
    row->setContentsMargins(8, 0, 8, 0);
    _tabs = new QButtonGroup(page);
    _tabs->setExclusive(true);
    for (int i = 0; i < kTabCount; ++i) {
        auto *b = new QToolButton(tabRow);
        b->setObjectName(QStringLiteral("adminTab_%1").arg(i));
        b->setCheckable(true);
        b->setAutoRaise(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setText(QString::fromUtf8(kTabs[i].glyph) + QLatin1Char('\n') + _tr(kTabs[i].arabic, kTabs[i].english));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // The id equals the tab's index, so idClicked can be passed on to setCurrentTab() as it
        // is.
        _tabs->addButton(b, i);
        row->addWidget(b, 1);
    }
    const AppTheme &t = AppTheme::active();
    // Set before the row's height is read below, so that the padding is counted in.
    tabRow->setStyleSheet(QStringLiteral("QToolButton{padding:6px 10px;border:none;color:%1;}"
                                         "QToolButton:checked{color:%2;border-bottom:2px solid %2;font-weight:bold;}")
                              .arg(t.secondaryText.name(), t.primary.name()));
    // The row fills the width when there is room and scrolls sideways when the buttons need more
    // than the window has.
    auto *tabScroll = new QScrollArea(page);
    tabScroll->setObjectName(QStringLiteral("adminTabRow"));
    tabScroll->setWidgetResizable(true);
    tabScroll->setFrameShape(QFrame::NoFrame);
    tabScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tabScroll->viewport()->setAutoFillBackground(false);
    tabScroll->setWidget(tabRow);
    // A scroll area has no natural height for its content, so it is fixed to what the row asks
    // for, with a little to spare.
    tabScroll->setFixedHeight(tabRow->sizeHint().height() + 4);
    v->addWidget(tabScroll);

    _stack = new QStackedWidget(page);
    // A tab is made when it is looked at: each asks the server for its own list.
    for (int i = 0; i < kTabCount; ++i) {
        auto *notMade = new QWidget(_stack);
        notMade->setProperty(kNotMade, true);
        _stack->addWidget(notMade);
        _stale[i] = false;
    }
    v->addWidget(_stack, 1);
    connect(_tabs, &QButtonGroup::idClicked, this, [this](int id) {
        // Both values must be taken before setCurrentTab(), which overwrites _tab and, through
        // refreshTab(), clears the stale mark.
        const bool switched = id != _tab;
        const bool upToDate = tabContent(id) && !_stale[id];
        setCurrentTab(id);
        // A request sent since the tab was made shows when it is looked at again.
        if (switched && upToDate)
            if (auto *requests = qobject_cast<ModerationRequestsTab *>(tabContent(id)))
                requests->reload();
    });
    // Last, since it needs both the stack and the buttons. It returns to the tab that was open
    // before the page was replaced.
    setCurrentTab(_tab);
    return page;
}

// ---------------------------------------------------------------- categories tab

QWidget *CategoryManagementScreen::categoriesTab()
{
    // Left without a parent, since refreshTab() puts it into the stack. The cards are a picture of
    // the service's list at this moment; a change shows only when the tab is made again.
    auto *tab = new QWidget;
    tab->setObjectName(QStringLiteral("categoriesTab"));
    auto *v = new QVBoxLayout(tab);
    v->setContentsMargins(12, 4, 12, 12);
    const auto &categories = _roles->categories();

    QFrame *header = admin::card(tab, QStringLiteral("categoriesHeader"));
    auto *h = new QHBoxLayout(header);
    h->addWidget(admin::label(QStringLiteral("▦"), header, 1.4, false, AppTheme::active().primary));
    QLabel *count = admin::label(_tr("إجمالي الأقسام: ", "Total categories: ") + QString::number(categories.size()),
                                 header, 1.05, true);
    count->setObjectName(QStringLiteral("categoriesCount"));
    h->addWidget(count, 1);
    QPushButton *add = admin::button(QStringLiteral("+ ") + _tr("إضافة قسم", "Add category"),
                                     QStringLiteral("addCategoryButton"), admin::kGreen, header);
    connect(add, &QPushButton::clicked, this, [this] { showAddCategoryDialog(); });
    h->addWidget(add);
    v->addWidget(header);

    // The header stands above this branch, so a first category can still be added from an empty
    // list.
    if (categories.empty()) {
        v->addWidget(
            admin::emptyState(QStringLiteral("▦"), _tr("لا توجد أقسام حتى الآن", "No categories yet"), QString(), tab),
            1);
        return tab;
    }
    // Goes to the scroll area that scrolling() makes around it.
    auto *list = new QWidget;
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    for (const auto &category : categories)
        column->addWidget(categoryCard(category, list));
    // Takes up the spare height, so a few cards stay at the top instead of being spread over the
    // page.
    column->addStretch(1);
    v->addWidget(admin::scrolling(list, tab), 1);
    return tab;
}

// One category with its two actions. Nothing on the card is updated in place; an edit shows
// through a new card.
QWidget *CategoryManagementScreen::categoryCard(const std::shared_ptr<ForumCategory> &category, QWidget *parent)
{
    const AppTheme &t = AppTheme::active();
    QFrame *card = admin::card(parent, QStringLiteral("categoryCard"));
    // Carries the category's id, which tells apart cards that share an object name.
    card->setAccessibleName(category->id);
    auto *h = new QHBoxLayout(card);
    QColor tint = t.primary;
    // The theme's main colour at alpha 40 of 255, about 16 percent, so the letter in full colour
    // stands out on it.
    tint.setAlpha(40);
    h->addWidget(admin::avatar(category->name.left(1), t.primary, tint, card), 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    QLabel *name = admin::wrapped(category->name, card, 1.05, true);
    name->setObjectName(QStringLiteral("categoryName"));
    lines->addWidget(name);
    if (!category->description.isEmpty())
        lines->addWidget(admin::wrapped(category->description, card, 0.9, false, t.secondaryText));
    // The stored moment is turned to local time before it is written out with day first and a
    // 24-hour clock.
    lines->addWidget(
        admin::label(_tr("تاريخ الإنشاء: ", "Created at: ") +
                         category->createdAt.toQDateTime().toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")),
                     card, 0.85, false, t.secondaryText));
    h->addLayout(lines, 1);
    QToolButton *menuButton = admin::menuButton(QStringLiteral("categoryMenu_") + category->id, card);
    // setMenu() does not take ownership, so the menu is made a child of the button and goes with
    // the card.
    auto *menu = new QMenu(menuButton);
    menu->setObjectName(QStringLiteral("categoryMenu"));
    QAction *edit = menu->addAction(QStringLiteral("✎ ") + _tr("تعديل", "Edit"));
    // A fixed key beside the visible text, which changes with the language.
    edit->setData(QStringLiteral("edit"));
    QAction *remove = menu->addAction(QStringLiteral("🗑 ") + _tr("حذف", "Delete"));
    remove->setData(QStringLiteral("delete"));
    // Keeps this category object alive while the card's menu can still be used, even after the
    // service has loaded a new list.
    std::shared_ptr<ForumCategory> kept = category;
    connect(edit, &QAction::triggered, this, [this, kept] { showEditCategoryDialog(kept); });
    connect(remove, &QAction::triggered, this, [this, kept] { showDeleteCategoryDialog(kept); });
    menuButton->setMenu(menu);
    h->addWidget(menuButton, 0, Qt::AlignTop);
    return card;
}

// The form behind both adding and editing. A press on the confirm button trims the name, refuses
// an empty one, locks the form and calls onConfirm with the trimmed texts. From then on the
// receiver has to close the dialog or unlock it through keepOpenAfterFailure().
DialogOverlay *
CategoryManagementScreen::categoryDialog(const QString &title, const QString &name, const QString &description,
                                         const QString &confirmText, const QString &confirmName, const QColor &fill,
                                         std::function<void(DialogOverlay *, QString, QString)> onConfirm)
{
    DialogOverlay *d = admin::dialog(this, title);
    d->setObjectName(QStringLiteral("categoryDialog"));
    auto *nameField = new QLineEdit(name, d->panel());
    nameField->setObjectName(QStringLiteral("categoryNameField"));
    nameField->setPlaceholderText(_tr("اسم القسم", "Category name"));
    auto *descriptionField = new QPlainTextEdit(description, d->panel());
    descriptionField->setObjectName(QStringLiteral("categoryDescriptionField"));
    descriptionField->setPlaceholderText(_tr("وصف القسم", "Category description"));
    // Room for about three lines of text, with 18 added for the frame and margins; longer
    // descriptions scroll.
    descriptionField->setFixedHeight(descriptionField->fontMetrics().lineSpacing() * 3 + 18);
    d->body()->addWidget(admin::label(_tr("اسم القسم", "Category name"), d->panel(), 0.9, true));
    d->body()->addWidget(nameField);
    d->body()->addWidget(admin::label(_tr("وصف القسم", "Category description"), d->panel(), 0.9, true));
    d->body()->addWidget(descriptionField);
    admin::alignFields(nameField);
    admin::alignFields(descriptionField);
    QPushButton *cancel = d->addButton(_tr("إلغاء", "Cancel"), QStringLiteral("dialogCancel"), QStringLiteral("text"));
    admin::showFocus(cancel);
    connect(cancel, &QPushButton::clicked, d, [d] { d->close(); });
    // While the server works the dialog says so and takes no second press; it stays closable.
    auto *busy = new QWidget(d->panel());
    busy->setObjectName(QStringLiteral("categoryDialogBusy"));
    // The mark by which sending() finds this row; without it a second waiting line would be made.
    busy->setProperty("adminBusy", true);
    auto *busyRow = new QHBoxLayout(busy);
    busyRow->setContentsMargins(0, 0, 0, 0);
    busyRow->addWidget(new ProgressRing(18, busy));
    busyRow->addWidget(admin::label(_tr("جاري الإرسال إلى الخادم...", "Sending to the server..."), busy, 0.9), 1);
    QSizePolicy keep = busy->sizePolicy();
    keep.setRetainSizeWhenHidden(true); // the dialog keeps its size when the line shows
    busy->setSizePolicy(keep);
    busy->hide();
    d->body()->addWidget(busy);
    QPushButton *confirm = admin::dialogButton(d, confirmText, confirmName, fill);
    // The raw pointers are sound here because d is also the connection's context and owns the
    // fields and the button: once it goes, this no longer runs.
    connect(confirm, &QPushButton::clicked, d, [d, nameField, descriptionField, confirm, onConfirm] {
        const QString trimmed = nameField->text().trimmed();
        if (trimmed.isEmpty())
            return; // refused silently: the dialog stays open
        admin::sending(d, confirm, true);
        onConfirm(d, trimmed, descriptionField->toPlainText().trimmed());
    });
    d->open();
    // After open(), so that typing goes straight into the name.
    nameField->setFocus();
    return d;
}

// The lambda holds a guarded pointer, as the screen may be closed while its dialog is still
// answering.
DialogOverlay *CategoryManagementScreen::showAddCategoryDialog()
{
    QPointer<CategoryManagementScreen> self(this);
    return categoryDialog(QStringLiteral("+ ") + _tr("إضافة قسم جديد", "Add new category"), QString(), QString(),
                          _tr("إضافة", "Add"), QStringLiteral("categoryAddConfirm"), admin::kGreen,
                          [self](DialogOverlay *d, QString name, QString description) {
                              startDetached(addCategory(self, QPointer<DialogOverlay>(d), name, description),
                                            QStringLiteral("add a category"));
                          });
}

// The fields start from the category as it is now. After that only the id is kept, so the request
// names the category and does not depend on this object.
DialogOverlay *CategoryManagementScreen::showEditCategoryDialog(std::shared_ptr<ForumCategory> category)
{
    QPointer<CategoryManagementScreen> self(this);
    const QString id = category->id;
    return categoryDialog(QStringLiteral("✎ ") + _tr("تعديل القسم", "Edit category"), category->name,
                          category->description, _tr("حفظ التعديل", "Save changes"),
                          QStringLiteral("categorySaveConfirm"), admin::kBlue,
                          [self, id](DialogOverlay *d, QString name, QString description) {
                              startDetached(editCategory(self, QPointer<DialogOverlay>(d), id, name, description),
                                            QStringLiteral("edit a category"));
                          });
}

// Follows the same path as the form, without fields: lock the dialog, start the coroutine, and let
// it close the dialog or reopen it for another try.
DialogOverlay *CategoryManagementScreen::showDeleteCategoryDialog(std::shared_ptr<ForumCategory> category)
{
    DialogOverlay *d = admin::dialog(this, QStringLiteral("⚠ ") + _tr("حذف القسم", "Delete category"));
    d->setObjectName(QStringLiteral("deleteCategoryDialog"));
    const QChar quote(QLatin1Char('"'));
    d->body()->addWidget(
        admin::wrapped(_tr(QStringLiteral("هل أنت متأكد من حذف قسم ") + quote + category->name + quote +
                               QStringLiteral("؟\nلا يمكن التراجع عن هذا الإجراء."),
                           QStringLiteral("Are you sure you want to delete category ") + quote + category->name +
                               quote + QStringLiteral("?\nThis action cannot be undone.")),
                       d->panel()));
    QPushButton *cancel = d->addButton(_tr("إلغاء", "Cancel"), QStringLiteral("dialogCancel"), QStringLiteral("text"));
    admin::showFocus(cancel);
    connect(cancel, &QPushButton::clicked, d, [d] { d->close(); });
    QPushButton *confirm =
        admin::dialogButton(d, _tr("حذف", "Delete"), QStringLiteral("categoryDeleteConfirm"), admin::kRed);
    QPointer<CategoryManagementScreen> self(this);
    const QString id = category->id;
    connect(confirm, &QPushButton::clicked, d, [self, d, id, confirm] {
        admin::sending(d, confirm, true); // no second deletion while the first is under way
        startDetached(deleteCategory(self, QPointer<DialogOverlay>(d), id), QStringLiteral("delete a category"));
    });
    d->open();
    // The focus rests on "Cancel", so an Enter or Space pressed by habit does not delete anything.
    cancel->setFocus(Qt::PopupFocusReason);
    return d;
}

// Creates the category, then fetches the list again, and only then reports. The arguments are
// copies because the coroutine runs on after the click handler has returned.
QCoro::Task<> CategoryManagementScreen::addCategory(QPointer<CategoryManagementScreen> self,
                                                    QPointer<DialogOverlay> dialog, QString name, QString description)
{
    if (!self || !self->_roles)
        co_return;
    // A guarded copy of its own, so the service can be checked after each wait without going
    // through the screen.
    QPointer<RoleManagementService> roles = self->_roles;
    // Taken from the service's clock, the same one read at the end, so the difference is
    // meaningful.
    const QDateTime started = roles->clockNow();
    auto creating = roles->createCategory(name, description);
    const bool created = co_await std::move(creating);
    // The screen or the service may have been destroyed during the wait, so both are looked at
    // before they are used again.
    if (!self || !roles)
        co_return;
    // Runs after a failed creation as well as a successful one, so the local list is brought in
    // line with the server either way.
    auto syncing = roles->syncCategoriesFromServer();
    co_await std::move(syncing);
    // Closing the dialog does not stop the request; it only means that nobody is waiting for the
    // answer, so nothing is said.
    if (!admin::stillOpen(dialog) || !self || !roles)
        co_return;
    if (created) {
        dialog->close();
        admin::say(self, _tr("تم إضافة القسم بنجاح", "Category added successfully"), admin::kGreen);
        self->rebuild();
        co_return;
    }
    // A server that did not answer is said with the wait the person had, the refresh above included.
    const QString reason = roles->lastCategoryErrorIsNoAnswer()
                               ? serverNoAnswerWaitedText(started.msecsTo(roles->clockNow()))
                               : roles->lastCategoryError().trimmed();
    const QString text =
        QStringLiteral("❌ ") + (reason.isEmpty()
                                    ? _tr("فشل إضافة القسم: قد يكون الاسم مكرر أو لم يصل للسيرفر",
                                          "Failed to add category: the name may be duplicate or could "
                                          "not reach the server")
                                    : _tr("فشل إضافة القسم", "Failed to add category") + QStringLiteral(": ") + reason);
    // What was typed stays, for a correction or another try.
    keepOpenAfterFailure(dialog, text);
    admin::say(self, text, admin::kRed);
}

// The common end of a failed add, edit or delete: unlock the dialog, say why, and put the cursor
// back in the name. Does nothing if the dialog has been closed meanwhile.
void CategoryManagementScreen::keepOpenAfterFailure(QPointer<DialogOverlay> dialog, const QString &text)
{
    if (!admin::stillOpen(dialog))
        return;
    QPushButton *confirm = nullptr;
    // Each category dialog has one of these buttons, so the first match is the one to enable. A
    // new dialog with another confirm name must be added here, or its button stays disabled.
    for (const char *name : {"categoryAddConfirm", "categorySaveConfirm", "categoryDeleteConfirm"})
        if (!confirm)
            confirm = dialog->findChild<QPushButton *>(QLatin1String(name));
    // Ends the waiting line and unlocks the fields; failedIn() only adds the message and would
    // leave the dialog locked.
    admin::sending(dialog, confirm, false);
    admin::failedIn(dialog, text);
    // The deletion dialog has no such field and is left with its focus as it is.
    if (auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("categoryNameField")))
        field->setFocus();
}

// Like addCategory(), but without a second fetch of the list and without the measured waiting
// time.
QCoro::Task<> CategoryManagementScreen::editCategory(QPointer<CategoryManagementScreen> self,
                                                     QPointer<DialogOverlay> dialog, QString id, QString name,
                                                     QString description)
{
    if (!self || !self->_roles)
        co_return;
    QPointer<RoleManagementService> roles = self->_roles;
    auto updating = roles->updateCategory(id, name, description);
    const bool updated = co_await std::move(updating);
    // If the dialog was closed during the wait, the coroutine ends without a message, although the
    // update may have gone through.
    if (!self || !roles || !admin::stillOpen(dialog))
        co_return;
    if (!updated) {
        const QString why = roles->lastAdminMessage();
        // The service's reason is added after a colon when there is one; otherwise the sentence
        // stands alone.
        const QString text = QStringLiteral("❌ ") + _tr("فشل تحديث القسم", "Failed to update category") +
                             (why.isEmpty() ? QString() : QStringLiteral(": ") + why);
        keepOpenAfterFailure(dialog, text);
        admin::say(self, text, admin::kRed);
        co_return;
    }
    dialog->close();
    admin::say(self, _tr("تم تحديث القسم بنجاح", "Category updated successfully"), admin::kGreen);
    // Asks for a full build, which marks the tabs stale and refreshes the one in view, so the new
    // name appears there.
    self->rebuild();
}

// Keeps to the order of editCategory(): wait, check what is still there, then either report the
// failure in the open dialog or close it and rebuild.
QCoro::Task<> CategoryManagementScreen::deleteCategory(QPointer<CategoryManagementScreen> self,
                                                       QPointer<DialogOverlay> dialog, QString id)
{
    if (!self || !self->_roles)
        co_return;
    QPointer<RoleManagementService> roles = self->_roles;
    auto deleting = roles->deleteCategory(id);
    const bool deleted = co_await std::move(deleting);
    if (!self || !roles || !admin::stillOpen(dialog))
        co_return;
    // The confirm button is enabled again through keepOpenAfterFailure(), so the deletion can be
    // tried once more from the same dialog.
    if (!deleted) {
        const QString why = roles->lastAdminMessage();
        const QString text = QStringLiteral("❌ ") + _tr("فشل حذف القسم", "Failed to delete category") +
                             (why.isEmpty() ? QString() : QStringLiteral(": ") + why);
        keepOpenAfterFailure(dialog, text);
        admin::say(self, text, admin::kRed);
        co_return;
    }
    // Closed before the message and the rebuild, so the notice is not shown behind a finished
    // question.
    dialog->close();
    admin::say(self, _tr("تم حذف القسم بنجاح", "Category deleted successfully"), admin::kGreen);
    self->rebuild();
}

} // namespace orlumo
