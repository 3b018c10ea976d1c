/*
 * Shows the tutorials as a searchable list with tabs, status filters and a category sidebar. The
 * person's choices are held in _query; the setters change it and redraw, and rebuildList() filters
 * what lists() gathers from the service, then hands keys to a lazy column that asks makeCard() for
 * the cards it needs. Service and role changes pass through queueRebuild(), which joins a burst
 * into one redraw. Server work runs in detached coroutines: start() shows the cache and then
 * fetches, refreshAll() reloads the lists, and searching and scrolling fetch more published
 * tutorials.
 */
#include "screens/tutorials/tutorials_v2_screen.h"

#include "screens/tutorials/tutorial_card.h"
#include "screens/tutorials/tutorial_detail_screen.h"
#include "screens/tutorials/tutorial_editor_screen.h"
#include "screens/tutorials/tutorial_messages.h"
#include "services/tutorials/tutorial_service.h"
#include "utils/app_theme.h"
#include "utils/async_steps.h"
#include "utils/text.h"
#include "widgets/empty_state.h"
#include "widgets/flow_layout.h"
#include "widgets/icons.h"
#include "widgets/lazy_column.h"
#include "widgets/page_push.h"
#include "widgets/progress_ring.h"
#include "widgets/text_label.h"
#include "widgets/text_style.h"

#include <QCoro/QCoroFuture>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlumo {

namespace {

// Chosen chips and tiles filled, the others outlined, in either look.
QString chipStyle()
{
    // An alpha of 40 out of 255 makes the hover fill about 16% opaque. It has to be written with
    // HexArgb, since the plain name() drops the alpha: a primary of #112233 becomes #28112233.
    const AppTheme &theme = AppTheme::active();
    QColor faint = theme.primary;
    faint.setAlpha(40);
    return QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2; border-radius: 16px;"
                          " padding: 6px 14px; }"
                          "QPushButton:checked { background: %3; color: %4; border-color: %3; }"
                          "QPushButton:hover:!checked { background: %5; }")
        .arg(theme.text.name(), theme.border.name(), theme.primary.name(), theme.onPrimary.name(),
             faint.name(QColor::HexArgb));
}

QPushButton *chip(const QString &name, const QString &text, bool selected, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setCheckable(true);
    b->setChecked(selected);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(chipStyle());
    return b;
}

// Takes items until the layout is empty; takeAt() hands over each item, so it is deleted here.
// Widgets are hidden at once but deleted later, because a rebuild can start inside the click
// signal of a button that is being removed, and deleting it there would destroy the sender while
// it is still emitting.
void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

} // namespace

// One set of openers shared by all the screens, created on the first call. The reference is
// writable and an entry may be empty, so the click handlers test it before calling.
TutorialsV2Screen::Seams &TutorialsV2Screen::seams()
{
    static Seams s;
    return s;
}

