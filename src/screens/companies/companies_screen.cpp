#include "screens/companies/companies_screen.h"

#include "models/company.h"
#include "screens/companies/add_edit_company_screen.h"
#include "screens/companies/companies_grid.h"
#include "services/records/company_writes.h"
#include "services/records/database_service.h"
#include "state/company_list_rules.h"
#include "state/worker_expiry_cache.h"
#include "utils/app_context.h"
#include "utils/app_theme.h"
#include "utils/logging.h"
#include "utils/text.h"
#include "widgets/accessibility.h"
#include "widgets/card_keys.h"
#include "widgets/companies/company_icons.h"
#include "widgets/confirm_dialog.h"
#include "widgets/empty_state.h"
#include "widgets/icons.h"
#include "widgets/page_push.h"
#include "widgets/progress_ring.h"
#include "widgets/snack_message.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace orlumo {

namespace {
CompaniesScreen::PageFactory &detailsFactory()
{
    static CompaniesScreen::PageFactory factory;
    return factory;
}
} // namespace

void SuggestionPanelCard::paintEvent(QPaintEvent *)
{
    const AppTheme &t = AppTheme::forPalette(palette());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(t.border, 1));
    p.setBrush(t.surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

CompaniesScreen::CompaniesScreen(QWidget *parent)
    : CompaniesScreen(DatabaseService::instance(), AppContext::current(), parent)
{
}

void CompaniesScreen::setDetailsPageFactory(PageFactory factory)
{
    detailsFactory() = std::move(factory);
}

CompaniesScreen::CompaniesScreen(DatabaseService &db, AppContext &ctx, QWidget *parent)
    : QWidget(parent), _db(db), _ctx(ctx)
{
    setObjectName(QStringLiteral("companiesScreen"));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto *searchBlock = new QWidget(this);
    auto *block = new QVBoxLayout(searchBlock);
    block->setContentsMargins(16, 16, 16, 0);
    block->setSpacing(8);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    _search = new QLineEdit(searchBlock);
    _search->setObjectName(QStringLiteral("companySearchField"));
    _search->setMinimumHeight(44);
    followReadingDirection(_search);
    _search->addAction(makeCompanyIcon(CompanyIcon::Search, QColor(0x9E, 0x9E, 0x9E)), QLineEdit::LeadingPosition);
    _clear = _search->addAction(makeIcon(Icon::Close, QColor(0x9E, 0x9E, 0x9E)), QLineEdit::TrailingPosition);
    _clear->setObjectName(QStringLiteral("companySearchClear"));
    _clear->setVisible(false);
    connect(_clear, &QAction::triggered, this, [this] {
        _search->clear();
        _search->clearFocus();
    });
    connect(_search, &QLineEdit::textChanged, this, &CompaniesScreen::onSearchChanged);
    _search->installEventFilter(this); // Enter opens a suggestion, Down goes to the suggestions or cards
    row->addWidget(_search, 1);
    _add = new QPushButton(searchBlock);
    _add->setObjectName(QStringLiteral("addCompanyButton"));
    _add->setIcon(makeCompanyIcon(CompanyIcon::AddBusiness, Qt::white));
    _add->setIconSize(QSize(22, 22));
    _add->setMinimumHeight(44);
    _add->setCursor(Qt::PointingHandCursor);
    _add->setProperty("orlumoRole", QStringLiteral("action"));
    connect(_add, &QPushButton::clicked, this, &CompaniesScreen::openEditor);
    row->addWidget(_add);
    block->addLayout(row);

    // The suggestion panel: a card at most 200 pixels high that scrolls beyond.
    _panelCard = new SuggestionPanelCard(searchBlock);
    _panelCard->setObjectName(QStringLiteral("searchSuggestionPanel"));
    auto *cardLayout = new QVBoxLayout(_panelCard);
    cardLayout->setContentsMargins(1, 4, 1, 4);
    _panel = new QScrollArea(_panelCard);
    _panel->setWidgetResizable(true);
    setAccessibleText(_panel, "اقتراحات البحث", "Search suggestions");
    _panel->setFrameShape(QFrame::NoFrame);
    _panel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _panel->viewport()->setAutoFillBackground(false);
    _panel->setFocusPolicy(Qt::NoFocus); // its rows are the stops
    auto *rows = new QWidget;
    rows->setObjectName(QStringLiteral("searchSuggestionRows"));
    _panelRows = new QVBoxLayout(rows);
    _panelRows->setContentsMargins(4, 0, 4, 0);
    _panelRows->setSpacing(0);
    _panelRows->setSizeConstraint(QLayout::SetMinAndMaxSize);
    _panel->setWidget(rows);
    rows->setAutoFillBackground(false); // setWidget turns it on; the card shows through
    cardLayout->addWidget(_panel);
    _panelCard->hide();
    block->addWidget(_panelCard);
    page->addWidget(searchBlock);

    _body = new QStackedWidget(this);
    _ring = new ProgressRing(36);
    _ring->setObjectName(QStringLiteral("companiesLoading"));
    auto *ringHolder = new QWidget;
    auto *ringLayout = new QVBoxLayout(ringHolder);
    ringLayout->addWidget(_ring, 0, Qt::AlignCenter);
    _empty = new EmptyState(QString(), Icon::Inbox);
    _empty->setObjectName(QStringLiteral("companiesEmpty"));
    replaceControlIcon(_empty, CompanyIcon::Building, [e = QPointer<EmptyState>(_empty)](const QPalette &) {
        if (!e)
            return QColor();
        return AppTheme::forPalette(e->palette()).dark ? QColor(255, 255, 255, 77) : QColor(0xBD, 0xBD, 0xBD);
    });
    _grid = new CompanyGrid;
    _grid->setExpiryCache(&WorkerExpiryCache::of(_db));
    _grid->onOpen = [this](int position) {
        if (position < 0 || std::size_t(position) >= _shown.size())
            return;
        const auto company = _shown[std::size_t(position)];
        recordAccess(*company);
        openDetails(company, position);
    };
    _grid->onDelete = [this](int position) {
        if (position >= 0 && std::size_t(position) < _shown.size())
            confirmDelete(_shown[std::size_t(position)]);
    };
    _body->addWidget(ringHolder);
    _body->addWidget(_empty);
    _body->addWidget(_grid);
    page->addWidget(_body, 1);

    connect(&_db, &DatabaseService::recordsChanged, this, [this] { _storeChanged = true; });
    connect(&CompanyWrites::of(_db), &CompanyWrites::written, this,
            [this](const std::vector<kovra::Key> &keys, bool everything) {
                _companiesReplaced = _companiesReplaced || everything;
                if (!_companiesReplaced)
                    _writtenCompanies.insert(_writtenCompanies.end(), keys.begin(), keys.end());
            });
    followLanguage(this, [this] { retranslate(); });
    showBody();
    // Started, not awaited: the ring shows until the first load is done. Reading the store and
    // laying out the cards each take a turn of their own after the one that made the section.
    nextTurn([this] {
        loadLastAccessed();
        readCompanies();
        if (_loaded.size() <= kShownAtOnce)
            showLoaded();
        else
            nextTurn([this] { showLoaded(); });
    });
}

void CompaniesScreen::nextTurn(std::function<void()> fn)
{
    // A timer, not a queued call: queued calls run in the same turn as the work posted before them.
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [timer, fn = std::move(fn)] {
        timer->deleteLater();
        fn();
    });
    timer->start(0);
}

