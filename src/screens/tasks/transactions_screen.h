#pragma once

#include "state/task_list.h"

#include "widgets/deferred_once.h"

#include <QWidget>

#include <map>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace orlumo {

class DatabaseService;
class EmptyState;
class TransactionModel;

// The dashboard's to-do list: a field to add a task, then the open tasks and the done ones, each
// under a header with its count. A row ticks its task off, edits its text in place after a double
// click and deletes it after a confirmation.
class TransactionsScreen : public QWidget {
    Q_OBJECT
public:
    explicit TransactionsScreen(QWidget *parent = nullptr);
    explicit TransactionsScreen(DatabaseService &db, QWidget *parent = nullptr);
    ~TransactionsScreen() override;

    const TaskList &tasks() const { return _list; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    class Row;

    void build();
    void retranslate();
    void loadTransactions();
    void rebuildList();
    void addTransaction();
    void toggleDone(const std::shared_ptr<TransactionModel> &task);
    void deleteTransaction(const std::shared_ptr<TransactionModel> &task);
    void saveEdit(Row *row);
    void showStoreError(const std::exception &e);
    bool dark() const;

    TaskList _list;
    bool _loading = true;
    // Rebuilt once a change of look has reached every widget, never while it is going round.
    DeferredOnce _restyleLater{this, [this] { rebuildList(); }};
    QLineEdit *_field = nullptr;
    QPushButton *_add = nullptr;
    QWidget *_entryBar = nullptr;
    QStackedWidget *_body = nullptr;
    QWidget *_loadingPage = nullptr;
    EmptyState *_empty = nullptr;
    QScrollArea *_scroll = nullptr;
    QWidget *_content = nullptr;
    QVBoxLayout *_rows = nullptr;
    std::map<QString, Row *> _rowByKey;
};

} // namespace orlumo