// Builds the fixed widgets once; the chips, tiles and cards are filled in later by rebuild().
// Everything the callbacks touch is created before the service, role and language connections near
// the end.
TutorialsV2Screen::TutorialsV2Screen(std::optional<QString> initialCategory, TutorialScreenEnv env, QWidget *parent)
    : QWidget(parent), _env(std::move(env))
{
    setObjectName(QStringLiteral("tutorialsV2Screen"));
    // A blank category counts as none. " News " is stored as "News" and opens on the published
    // tab.
    if (initialCategory && !initialCategory->trimmed().isEmpty()) {
        _query.selectedCategory = initialCategory->trimmed();
        _query.tab = tutorial_tabs::published;
    }
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);

    _loading = new QWidget(this);
    auto *loadingLayout = new QVBoxLayout(_loading);
    loadingLayout->addWidget(new ProgressRing(36, _loading), 0, Qt::AlignCenter);
    root->addWidget(_loading);

    _content = new QWidget(this);
    root->addWidget(_content, 1);
    auto *column = new QVBoxLayout(_content);
    column->setContentsMargins(12, 10, 12, 0);
    column->setSpacing(8);

    auto *searchRow = new QHBoxLayout;
    _search = new QLineEdit(_content);
    _search->setObjectName(QStringLiteral("tutorialsSearch"));
    _search->setClearButtonEnabled(true);
    _search->addAction(makeIcon(Icon::Search), QLineEdit::LeadingPosition);
    // The tutorials already here are filtered at once for quick feedback, while the server is
    // asked after the pause.
    connect(_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        _query.searchQuery = text.trimmed();
        rebuildList();
        queueServerSearch();
    });
    _searchPause = new QTimer(this);
    // Each start() begins the 300 ms again, so three letters typed 100 ms apart lead to one query,
    // sent 300 ms after the last. The handler reads _query when the timer fires and so sends the
    // latest text and category.
    _searchPause->setSingleShot(true);
    _searchPause->setInterval(300);
    connect(_searchPause, &QTimer::timeout, this, [this] {
        if (_env.service)
            startDetached(_env.service->queryPublished(_query.searchQuery, _query.selectedCategory),
                          QStringLiteral("tutorials search"));
    });
    searchRow->addWidget(_search, 1);
    _refresh = new QToolButton(_content);
    _refresh->setObjectName(QStringLiteral("tutorialsRefresh"));
    _refresh->setText(QStringLiteral("⟳"));
    _refresh->setCursor(Qt::PointingHandCursor);
    // The coroutine receives a QPointer by value, which lets it notice that the screen was
    // destroyed while it waited.
    connect(_refresh, &QToolButton::clicked, this, [this] {
        startDetached(refreshAll(QPointer<TutorialsV2Screen>(this)), QStringLiteral("tutorials refresh"));
    });
    searchRow->addWidget(_refresh);
    _new = new QPushButton(_content);
    _new->setObjectName(QStringLiteral("tutorialsNew"));
    _new->setIcon(makeIcon(Icon::Add));
    _new->setCursor(Qt::PointingHandCursor);
    connect(_new, &QPushButton::clicked, this, &TutorialsV2Screen::onNewClicked);
    searchRow->addWidget(_new);
    column->addLayout(searchRow);

    _chips = new QWidget(_content);
    _chips->setObjectName(QStringLiteral("tutorialsChips"));
    new FlowLayout(_chips, 8, 6);
    column->addWidget(_chips);
    _statusChips = new QWidget(_content);
    _statusChips->setObjectName(QStringLiteral("tutorialsStatusChips"));
    new FlowLayout(_statusChips, 8, 6);
    column->addWidget(_statusChips);
    // A failed refresh leaves the saved list shown, and says so.
    _refreshNote = new TextLabel(_content);
    _refreshNote->setObjectName(QStringLiteral("tutorialsRefreshNote"));
    _refreshNote->setWordWrap(true);
    styleText(_refreshNote, 0.9);
    _refreshNote->setStyleSheet(QStringLiteral("QLabel { color: #E65100; background: rgba(255,152,0,30);"
                                               " border-radius: 6px; padding: 4px 8px; }"));
    _refreshNote->hide();
    column->addWidget(_refreshNote);
    _extentNote = new TextLabel(_content);
    _extentNote->setObjectName(QStringLiteral("tutorialsListExtent"));
    _extentNote->setWordWrap(true);
    styleText(_extentNote, 0.9);
    _extentNote->setStyleSheet(QStringLiteral("QLabel { color: palette(dark); padding: 2px 8px; }"));
    _extentNote->hide();
    column->addWidget(_extentNote);

    auto *area = new QHBoxLayout;
    area->setSpacing(0);
    _sidebar = new QWidget(_content);
    _sidebar->setObjectName(QStringLiteral("tutorialsSidebar"));
    _sidebar->setFixedWidth(kSidebarWidth);
    auto *sideScroll = new QScrollArea(_sidebar);
    sideScroll->setFrameShape(QFrame::NoFrame);
    sideScroll->setWidgetResizable(true);
    auto *sideInner = new QWidget(sideScroll);
    _sidebarTiles = new QVBoxLayout(sideInner);
    _sidebarTiles->setContentsMargins(4, 4, 8, 4);
    sideScroll->setWidget(sideInner);
    auto *sideLayout = new QVBoxLayout(_sidebar);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    sideLayout->addWidget(sideScroll);
    area->addWidget(_sidebar);
    _divider = new QFrame(_content);
    _divider->setObjectName(QStringLiteral("tutorialsDivider"));
    _divider->setFixedWidth(1);
    _divider->setStyleSheet(QStringLiteral("background: palette(mid);"));
    area->addWidget(_divider);
    _listScroll = new QScrollArea(_content);
    _listScroll->setObjectName(QStringLiteral("tutorialsList"));
    _listScroll->setFrameShape(QFrame::NoFrame);
    _listScroll->setWidgetResizable(true);
    _listScroll->setFocusPolicy(Qt::NoFocus); // its cards are the stops
    area->addWidget(_listScroll, 1);
    column->addLayout(area, 1);
    auto *inner = new QWidget;
    inner->setObjectName(QStringLiteral("tutorialsListInner"));
    auto *listColumn = new QVBoxLayout(inner);
    listColumn->setContentsMargins(8, 4, 8, 12);
    listColumn->setSpacing(0);
    _empty = new EmptyState(QString(), Icon::Inbox, inner);
    _empty->setObjectName(QStringLiteral("tutorialsEmpty"));
    _empty->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    listColumn->addWidget(_empty, 1);
    // Only the cards in and near the view are made: opening, filtering and typing a search cost a
    // screenful of cards whatever the number of tutorials.
    _cards = new LazyColumn(inner);
    _cards->setObjectName(QStringLiteral("tutorialsCards"));
    _cards->setSpacing(10);
    _cards->setEstimatedHeight(120);
    // The column knows its rows by key alone; makeCard() finds the tutorial in _shown, so that map
    // must be filled before the keys are set.
    _cards->setFactory([this](const QString &key, int) { return makeCard(key); });
    _cards->setKeyboardRows(true);
    listColumn->addWidget(_cards);
    listColumn->addStretch(0);
    _listScroll->setWidget(inner);
    // The published list comes a page at a time: the next once the person nears its end.
    QScrollBar *bar = _listScroll->verticalScrollBar();
    // Scrolling moves the value, while cards being laid out or removed change the range without
    // any scrolling. Both can bring the view near the end, so both are watched.
    connect(bar, &QScrollBar::valueChanged, this, [this] { loadMoreWhenNearEnd(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this] { loadMoreWhenNearEnd(); });

    // The service changes in bursts (four lists refresh together): one redraw for a burst.
    if (_env.service)
        connect(_env.service, &TutorialService::changed, this, [this] { queueRebuild(); });
    // Passing this as the context ties the callback to the life of the screen.
    if (_env.followRoles)
        _env.followRoles(this, [this] { queueRebuild(); });
    followLanguage(this, [this] { rebuild(); });

    // Waits for the event loop, so the first rebuild and the loading begin after construction has
    // finished. If the screen is destroyed before then, the timer does not fire.
    QTimer::singleShot(0, this, [this] {
        startDetached(start(QPointer<TutorialsV2Screen>(this)), QStringLiteral("tutorials start"));
    });
}

