/*
 * Builds a page with four tabs: published tutorials, tutorials awaiting review, requests for
 * tutorials, and figures. What the tabs show is read from the tutorial service at each build and,
 * for the first two, narrowed to the categories the user manages. A change of service data, roles
 * or language requests a redraw, which marks the four tabs stale and builds the one in view;
 * another tab is built when it is chosen. Slow actions run as detached coroutines that hold a
 * guarded pointer to the page and test it again after each wait before touching the page.
 */
#include "screens/tutorial_panels/tutorial_admin_screen.h"

#include "screens/tutorial_panels/progress_overlay.h"
#include "screens/tutorial_panels/tutorial_panel_parts.h"
#include "screens/tutorial_panels/tutorial_panel_seams.h"
#include "services/auth/auth_service.h"
#include "services/community/permission_decisions.h"
#include "services/tutorials/tutorial_service.h"
#include "state/tutorial_detail_rules.h"
#include "utils/app_theme.h"
#include "utils/async_steps.h"
#include "utils/logging.h"
#include "utils/text.h"
#include "widgets/clamped_text.h"
#include "widgets/confirm_dialog.h"
#include "widgets/custom_title_bar.h"
#include "widgets/dialog_overlay.h"
#include "widgets/lazy_column.h"
#include "widgets/page_push.h"
#include "widgets/snack_message.h"
#include "widgets/text_label.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace orlumo {
namespace {

using namespace panel_colors;

// The colour also decides the third argument of showSnackMessage: red itself passes true, any
// other colour false. A failure therefore has to be shown in exactly this red, and a success in
// orange, as after a rejection, is not taken for one.
void showMessage(QWidget *host, const QString &text, const QColor &color, qint64 ms = 4000)
{
    SnackOptions options;
    options.background = color;
    options.durationMs = ms;
    showSnackMessage(host, text, color == red, options);
}

// An invalid colour, such as a default QColor(), leaves the colour rule out of the style, so the
// glyph keeps the normal text colour. The button gets no tooltip or accessible name here; the
// constructor sets both along with the language.
QToolButton *actionButton(const QString &name, const QString &glyph, const QColor &color, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(glyph);
    button->setAutoRaise(true);
    button->setStyleSheet(color.isValid() ? QStringLiteral("font-size:20px;color:%1;").arg(color.name())
                                          : QStringLiteral("font-size:20px;"));
    return button;
}

// A centred icon above one or two lines.
QWidget *emptyState(const QString &name, const QString &glyph, const QColor &color, const QString &first,
                    const QString &second, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(name);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(16, 48, 16, 16);
    auto *icon = new TextLabel(glyph, box);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("font-size:48px;color:%1;").arg(color.name()));
    column->addWidget(icon);
    auto *one = new TextLabel(first, box);
    one->setObjectName(QStringLiteral("emptyFirst"));
    one->setAlignment(Qt::AlignCenter);
    one->setWordWrap(true);
    one->setStyleSheet(QStringLiteral("font-size:16px;font-weight:bold;"));
    column->addWidget(one);
    // An empty second text makes no label at all, so a caller that wants to fill in the line later
    // must pass something that is not empty.
    if (!second.isEmpty()) {
        auto *two = new TextLabel(second, box);
        two->setObjectName(QStringLiteral("emptySecond"));
        two->setAlignment(Qt::AlignCenter);
        two->setWordWrap(true);
        two->setStyleSheet(QStringLiteral("color:palette(dark);"));
        column->addWidget(two);
    }
    return box;
}

QLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = new TextLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-weight:bold;font-size:16px;margin-top:12px;"));
    return label;
}

// The name goes to two places: the label with the number carries it as its object name, and the
// frame carries it as the property "figure". Either can then be found without relying on the
// translated caption.
QWidget *analyticsCard(const QString &name, const QString &glyph, const QColor &color, const QString &value,
                       const QString &label, QWidget *parent)
{
    QFrame *frame = panelCard(parent);
    frame->setProperty("figure", name);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(12, 12, 12, 12);
    auto *icon = new TextLabel(glyph, frame);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("font-size:26px;color:%1;").arg(color.name()));
    column->addWidget(icon);
    auto *figure = new TextLabel(value, frame);
    figure->setObjectName(name);
    figure->setAlignment(Qt::AlignCenter);
    figure->setStyleSheet(QStringLiteral("font-size:24px;font-weight:bold;color:%1;").arg(color.name()));
    column->addWidget(figure);
    auto *caption = new TextLabel(label, frame);
    caption->setAlignment(Qt::AlignCenter);
    caption->setStyleSheet(QStringLiteral("font-size:12px;"));
    column->addWidget(caption);
    return frame;
}

// The order of the calls fixes the tab's index, and _pages, _stale and buildTab all count on that
// index: 0 published, 1 pending, 2 requests, 3 analytics. The title stays empty until the language
// callback in the constructor sets it.
QVBoxLayout *tabPage(QTabWidget *tabs, const QString &name)
{
    QVBoxLayout *column = nullptr;
    QScrollArea *scroll = scrollingColumn(tabs, column);
    scroll->setObjectName(name);
    tabs->addTab(scroll, QString());
    return column;
}

// A dialog with a title, a scrolling text and buttons; the text selectable where asked.
DialogOverlay *textDialog(QWidget *host, const QString &name, const QString &title, const QString &text,
                          bool selectable)
{
    auto *dialog = new DialogOverlay(host, title);
    dialog->setObjectName(name);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *label = new TextLabel(text);
    label->setObjectName(name + QStringLiteral("Text"));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    scroll->setWidget(label);
    // Room for the text's own lines plus three spare ones, up to 240 pixels; longer text scrolls.
    // With a line spacing of 16, two line breaks give 16 * 5 = 80, while fourteen give 16 * 17 =
    // 272 and are cut to 240. Lines that come from wrapping are not counted.
    scroll->setMinimumHeight(qMin(240, label->fontMetrics().lineSpacing() * (int(text.count(QLatin1Char('\n'))) + 3)));
    dialog->body()->addWidget(scroll);
    return dialog;
}

} // namespace

