/*
 * Shows the stored accounts as cards on two tabs, customer and daily, and lets the user open, add
 * and delete them. loadAccounts() fills the model from the store, and showLists() passes each part
 * to fillList(), which keeps the accounts and their duplicate flags side by side in a CardList.
 * makeCards() then gives the view a factory that builds an AccountCard for a given index. Lists
 * are not patched in place: the forms and a successful delete lead to a full reload. The
 * constructor loads the data at once, but _cardsLater holds the cards back until the next turn of
 * the event loop.
 */
#include "screens/accounts/accounts_screen.h"

#include "formats/pdf_document.h"
#include "screens/accounts/account_form_page.h"
#include "screens/accounts/daily_account_form_page.h"
#include "services/records/database_service.h"
#include "state/account_items.h"
#include "utils/account_formats.h"
#include "utils/app_theme.h"
#include "utils/display_date.h"
#include "utils/premium_design.h"
#include "utils/record_dates.h"
#include "utils/text.h"
#include "widgets/accounts/account_icons.h"
#include "widgets/card_keys.h"
#include "widgets/confirm_dialog.h"
#include "widgets/custom_text_field.h"
#include "widgets/empty_state.h"
#include "widgets/icons.h"
#include "widgets/page_push.h"
#include "widgets/progress_ring.h"
#include "widgets/snack_message.h"
#include "widgets/text_label.h"
#include "widgets/virtual_card_list.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace orlumo {

namespace {

const QColor kRed(0xE5, 0x39, 0x35);
const QColor kGreen(0x43, 0xA0, 0x47);
const QColor kOrange(0xFB, 0x8C, 0x00);
const QColor kBlue(0x1E, 0x88, 0xE5);

// The last status leaves the switch for the return below, which also gives a defined colour for a
// value outside the enum. With no default case, the compiler can warn when a new status is not
// handled here.
QColor statusColor(AccountsListModel::Status s)
{
    switch (s) {
    case AccountsListModel::Status::Overdue:
        return kRed;
    case AccountsListModel::Status::Soon:
        return kOrange;
    case AccountsListModel::Status::Later:
        break;
    }
    return kGreen;
}

// Gives the fixed words for the card's "status" property. They are not translated, so code or a
// style that reads the property finds the same words in both languages.
QString statusName(AccountsListModel::Status s)
{
    switch (s) {
    case AccountsListModel::Status::Overdue:
        return QStringLiteral("overdue");
    case AccountsListModel::Status::Soon:
        return QStringLiteral("soon");
    case AccountsListModel::Status::Later:
        break;
    }
    return QStringLiteral("later");
}

// A one-line label that cuts its text with an ellipsis instead of growing.
class ElidedLabel final : public TextLabel {
public:
    using TextLabel::TextLabel;
    // A plain single-line label asks for the full width of its text as its minimum, which would
    // stop the layout from narrowing it. Reporting 20 pixels lets a long name give way, while the
    // height still comes from the label.
    QSize minimumSizeHint() const override { return QSize(20, QLabel::minimumSizeHint().height()); }

protected:
    // The text is shortened at each paint for the current width. text() keeps the full string, so
    // widening the card brings the cut part back.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
        p.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, shown);
    }
};

