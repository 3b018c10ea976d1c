#pragma once

#include "state/accounts_list_model.h"

#include <QWidget>

#include <vector>

class QPushButton;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QVBoxLayout;

namespace orlumo {

class CustomTextField;
class EmptyState;
class ProgressRing;
class VirtualCardList;

// The accounts section of the dashboard: customer accounts and daily cash sheets on two tabs, as
// cards with their amounts, payment progress, due status and duplicate badge; the daily tab searches.
// It reads the store again on creation, after a delete and whenever a form it opened closes.
class AccountsScreen : public QWidget {
    Q_OBJECT
public:
    explicit AccountsScreen(QWidget *parent = nullptr);

    void loadAccounts();
    const AccountsListModel &model() const { return _model; }
    int currentTab() const;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void addNewAccount();
    void addNewDailyAccount();
    void openAccount(const std::shared_ptr<AccountModel> &account);
    void confirmDelete(const std::shared_ptr<AccountModel> &account);
    // Cards exist only for the accounts in and near the view, so an office's years of accounts open,
    // search and close as fast as a handful.
    struct CardList {
        VirtualCardList *view = nullptr;
        AccountList accounts;
        std::vector<bool> duplicates;
    };
    void showLists();
    void showCustomerList();
    void showDailyList();
    void fillList(CardList &list, AccountList accounts);
    void makeCards(CardList &list);
    void refreshNewButton();
    void retranslate();

    AccountsListModel _model;
    bool _loading = true;
    bool _cardsLater = true; // until the turn after creation
    QString _search;

    QTabBar *_tabs;
    QPushButton *_newButton;
    QStackedWidget *_stack;
    ProgressRing *_ring;
    QWidget *_customerPage;
    CardList _customerList;
    EmptyState *_customerEmpty;
    QWidget *_dailyPage;
    CustomTextField *_searchField;
    QToolButton *_searchClear;
    CardList _dailyList;
    EmptyState *_dailyEmpty;
    EmptyState *_dailyNoResults;
};

} // namespace orlumo