// The order matters here: the tabs come before the card columns placed in them, both before the
// first redraw, and the reloads last. The page is thus first drawn from what the service already
// holds, and the reloaded lists follow through the change signal.
TutorialAdminScreen::TutorialAdminScreen(QWidget *parent) : TutorialPanelPage(parent)
{
    setObjectName(QStringLiteral("tutorialAdminScreen"));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto *refreshButton = actionButton(QStringLiteral("adminRefresh"), QStringLiteral("⟳"), QColor(), this);
    _testButton = actionButton(QStringLiteral("adminTestConnection"), QStringLiteral("⚡"), orange, this);
    _categoriesButton = actionButton(QStringLiteral("adminManageCategories"), QStringLiteral("▦"), QColor(), this);
    auto *bar = new CustomTitleBar(
        QString(), true, {refreshButton, _testButton, _categoriesButton}, [this] { closePage(this); }, this);
    page->addWidget(bar);

    _tabs = new QTabWidget(this);
    _tabs->setObjectName(QStringLiteral("adminTabs"));
    _tabs->setDocumentMode(true);
    _tabs->setUsesScrollButtons(true);
    _tabs->tabBar()->setExpanding(false);
    _pages[0] = tabPage(_tabs, QStringLiteral("adminPublishedTab"));
    _pages[1] = tabPage(_tabs, QStringLiteral("adminPendingTab"));
    _pages[2] = tabPage(_tabs, QStringLiteral("adminRequestsTab"));
    _pages[3] = tabPage(_tabs, QStringLiteral("adminAnalyticsTab"));
    page->addWidget(_tabs, 1);
    makeCardTab(0, _published, QStringLiteral("adminPublished"));
    // The published tutorials come a page at a time: the next once the reader nears the end.
    if (auto *publishedScroll = qobject_cast<QScrollArea *>(_tabs->widget(0))) {
        QScrollBar *bar = publishedScroll->verticalScrollBar();
        // Loading starts within 600 pixels of the end: with a maximum of 2000, from 1400 on. When
        // the maximum is below 600 the limit is negative, so a short list asks for the next page
        // at once, without any scrolling.
        auto nearEnd = [this, bar] {
            TutorialService *service = panelTutorials();
            if (!service || _tabs->currentIndex() != 0 || bar->value() < bar->maximum() - 600)
                return;
            // Three conditions keep this from asking in vain: the list is not yet complete, it
            // comes in server pages, and no load is under way. The last one matters because the
            // scroll bar signals many times during a single scroll.
            const TutorialService::ListExtent e = service->extent(QStringLiteral("published"));
            if (!e.complete && e.serverPages() && !service->loadingMorePublished())
                startDetached(service->loadMorePublished(), QStringLiteral("more published tutorials"));
        };
        connect(bar, &QScrollBar::valueChanged, this, nearEnd);
        // A list that fits the view has nothing to scroll and so sends no valueChanged. The range
        // changes as cards are added, which lets the loading go on until the view is filled or the
        // list is complete.
        connect(bar, &QScrollBar::rangeChanged, this, nearEnd);
    }
    _oldestFirst = new QPushButton(_pages[1]->parentWidget());
    _oldestFirst->setObjectName(QStringLiteral("adminOldestFirst"));
    _oldestFirst->setCheckable(true);
    _oldestFirst->setStyleSheet(QStringLiteral("QPushButton{background:palette(base);color:palette(text);"
                                               "border:1px solid palette(mid);border-radius:8px;padding:6px 12px;}"
                                               "QPushButton:checked{background:palette(highlight);"
                                               "color:palette(highlighted-text);font-weight:bold;}"));
    _oldestFirst->setCursor(Qt::PointingHandCursor);
    // Added before makeCardTab appends its own widgets, which puts the button above the empty note
    // and the cards.
    _pages[1]->addWidget(_oldestFirst, 0, Qt::AlignLeading);
    connect(_oldestFirst, &QPushButton::toggled, this, [this](bool on) { setOldestFirst(on); });
    makeCardTab(1, _pendingTab, QStringLiteral("adminPending"));
    // Connected after both card tabs are made. QTabWidget already reports a current tab when the
    // first one is added, and a build at that moment could reach an empty note and a card column
    // that do not exist yet.
    connect(_tabs, &QTabWidget::currentChanged, this, [this](int index) { buildTab(index); });

    // Texts that belong to the page itself are set here. Cards, empty notes and the sort button
    // take their language while a tab is built, which is why the callback ends by requesting a
    // redraw.
    followLanguage(this, [this, bar, refreshButton] {
        setLayoutDirection(isArabic() ? Qt::RightToLeft : Qt::LeftToRight);
        bar->setTitle(_tr("إدارة الشروحات", "Tutorial Management"));
        const std::pair<QToolButton *, QString> tips[] = {
            {refreshButton, _tr("تحديث", "Refresh")},
            {_testButton, _tr("اختبار الاتصال", "Test connection")},
            {_categoriesButton, _tr("إدارة الأقسام", "Manage categories")},
        };
        for (const auto &[button, tip] : tips) {
            setPlainToolTip(button, tip);
            button->setAccessibleName(tip);
        }
        _tabs->setTabText(0, QStringLiteral("▤ ") + _tr("الشروحات المنشورة", "Published Tutorials"));
        _tabs->setTabText(1, QStringLiteral("⌛ ") + _tr("الشروحات المعلقة", "Pending Tutorials"));
        _tabs->setTabText(2, QStringLiteral("✉ ") + _tr("طلبات الشرح", "Tutorial Requests"));
        _tabs->setTabText(3, QStringLiteral("▥ ") + _tr("الإحصائيات", "Analytics"));
        requestRedraw();
    });

    // The flows take this guarded pointer rather than the plain one because they can outlast the
    // page: it turns null when the page is destroyed, and each flow looks at it again after
    // waiting.
    QPointer<TutorialAdminScreen> self(this);
    connect(refreshButton, &QToolButton::clicked, this,
            [self] { startDetached(refresh(self), QStringLiteral("reload the tutorial admin panel")); });
    connect(_testButton, &QToolButton::clicked, this,
            [self] { startDetached(testConnection(self), QStringLiteral("test the tutorial server connection")); });
    connect(_categoriesButton, &QToolButton::clicked, this, [this] { openPanelCategoryManagement(this); });
    // Without a service the page still opens: the tabs show their empty notes or empty figures,
    // and there is no change signal to follow.
    if (TutorialService *service = panelTutorials())
        connect(service, &TutorialService::changed, this, [this] { requestRedraw(); });
    followPanelRoles(this, [this] { requestRedraw(); });

    redraw();
    // The reloads wait for the first frame.
    QMetaObject::invokeMethod(this, &TutorialAdminScreen::startUp, Qt::QueuedConnection);
}

