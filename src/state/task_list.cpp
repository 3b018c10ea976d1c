/*
 * Keeps a sorted copy of the store's tasks and sends each change to the store, then reads
 * everything again, so the rows come from the store and not from what the caller asked for. The
 * open and done views are filtered from that copy on each call and keep its order. The list is
 * empty until the first load or change.
 */
#include "state/task_list.h"

#include "models/transaction_model.h"
#include "services/records/database_service.h"

#include <algorithm>

namespace orlumo {

void TaskList::load()
{
    _tasks = _db.getAllTransactions();
    // The sort is stable, so tasks created in the same microsecond keep the order the store gave
    // them and don't swap places between reloads.
    std::stable_sort(_tasks.begin(), _tasks.end(), [](const TaskPtr &a, const TaskPtr &b) {
        return a->createdAt.microsecondsSinceEpoch() > b->createdAt.microsecondsSinceEpoch();
    });
}

std::vector<TaskList::TaskPtr> TaskList::openTasks() const
{
    std::vector<TaskPtr> out;
    std::copy_if(_tasks.begin(), _tasks.end(), std::back_inserter(out), [](const TaskPtr &t) { return !t->isDone; });
    return out;
}

std::vector<TaskList::TaskPtr> TaskList::doneTasks() const
{
    std::vector<TaskPtr> out;
    std::copy_if(_tasks.begin(), _tasks.end(), std::back_inserter(out), [](const TaskPtr &t) { return t->isDone; });
    return out;
}

bool TaskList::add(const QString &text)
{
    const QString content = text.trimmed();
    if (content.isEmpty())
        return false;
    auto task = std::make_shared<TransactionModel>();
    task->content = content;
    _db.addTransaction(task);
    load();
    return true;
}

void TaskList::toggleDone(const TaskPtr &task)
{
    _db.updateTransaction(task, [](TransactionModel &t) { t.isDone = !t.isDone; });
    load();
}

bool TaskList::saveEdit(const TaskPtr &task, const QString &text)
{
    const QString content = text.trimmed();
    if (content.isEmpty() || content == task->content)
        return false;
    _db.updateTransaction(task, [&content](TransactionModel &t) { t.content = content; });
    load();
    return true;
}

void TaskList::remove(const TaskPtr &task)
{
    _db.deleteTransaction(task);
    load();
}

QString TaskList::rowKey(const TransactionModel &task)
{
    // The prefixes keep a box key and a creation time apart even if their texts are equal.
    if (const auto key = task.key())
        return QStringLiteral("key:") + key->toText();
    return QStringLiteral("created:") + task.createdAt.toIso8601();
}

} // namespace orlumo