// The payment share as a rounded bar.
class ShareBar final : public QWidget {
public:
    // percent is expected between 0 and 100, since the drawing scales the width by it directly.
    // The height is fixed at 8, which makes the corner radius of 4 in paintEvent() a half-round
    // end.
    ShareBar(double percent, QColor color) : _percent(percent), _color(color)
    {
        setObjectName(QStringLiteral("accountCardProgress"));
        setFixedHeight(8);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    double percent() const { return _percent; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The track is the bar's own colour made mostly transparent, so it matches whichever
        // colour the card picks.
        QColor track = _color;
        track.setAlpha(45);
        p.setBrush(track);
        const QRectF r = QRectF(rect());
        p.drawRoundedRect(r, 4, 4);
        // With nothing paid, only the pale track is shown.
        if (_percent <= 0)
            return;
        QRectF filled = r;
        // A bar 200 pixels wide at 35 percent gets a fill of 70 pixels.
        filled.setWidth(r.width() * _percent / 100.0);
        // In a right-to-left layout the fill has to grow from the right edge. In the 200 pixel
        // example it then covers 130 to 200 instead of 0 to 70.
        if (layoutDirection() == Qt::RightToLeft)
            filled.moveRight(r.right());
        p.setBrush(_color);
        p.drawRoundedRect(filled, 4, 4);
    }

private:
    double _percent;
    QColor _color;
};

// One account as a card: status icon, name and badge, amounts, delete button and payment progress.
class AccountCard final : public QWidget {
public:
    // Reads the account once, while the card is built. Later only the captions, the due line and
    // the tooltip are written again, on a language change, so changed amounts or a changed name
    // need a new card. onTap is kept for both mouse and keyboard, while onDelete goes straight to
    // the delete button.
    AccountCard(const std::shared_ptr<AccountModel> &account, bool duplicate, std::function<void()> onTap,
                std::function<void()> onDelete, QWidget *parent)
        : QWidget(parent), _onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("accountCard"));
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the card when the pointer enters or leaves, which paintEvent() needs
        // for its hover shade.
        setAttribute(Qt::WA_Hover);
        makeKeyboardCard(this, [this] {
            if (_onTap)
                _onTap();
        });
        setAccessibleName(account->name);
        const bool daily = AccountsListModel::isDaily(*account);
        const qint64 days = AccountsListModel::remainingDays(account->dueDate, nowDateTime());
        // One status feeds the icon, the due line and the "status" property, so the three cannot
        // disagree.
        const AccountsListModel::Status status = AccountsListModel::status(days);
        const QColor tint = statusColor(status);
        setProperty("status", statusName(status));
        setProperty("accountName", account->name);

        auto *col = new QVBoxLayout(this);
        col->setContentsMargins(16, 12, 12, 14);
        col->setSpacing(8);

        auto *top = new QHBoxLayout;
        top->setSpacing(10);
        auto *icon = new AccountIconView(daily ? AccountIcon::CalendarDay : AccountIcon::Person, 30);
        icon->setObjectName(QStringLiteral("accountCardIcon"));
        icon->setColor(tint);
        top->addWidget(icon, 0, Qt::AlignTop);
        auto *titles = new QVBoxLayout;
        titles->setSpacing(2);
        auto *nameRow = new QHBoxLayout;
        nameRow->setSpacing(6);
        auto *name = new ElidedLabel(account->name);
        name->setObjectName(QStringLiteral("accountCardName"));
        QFont bold = name->font();
        bold.setBold(true);
        bold.setPointSizeF(bold.pointSizeF() * 1.1);
        name->setFont(bold);
        // Preferred lets the name shrink when space is short. The stretch at the end of the row
        // takes the spare width, so the badge sits right beside a short name.
        name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        nameRow->addWidget(name);
        if (duplicate) {
            auto *badge = new TextLabel(QStringLiteral("مكرر"));
            badge->setObjectName(QStringLiteral("accountCardBadge"));
            badge->setStyleSheet(QStringLiteral("QLabel { color: white; background-color: %1; border-radius: 8px;"
                                                " padding: 1px 8px; font-size: 11px; font-weight: bold; }")
                                     .arg(kOrange.name()));
            nameRow->addWidget(badge);
        }
        nameRow->addStretch(1);
        titles->addLayout(nameRow);
        // Stays null on a daily card, which has no due line; the language callback further down
        // tests for that.
        QLabel *due = nullptr;
        if (!daily) {
            due = new TextLabel;
            due->setObjectName(QStringLiteral("accountCardDue"));
            due->setStyleSheet(QStringLiteral("color: %1;").arg(tint.name()));
            titles->addWidget(due);
        }
        top->addLayout(titles, 1);
        auto *remove = new QToolButton;
        remove->setObjectName(QStringLiteral("accountCardDelete"));
        remove->setIcon(makeAccountIcon(AccountIcon::Delete, AppTheme::errorRed));
        remove->setIconSize(QSize(22, 22));
        remove->setAutoRaise(true);
        remove->setCursor(Qt::PointingHandCursor);
        // The button handles its own click, so the card's mouseReleaseEvent() does not also open
        // the account.
        connect(remove, &QToolButton::clicked, this, std::move(onDelete));
        top->addWidget(remove, 0, Qt::AlignTop);
        col->addLayout(top);

