#pragma once
// The stand-in's database: one SQLite file in the data folder, reached through Qt Sql with bound
// parameters only. Tables are created on first start and kept across restarts.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <optional>
#include <stdexcept>

namespace stand_in {

struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class OfficeStore {
public:
    // Opens (creating when missing) dataDir/office.sqlite; throws StoreError.
    explicit OfficeStore(const QString &dataDir);
    ~OfficeStore();
    OfficeStore(const OfficeStore &) = delete;
    OfficeStore &operator=(const OfficeStore &) = delete;

    // Runs one statement with its values bound in order; throws StoreError.
    QSqlQuery run(const QString &sql, const QVariantList &values = {});
    // The first column of the first row, or nothing.
    std::optional<QVariant> value(const QString &sql, const QVariantList &values = {});

    // Everything a handler does is one transaction: all of it or nothing.
    void begin();
    void commit();
    void rollback();

private:
    void migrate();

    QString _connection;
    QSqlDatabase _db;
};

// Rolls back unless committed.
class Transaction {
public:
    explicit Transaction(OfficeStore &store) : _store(store) { _store.begin(); }
    ~Transaction()
    {
        if (!_done)
            _store.rollback();
    }
    void commit()
    {
        _store.commit();
        _done = true;
    }

private:
    OfficeStore &_store;
    bool _done = false;
};

} // namespace stand_in