TutorialsV2Screen::~TutorialsV2Screen() = default;

// isHidden() tells whether the sidebar itself was hidden, so the answer does not depend on the
// screen being on display yet; isVisible() would be false until then.
bool TutorialsV2Screen::sidebarShown() const
{
    return !_sidebar->isHidden();
}

// Gathers the raw lists before tab, status and role filtering. Without a service they are all
// empty.
TutorialLists TutorialsV2Screen::lists() const
{
    TutorialLists l;
    if (_env.service) {
        l.published = _env.service->publishedTutorials();
        // What the server found for this search and category, beside what is here already.
        const TutorialService::PublishedQuery &found = _env.service->publishedQuery();
        // An answer to an earlier search is left out, as its text or category no longer matches.
        // With a and b held here and b and c found, the result is a, b, c: b is skipped as a
        // duplicate, and c is added if it is approved.
        if (found.arrived && found.matches(_query.searchQuery, _query.selectedCategory)) {
            QSet<QString> here;
            for (const auto &t : l.published)
                here.insert(t->id);
            for (const auto &t : found.items) {
                if (t->isApproved() && !here.contains(t->id))
                    l.published.push_back(t);
            }
        }
        l.mine = _env.service->myTutorials;
        l.pending = _env.service->pendingModeration;
    }
    return l;
}

// The roles are filled in on a copy at each call, so _query keeps just the person's choices and a
// changed role takes effect at the next redraw.
TutorialList TutorialsV2Screen::shownTutorials() const
{
    TutorialListQuery q = _query;
    q.isAdmin = _env.isAdmin();
    q.isModerator = _env.isModerator();
    q.canManageCategory = [this](const QString &c) { return _env.canManageCategory(c); };
    return filterTutorials(lists(), q);
}