        const double remaining = account->totalDue - account->totalPaid;
        struct Figure {
            const char *labelAr;
            const char *labelEn;
            double value;
            QColor color;
        };
        // The same two totals are presented in two ways. With 1000 due and 400 paid, a customer
        // card shows 1000, 400 and a remaining 600 in red, while a daily card shows income 1000,
        // spent 400 and a total of 600 in green. A difference of exactly 0 is green on both; below
        // 0 only the daily card turns red.
        const Figure figures[3] = {
            daily ? Figure{"دخل", "Income", account->totalDue, kGreen}
                  : Figure{"الإجمالي", "Total", account->totalDue, kBlue},
            daily ? Figure{"المصروف", "Spent", account->totalPaid, kOrange}
                  : Figure{"المسدد", "Paid", account->totalPaid, kGreen},
            daily ? Figure{"الإجمالي", "Total", remaining, remaining >= 0 ? kGreen : kRed}
                  : Figure{"المتبقي", "Remaining", remaining, remaining > 0 ? kRed : kGreen},
        };
        auto *amounts = new QHBoxLayout;
        amounts->setSpacing(0);
        // labeledAmount() fills these through its reference parameter. The captions have no text
        // until the language callback below sets it.
        QLabel *figureLabels[3] = {};
        for (int i = 0; i < 3; ++i) {
            if (i > 0) {
                auto *rule = new QFrame;
                rule->setFixedWidth(1);
                rule->setStyleSheet(QStringLiteral("background-color: rgba(127, 127, 127, 70);"));
                amounts->addWidget(rule);
            }
            amounts->addLayout(labeledAmount(figureLabels[i], pdfWholeNumber(figures[i].value), figures[i].color,
                                             QStringLiteral("accountCardAmount%1").arg(i)),
                               1);
        }
        col->addLayout(amounts);

        const QDate dueDay = dayOf(account->dueDate);
        // Both arrays are copied into the callback because it outlives the constructor's locals.
        // The labels it points to belong to this card, which is also the object given to
        // followLanguage(). Both captions of each figure are kept so the right one can be picked
        // again after a switch.
        followLanguage(this, [due, remove, figureLabels, figures, dueDay] {
            if (due)
                due->setText(_tr("يستحق", "Due") + QStringLiteral(": ") + displayDate(dueDay));
            remove->setToolTip(_tr("حذف", "Delete"));
            for (int i = 0; i < 3; ++i)
                figureLabels[i]->setText(_tr(figures[i].labelAr, figures[i].labelEn));
        });