// The start-up call queued by the constructor waits for the event loop, so the screen is already
// handed to pushPage when the reloads begin.
TutorialAdminScreen *TutorialAdminScreen::open(QWidget *from)
{
    auto *screen = new TutorialAdminScreen;
    pushPage(from, screen);
    return screen;
}

// The permissions are reloaded even when there is no tutorial service, since they also decide
// which title bar buttons show. The two tasks are not ordered: the lists may arrive before the
// roles, and the followers set up in the constructor request a redraw for either.
void TutorialAdminScreen::startUp()
{
    startDetached(refreshPanelPermissions(), QStringLiteral("reload the tutorial permissions"));
    TutorialService *service = panelTutorials();
    if (!service)
        return;
    // Not awaited; the rejected list is not this panel's.
    startDetached(
        reloadTogether(*service,
                       {&TutorialService::refreshPublishedTutorials, &TutorialService::refreshMyTutorials,
                        &TutorialService::refreshPendingModeration, &TutorialService::refreshTutorialRequests}),
        QStringLiteral("load the tutorial admin panel"));
}

// No permission record counts as not being an administrator. The record is read anew at each call,
// so a changed role takes effect at the next build without anything being stored in the page.
bool TutorialAdminScreen::isAdministrator() const
{
    const std::shared_ptr<const UserPermissions> record = panelPermissions();
    return record && record->role == UserRole::admin;
}

// An administrator gets the whole list. For others the list is cut down to the categories that
// canManageCategory accepts: someone who manages one category out of five sees the tutorials of
// that one. The filter holds the record through its shared pointer, so one and the same record
// judges every entry even if the permissions are replaced meanwhile.
TutorialList TutorialAdminScreen::publishedList() const
{
    const TutorialService *service = panelTutorials();
    if (!service)
        return {};
    const TutorialList list = service->publishedTutorials();
    if (isAdministrator())
        return list;
    const std::shared_ptr<const UserPermissions> record = panelPermissions();
    return tutorialsInManagedCategories(
        list, [record](const QString &category) { return permissions::canManageCategory(record.get(), category); });
}

// The same rule as publishedList, applied to the moderation queue. The result is a separate list,
// so buildPendingTutorialsTab can reorder it without disturbing the order the service keeps.
TutorialList TutorialAdminScreen::pendingList() const
{
    const TutorialService *service = panelTutorials();
    if (!service)
        return {};
    if (isAdministrator())
        return service->pendingModeration;
    const std::shared_ptr<const UserPermissions> record = panelPermissions();
    return tutorialsInManagedCategories(service->pendingModeration, [record](const QString &category) {
        return permissions::canManageCategory(record.get(), category);
    });
}

// The two buttons follow different rules: the connection test asks for the administrator role, the
// category button for canManageCategories. Both are decided again at each redraw, so a role that
// arrives late makes them appear or vanish.
void TutorialAdminScreen::updateActions()
{
    _testButton->setVisible(isAdministrator());
    _categoriesButton->setVisible(permissions::canManageCategories(panelPermissions().get()));
}

// The flags must be set before buildTab, which leaves a tab alone unless its flag is set. If three
// changes arrive while the analytics tab is hidden, it is built once, when it is next chosen,
// instead of three times.
void TutorialAdminScreen::redraw()
{
    updateActions();
    // Only the tab in view is built; the others when they are chosen.
    std::fill(std::begin(_stale), std::end(_stale), true);
    buildTab(_tabs->currentIndex());
}

// The index can be -1, which QTabWidget reports when it has no current tab. Choosing a tab that is
// not stale does nothing, so going back and forth keeps its widgets. The bounds test leaves 3 as
// the one index that reaches the default case.
void TutorialAdminScreen::buildTab(int index)
{
    if (index < 0 || index > 3 || !_stale[index])
        return;
    // Cleared before building, so that a mark set while the build runs is kept for the next one
    // instead of being wiped at its end.
    _stale[index] = false;
    switch (index) {
    case 0:
        buildTutorialsTab();
        break;
    case 1:
        buildPendingTutorialsTab();
        break;
    case 2:
        buildTutorialRequestsTab();
        break;
    default:
        buildAnalyticsTab();
        break;
    }
}