// Switching tabs redraws from the lists already held and sends no search.
void TutorialsV2Screen::setTab(const QString &tab)
{
    _query.tab = tab;
    rebuild();
}

// The category is part of the server query, so a change queues a search besides redrawing. An
// empty string means all categories.
void TutorialsV2Screen::setCategory(const QString &category)
{
    _query.selectedCategory = category;
    rebuild();
    queueServerSearch();
}

void TutorialsV2Screen::queueServerSearch()
{
    _searchPause->start();
}

// Asks for the next published page when the view is close to its end. It is called on scrolling,
// on range changes and after each list rebuild, so it has to return cheaply when there is nothing
// to do. The mine tab, and the pending tab for an admin or moderator, are not paged here; the
// pending tab without such a role is handled like the published list.
void TutorialsV2Screen::loadMoreWhenNearEnd()
{
    if (!_env.service || !_content->isVisible() || _query.tab == tutorial_tabs::mine ||
        (_query.tab == tutorial_tabs::pending && (_env.isAdmin() || _env.isModerator())))
        return;
    const TutorialService::PublishedQuery &found = _env.service->publishedQuery();
    const bool onQuery = !found.search.isEmpty() || !found.category.isEmpty();
    // The service still holds the query for another search or category, so its next page would not
    // belong to what is on screen.
    if (onQuery && !found.matches(_query.searchQuery, _query.selectedCategory))
        return;
    const TutorialService::ListExtent e = onQuery ? found.extent : _env.service->extent(QStringLiteral("published"));
    // A page already on its way also stops here, since scrolling can call this many times before
    // it arrives.
    if (e.complete || !e.serverPages() || _env.service->loadingMorePublished())
        return;
    // Not before the list stands taller than its view: an empty range is a list not laid out yet.
    const QScrollBar *bar = _listScroll->verticalScrollBar();
    // The margin is one view height but at least 600 pixels. With a maximum of 5000, a view 800
    // high loads from 4200 on, and one 400 high from 4400 on. A maximum below the margin makes the
    // limit negative, so a short list loads its next page straight away.
    if (bar->maximum() <= 0 || bar->value() < bar->maximum() - std::max(600, _listScroll->viewport()->height()))
        return;
    startDetached(_env.service->loadMorePublished(), QStringLiteral("more tutorials"));
}

// Says how much of the current list has arrived; an empty text means there is nothing to tell, and
// rebuildList() then hides the note. The tab choice follows the same rule as
// loadMoreWhenNearEnd(), so the note speaks of the list that is being shown.
QString TutorialsV2Screen::extentText() const
{
    if (!_env.service)
        return {};
    if (_query.tab == tutorial_tabs::mine ||
        (_query.tab == tutorial_tabs::pending && (_env.isAdmin() || _env.isModerator()))) {
        const QString list = _query.tab == tutorial_tabs::mine ? QStringLiteral("mine") : QStringLiteral("pending");
        const TutorialService::ListExtent e = _env.service->extent(list);
        if (e.complete)
            return {};
        const std::size_t here =
            list == QLatin1String("mine") ? _env.service->myTutorials.size() : _env.service->pendingModeration.size();
        // A known total gives both numbers, such as 200 of 350; without one, just the count that
        // arrived can be stated.
        return e.total ? _tr("القائمة غير مكتملة: وصل %1 من %2", "The list is incomplete: %1 of %2 arrived")
                             .arg(here)
                             .arg(*e.total)
                       : _tr("القائمة غير مكتملة: لا يعطي الخادم إلا أول %1",
                             "The list is incomplete: the server gives only its first %1")
                             .arg(here);
    }
    const TutorialService::PublishedQuery &found = _env.service->publishedQuery();
    const bool searching = !_query.searchQuery.isEmpty() || !_query.selectedCategory.isEmpty();
    // Tested before the arrived answer, so that a search still running is reported as such and not
    // by its extent.
    if (searching && found.matches(_query.searchQuery, _query.selectedCategory) && found.loading)
        return _tr("جاري البحث في الخادم...", "Searching the server...");
    // Until a matching answer has arrived, the extent and count below are those of the plain
    // published list.
    const bool onQuery = searching && found.arrived && found.matches(_query.searchQuery, _query.selectedCategory);
    if (onQuery && found.unanswered)
        return _tr("لم يُجب الخادم عن البحث، فالمعروض مما على هذا الجهاز فقط",
                   "The server did not answer the search, so only what this device holds is shown");
    const TutorialService::ListExtent e = onQuery ? found.extent : _env.service->extent(QStringLiteral("published"));
    if (e.complete)
        return {};
    // Counts what the server sent for this query, or the service's own list, and not the cards
    // shown. Matches that lists() adds from this device are therefore not part of "%1 of %2".
    const std::size_t here = onQuery ? found.items.size() : _env.service->tutorials.size();
    if (e.total)
        return _tr("تم تحميل %1 من %2، مرّر لعرض المزيد", "%1 of %2 loaded; scroll for more").arg(here).arg(*e.total);
    return _tr("القائمة غير مكتملة: لا يعطي الخادم إلا أحدث %1 شرح، فقد لا يظهر الأقدم",
               "The list is incomplete: the server gives only its newest %1, so older tutorials may be missing")
        .arg(here);
}