CompaniesScreen::~CompaniesScreen() = default;

void CompaniesScreen::retranslate()
{
    _search->setPlaceholderText(_tr("بحث", "Search"));
    _search->setAccessibleName(_tr("بحث في المؤسسات والعمال", "Search institutions and workers"));
    _add->setAccessibleName(_tr("إضافة مؤسسة", "Add Institution"));
    _empty->setMessage(_tr("لا توجد بيانات\nإضافة مؤسسة", "No Data\nAdd Institution"));
    _add->setText(window()->width() > 600 ? _tr("إضافة مؤسسة", "Add Institution") : QString());
    if (!_loading) {
        onSearchChanged(_search->text());
    }
}

void CompaniesScreen::loadLastAccessed()
{
    _lastAccessed = company_list::loadLastAccessed(_ctx.settings());
}

void CompaniesScreen::recordAccess(const Company &company)
{
    company_list::recordAccess(_ctx.settings(), _lastAccessed, company, _ctx.clock().nowMs());
}

void CompaniesScreen::loadCompanies()
{
    readCompanies();
    showLoaded();
}

void CompaniesScreen::readCompanies()
{
    _loading = true;
    showBody();
    // Back from a page that wrote nothing (only opened a company): the same records in their new order,
    // without reading the store and making the search forms again. Back from one that saved a company:
    // that one taken anew.
    if (_storeChanged && patchLoaded()) {
        _storeChanged = false;
        return;
    }
    const bool reuse = !_storeChanged && _index;
    std::vector<std::shared_ptr<Company>> companies = reuse ? _loaded : _db.getAllCompanies(false);
    _storeChanged = false;
    _writtenCompanies.clear();
    _companiesReplaced = false;
    company_list::sortByLastAccess(companies, _lastAccessed);
    _loaded = std::move(companies);
    if (!reuse || !_index->reorder(_loaded)) {
        _duplicated = company_list::duplicatedNames(_loaded);
        // Made a slice at a time after the load, so neither the opening nor a keystroke pays for it
        // all; a search before it is done makes the rest at once. The first slice waits for a later
        // turn too: the list is still to be shown.
        _index.emplace(CompanySearchIndex::unbuilt(_loaded));
        scheduleIndexSlice();
    }
}

