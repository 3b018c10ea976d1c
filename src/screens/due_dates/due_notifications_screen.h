#pragma once

#include "state/due_items.h"

#include "widgets/deferred_once.h"
#include <QColor>

#include <QWidget>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QTabBar;
class QToolButton;

namespace orlumo {

class AccountModel;
class AppContext;
class Company;
class DatabaseService;
class DueCentreState;
class EmptyState;
class IconView;
class PageTitle;
class VirtualCardList;

// Where the centre opens what stands behind a card. A route left empty opens the company editor for a
// company and the customer account form or the daily cash sheet form for an account, as pages.
struct DueCentreRoutes {
    // The company with its position among the non-archived companies.
    std::function<void(QWidget *from, std::shared_ptr<Company> company, int position)> openCompany;
    // The account's form (the daily cash sheet form for a daily sheet); onClosed runs when it closes.
    std::function<void(QWidget *from, std::shared_ptr<AccountModel> account, std::function<void()> onClosed)>
        openAccount;
};

// The due-date centre: documents expiring within 90 days and accounts with money to collect, in two
// tabs narrowed by one search field and one period filter, with cards to mark, delete and open.
class DueNotificationsScreen : public QWidget {
    Q_OBJECT
public:
    // Over the application's record store. With showBack the screen is a page of its own and shows a
    // title row whose back button closes it.
    explicit DueNotificationsScreen(bool showBack = false, QWidget *parent = nullptr);
    DueNotificationsScreen(AppContext &ctx, DatabaseService &db, bool showBack = false, QWidget *parent = nullptr);
    ~DueNotificationsScreen() override;

    static void setRoutes(DueCentreRoutes routes);
    static const DueCentreRoutes &routes();

    bool showBack() const { return _showBack; }
    DueCentreState &state() const { return *_state; }

    // The five periods in button order with their labels in the current language.
    static std::vector<std::pair<int, QString>> filterLabels();
    static QColor filterColor(int period);
    // "منتهية" / "Expired" before today, "تنتهي اليوم" / "Due today" today, "حرجة" / "Critical" to 7,
    // "تحذير" / "Warning" to 30, "جيدة" / "Good" beyond.
    static QString statusText(qint64 days);
    // Red up to 7 days (overdue too), orange to 30, green beyond.
    static QColor statusColor(qint64 days);
    // The date as every screen shows it.
    static QString formatDate(const kovra::DateTime &date);

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void build();
    void retranslate();
    void restyle();
    void refresh();
    void refreshFilterButtons();
    void refreshInfoLine();
    void refreshLists();
    void layoutFilterRow();
    void confirmDelete(const QString &message, std::function<void()> onConfirm);
    void deleteNotification(const DueItem &item);
    void deleteAccount(const std::shared_ptr<AccountModel> &account);
    void openCompany(const DueItem &item);
    void openAccount(const std::shared_ptr<AccountModel> &account);
    bool dark() const;

    AppContext &_ctx;
    DatabaseService &_db;
    bool _showBack;
    // Rebuilt once a change of look has reached every widget, never while it is going round.
    DeferredOnce _restyleLater{this, [this] { restyle(); }};
    std::unique_ptr<DueCentreState> _state;

    QWidget *_titleRow = nullptr;
    QToolButton *_back = nullptr;
    PageTitle *_title = nullptr;
    QWidget *_tabFrame = nullptr;
    QTabBar *_tabs = nullptr;
    QWidget *_searchFrame = nullptr;
    IconView *_searchIcon = nullptr;
    QLineEdit *_search = nullptr;
    QToolButton *_clearSearch = nullptr;
    QLabel *_filterHeading = nullptr;
    QScrollArea *_filterScroll = nullptr;
    QWidget *_filterContent = nullptr;
    std::vector<QAbstractButton *> _filterButtons;
    QWidget *_infoFrame = nullptr;
    IconView *_infoIcon = nullptr;
    QLabel *_infoLine = nullptr;
    QStackedWidget *_pages = nullptr;
    struct Page {
        QStackedWidget *stack = nullptr;
        QWidget *loading = nullptr;
        EmptyState *empty = nullptr;
        VirtualCardList *list = nullptr;
    };
    Page _documentsPage;
    Page _accountsPage;
};

} // namespace orlumo
