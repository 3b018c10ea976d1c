/*
 * Shows the pending moderation requests as a tab: a header with request figures and buttons, and
 * below it an area holding a loading, error or empty state or a short list of cards. Each reload
 * raises a generation number and starts two independent loads, one for the figures and one for the
 * requests. Either may finish first, and each draws its own part only if the tab still exists and
 * its number is still current. The API, the roles service and the category names are all reached
 * through the owning screen, held as a weak pointer.
 */
#include "screens/community/moderation_requests_tab.h"

#include "screens/community/admin_parts.h"
#include "screens/community/category_management_screen.h"
#include "screens/community/moderation_requests_screen.h"
#include "services/community/role_management_service.h"
#include "services/server/api_service.h"
#include "utils/app_context.h"
#include "utils/app_theme.h"
#include "utils/async_steps.h"
#include "utils/clock.h"
#include "utils/text.h"
#include "widgets/flow_layout.h"
#include "widgets/page_push.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlumo {

namespace {

// Turns one statistic into display text. A missing map, a missing key or an empty value all come
// out as "0", so a figure is not left blank.
QString figure(const std::optional<CommunityMap> &stats, const char *key)
{
    const QString text = stats ? memberText(*stats, key) : QString();
    return text.isEmpty() ? QStringLiteral("0") : text;
}

} // namespace

