#pragma once
// A record store on a fresh folder with a write right the test can take away, helpers that build
// companies and accounts whose dates lie a set time from the clock, and a shown window for screens.

#include "kovra/kovra.h"
#include "models/account_model.h"
#include "models/company.h"
#include "models/transaction_model.h"
#include "services/records/database_service.h"
#include "support/fixture.h"
#include "support/record_store.h"

#include <QTest>
#include <QWidget>

#include <memory>

namespace orlumo::test {

class TasksTest : public OrlumoTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The clock's time, and a time ms milliseconds from it, as stored date text.
    kovra::DateTime now() const;
    static constexpr qint64 hour = 3600LL * 1000;
    static constexpr qint64 day = 24 * hour;
    QString isoIn(qint64 ms) const;

    static kovra::Value::Map licence(const QString &name, const QString &number, const kovra::Value &expiry);
    static kovra::Value::Map worker(const QString &name, const QString &iqama, const kovra::Value &expiry,
                                    const kovra::Value &documents = kovra::Value());
    static kovra::Value::Map workerDoc(const QString &name, const QString &number, const kovra::Value &expiryDate);

    std::shared_ptr<Company> addCompany(const QString &name, MapList companyData = {}, MapList workers = {});
    std::shared_ptr<AccountModel> addAccount(const QString &name, double due, double paid, qint64 dueInMs,
                                             bool daily = false);
    // Gives a stored account a document that expires inMs from the clock.
    void addAccountDocument(const std::shared_ptr<AccountModel> &account, const QString &name, qint64 inMs);
    std::shared_ptr<TransactionModel> addTask(const QString &content, qint64 createdAgoMs, bool done = false);

    // A restart of the record store: records are read back from their files. Anything holding the old
    // service must be made again.
    void reopen();
    // The company as the store holds it now.
    std::shared_ptr<Company> stored(const std::shared_ptr<Company> &company) const;

    // Runs look once in each language and look (Arabic and English, light and dark) with the text
    // language, reading direction and theme set, handing it "<language>_<light|dark>"; light Arabic after.
    void forEachLook(const std::function<void(const QString &suffix)> &look);

    // An 800 x 600 window shown for screen tests, made on first use.
    QWidget *window();
    static void flushDeletes();

    SwitchableWriteRight writeRight;
    std::unique_ptr<kovra::KovraImpl> engine;
    std::unique_ptr<DatabaseService> db;

private:
    void openStore();
    void closeStore();

    std::unique_ptr<QWidget> _window;
};

} // namespace orlumo::test