// Runs once for each card tab, because it appends to the tab's layout; later builds change the
// texts and keys of what is made here. Index 0 picks the look and the cards of published
// tutorials, any other index those of the review queue.
void TutorialAdminScreen::makeCardTab(int index, CardTab &tab, const QString &name)
{
    QVBoxLayout *layout = _pages[index];
    QWidget *content = layout->parentWidget();
    // The single spaces stand in for the real texts. An empty second text would make emptyState
    // leave that label out, the lookup below would give null, and the tab builders would then set
    // a text on a null pointer.
    tab.empty = emptyState(name + QStringLiteral("Empty"), index == 0 ? QStringLiteral("▤") : QStringLiteral("✔"),
                           index == 0 ? grey : green, QStringLiteral(" "), QStringLiteral(" "), content);
    tab.emptyFirst = tab.empty->findChild<QLabel *>(QStringLiteral("emptyFirst"));
    tab.emptySecond = tab.empty->findChild<QLabel *>(QStringLiteral("emptySecond"));
    layout->addWidget(tab.empty);
    // Only the cards in and near the view are made, and a reload keeps those whose tutorial did not
    // change: the reviewer's place stays where it was.
    tab.cards = new LazyColumn(content);
    tab.cards->setObjectName(name + QStringLiteral("Cards"));
    tab.cards->setSpacing(layout->spacing());
    tab.cards->setEstimatedHeight(index == 0 ? 150 : 190);
    // The factory is called later, when a card is needed, so it must not depend on the reference
    // parameter. The pointer leads to a member of the page, and the lookup in byKey finds the
    // tutorial of the latest showCards rather than the one known when the factory was set.
    CardTab *held = &tab;
    tab.cards->setFactory([this, held, index](const QString &key, int) -> QWidget * {
        const auto tutorial = held->byKey.value(key);
        // A key without a tutorial yields a blank widget, so the column is not handed a null card.
        if (!tutorial)
            return new QWidget(held->cards);
        return index == 0 ? managementCard(tutorial, held->cards) : pendingCard(tutorial, held->cards);
    });
    layout->addWidget(tab.cards);
    layout->addStretch(1);
}

// Replaces a tab's contents with the given list, in its order. The empty note depends on the list
// after filtering, so a user whose categories hold nothing sees it even when the service has
// tutorials.
void TutorialAdminScreen::showCards(CardTab &tab, const TutorialList &list)
{
    tab.empty->setVisible(list.empty());
    tab.byKey.clear();
    QStringList keys;
    keys.reserve(qsizetype(list.size()));
    for (const auto &tutorial : list) {
        const QString key = tutorialCardKey(*tutorial);
        // Each key stands for one card, and the first tutorial with it wins: the keys a, b, a give
        // two cards, a and b. Letting the repeat through would put the same key into the column
        // twice.
        if (tab.byKey.contains(key))
            continue;
        tab.byKey.insert(key, tutorial);
        keys << key;
    }
    // Handed over after byKey is complete, because the factory looks the tutorials up there and
    // would give blank widgets for keys it cannot find.
    tab.cards->setKeys(keys);
}

// Serves both the button and callers in code. Setting the check state it already has sends no
// toggled signal, so a press that arrives here does not loop. When another tab is in view the new
// order waits, marked stale, until the pending tab is chosen.
void TutorialAdminScreen::setOldestFirst(bool oldestFirst)
{
    _oldestFirst->setChecked(oldestFirst);
    _stale[1] = true;
    if (_tabs->currentIndex() == 1)
        buildTab(1);
}

// ---------------------------------------------------------------- published and pending tabs

void TutorialAdminScreen::buildTutorialsTab()
{
    // The empty note is worded by role: an administrator is invited to create a tutorial, others
    // are told that nothing is published in their categories. It is set at each build, as role and
    // language may both have changed since the last one.
    const bool admin = isAdministrator();
    _published.emptyFirst->setText(admin ? _tr("لا توجد شروحات", "No tutorials")
                                         : _tr("لا توجد شروحات في أقسامك", "No tutorials in your sections"));
    _published.emptySecond->setText(admin ? _tr("ابدأ بإنشاء شرحك الأول", "Start by creating your first tutorial")
                                          : _tr("الشروحات ستظهر هنا عندما يتم نشرها في أقسامك",
                                                "Tutorials will appear here once published in your sections"));
    showCards(_published, publishedList());
}

// The buttons hold the tutorial by shared pointer, so a card still on screen keeps working after a
// reload has dropped that object from the service's lists. Editing and hiding use the page
// directly, since they start their work at once; deleting waits for an answer and therefore takes
// the guarded pointer.
QWidget *TutorialAdminScreen::managementCard(const std::shared_ptr<Tutorial> &tutorial, QWidget *parent)
{
    QFrame *frame = panelCard(parent);
    QVBoxLayout *column = tutorialCardColumn(frame, *tutorial,
                                             tutorial->isApproved() ? statusTag(_tr("منشور", "Published"), green, frame)
                                                                    : statusTag(_tr("معلق", "Pending"), orange, frame));

    auto *chips = new QHBoxLayout;
    chips->addWidget(statChip(QStringLiteral("👁"), QString::number(tutorial->viewCount), blue, frame));
    // Left out when nobody has rated, since an average of no ratings says nothing. One decimal is
    // shown: 4.67 becomes 4.7.
    if (tutorial->totalRatings > 0)
        chips->addWidget(statChip(QStringLiteral("★"), QString::number(tutorial->averageRating, 'f', 1), amber, frame));
    // Counts what shownPages returns, as the pending card does, so the number is the same before
    // and after approval.
    chips->addWidget(statChip(QStringLiteral("▤"), QString::number(shownPages(*tutorial).size()), purple, frame));
    chips->addStretch(1);
    column->addLayout(chips);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    auto *edit = cardButton(_tr("تعديل", "Edit"), QStringLiteral("cardEdit"), frame);
    connect(edit, &QPushButton::clicked, this, [this, tutorial] { editTutorial(tutorial); });
    buttons->addWidget(edit);
    // Decides about the hide or publish button, which is left out rather than disabled. Its
    // wording follows the current state: an approved tutorial offers hiding, any other one
    // publishing.
    const bool manages =
        isAdministrator() || permissions::canManageCategory(panelPermissions().get(), tutorial->category);
    if (manages) {
        auto *toggle = cardButton(tutorial->isApproved() ? QStringLiteral("◌ ") + _tr("إخفاء", "Hide")
                                                         : QStringLiteral("👁 ") + _tr("نشر", "Publish"),
                                  QStringLiteral("cardTogglePublished"), frame);
        connect(toggle, &QPushButton::clicked, this, [this, tutorial] { togglePublished(tutorial); });
        buttons->addWidget(toggle);
    }
    auto *remove = cardButton(_tr("حذف", "Delete"), QStringLiteral("cardDelete"), frame, red);
    QPointer<TutorialAdminScreen> self(this);
    connect(remove, &QPushButton::clicked, this,
            [self, tutorial] { startDetached(deleteTutorial(self, tutorial), QStringLiteral("delete a tutorial")); });
    buttons->addWidget(remove);
    buttons->addStretch(1);
    column->addLayout(buttons);
    return frame;
}

