/*
 * Declares the to-do task record and the adapter that stores it in a box; the task adds three
 * fields of its own to the sync state it inherits.
 */
#pragma once

#include "kovra/adapters.h"
#include "models/sync_record.h"

#include <memory>

namespace orlumo {

// A to-do task.
class TransactionModel final : public SyncRecord {
public:
    // Must differ from the ids of the other adapters; tutorials use 10 and their pages 11.
    static constexpr int kTypeId = 1;

    QString content;
    bool isDone = false;
    kovra::DateTime createdAt; // the time of construction unless given

    TransactionModel();
    TransactionModel(const TransactionModel &) = default;
    TransactionModel &operator=(const TransactionModel &) = default;

    // Keys: content, isDone, createdAt, recordId, rowVersion, updatedAt, deletedAt.
    kovra::Value::Map toMap() const;
    static std::shared_ptr<TransactionModel> fromMap(const kovra::Value::Map &map);
    // An empty task marked with setReadFallback, which the adapter returns when the task's own
    // fields cannot be read.
    static std::shared_ptr<TransactionModel> readFallback();

    void assignFrom(const TransactionModel &other);

    friend bool operator==(const TransactionModel &a, const TransactionModel &b);
};

class TransactionAdapter final : public kovra::ObjectAdapter<TransactionModel> {
public:
    int typeId() const override { return _typeId; }
    std::shared_ptr<TransactionModel> readObject(kovra::BinaryReader &reader) override;
    void writeObject(kovra::BinaryWriter &writer, const TransactionModel &task) override;

private:
    const int _typeId = TransactionModel::kTypeId;
};

} // namespace orlumo