// Expects one of the keys used by the status chips: all, rejected, pending or approved. The filter
// works on the list already here, so no server search follows.
void TutorialsV2Screen::setMineStatusFilter(const QString &filter)
{
    _query.mineStatusFilter = filter;
    rebuild();
}

// Goes through the search field, whose textChanged handler updates _query, the list and the search
// timer. Setting the same text again emits no signal and does nothing.
void TutorialsV2Screen::setSearchText(const QString &text)
{
    _search->setText(text);
}

void TutorialsV2Screen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The new width is taken from the event, and a width equal to kSidebarMinWidth already shows
    // the sidebar. The divider follows it, so no stray line is left beside the list.
    const bool wide = event->size().width() >= kSidebarMinWidth;
    _sidebar->setVisible(wide);
    _divider->setVisible(wide);
}

// The first call of a burst sets the flag and later ones return, so five changes in one turn of
// the event loop cost one rebuild.
void TutorialsV2Screen::queueRebuild()
{
    if (_rebuildQueued)
        return;
    _rebuildQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so a change that arrives while it runs can queue another
        // one.
        _rebuildQueued = false;
        rebuild();
    });
}

void TutorialsV2Screen::rebuild()
{
    // The cached tutorials show while the server's lists are on their way.
    const bool ready = _env.service && (_env.service->initialized || _env.service->cacheLoaded);
    // The spinner and the content are never both wanted. They are switched before the list is
    // rebuilt, because loadMoreWhenNearEnd() at the end of rebuildList() tests whether the content
    // is visible.
    _loading->setVisible(!ready);
    _content->setVisible(ready);
    _search->setPlaceholderText(_tr("ابحث في الشروحات...", "Search tutorials..."));
    _refresh->setToolTip(_tr("تحديث", "Refresh"));
    _new->setText(newTutorialButtonText(_query.selectedCategory));
    rebuildChips();
    rebuildSidebar();
    rebuildList();
}