// The check state of the button is the one place where the order is kept; it is read at each
// build, so a reload does not lose the reviewer's choice. Only the local list is sorted.
void TutorialAdminScreen::buildPendingTutorialsTab()
{
    _pendingTab.emptyFirst->setText(_tr("لا توجد شروحات معلقة", "No pending tutorials"));
    _pendingTab.emptySecond->setText(_tr("جميع الشروحات تمت مراجعتها", "All tutorials have been reviewed"));
    _oldestFirst->setText(_tr("الأقدم أولاً", "Oldest first"));
    TutorialList list = pendingList();
    orderByAge(list, _oldestFirst->isChecked());
    showCards(_pendingTab, list);
}

// Approving and rejecting need no more than the id, so their buttons keep a copy of it, while the
// preview keeps the tutorial itself. None of the buttons removes the card: it goes when the
// pending list is drawn again without that tutorial.
QWidget *TutorialAdminScreen::pendingCard(const std::shared_ptr<Tutorial> &tutorial, QWidget *parent)
{
    QFrame *frame = panelCard(parent, orange);
    frame->setProperty("tutorialId", tutorial->id);
    QVBoxLayout *column = cardColumn(frame);
    auto *badgeRow = new QHBoxLayout;
    badgeRow->addWidget(statusTag(QStringLiteral("⌛ ") + _tr("بانتظار المراجعة", "Pending review"), orange, frame));
    badgeRow->addStretch(1);
    column->addLayout(badgeRow);
    QLabel *title = cardTitle(tutorial->title, frame);
    column->addWidget(title);
    auto *description = new ClampedText(tutorial->description, 2, frame);
    description->setObjectName(QStringLiteral("cardDescription"));
    column->addWidget(description);

    auto *chips = new QHBoxLayout;
    chips->addWidget(statChip(QStringLiteral("▦"), tutorial->category, blue, frame));
    chips->addWidget(statChip(QStringLiteral("☺"), tutorial->authorName, purple, frame));
    chips->addWidget(statChip(QStringLiteral("▤"),
                              QString::number(shownPages(*tutorial).size()) + _tr(" صفحة", " pages"), green, frame));
    chips->addWidget(statChip(QStringLiteral("◷"), tutorial->formattedDate(!isArabic()), grey, frame));
    chips->addStretch(1);
    column->addLayout(chips);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    QPointer<TutorialAdminScreen> self(this);
    const QString id = tutorial->id;
    auto *preview = cardButton(_tr("معاينة", "Preview"), QStringLiteral("cardPreview"), frame);
    connect(preview, &QPushButton::clicked, this, [this, tutorial] { previewTutorial(tutorial); });
    auto *approve = cardButton(_tr("اعتماد", "Approve"), QStringLiteral("cardApprove"), frame, green);
    connect(approve, &QPushButton::clicked, this,
            [self, id] { startDetached(approveTutorial(self, id), QStringLiteral("approve a tutorial")); });
    auto *reject = cardButton(_tr("رفض", "Reject"), QStringLiteral("cardReject"), frame, red);
    connect(reject, &QPushButton::clicked, this,
            [self, id] { startDetached(rejectTutorial(self, id), QStringLiteral("reject a tutorial")); });
    buttons->addWidget(preview, 1);
    buttons->addWidget(approve, 1);
    buttons->addWidget(reject, 1);
    column->addLayout(buttons);
    return frame;
}

// ---------------------------------------------------------------- requests and analytics tabs

void TutorialAdminScreen::buildTutorialRequestsTab()
{
    // Unlike the card tabs, this one is cleared and made again whole at each build, with a card
    // for every request and no narrowing by category. The stretch comes last and keeps the cards
    // at the top. A missing service shows the same note as an empty list.
    QVBoxLayout *layout = _pages[2];
    clearColumn(layout);
    QWidget *content = layout->parentWidget();
    const TutorialService *service = panelTutorials();
    if (!service || service->tutorialRequests.empty())
        layout->addWidget(emptyState(QStringLiteral("adminRequestsEmpty"), QStringLiteral("📥"), grey,
                                     _tr("لا توجد طلبات شرح حالياً", "No tutorial requests currently"), QString(),
                                     content));
    else
        for (const auto &request : service->tutorialRequests)
            layout->addWidget(requestCard(readTutorialRequest(request), content));
    layout->addStretch(1);
}