bool CompaniesScreen::patchLoaded()
{
    // Past this many the store is read whole: a pull's slices, a restore.
    constexpr std::size_t kPatchedAtMost = 64;
    const bool patchable = !_companiesReplaced && _index && _writtenCompanies.size() <= kPatchedAtMost;
    std::vector<kovra::Key> written = std::exchange(_writtenCompanies, {});
    if (!patchable)
        return false;
    std::vector<std::shared_ptr<Company>> companies;
    companies.reserve(_loaded.size() + written.size());
    // The others as they were; a written one (or one no longer in the store) is taken out here and
    // back in below as the store holds it now.
    const auto isWritten = [&](const Company &c) {
        const auto key = c.key();
        return !key || std::find(written.begin(), written.end(), *key) != written.end();
    };
    for (const auto &c : _loaded)
        if (!isWritten(*c))
            companies.push_back(c);
    std::sort(written.begin(), written.end(), kovra::KeyLess());
    written.erase(std::unique(written.begin(), written.end()), written.end());
    std::vector<const Company *> changed;
    for (const kovra::Key &key : written) {
        const auto company = CompanyWrites::of(_db).companyAt(key);
        if (company && !company->isArchived) {
            companies.push_back(company);
            changed.push_back(company.get());
        }
    }
    // In the store's order first, so that the sort by last opening leaves equal times as a read of the
    // whole store would.
    std::sort(companies.begin(), companies.end(),
              [](const auto &a, const auto &b) { return kovra::KeyLess()(*a->key(), *b->key()); });
    company_list::sortByLastAccess(companies, _lastAccessed);
    _loaded = std::move(companies);
    _duplicated = company_list::duplicatedNames(_loaded);
    _index->refresh(_loaded, changed);
    return true;
}

void CompaniesScreen::showLoaded()
{
    if (!_loading)
        return; // shown already by a load that came between
    _loading = false;
    // The query still in the field is applied again to the new list.
    onSearchChanged(_search->text());
}

void CompaniesScreen::buildIndexSlice()
{
    _indexSliceDue = false;
    if (!_index || _index->buildFor(kIndexSliceMs))
        return;
    scheduleIndexSlice();
}

void CompaniesScreen::scheduleIndexSlice()
{
    if (_indexSliceDue)
        return;
    _indexSliceDue = true;
    _ctx.clock().schedule(1, this, [this] { buildIndexSlice(); });
}

void CompaniesScreen::onSearchChanged(const QString &text)
{
    _clear->setVisible(!text.isEmpty());
    if (_loading)
        return;
    if (text.isEmpty()) {
        _shown = _loaded;
        _showPanel = false;
        _suggestions.clear();
    } else {
        if (!_index)
            _index.emplace(_loaded);
        SearchOutcome outcome = _index->search(text);
        _shown = std::move(outcome.shown);
        _suggestions = std::move(outcome.suggestions);
        _showPanel = outcome.showPanel;
    }
    showSuggestions();
    _grid->setCompanies(_shown, _duplicated, _ctx.clock().now());
    showBody();
}

