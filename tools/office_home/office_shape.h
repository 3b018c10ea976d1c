#pragma once
// Records shaped like a real office's: every worker, owner, login, licence and record of its own
// (names, iqamas, phones, passports, passwords, record ids), with dates spread over three years
// around a given day. The same seed and day always give the same records, and any record can be
// made on its own, in any order. The office_home program writes them into an application home;
// the benchmarks read them too, beside the repeated shape they were first measured on.

#include "models/account_model.h"
#include "models/company.h"
#include "models/transaction_model.h"
#include "models/user.h"

#include <QDate>
#include <QString>

#include <functional>
#include <memory>

namespace orlumo::office {

// Office: the generator's records. Repeated: every company with the same 20 worker names, one phone,
// one expiry day and one licence list; the shape the benchmarks were first measured on.
enum class Shape { Office, Repeated };
QString shapeName(Shape shape);
std::optional<Shape> shapeFromName(const QString &name);

struct Layout {
    int companies = 10'000;
    int workersPerCompany = 20;
    int largeCompany = -1; // the index of the one company with largeCompanyWorkers, -1 for none
    int largeCompanyWorkers = 2'000;
    int accounts = 200;
    int tasks = 200;
};

class Generator {
public:
    Generator(Layout layout, quint64 seed, QDate today);

    const Layout &layout() const { return _layout; }
    QDate today() const { return _today; }
    int workersOf(int company) const;

    std::shared_ptr<Company> company(int index) const;
    std::shared_ptr<AccountModel> account(int index) const;
    std::shared_ptr<TransactionModel> task(int index) const;
    // The signed-in office user the home belongs to.
    User user(const QDateTime &loginTime) const;
    // The folder attachment paths point into (the files themselves are not made).
    void setAttachmentRoot(const QString &root);

private:
    qint64 firstWorker(int company) const;
    QString companyName(int index) const;
    kovra::Value::Map worker(qint64 ordinal, const QString &companyFolder, quint64 stream) const;

    Layout _layout;
    quint64 _seed;
    QDate _today;
    QString _attachmentRoot = QStringLiteral("/home/office/.local/share/orlumo/orlumo/companies");
};

// The old benchmark company: 20 workers named "عامل 0" to "عامل 19", one phone, one expiry day for all.
std::shared_ptr<Company> repeatedCompany(int index);

struct HomeReport {
    QString companiesBox; // the company box's file
    qint64 companiesBoxBytes = 0;
    qint64 workers = 0;
};

// Writes the record boxes of gen's user under home (the ORLUMO_HOME layout) through the database
// service and the engine, and a remembered session that starts the application signed in. The
// folder is expected empty. progress, when given, hears how many companies are written.
HomeReport writeHome(const QString &home, const Generator &gen, Shape shape,
                     const std::function<void(int written)> &progress = {});

// Marks every record of user's boxes in home as acknowledged by the office server, as a full sync
// leaves them; returns how many were marked.
int markAllSynced(const QString &home, const QString &userId);

// Stores user as the remembered session in home's settings (a session lasts 7 days from its login time).
void rememberSession(const QString &home, const User &user);

} // namespace orlumo::office