// The request is a temporary of the caller and is gone once the card has been added. Whatever the
// buttons need later, here the id, must therefore be copied into them.
QWidget *TutorialAdminScreen::requestCard(const TutorialRequestCard &request, QWidget *parent)
{
    QFrame *frame = panelCard(parent);
    frame->setProperty("requestId", request.id);
    QVBoxLayout *column = cardColumn(frame);
    QLabel *title = cardTitle(request.title, frame);
    column->addWidget(title);
    if (!request.description.isEmpty()) {
        auto *description = new TextLabel(request.description, frame);
        description->setObjectName(QStringLiteral("cardDescription"));
        description->setWordWrap(true);
        description->setStyleSheet(QStringLiteral("color:palette(dark);"));
        column->addWidget(description);
    }
    auto *chips = new QHBoxLayout;
    chips->addWidget(statChip(QStringLiteral("▦"), request.category, blue, frame));
    chips->addWidget(statChip(QStringLiteral("☺"), request.requesterName, purple, frame));
    chips->addStretch(1);
    column->addLayout(chips);

    auto *buttons = new QHBoxLayout;
    QPointer<TutorialAdminScreen> self(this);
    const qint64 id = request.id;
    auto *approve =
        cardButton(QStringLiteral("✓ ") + _tr("اعتماد", "Approve"), QStringLiteral("requestApprove"), frame, green);
    auto *reject = cardButton(QStringLiteral("✗ ") + _tr("رفض", "Reject"), QStringLiteral("requestReject"), frame, red);
    // A request that can no longer be acted on keeps both buttons in view but disabled, so the
    // cards keep the same shape.
    approve->setEnabled(request.actionable);
    reject->setEnabled(request.actionable);
    connect(approve, &QPushButton::clicked, this, [self, id] {
        // The status word is passed on to the service as it is, and handleRequestAction compares
        // it with "rejected" to decide whether to ask for a reason. The words here and there have
        // to stay the same.
        startDetached(handleRequestAction(self, id, QStringLiteral("approved")), QStringLiteral("accept a request"));
    });
    connect(reject, &QPushButton::clicked, this, [self, id] {
        startDetached(handleRequestAction(self, id, QStringLiteral("rejected")), QStringLiteral("refuse a request"));
    });
    buttons->addWidget(approve, 1);
    buttons->addWidget(reject, 1);
    column->addLayout(buttons);
    return frame;
}

// The figures cover the service's whole tutorial list, not the part narrowed by category that the
// first tab shows, so the totals can be higher than the number of cards there. Without a service
// the lists are empty and the headings still appear.
void TutorialAdminScreen::buildAnalyticsTab()
{
    QVBoxLayout *layout = _pages[3];
    clearColumn(layout);
    QWidget *content = layout->parentWidget();
    const TutorialService *service = panelTutorials();
    const TutorialList all = service ? service->tutorials : TutorialList();
    const TutorialAnalytics figures = tutorialAnalytics(all);

    // Both cards get a stretch of 1, so they share the width equally whatever their texts need.
    auto row = [&](QWidget *a, QWidget *b) {
        auto *line = new QHBoxLayout;
        line->setSpacing(10);
        line->addWidget(a, 1);
        line->addWidget(b, 1);
        layout->addLayout(line);
    };
    row(analyticsCard(QStringLiteral("analyticsTotalTutorials"), QStringLiteral("▤"), blue,
                      QString::number(figures.totalTutorials), _tr("إجمالي الشروحات", "Total tutorials"), content),
        analyticsCard(QStringLiteral("analyticsTotalViews"), QStringLiteral("👁"), green,
                      QString::number(figures.totalViews), _tr("إجمالي المشاهدات", "Total views"), content));
    row(analyticsCard(QStringLiteral("analyticsTotalRatings"), QStringLiteral("★"), amber,
                      QString::number(figures.totalRatings), _tr("إجمالي التقييمات", "Total ratings"), content),
        analyticsCard(QStringLiteral("analyticsAverageRating"), QStringLiteral("▥"), purple,
                      QString::number(figures.averageRating, 'f', 1), _tr("متوسط التقييم", "Average rating"), content));

    layout->addWidget(heading(_tr("الشروحات الأكثر مشاهدة", "Most viewed tutorials"), content));
    const TutorialList popular = service ? service->getPopularTutorials() : TutorialList();
    for (const auto &tutorial : popular) {
        QFrame *frame = panelCard(content);
        frame->setObjectName(QStringLiteral("topTutorialCard"));
        // The rule names this one card. A plain QFrame rule would also match the labels inside,
        // because QLabel is itself a QFrame, and would draw a border around each text.
        frame->setStyleSheet(QStringLiteral("QFrame#topTutorialCard{border-radius:12px;background:palette(base);"
                                            "border:1px solid palette(mid);}"));
        auto *line = new QHBoxLayout(frame);
        line->setContentsMargins(12, 8, 12, 8);
        auto *texts = new QVBoxLayout;
        auto *title = new ClampedText(tutorial->title, 1, frame);
        title->setObjectName(QStringLiteral("topTitle"));
        texts->addWidget(title);
        auto *category = new TextLabel(tutorial->category, frame);
        category->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
        category->setStyleSheet(QStringLiteral("color:palette(dark);font-size:12px;"));
        texts->addWidget(category);
        line->addLayout(texts, 1);
        line->addWidget(statChip(QStringLiteral("👁"), QString::number(tutorial->viewCount), green, frame));
        if (tutorial->totalRatings > 0)
            line->addWidget(
                statChip(QStringLiteral("★"), QString::number(tutorial->averageRating, 'f', 1), amber, frame));
        layout->addWidget(frame);
    }

    layout->addWidget(heading(_tr("التوزيع حسب الفئات", "Category distribution"), content));
    // Each row carries its category as a property, so it can be told apart without reading the
    // label. The order of the rows is the one tutorialAnalytics gives them.
    for (const CategoryShare &share : figures.categories) {
        QFrame *frame = panelCard(content);
        frame->setProperty("category", share.category);
        auto *line = new QHBoxLayout(frame);
        line->setContentsMargins(12, 8, 12, 8);
        auto *name = new TextLabel(share.category, frame);
        name->setObjectName(QStringLiteral("categoryName"));
        line->addWidget(name, 1);
        auto *count = new TextLabel(categoryShareText(share), frame);
        count->setObjectName(QStringLiteral("categoryShare"));
        count->setStyleSheet(QStringLiteral("font-weight:bold;"));
        line->addWidget(count);
        layout->addWidget(frame);
    }
    layout->addStretch(1);
}

// ---------------------------------------------------------------- flows