// Builds the fixed header and the empty area once; later reloads replace only what is inside the
// figures row and the area.
ModerationRequestsTab::ModerationRequestsTab(QPointer<CategoryManagementScreen> screen, QWidget *parent)
    : QWidget(parent), _screen(screen)
{
    setObjectName(QStringLiteral("moderationRequestsTab"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(12, 4, 12, 12);
    QFrame *header = admin::card(this, QStringLiteral("requestsHeader"));
    auto *hv = new QVBoxLayout(header);
    auto *h = new QHBoxLayout;
    h->addWidget(admin::label(QStringLiteral("⏳"), header, 1.3, false, admin::kOrange));
    h->addWidget(
        admin::wrapped(_tr("طلبات الإشراف على الأقسام", "Moderation requests for categories"), header, 1.05, true), 1);
    QPushButton *full = admin::button(QStringLiteral("↗ ") + _tr("عرض كامل", "View full"),
                                      QStringLiteral("viewAllRequests"), admin::kBlue, header);
    // The callback passed on to the pushed page can run after this tab has been destroyed, so it
    // holds a weak pointer and checks it instead of using this.
    QPointer<ModerationRequestsTab> self(this);
    // Coming back from the full list shows what was reviewed there.
    connect(full, &QPushButton::clicked, this, [screen, self] {
        if (screen && screen->roles())
            pushPage(screen, new ModerationRequestsScreen(screen->roles()), self, [self] {
                if (self)
                    self->reload();
            });
    });
    h->addWidget(full);
    auto *refresh = admin::button(QStringLiteral("⟳"), QStringLiteral("requestsTabRefresh"), admin::kBlue, header);
    refresh->setToolTip(_tr("تحديث", "Refresh"));
    connect(refresh, &QPushButton::clicked, this, &ModerationRequestsTab::reload);
    h->addWidget(refresh);
    hv->addLayout(h);
    _statsRow = new QWidget(header);
    _statsRow->setObjectName(QStringLiteral("requestStats"));
    // The layout installs itself on the widget given as its parent, which is why no pointer is
    // kept and showStats finds it again through layout().
    new QHBoxLayout(_statsRow);
    _statsRow->layout()->setContentsMargins(0, 0, 0, 0);
    // Stays hidden until showStats receives figures, so no empty row appears during the first
    // load.
    _statsRow->hide();
    hv->addWidget(_statsRow);
    v->addWidget(header);

    _area = new QWidget(this);
    _areaLayout = new QVBoxLayout(_area);
    _areaLayout->setContentsMargins(0, 0, 0, 0);
    v->addWidget(_area, 1);
    // Must come last: reload clears and fills _areaLayout, and the loads it starts draw into
    // _statsRow.
    reload();
}

// Starts a fresh pair of loads and puts the loading state in the area. The figures row is not
// touched here, so earlier figures stay visible until the new ones arrive.
void ModerationRequestsTab::reload()
{
    // Raised before either load starts, so both carry the new number. If a load runs with 4 and a
    // refresh makes it 5, the answer carrying 4 no longer matches and is dropped.
    ++_generation;
    _loaded = false;
    clearArea();
    _areaLayout->addWidget(
        admin::loadingState(_tr("جاري تحميل طلبات الإشراف...", "Loading moderation requests..."), _area));
    startDetached(loadStats(QPointer<ModerationRequestsTab>(this), _generation),
                  QStringLiteral("load the request figures"));
    startDetached(loadRequests(QPointer<ModerationRequestsTab>(this), _generation),
                  QStringLiteral("load the pending requests"));
}

// Empties the area before another state is drawn. Taking an item out of the layout hands over the
// item but does not delete its widget, so the two are disposed of separately.
void ModerationRequestsTab::clearArea()
{
    QLayoutItem *item;
    while ((item = _areaLayout->takeAt(0))) {
        if (QWidget *w = item->widget()) {
            // deleteLater only acts once control is back in the event loop; hiding first keeps the
            // old widget from showing beside its replacement until then.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

// Only the latest load is shown: an older one that answers later is dropped.
QCoro::Task<> ModerationRequestsTab::loadStats(QPointer<ModerationRequestsTab> self, int generation)
{
    if (!self || !self->_screen)
        co_return;
    auto fetching = self->_screen->api().getModerationRequestStats();
    const std::optional<CommunityMap> stats = co_await std::move(fetching);
    // The tab may have been destroyed or reloaded during the await, so the pointer is tested
    // before the generation is read through it.
    if (self && self->_generation == generation)
        self->showStats(stats);
}

// Fetches the pending requests and reduces the outcome to a list plus an optional error text for
// showRequests.
QCoro::Task<> ModerationRequestsTab::loadRequests(QPointer<ModerationRequestsTab> self, int generation)
{
    if (!self || !self->_screen || !self->_screen->roles())
        co_return;
    std::exception_ptr failure;
    QList<CommunityMap> requests;
    bool fromServer = false;
    try {
        auto fetching = self->_screen->roles()->listPendingModerationRequests();
        RoleManagementService::RequestsListing listed = co_await std::move(fetching);
        requests = std::move(listed.requests);
        fromServer = listed.fromServer;
    } catch (...) {
        // The exception is kept rather than handled here, so a failed load passes the same
        // generation check as a successful one and a stale failure cannot replace newer content.
        failure = std::current_exception();
    }
    if (!self || self->_generation != generation)
        co_return;
    // An exception gives its own text. An empty list that did come from the server leaves this
    // unset and leads to the empty state, while a non-empty list is shown even when fromServer is
    // false.
    std::optional<QString> error;
    if (failure)
        error = exceptionText(failure);
    // Nothing from the server and nothing kept here is not "all requests have been processed".
    else if (requests.isEmpty() && !fromServer)
        error = _tr("تعذر جلب طلبات الإشراف من الخادم", "The moderation requests could not be fetched from the server");
    self->showRequests(requests, error);
}

void ModerationRequestsTab::showStats(const std::optional<CommunityMap> &stats)
{
    QLayout *row = _statsRow->layout();
    QLayoutItem *old;
    while ((old = row->takeAt(0))) {
        if (QWidget *w = old->widget())
            w->deleteLater();
        delete old;
    }
    // Without figures the row is hidden after being emptied, so a reload that brings none also
    // removes the earlier ones.
    _statsRow->setVisible(stats.has_value());
    if (!stats)
        return;
    row->addWidget(admin::statItem(QStringLiteral("⏳"), _tr("قيد الانتظار", "Pending"), figure(stats, "pending"),
                                   admin::kOrange, _statsRow));
    row->addWidget(admin::statItem(QStringLiteral("✔"), _tr("موافق عليه", "Approved"), figure(stats, "approved"),
                                   admin::kGreen, _statsRow));
    row->addWidget(admin::statItem(QStringLiteral("✖"), _tr("مرفوض", "Rejected"), figure(stats, "rejected"),
                                   admin::kRed, _statsRow));
    row->addWidget(admin::statItem(QStringLiteral("🕒"), _tr("هذا الأسبوع", "This week"),
                                   figure(stats, "pendingThisWeek"), admin::kBlue, _statsRow));
}

// Replaces the loading state with exactly one of three results: the error, the empty state or the
// cards. The error is tested first because the list is empty in that case too.
void ModerationRequestsTab::showRequests(const QList<CommunityMap> &requests, const std::optional<QString> &error)
{
    clearArea();
    // Set for errors as well: it marks that the load has ended, not that it succeeded.
    _loaded = true;
    _cards = 0;
    if (error) {
        // A copy of the screen pointer is captured so that the callback does not depend on this
        // tab, and it rebuilds the whole screen rather than reloading the tab alone.
        QPointer<CategoryManagementScreen> screen = _screen;
        _areaLayout->addWidget(admin::errorState(
            *error,
            [screen] {
                if (screen)
                    screen->rebuild();
            },
            _area));
        return;
    }
    if (requests.isEmpty()) {
        _areaLayout->addWidget(
            admin::emptyState(QStringLiteral("✔"), _tr("لا توجد طلبات إشراف معلقة", "No pending moderation requests"),
                              _tr("جميع الطلبات تمت معالجتها", "All requests have been processed"), _area));
        return;
    }
    auto *list = new QWidget;
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    // mid() stops at the end of a shorter list, so no size check is needed. _cards counts the
    // cards drawn, not the requests received.
    for (const CommunityMap &request : requests.mid(0, kShownRequestCards)) {
        column->addWidget(requestCard(request, list));
        ++_cards;
    }
    // Takes up the spare height so that a few cards stay at the top instead of spreading out.
    column->addStretch(1);
    _areaLayout->addWidget(admin::scrolling(list, _area));
}

QWidget *ModerationRequestsTab::requestCard(const CommunityMap &request, QWidget *parent)
{
    const AppTheme &t = AppTheme::active();
    QFrame *card = admin::card(parent, QStringLiteral("requestCard"));
    auto *v = new QVBoxLayout(card);
    auto *h = new QHBoxLayout;
    const QString given = memberText(request, "userName");
    // The fallback applies only when the key is absent; a userName that is present but empty is
    // kept as it is.
    const QString name = request.contains("userName") ? given : _tr("مستخدم", "User");
    QColor tint = admin::kOrange;
    tint.setAlpha(50);
    QLabel *badge = admin::avatar(initialOf(name), admin::kOrange, tint, card);
    badge->setObjectName(QStringLiteral("requestInitial"));
    h->addWidget(badge, 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    // One line each, cut where it does not fit: a name kept from before the server's limit can be long.
    QLabel *title = admin::elided(name, card, 1.0, true);
    title->setObjectName(QStringLiteral("requestName"));
    lines->addWidget(title);
    QLabel *email =
        admin::elided(QStringLiteral("✉ ") + memberText(request, "userEmail"), card, 0.9, false, t.secondaryText);
    // An explicit minimum takes precedence over the label's own size hint in the layout, so a long
    // address can shrink to 40 pixels.
    email->setMinimumWidth(40);
    lines->addWidget(email);
    h->addLayout(lines, 1);
    h->addWidget(admin::chip(_tr("معلق", "Pending"), Qt::white, admin::kOrange, card), 0, Qt::AlignTop);
    v->addLayout(h);

    const QStringList ids = memberIdList(request, "categoryIds");
    if (!ids.isEmpty()) {
        v->addWidget(admin::label(_tr("الأقسام المطلوبة (", "Requested categories (") + QString::number(ids.size()) +
                                      QStringLiteral("):"),
                                  card, 0.95, true));
        auto *chips = new QWidget(card);
        auto *flow = new FlowLayout(chips, 8, 6);
        QColor shade = admin::kBlue;
        shade.setAlpha(40);
        for (const QString &id : ids.mid(0, kShownCategoryChips)) {
            // Looked up through the weak screen pointer for each chip; if the screen or service is
            // gone, or the id has no category, the chip reads as unknown.
            RoleManagementService *roles = _screen ? _screen->roles() : nullptr;
            const auto category = roles ? roles->getCategoryById(id) : nullptr;
            QLabel *c =
                admin::chip(category ? category->name : _tr("قسم غير معروف", "Unknown category"), t.text, shade, chips);
            c->setObjectName(QStringLiteral("requestCategoryChip"));
            flow->addWidget(c);
        }
        v->addWidget(chips);
        // The heading above gives the full count, and this line covers what the chips leave out:
        // were the limit 3, five ids would give "+ 2 others".
        if (ids.size() > kShownCategoryChips) {
            QLabel *more = admin::label(QStringLiteral("+ ") + QString::number(ids.size() - kShownCategoryChips) +
                                            _tr(" أخرى", " others"),
                                        card, 0.85, false, t.secondaryText);
            more->setObjectName(QStringLiteral("requestMoreCategories"));
            QFont italic = more->font();
            italic.setItalic(true);
            more->setFont(italic);
            v->addWidget(more);
        }
    }
    const QString message = memberText(request, "message");
    if (!message.isEmpty()) {
        v->addWidget(admin::label(_tr("سبب الطلب:", "Request reason:"), card, 0.95, true));
        QLabel *reason = admin::wrapped(shortReason(message), card);
        reason->setObjectName(QStringLiteral("requestReason"));
        QColor box = t.primary;
        box.setAlpha(24);
        // The selector matches the object name set above, so the two must change together. HexArgb
        // puts the alpha first: 24 is hex 18, giving a colour of the form #18RRGGBB, a faint wash
        // of the primary colour.
        reason->setStyleSheet(QStringLiteral("QLabel#requestReason{background:%1;border-radius:8px;padding:6px;}")
                                  .arg(box.name(QColor::HexArgb)));
        v->addWidget(reason);
    }
    const QDateTime when = memberWhen(request, "requestedAt", AppContext::current().clock().now());
    QLabel *date = admin::label(QStringLiteral("🕒 ") + _tr("تاريخ الطلب: ", "Request date: ") +
                                    when.toString(QStringLiteral("dd/MM/yyyy")),
                                card, 0.85, false, t.secondaryText);
    date->setObjectName(QStringLiteral("requestDate"));
    v->addWidget(date);
    return card;
}

} // namespace orlumo
