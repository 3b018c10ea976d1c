#pragma once

#include "models/accounts_list_model.h"

#include <QWidget>

class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QVBoxLayout;

namespace orlumo {

class CustomTextField;
class EmptyState;
class ProgressRing;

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
    void resizeEvent(QResizeEvent *event) override;

private:
    void addNewAccount();
    void addNewDailyAccount();
    void openAccount(const std::shared_ptr<AccountModel> &account);
    void confirmDelete(const std::shared_ptr<AccountModel> &account);
    void showLists();
    void fillList(QVBoxLayout *list, const AccountList &accounts);
    void refreshNewButton();

    AccountsListModel _model;
    bool _loading = true;
    QString _search;

    QTabBar *_tabs;
    QPushButton *_newButton;
    QStackedWidget *_stack;
    ProgressRing *_ring;
    QWidget *_customerPage;
    QScrollArea *_customerScroll;
    QVBoxLayout *_customerList;
    EmptyState *_customerEmpty;
    QWidget *_dailyPage;
    CustomTextField *_searchField;
    QToolButton *_searchClear;
    QScrollArea *_dailyScroll;
    QVBoxLayout *_dailyList;
    EmptyState *_dailyEmpty;
    EmptyState *_dailyNoResults;
};

} // namespace orlumo