void CompaniesScreen::showSuggestions()
{
    // The rows there are show the new results; only the ones missing are made, and the ones left over go.
    const int wanted = int(_suggestions.size());
    while (_panelRows->count() > wanted) {
        QLayoutItem *item = _panelRows->takeAt(_panelRows->count() - 1);
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (int i = 0; i < wanted; ++i) {
        const SearchResult &result = _suggestions[std::size_t(i)];
        if (i < _panelRows->count()) {
            static_cast<SuggestionRow *>(_panelRows->itemAt(i)->widget())->setResult(result);
            continue;
        }
        auto *row = new SuggestionRow(result);
        // The row's result when it is chosen: a copy, as choosing clears the suggestions.
        connect(row, &SuggestionRow::chosen, this, [this, row] { onSearchResultTapped(SearchResult(row->result())); });
        row->installEventFilter(this);
        _panelRows->addWidget(row);
        // Shown now: a row the layout would show only later does not count in the height below.
        row->show();
        // Tab reaches the rows where they are seen: under the search row, before the cards.
        chainAfter(_add, suggestionRows());
    }
    _panelRows->activate();
    _panelCard->setFixedHeight(qMin(200, _panel->widget()->sizeHint().height() + 8));
    _panelCard->setVisible(_showPanel);
}

void CompaniesScreen::showBody()
{
    if (_loading)
        _body->setCurrentIndex(0);
    else
        _body->setCurrentIndex(_shown.empty() ? 1 : 2);
}

void CompaniesScreen::onSearchResultTapped(const SearchResult &result)
{
    const std::shared_ptr<Company> company = result.company; // the clearing below drops the suggestions
    _search->clear();
    _showPanel = false;
    _panelCard->hide();
    _search->clearFocus();
    recordAccess(*company);
    int position = -1;
    for (std::size_t i = 0; i < _loaded.size(); ++i)
        if (_loaded[i] == company) {
            position = int(i);
            break;
        }
    openDetails(company, position);
}

void CompaniesScreen::openDetails(const std::shared_ptr<Company> &company, int position)
{
    QWidget *page =
        detailsFactory() ? detailsFactory()(company, position) : new AddEditCompanyScreen(_db, company, position);
    if (!page)
        return;
    pushPage(this, page);
    reloadWhenClosed(page);
}

void CompaniesScreen::reloadWhenClosed(QWidget *page)
{
    // On the next turn: the page's teardown and the reload are not one long step. A zero timer, as the
    // other turns of the screen: one of 1 ms might still wait after the loop has drawn the list again.
    connect(page, &QObject::destroyed, this, [this] { nextTurn([this] { loadCompanies(); }); });
}

void CompaniesScreen::openEditor()
{
    auto *editor = new AddEditCompanyScreen(_db);
    pushPage(this, editor);
    reloadWhenClosed(editor); // whatever the editor returned
}

void CompaniesScreen::confirmDelete(const std::shared_ptr<Company> &company)
{
    QPointer<CompaniesScreen> self(this);
    showConfirmDialog(this, _tr("حذف", "Delete"), _tr("هل أنت متأكد؟", "Are you sure?"), _tr("حذف", "Delete"), true,
                      [self, company](std::optional<bool> answer) {
                          if (!self || answer != true)
                              return;
                          try {
                              self->_db.archiveCompany(company);
                          } catch (const std::exception &e) {
                              qCWarning(lcCompanies) << "archiving a company failed";
                              showSnackMessage(
                                  self, _tr("حدث خطأ أثناء الحذف: ", "Error while deleting: ") + storeErrorText(e),
                                  true);
                              return;
                          }
                          self->loadCompanies();
                      });
}

QList<QWidget *> CompaniesScreen::suggestionRows() const
{
    QList<QWidget *> rows;
    for (int i = 0; i < _panelRows->count(); ++i)
        if (QWidget *w = _panelRows->itemAt(i)->widget())
            rows << w;
    return rows;
}

void CompaniesScreen::focusSuggestion(int index)
{
    const QList<QWidget *> rows = suggestionRows();
    if (index < 0 || index >= rows.size())
        return;
    rows[index]->setFocus(Qt::TabFocusReason);
    _panel->ensureWidgetVisible(rows[index], 0, 0);
}

bool CompaniesScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->modifiers() & ~Qt::KeypadModifier)
        return QWidget::eventFilter(watched, event);
    const bool panelShown = _showPanel && !_suggestions.empty();
    if (watched == _search) {
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // The first suggestion is the best match: Enter opens it.
            if (panelShown && !_loading) {
                onSearchResultTapped(SearchResult(_suggestions.front()));
                return true;
            }
            break;
        case Qt::Key_Down:
            if (panelShown) {
                focusSuggestion(0);
                return true;
            }
            if (!_loading && !_shown.empty()) {
                _grid->focusCard(0);
                return true;
            }
            break;
        default:
            break;
        }
        return QWidget::eventFilter(watched, event);
    }
    auto *row = qobject_cast<SuggestionRow *>(watched);
    if (!row || !row->hasFocus())
        return QWidget::eventFilter(watched, event);
    const int at = int(suggestionRows().indexOf(row));
    switch (key->key()) {
    case Qt::Key_Down:
        focusSuggestion(at + 1);
        return true;
    case Qt::Key_Up:
        if (at <= 0)
            _search->setFocus(Qt::BacktabFocusReason);
        else
            focusSuggestion(at - 1);
        return true;
    case Qt::Key_Escape:
        _search->setFocus(Qt::OtherFocusReason);
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void CompaniesScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _add->setText(window()->width() > 600 ? _tr("إضافة مؤسسة", "Add Institution") : QString());
}

} // namespace orlumo