        const double percent = AccountsListModel::paidPercent(*account);
        // The bar and its text share this colour. Exactly 100 is green; 99.5 is still blue.
        const QColor barColor = percent == 100 ? kGreen : kBlue;
        auto *progress = new QHBoxLayout;
        progress->setSpacing(10);
        progress->addWidget(new ShareBar(percent, barColor), 1);
        auto *share = new TextLabel(AccountsListModel::percentText(percent));
        share->setObjectName(QStringLiteral("accountCardPercent"));
        share->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(barColor.name()));
        progress->addWidget(share);
        col->addLayout(progress);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The cards of a list share one size and look: their background, a shadow of several layers,
        // is drawn once and reused by every card and every frame of the section's fade.
        const AppTheme &t = AppTheme::forPalette(palette());
        // The dark background looks the same with or without the pointer, so hover is left out
        // there. Otherwise the cache would hold two equal pixmaps for each size.
        const bool hover = !t.dark && underMouse();
        const qreal dpr = devicePixelRatioF();
        // The key must name everything that changes the drawing in paintBackground(). If a new
        // varying colour or size is used there, add it here too, or cards would reuse a pixmap
        // drawn for other values.
        const QString key = QStringLiteral("accountCard/%1x%2@%3/%4%5/%6/%7")
                                .arg(width())
                                .arg(height())
                                .arg(dpr)
                                .arg(int(t.dark))
                                .arg(int(hover))
                                .arg(t.surface.rgba())
                                .arg(t.border.rgba());
        QPixmap back;
        if (!QPixmapCache::find(key, &back)) {
            // The pixmap is sized in device pixels and then told its ratio, so the painter can
            // keep working in logical units. A 400 by 120 card at ratio 2 gets an 800 by 240
            // pixmap.
            back = QPixmap(size() * dpr);
            back.setDevicePixelRatio(dpr);
            // A new pixmap starts with undefined contents, and the margin and rounded corners are
            // not fully painted over, so it has to be cleared first.
            back.fill(Qt::transparent);
            QPainter p(&back);
            paintBackground(p, t, hover);
            p.end();
            // The card is drawn from the local copy below, so it still appears when the cache does
            // not keep the pixmap.
            QPixmapCache::insert(key, back);
        }
        QPainter(this).drawPixmap(0, 0, back);
    }
    // Acts on release and only inside the card, so a press that is dragged off the card does
    // nothing.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap)
            _onTap();
    }

private:
    void paintBackground(QPainter &p, const AppTheme &t, bool hover) const
    {
        p.setRenderHint(QPainter::Antialiasing);
        // Leaves 5 pixels below but only 1 above, because the light card's shadow is shifted
        // downwards. A 400 by 120 card gets a box of 396 by 114 with its corner at 2, 1.
        const QRectF area = QRectF(rect()).adjusted(2, 1, -2, -5);
        if (t.dark) {
            PremiumDesign::glassBox(16).paint(p, area);
        } else {
            BoxDecoration card;
            card.color = hover ? t.surface.darker(102) : t.surface;
            card.borderColor = t.border;
            card.borderWidth = 1;
            card.borderRadius = 16;
            card.shadowColor = QColor(0, 0, 0, 24);
            card.shadowBlur = 8;
            card.shadowOffset = QPointF(0, 2);
            card.paint(p, area);
        }
    }
    // Builds a caption above a value. The caption label is handed back through l because its text
    // changes with the language, while the value is final here. The layout has no parent until the
    // caller adds it to another one.
    static QVBoxLayout *labeledAmount(QLabel *&l, const QString &value, const QColor &color, const QString &objectName)
    {
        auto *col = new QVBoxLayout;
        col->setSpacing(2);
        l = new TextLabel;
        l->setAlignment(Qt::AlignCenter);
        l->setStyleSheet(QStringLiteral("color: palette(placeholder-text); font-size: 11px;"));
        auto *v = new TextLabel(value);
        v->setObjectName(objectName);
        v->setAlignment(Qt::AlignCenter);
        v->setStyleSheet(QStringLiteral("color: %1; font-weight: bold; font-size: 15px;").arg(color.name()));
        col->addWidget(l);
        col->addWidget(v);
        return col;
    }

    std::function<void()> _onTap;
};

// The list is returned without a parent; adding it to a page's layout gives it one.
VirtualCardList *cardList(const QString &objectName)
{
    auto *list = new VirtualCardList;
    list->setObjectName(objectName);
    list->setViewFirst(true);
    list->setKeyboardCards(true);
    list->setMargins(QMargins(12, 8, 12, 16));
    list->setSpacing(10);
    return list;
}

// Starts with a stock icon and no message: the icon is replaced here, and retranslate() supplies
// the text. The colour is passed as a function of the palette instead of a fixed value, so it can
// be worked out again for a light or dark theme.
EmptyState *emptyState(AccountIcon icon, const QString &objectName)
{
    auto *e = new EmptyState(QString(), Icon::Inbox);
    e->setObjectName(objectName);
    replaceControlIcon(e, icon, [](const QPalette &pal) {
        return AppTheme::forPalette(pal).dark ? QColor(255, 255, 255, 77) : QColor(0xBD, 0xBD, 0xBD);
    });
    return e;
}

} // namespace