QCoro::Task<> TutorialAdminScreen::refresh(QPointer<TutorialAdminScreen> self)
{
    // A page already gone or a missing service ends the flow before anything is asked; the other
    // service flows begin with the same test. It takes its pointer by value, because the
    // coroutine's own copy has to last through the waits.
    TutorialService *service = self ? panelTutorials() : nullptr;
    if (!service)
        co_return;
    // The same four reloads as in startUp, but awaited here so that the message appears after they
    // have ended. The task is kept in a local, which lives in the coroutine until the wait is
    // over.
    auto reloads = reloadTogether(
        *service, {&TutorialService::refreshPublishedTutorials, &TutorialService::refreshMyTutorials,
                   &TutorialService::refreshPendingModeration, &TutorialService::refreshTutorialRequests});
    co_await std::move(reloads);
    if (self)
        showMessage(self, _tr("تم تحديث الشروحات", "Tutorials refreshed"), green, 2000);
}

// The id is taken by value, as the card and its button may be gone while the server answers.
// Closing the page in the meantime does not stop the approval; only the message is dropped.
QCoro::Task<> TutorialAdminScreen::approveTutorial(QPointer<TutorialAdminScreen> self, QString id)
{
    TutorialService *service = self ? panelTutorials() : nullptr;
    if (!service)
        co_return;
    const bool done = co_await service->moderateTutorial(QStringLiteral("approve"), id);
    if (!self)
        co_return;
    showMessage(self,
                done ? _tr("تم اعتماد الشرح", "Tutorial approved")
                     : _tr("فشل اعتماد الشرح", "Failed to approve tutorial"),
                done ? green : red);
}

QCoro::Task<> TutorialAdminScreen::rejectTutorial(QPointer<TutorialAdminScreen> self, QString id)
{
    TutorialService *service = self ? panelTutorials() : nullptr;
    if (!service)
        co_return;
    auto asking = askReason(self, _tr("سبب الرفض", "Rejection reason"),
                            _tr("اكتب سبب الرفض باختصار", "Type a short rejection reason"));
    const std::optional<QString> reason = co_await std::move(asking);
    // No value means the question was left without an answer, and nothing is sent. An empty text
    // would still go through, since the test is for a missing reason and not for an empty one. The
    // page is tested too, so closing it while the question is open also ends the flow.
    if (!reason || !self)
        co_return;
    const bool done = co_await service->moderateTutorial(QStringLiteral("reject"), id, *reason);
    if (!self)
        co_return;
    // A successful rejection is shown in orange: red would make showMessage treat it as a failure.
    showMessage(self,
                done ? _tr("تم رفض الشرح", "Tutorial rejected") : _tr("فشل رفض الشرح", "Failed to reject tutorial"),
                done ? orange : red);
}

