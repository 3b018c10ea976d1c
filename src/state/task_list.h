#pragma once
// The to-do list without its window: the tasks newest first, split into open and done, and the four
// changes. Every change goes to the record store; a refusal of the store reaches the caller as the
// store's error and leaves the task as it was.

#include <QString>

#include <memory>
#include <vector>

namespace orlumo {

class DatabaseService;
class TransactionModel;

class TaskList {
public:
    using TaskPtr = std::shared_ptr<TransactionModel>;

    explicit TaskList(DatabaseService &db) : _db(db) {}

    // Reads every task, newest first.
    void load();
    const std::vector<TaskPtr> &tasks() const { return _tasks; }
    std::vector<TaskPtr> openTasks() const;
    std::vector<TaskPtr> doneTasks() const;

    // Stores a new open task with the trimmed text; false (nothing stored) when only blanks remain.
    bool add(const QString &text);
    // Flips the done flag and stores it.
    void toggleDone(const TaskPtr &task);
    // Stores the trimmed text as the task's content; false when it is empty or unchanged.
    bool saveEdit(const TaskPtr &task, const QString &text);
    void remove(const TaskPtr &task);

    // What binds a row to its task across reloads: the box key, or the creation time without one.
    static QString rowKey(const TransactionModel &task);

private:
    DatabaseService &_db;
    std::vector<TaskPtr> _tasks;
};

} // namespace orlumo