// Redraws the tab row and the status row. The rejected count comes from the tutorials held here,
// while mine and pending are replaced by the service's counts.
void TutorialsV2Screen::rebuildChips()
{
    const bool admin = _env.isAdmin();
    const bool moderator = _env.isModerator();
    TutorialCounts counts = tutorialCounts(lists());
    if (_env.service) {
        // The server's own count where the whole list could not come.
        counts.mine = int(_env.service->realCount(QStringLiteral("mine"), _env.service->myTutorials.size()));
        counts.pending =
            int(_env.service->realCount(QStringLiteral("pending"), _env.service->pendingModeration.size()));
    }
    // Made again only when something on them changed: a refresh that changed no count leaves them.
    const QString signature = QStringList{_query.tab,
                                          _query.mineStatusFilter,
                                          QString::number(admin),
                                          QString::number(moderator),
                                          QString::number(counts.mine),
                                          QString::number(counts.rejected),
                                          QString::number(counts.pending),
                                          currentLanguageCode(),
                                          AppTheme::active().primary.name(),
                                          AppTheme::active().text.name()}
                                  .join(u'|');
    // Whatever the chips draw must be part of the signature, or a change to it would leave the old
    // chips standing. Language and colours belong there because the texts and style sheets are
    // fixed when a chip is made.
    if (signature == _chipsSignature)
        return;
    _chipsSignature = signature;
    clearLayout(_chips->layout());
    // The tab is captured by value, since the button lives on after this call has returned.
    auto addTab = [this](const QString &name, const QString &text, const QString &tab) {
        auto *b = chip(name, text, _query.tab == tab, _chips);
        connect(b, &QPushButton::clicked, this, [this, tab] { setTab(tab); });
        _chips->layout()->addWidget(b);
        return b;
    };
    addTab(QStringLiteral("tabPublished"), _tr("المنشورة", "Published"), tutorial_tabs::published);
    QString mineText = _tr("شروحاتي", "My Tutorials") + QStringLiteral(" (") + QString::number(counts.mine) + u')';
    addTab(QStringLiteral("tabMine"), mineText, tutorial_tabs::mine);
    if (counts.rejected > 0) {
        auto *badge = new TextLabel(QString::number(counts.rejected), _chips);
        badge->setObjectName(QStringLiteral("rejectedBadge"));
        badge->setAlignment(Qt::AlignCenter);
        badge->setMinimumWidth(22);
        badge->setStyleSheet(QStringLiteral("QLabel { background: #F44336; color: white; border-radius: 10px;"
                                            " padding: 1px 6px; font-weight: bold; }"));
        _chips->layout()->addWidget(badge);
    }
    if (admin || moderator) {
        addTab(QStringLiteral("tabPending"),
               _tr("المعلقة", "Pending") + QStringLiteral(" (") + QString::number(counts.pending) + u')',
               tutorial_tabs::pending);
        auto *manage = new QPushButton(QStringLiteral("🛡 ") + _tr("إدارة الشروحات", "Tutorial Management"), _chips);
        manage->setObjectName(QStringLiteral("tutorialManagement"));
        manage->setCursor(Qt::PointingHandCursor);
        // The captured admin value stays right because the role is part of the signature: a change
        // of role makes new buttons. The opener is looked up at the click, so one set after the
        // button was made is still found.
        connect(manage, &QPushButton::clicked, this, [this, admin] {
            const auto &open = admin ? seams().openTutorialAdminScreen : seams().openTutorialModeratorScreen;
            if (open)
                open(this);
            else
                showNotAvailable(this);
        });
        _chips->layout()->addWidget(manage);
    }
    if (admin) {
        auto *categories = new QPushButton(QStringLiteral("▦ ") + _tr("إدارة الأقسام", "Manage Categories"), _chips);
        categories->setObjectName(QStringLiteral("manageCategories"));
        categories->setCursor(Qt::PointingHandCursor);
        connect(categories, &QPushButton::clicked, this, [this] {
            if (seams().openCategoryManagementScreen)
                seams().openCategoryManagementScreen(this);
            else
                showNotAvailable(this);
        });
        _chips->layout()->addWidget(categories);
    }

    clearLayout(_statusChips->layout());
    // The status filters apply to the person's own tutorials, so the row is shown on that tab
    // alone.
    _statusChips->setVisible(_query.tab == tutorial_tabs::mine);
    const std::pair<QString, QString> filters[] = {
        {QStringLiteral("all"), _tr("الكل", "All")},
        {QStringLiteral("rejected"), _tr("مرفوض", "Rejected")},
        {QStringLiteral("pending"), _tr("معلق", "Pending")},
        {QStringLiteral("approved"), _tr("معتمد", "Approved")},
    };
    for (const auto &[key, text] : filters) {
        auto *b = chip(QStringLiteral("status_") + key, text, _query.mineStatusFilter == key, _statusChips);
        // The key is copied into the lambda because the filters array ends with this function,
        // long before a click.
        connect(b, &QPushButton::clicked, this, [this, key = key] { setMineStatusFilter(key); });
        _statusChips->layout()->addWidget(b);
    }
}