// All widgets are created before followLanguage() and loadAccounts(), because retranslate() and
// showLists() use them without null checks. Tabs, fields and empty states are made without text,
// which keeps the wording in retranslate() alone.
AccountsScreen::AccountsScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("accountsScreen"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("accountsHeader"));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 8, 12, 4);
    _tabs = new QTabBar;
    _tabs->setObjectName(QStringLiteral("accountsTabs"));
    _tabs->addTab(QString());
    _tabs->addTab(QString());
    _tabs->setExpanding(true);
    _tabs->setDrawBase(false);
    headerRow->addWidget(_tabs, 1);
    _newButton = new QPushButton(makeIcon(Icon::Add, Qt::white), QString());
    _newButton->setObjectName(QStringLiteral("newAccountButton"));
    _newButton->setProperty("orlumoRole", QStringLiteral("action"));
    _newButton->setCursor(Qt::PointingHandCursor);
    // One button serves both tabs; the kind of account to add is decided at the moment of the
    // click.
    connect(_newButton, &QPushButton::clicked, this, [this] {
        if (currentTab() == 1)
            addNewDailyAccount();
        else
            addNewAccount();
    });
    headerRow->addWidget(_newButton);
    col->addWidget(header);

    _ring = new ProgressRing(36);
    _ring->setObjectName(QStringLiteral("accountsLoading"));
    col->addWidget(_ring, 0, Qt::AlignCenter);

    _stack = new QStackedWidget;
    col->addWidget(_stack, 1);

    _customerPage = new QWidget;
    auto *customerCol = new QVBoxLayout(_customerPage);
    customerCol->setContentsMargins(0, 0, 0, 0);
    _customerList.view = cardList(QStringLiteral("customerAccountsList"));
    customerCol->addWidget(_customerList.view, 1);
    _customerEmpty = emptyState(AccountIcon::Wallet, QStringLiteral("customerEmptyState"));
    customerCol->addWidget(_customerEmpty, 1);
    _stack->addWidget(_customerPage);

    _dailyPage = new QWidget;
    auto *dailyCol = new QVBoxLayout(_dailyPage);
    dailyCol->setContentsMargins(0, 0, 0, 0);
    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(12, 8, 12, 0);
    _searchField = new CustomTextField(QString(), Icon::Search);
    _searchField->setObjectName(QStringLiteral("dailySearchField"));
    searchRow->addWidget(_searchField, 1);
    _searchClear = new QToolButton;
    _searchClear->setObjectName(QStringLiteral("dailySearchClear"));
    _searchClear->setIcon(makeIcon(Icon::Close));
    _searchClear->setIconSize(QSize(20, 20));
    _searchClear->setAutoRaise(true);
    _searchClear->hide();
    searchRow->addWidget(_searchClear);
    dailyCol->addLayout(searchRow);
    _dailyList.view = cardList(QStringLiteral("dailyAccountsList"));
    dailyCol->addWidget(_dailyList.view, 1);
    _dailyEmpty = emptyState(AccountIcon::CalendarDay, QStringLiteral("dailyEmptyState"));
    dailyCol->addWidget(_dailyEmpty, 1);
    _dailyNoResults = emptyState(AccountIcon::SearchOff, QStringLiteral("dailyNoResults"));
    dailyCol->addWidget(_dailyNoResults, 1);
    _stack->addWidget(_dailyPage);

    // The text is remembered even while a load is running. The list is left alone then, and the
    // showLists() call that ends the load applies the search.
    connect(_searchField, &CustomTextField::textChanged, this, [this](const QString &text) {
        _search = text;
        _searchClear->setVisible(!text.isEmpty());
        if (!_loading)
            showDailyList();
    });
    // Clearing goes through the field, so the handler above resets _search, hides this button and
    // refills the list.
    connect(_searchClear, &QToolButton::clicked, this, [this] { _searchField->setText(QString()); });
    // Connected after the tabs were added, because adding the first tab already changes the
    // current index. The tab index is used directly as the page index, so the pages must be put on
    // the stack in tab order: 0 customer, 1 daily.
    connect(_tabs, &QTabBar::currentChanged, this, [this](int index) {
        _stack->setCurrentIndex(index);
        refreshNewButton();
    });

    followLanguage(this, [this] { retranslate(); });
    loadAccounts();
    // The cards come a turn after the section is put up (it fades in from clear), so building the
    // section and making its first cards do not hold the window in one go.
    QTimer::singleShot(0, this, [this] {
        // loadAccounts() has already stored both lists by now. With the flag off, later fillList()
        // calls make their cards at once. The timer is bound to this screen, so nothing runs if
        // the screen is destroyed first.
        _cardsLater = false;
        makeCards(_customerList);
        makeCards(_dailyList);
    });
}