// Runs in steps: log, question, running message, server call, clearing of messages, result. The
// shared pointer taken by value keeps the tutorial alive through both waits, although a reload may
// drop it from the lists in between.
QCoro::Task<> TutorialAdminScreen::deleteTutorial(QPointer<TutorialAdminScreen> self,
                                                  std::shared_ptr<Tutorial> tutorial)
{
    TutorialService *service = self ? panelTutorials() : nullptr;
    if (!service)
        co_return;
    {
        // What the server will judge, for whoever reads the debug log when it refuses.
        const std::shared_ptr<const UserPermissions> record = panelPermissions();
        const AuthService *auth = AuthService::instance();
        const std::optional<User> user = auth ? auth->currentUser() : std::nullopt;
        qCDebug(lcTutorials).noquote() << "delete requested:" << tutorial->title << tutorial->id << tutorial->category
                                       << tutorial->authorName << tutorial->authorId;
        qCDebug(lcTutorials).noquote() << "by:" << (user ? user->name : QString()) << (user ? user->id : QString())
                                       << (user ? user->email : QString())
                                       << (record ? roleName(record->role) : QStringLiteral("none")) << "admin"
                                       << (record && record->role == UserRole::admin) << "moderator"
                                       << (record && record->role == UserRole::moderator) << "manages category"
                                       << permissions::canManageCategory(record.get(), tutorial->category);
    }
    const QString question =
        isArabic()
            ? QStringLiteral("هل أنت متأكد من حذف الشرح \"%1\"؟\n\nسيتم حذف جميع التعليقات والتقييمات المرتبطة به.")
                  .arg(tutorial->title)
            : QStringLiteral(
                  "Are you sure you want to delete \"%1\"?\n\nAll linked comments and ratings will be removed.")
                  .arg(tutorial->title);
    auto asking = askConfirmation(self, _tr("حذف الشرح", "Delete tutorial"), question, _tr("حذف", "Delete"), true);
    const std::optional<bool> answer = co_await std::move(asking);
    // Going on needs an explicit yes. An answer of false and no answer at all both differ from
    // true, so either one ends the flow with nothing deleted.
    if (answer != true || !self)
        co_return;
    {
        SnackOptions running;
        running.background = AppTheme::active().snackBackground;
        // Thirty seconds is an upper limit for the running message; it is taken away below as soon
        // as the server has answered.
        running.durationMs = 30'000;
        showSnackMessage(self, QStringLiteral("⏳ ") + _tr("جاري حذف الشرح...", "Deleting tutorial..."), false, running);
    }
    // Tells three outcomes apart: no value when the call threw, with the text in error; true when
    // the tutorial was deleted; false when the deletion was refused. The messages at the end
    // follow these three cases.
    std::optional<bool> done;
    QString error;
    // Catching here lets the flow reach the clearing below. If the exception left the coroutine,
    // the running message would stay up for the rest of its time and no result would be shown.
    try {
        done = co_await service->deleteTutorial(tutorial->id);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    // Cleared before the result is shown, so that the result does not have to wait behind the
    // running message. The bound of 64 ends the loop even if isShowing still answers true right
    // after a dismissal.
    if (SnackHost *host = SnackHost::of(self)) {
        // The running message and whatever waits behind it.
        for (int i = 0; host->isShowing() && i < 64; ++i)
            host->dismissCurrent();
    }
    if (!done)
        showMessage(self, _tr("❌ خطأ: ", "❌ Error: ") + error, red, 3000);
    else if (*done)
        showMessage(self, _tr("✅ تم حذف الشرح بنجاح", "✅ Tutorial deleted successfully"), green, 2000);
    else
        showMessage(self,
                    _tr("❌ فشل في حذف الشرح", "❌ Failed to delete tutorial") + QLatin1Char('\n') +
                        _tr("تحقق من: الصلاحيات | رفع ملف السيرفر | سجلات Debug",
                            "Check: permissions, uploaded server file, and debug logs"),
                    red, 5000);
}

// A rejection asks for a reason first and sends it as the note; any other status goes straight to
// the service with an empty note. Leaving the question unanswered sends nothing, and the request
// keeps its state.
QCoro::Task<> TutorialAdminScreen::handleRequestAction(QPointer<TutorialAdminScreen> self, qint64 requestId,
                                                       QString status)
{
    TutorialService *service = self ? panelTutorials() : nullptr;
    if (!service)
        co_return;
    QString note;
    if (status == QLatin1String("rejected")) {
        auto asking = askReason(self, _tr("سبب الرفض", "Rejection reason"),
                                _tr("اكتب سبب الرفض باختصار", "Type a short rejection reason"));
        const std::optional<QString> reason = co_await std::move(asking);
        if (!reason || !self)
            co_return;
        note = *reason;
    }
    // The note comes before the status. Both are strings, so swapping them would compile and send
    // the reason as the status.
    const bool done = co_await service->updateTutorialRequestStatus(requestId, note, status);
    if (!self)
        co_return;
    showMessage(self,
                done ? _tr("تم تحديث الطلب", "Request updated") : _tr("فشل تحديث الطلب", "Failed to update request"),
                done ? green : red);
}

QCoro::Task<> TutorialAdminScreen::testConnection(QPointer<TutorialAdminScreen> self)
{
    if (!self)
        co_return;
    // Guarded separately from the page, because either may be destroyed while the test runs, and
    // closing a ring that is already gone would use a dangling pointer.
    QPointer<ProgressOverlay> progress = new ProgressOverlay(self);
    progress->open();
    const ApiService::ConnectionTest test = co_await runPanelConnectionTest();
    // The ring goes whatever happened to the page: left open it would hold the whole window.
    if (progress)
        progress->close();
    if (!self)
        co_return;
    // These two outcomes are reported by their error text alone. The remaining ones go on to the
    // dialog below, which shows an HTTP status.
    if (test.outcome == ApiService::ConnectionTest::Outcome::CertificateRefused ||
        test.outcome == ApiService::ConnectionTest::Outcome::Failed) {
        DialogOverlay *dialog =
            textDialog(self, QStringLiteral("connectionError"), _tr("خطأ في الاتصال", "Connection error"),
                       _tr("❌ خطأ: ", "❌ Error: ") + test.error, false);
        auto *ok = dialog->addButton(_tr("حسناً", "OK"), QStringLiteral("connectionErrorOk"));
        connect(ok, &QPushButton::clicked, dialog, [dialog] { dialog->close(); });
        dialog->open();
        co_return;
    }
    // Where working() is false with a status of 500, the text is the failure line, then "HTTP
    // status: 500", then the response body, with a blank line between the parts. A working test
    // leaves the body out and offers it through a button instead.
    const bool working = test.working();
    QString text = working ? _tr("✅ الاتصال بالسيرفر يعمل بنجاح", "✅ Server connection is working")
                           : _tr("❌ فشل الاتصال بالسيرفر", "❌ Failed to connect to server");
    text += QStringLiteral("\n\n") + _tr("حالة HTTP: ", "HTTP status: ") + QString::number(test.statusCode);
    if (!working)
        text += QStringLiteral("\n\n") + test.body;
    DialogOverlay *dialog =
        textDialog(self, QStringLiteral("connectionResult"),
                   working ? _tr("اختبار ناجح", "Test succeeded") : _tr("اختبار فاشل", "Test failed"), text, false);
    auto *ok = dialog->addButton(_tr("حسناً", "OK"), QStringLiteral("connectionResultOk"));
    connect(ok, &QPushButton::clicked, dialog, [dialog] { dialog->close(); });
    if (working) {
        auto *details = dialog->addButton(_tr("عرض التفاصيل", "View details"),
                                          QStringLiteral("connectionResultDetails"), QStringLiteral("text"));
        // The test result lives in the coroutine, which ends soon after the dialog opens. The
        // button is pressed later, so it needs its own copy of the body and a guarded pointer to
        // the page.
        const QString body = test.body;
        QPointer<TutorialAdminScreen> host = self;
        connect(details, &QPushButton::clicked, dialog, [dialog, body, host] {
            // The result dialog is closed before the details open, so the two do not lie over each
            // other. If the page has gone by then, there is nothing to open the details on. The
            // body is made selectable there so that it can be copied.
            dialog->close();
            if (!host)
                return;
            DialogOverlay *more = textDialog(host, QStringLiteral("connectionDetails"),
                                             _tr("تفاصيل الاستجابة", "Response details"), body, true);
            auto *close = more->addButton(_tr("إغلاق", "Close"), QStringLiteral("connectionDetailsClose"));
            connect(close, &QPushButton::clicked, more, [more] { more->close(); });
            more->open();
        });
    }
    dialog->open();
}

// Shows no message of its own: the card changes its tag and button when the tab is built again
// from the service's list. The task is detached and uses nothing of the page, so it goes on if the
// page is closed.
void TutorialAdminScreen::togglePublished(const std::shared_ptr<Tutorial> &tutorial)
{
    if (TutorialService *service = panelTutorials())
        startDetached(service->toggleTutorialPublished(tutorial->id), QStringLiteral("hide or publish a tutorial"));
}

// Hands on the very object the card was built from, even if a reload has since put another one in
// the service's list.
void TutorialAdminScreen::previewTutorial(const std::shared_ptr<Tutorial> &tutorial)
{
    openPanelDetail(this, tutorial);
}

void TutorialAdminScreen::editTutorial(const std::shared_ptr<Tutorial> &tutorial)
{
    openPanelEditor(this, tutorial, {});
}

} // namespace orlumo