// Remakes the tiles when the names, the chosen category, the language or the theme colours differ
// from last time. Other rebuilds leave the tiles, and the scroll position among them, alone.
void TutorialsV2Screen::rebuildSidebar()
{
    const QStringList names = _env.roleCategories ? _env.roleCategories() : QStringList();
    const QString signature = names.join(u'|') + u'#' + _query.selectedCategory + u'#' + currentLanguageCode() +
                              AppTheme::active().primary.name() + AppTheme::active().text.name();
    if (signature == _sidebarSignature)
        return;
    _sidebarSignature = signature;
    clearLayout(_sidebarTiles);
    auto *heading = new TextLabel(_tr("الأقسام", "Categories"), _sidebarTiles->parentWidget());
    styleText(heading, 1.05, true);
    _sidebarTiles->addWidget(heading);
    auto addTile = [this](const QString &text, const QString &category) {
        auto *tile = new QPushButton(_sidebarTiles->parentWidget());
        tile->setObjectName(QStringLiteral("categoryTile"));
        tile->setCheckable(true);
        tile->setChecked(_query.selectedCategory == category);
        tile->setCursor(Qt::PointingHandCursor);
        // Long names are cut to the sidebar width less 60 pixels, leaving room for padding and
        // margins; the tooltip holds the full name.
        tile->setText(tile->fontMetrics().elidedText(text, Qt::ElideRight, kSidebarWidth - 60));
        setPlainToolTip(tile, text);
        tile->setStyleSheet(chipStyle());
        connect(tile, &QPushButton::clicked, this, [this, category] { setCategory(category); });
        _sidebarTiles->addWidget(tile);
    };
    // The empty category stands for no filter. For that reason an empty name is skipped below: it
    // would act as a second "All" tile.
    addTile(_tr("الكل", "All"), QString());
    for (const QString &name : names) {
        if (!name.isEmpty())
            addTile(name, name);
    }
    // The stretch keeps the tiles at the top. It has no widget, and clearLayout() deletes it with
    // the other items on the next remake.
    _sidebarTiles->addStretch(1);
}

// Gives the stored failure text for the list behind the current tab. A list without a failure has
// no entry, and value() then yields an empty string.
QString TutorialsV2Screen::refreshProblem() const
{
    if (!_env.service)
        return {};
    QString list = QStringLiteral("published");
    if (_query.tab == tutorial_tabs::mine)
        list = QStringLiteral("mine");
    else if (_query.tab == tutorial_tabs::pending && (_env.isAdmin() || _env.isModerator()))
        list = QStringLiteral("pending");
    return _env.service->refreshFailures.value(list);
}

// Redraws the notes, the empty message and the cards from the current query, without touching
// chips or sidebar; typing in the search field calls this alone.
void TutorialsV2Screen::rebuildList()
{
    const QString problem = refreshProblem();
    _refreshNote->setVisible(!problem.isEmpty());
    _refreshNote->setText(_tr("تعذر تحديث القائمة، تُعرض النسخة المحفوظة: ",
                              "The list could not be refreshed; the saved copy is shown: ") +
                          problem);
    const QString extent = extentText();
    _extentNote->setVisible(!extent.isEmpty());
    _extentNote->setText(extent);
    const TutorialList shown = shownTutorials();
    _empty->setMessage(tutorialsEmptyText(_query.tab, _query.mineStatusFilter));
    _empty->setVisible(shown.empty());
    const bool onMine = _query.tab == tutorial_tabs::mine;
    _shown.clear();
    QStringList keys;
    keys.reserve(qsizetype(shown.size()));
    for (const auto &t : shown) {
        // A record the server sent anew is drawn anew; one that stayed keeps its card.
        const QString key = t->id + u':' + QString::number(quintptr(t.get()), 16) +
                            (onMine ? QStringLiteral(":m") : QString()) + u':' + t->status;
        // A key joins the id, the object's address, a mark for the mine tab and the status. Id 42
        // at address 7f3a10 on the mine tab, rejected, gives "42:7f3a10:m:rejected". The mark is
        // there because that tab draws its cards differently, and the status because it can change
        // on the same object.
        _shown.insert(key, t);
        keys << key;
    }
    // Comes after _shown is filled, since the column may ask makeCard() for any of these keys.
    _cards->setKeys(keys);
    // A list that changed under a reader at its end (a search cleared, a page come) goes on.
    loadMoreWhenNearEnd();
}

QWidget *TutorialsV2Screen::makeCard(const QString &key)
{
    const auto t = _shown.value(key);
    // A key no longer in the map gets a blank widget, so the factory always returns something the
    // column can place.
    if (!t)
        return new QWidget;
    const bool onMine = key.contains(QLatin1String(":m"));
    // Both callbacks hold the shared pointer, so the tutorial stays alive while its card can be
    // clicked, even after the service has replaced its list.
    return new TutorialCard(
        t, onMine, [this, t] { openDetail(t); }, [this, t] { openEditor(t, std::nullopt); });
}