// Also refreshes the new-account button, whose label depends on the tab and the window width as
// well as on the language.
void AccountsScreen::retranslate()
{
    _tabs->setTabText(0, _tr("حسابات العملاء", "Customer Accounts"));
    _tabs->setTabText(1, _tr("الحسابات اليومية", "Daily Accounts"));
    _customerEmpty->setMessage(_tr("لا توجد بيانات\nحساب جديد", "No Data\nNew Account"));
    _searchField->setLabel(_tr("بحث في الحسابات...", "Search accounts..."));
    _searchClear->setToolTip(_tr("مسح", "Clear"));
    _dailyEmpty->setMessage(_tr("لا توجد بيانات\nالحسابات اليومية", "No Data\nDaily Accounts"));
    _dailyNoResults->setMessage(_tr("لا توجد نتائج للبحث", "No results found"));
    refreshNewButton();
}

int AccountsScreen::currentTab() const
{
    return _tabs->currentIndex();
}

// Calls showLists() twice on purpose: the first call swaps the lists for the ring, and the second,
// with _loading cleared, fills and shows them. While the flag is set, the search handler leaves
// the daily list alone.
void AccountsScreen::loadAccounts()
{
    _loading = true;
    showLists();
    _model.load(DatabaseService::instance());
    _loading = false;
    showLists();
}

void AccountsScreen::showLists()
{
    _ring->setVisible(_loading);
    _stack->setVisible(!_loading);
    // The lists are filled only after the load, so they are not built from accounts that are about
    // to be replaced.
    if (_loading)
        return;
    showCustomerList();
    showDailyList();
}

void AccountsScreen::showCustomerList()
{
    fillList(_customerList, _model.customerAccounts());
    const bool empty = _customerList.accounts.empty();
    _customerList.view->setVisible(!empty);
    _customerEmpty->setVisible(empty);
}

// Exactly one of the three widgets is visible. An empty result with search text shows the
// no-results message, and an empty result without it shows the no-data message.
void AccountsScreen::showDailyList()
{
    fillList(_dailyList, _model.dailyAccounts(_search));
    const bool empty = _dailyList.accounts.empty();
    _dailyList.view->setVisible(!empty);
    _dailyNoResults->setVisible(empty && !_search.isEmpty());
    _dailyEmpty->setVisible(empty && _search.isEmpty());
}

void AccountsScreen::fillList(CardList &list, AccountList accounts)
{
    // A new list starts at its top, as a reload or a new search shows the newest first. The old list's
    // cards go first: scrolling with them would make cards from the old count over the new accounts.
    list.view->setCards(0, {});
    list.view->verticalScrollBar()->setValue(0);
    // The badge looks at the whole list, also at accounts that have no card now.
    list.duplicates = AccountsListModel::duplicateFlags(accounts);
    // Moved only after the flags were worked out, since the parameter must not be read as a full
    // list afterwards. Entry i of duplicates belongs to entry i of accounts, and makeCards()
    // relies on that pairing.
    list.accounts = std::move(accounts);
    // Until the constructor's timer has run, only the data is kept here, and the timer makes the
    // cards from it.
    if (!_cardsLater)
        makeCards(list);
}

