#pragma once

#include "state/task_list.h"

#include "widgets/deferred_once.h"

#include <QFont>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace orlumo {

class DatabaseService;
class EmptyState;
class TaskRowsView;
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
    QWidget *makeHeader(const QString &name, const QString &text);
    int guessHeight(int index, int width);

    // One line of the list: a header with its count, or a task.
    struct Entry {
        QString key;
        QString header; // the header's objectName; empty for a task
        QString text;
        std::shared_ptr<TransactionModel> task;
        int advance = -1; // the text's length in one line, once measured
    };
    // What a row was doing when its widget left the view or the list changed: its editing flag and
    // what its edit field held, when that is not the task's text.
    struct RowState {
        bool editing = false;
        std::optional<QString> editText;
    };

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
    TaskRowsView *_view = nullptr;
    std::vector<Entry> _entries;
    std::map<QString, RowState> _rowStates;
    // Measures for guessing the height of rows not made yet, taken at _guessWidth.
    int _guessWidth = -1;
    int _rowBase = 0;
    int _textWidth = 1;
    QFont _textFont;
    int _headerHeight = 0;
};

} // namespace orlumo