void TutorialsV2Screen::onNewClicked()
{
    // Checked before the editor opens, so nobody writes a whole tutorial in a category they may
    // not post in.
    if (!mayPostInCategory(_query.selectedCategory, _env.isAdmin(), _env.isModerator())) {
        showTutorialWarning(this, _tr("الكتابة في قسم آخر الأخبار للمشرفين والمدير فقط",
                                      "Posting in Latest News is for moderators and admins only"));
        return;
    }
    // A null tutorial means a new one. The selected category is passed as a preset, and with none
    // selected the editor gets no preset instead of an empty name.
    openEditor(nullptr,
               _query.selectedCategory.isEmpty() ? std::nullopt : std::optional<QString>(_query.selectedCategory));
}

// The editor gets the same environment as this screen and so works on the same service. The
// callback given to pushPage reloads the lists, which brings changes made in the editor into view.
void TutorialsV2Screen::openEditor(std::shared_ptr<Tutorial> tutorial, std::optional<QString> preset)
{
    auto *editor = new TutorialEditorScreen(_env, std::move(tutorial), std::move(preset));
    pushPage(this, editor, this, [this] {
        startDetached(refreshAll(QPointer<TutorialsV2Screen>(this)), QStringLiteral("tutorials refresh"));
    });
}

void TutorialsV2Screen::openDetail(std::shared_ptr<Tutorial> tutorial)
{
    auto *detail = new TutorialDetailScreen(_env, std::move(tutorial));
    pushPage(this, detail, this, [this] {
        startDetached(refreshAll(QPointer<TutorialsV2Screen>(this)), QStringLiteral("tutorials refresh"));
    });
}

// A static coroutine holding a QPointer, because the screen may be closed while the requests run.
// The plain service pointer is used before the first suspension and not after it.
QCoro::Task<> TutorialsV2Screen::refreshAll(QPointer<TutorialsV2Screen> self)
{
    if (!self || !self->_env.service)
        co_return;
    TutorialService *service = self->_env.service;
    // Started together; each replaces its own list.
    auto published = service->refreshPublishedTutorials();
    auto mine = service->refreshMyTutorials();
    auto pending = service->refreshPendingModeration();
    auto requests = service->refreshTutorialRequests();
    // QCoro tasks begin when they are called, so awaiting them in turn only gathers the results.
    // Requests of 1, 2, 3 and 1 seconds take about 3 seconds together, not 7.
    co_await std::move(published);
    co_await std::move(mine);
    co_await std::move(pending);
    co_await std::move(requests);
    // A refresh that failed changed no list, but the note says so.
    if (self)
        self->queueRebuild();
}

// Runs once after construction: draw, load the cache, fetch roles and lists, then refresh. After
// the waits, the screen and the service are checked through QPointers before they are used again.
QCoro::Task<> TutorialsV2Screen::start(QPointer<TutorialsV2Screen> self)
{
    if (!self)
        co_return;
    self->rebuild();
    QPointer<TutorialService> service(self->_env.service);
    // The cache first: it is on this device, and shows whatever the network does.
    if (service) {
        // The cache is awaited before any server call starts, so a slow network cannot hold back
        // the saved tutorials.
        auto loading = service->loadCache();
        co_await std::move(loading);
        if (!self)
            co_return;
    }
    // The roles and the first fetch of the lists go together: neither waits on the other's server.
    std::optional<QCoro::Task<>> roles;
    // The role refresh is already running from here on and is awaited further down. The optional
    // stays empty when the environment supplies no such function.
    if (self->_env.refreshRoles)
        roles.emplace(self->_env.refreshRoles());
    // Skipped when the service was initialized earlier, for instance by a previous visit to this
    // screen.
    if (service && !service->initialized) {
        auto initializing = service->initialize();
        co_await std::move(initializing);
    }
    if (roles)
        co_await std::move(*roles);
    // Either may have been destroyed during the waits above, and without both there is nothing to
    // refresh or redraw.
    if (!self || !service)
        co_return;
    // Begins once the role refresh and the first fetch have ended. Its closing queueRebuild()
    // redraws the screen even when the lists did not change.
    co_await refreshAll(self);
}

} // namespace orlumo