// Gives the view a count and a factory instead of finished widgets. The factory holds the list by
// reference, so it must be a CardList that lives as long as its view, as the two members of this
// screen do; do not pass a local one.
void AccountsScreen::makeCards(CardList &list)
{
    list.view->setCards(int(list.accounts.size()), [this, &list](int index) -> QWidget * {
        // This copy of the shared pointer goes into both callbacks, so a card keeps its own
        // account even after a reload has replaced list.accounts.
        const std::shared_ptr<AccountModel> account = list.accounts[std::size_t(index)];
        return new AccountCard(
            account, list.duplicates[std::size_t(index)], [this, account] { openAccount(account); },
            [this, account] { confirmDelete(account); }, list.view->viewport());
    });
}

void AccountsScreen::openAccount(const std::shared_ptr<AccountModel> &account)
{
    // The cast gives both branches of the conditional a common pointer type, as the two form
    // classes are otherwise unrelated here.
    QWidget *page = AccountsListModel::isDaily(*account) ? static_cast<QWidget *>(new DailyAccountFormPage(account))
                                                         : new AccountFormPage(account);
    // The callback loads everything again, so the cards show what the form has stored and the
    // duplicate flags are worked out anew.
    pushPage(this, page, this, [this] { loadAccounts(); });
}

void AccountsScreen::addNewAccount()
{
    pushPage(this, new AccountFormPage(), this, [this] { loadAccounts(); });
}

void AccountsScreen::addNewDailyAccount()
{
    pushPage(this, new DailyAccountFormPage(), this, [this] { loadAccounts(); });
}

// Deletes only from the dialog's callback. The account is captured by shared pointer, so it is
// still valid there even if the lists were reloaded while the question was open.
void AccountsScreen::confirmDelete(const std::shared_ptr<AccountModel> &account)
{
    const bool daily = AccountsListModel::isDaily(*account);
    const QString message =
        daily ? _tr("هل أنت متأكد من حذف هذا الحساب اليومي؟", "Are you sure you want to delete this daily account?")
              : _tr("هل أنت متأكد من حذف هذا الحساب؟", "Are you sure you want to delete this account?");
    showConfirmDialog(this, _tr("تأكيد الحذف", "Confirm Delete"), message, _tr("حذف", "Delete"), true,
                      [self = QPointer<AccountsScreen>(this), account](std::optional<bool> answer) {
                          // A dialog dismissed without a choice gives an empty optional, which
                          // also differs from true, so nothing is deleted.
                          if (!self || answer != true)
                              return;
                          try {
                              DatabaseService::instance().deleteAccount(account);
                          } catch (...) {
                              // A refused delete (a view-only workspace) says why and leaves the list as it is.
                              showSnackMessage(self, storeErrorText(), true);
                              return;
                          }
                          self->loadAccounts();
                      });
}

// Shows the text only when the window is wider than 600: at 601 the label appears, at 600 only the
// icon does. The tooltip carries the full label in both cases, so the bare icon still explains
// itself.
void AccountsScreen::refreshNewButton()
{
    const bool wide = window()->width() > 600;
    const QString label = currentTab() == 1 ? _tr("يومي", "Daily") + QLatin1Char(' ') + _tr("حساب جديد", "New Account")
                                            : _tr("حساب جديد", "New Account");
    _newButton->setText(wide ? label : QString());
    _newButton->setToolTip(label);
}

// The filter is installed at each show and not in the constructor, where the screen may not yet
// sit inside its final window. The label is refreshed as well, because the width may have changed
// while the screen was hidden.
void AccountsScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The button's label depends on the window's width, not this section's.
    window()->removeEventFilter(this);
    window()->installEventFilter(this);
    refreshNewButton();
}

bool AccountsScreen::eventFilter(QObject *watched, QEvent *event)
{
    // Comparing with the current window ignores resize events from any other object being watched,
    // such as a former window. The event is only observed: the result comes from the base class,
    // so the window still handles its own resize.
    if (watched == window() && event->type() == QEvent::Resize)
        refreshNewButton();
    return QWidget::eventFilter(watched, event);
}

} // namespace orlumo
