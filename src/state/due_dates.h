#pragma once
// The dated items of every stored record, read off the window thread. The store's writers change its
// records in place, so a walk on a pool thread reads copies: the window thread copies what the walk
// reads (the companies' lists are shared until changed, so this costs little), the pool reads the
// dates. One walk serves both the count of open items and the expiry check.

#include "kovra/value.h"
#include "models/shared_map_list.h"
#include "state/due_items.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace orlumo {

class AccountModel;
class Company;
class DatabaseService;

// What a walk reads of the records of one moment; made on the window thread, read anywhere. The
// lists are the records' own, shared until changed: a record changed meanwhile gets lists of its own.
struct DueRecordCopies {
    // The due centre's copy of a company: the walk reads the same of it.
    using CompanyCopy = DueSource;
    std::vector<CompanyCopy> companies;
    std::vector<std::shared_ptr<const AccountModel>> accounts; // detached copies

    static CompanyCopy copyOf(const Company &company);
};

// Copies the non-archived companies and all accounts of db in steps, on the window thread. The records
// themselves are remembered too (on this side only), so what a walk found can be read back from them.
class DueRecordCopier {
public:
    explicit DueRecordCopier(DatabaseService &db);
    // Copies up to records more companies or accounts; true once all are copied.
    bool advance(std::size_t records);
    bool done() const;
    DueRecordCopies takeCopies() { return std::move(_copies); }
    std::vector<std::weak_ptr<Company>> takeCompanies();
    std::vector<std::weak_ptr<AccountModel>> takeAccounts();

private:
    std::vector<std::shared_ptr<Company>> _companies;
    std::vector<std::shared_ptr<AccountModel>> _accounts;
    std::size_t _nextCompany = 0;
    std::size_t _nextAccount = 0;
    DueRecordCopies _copies;
};

// One dated item, located by its place in the walk.
struct DueDatedItem {
    enum class Kind : std::uint8_t { Licence, Permit, WorkerDocument, AccountDue, AccountDocument };
    qint32 day = 0;     // the calendar day it falls on, days since 1970-01-01
    quint32 record = 0; // the company's or the account's place in the walk
    quint32 entry = 0;  // licence entry or worker; an account's document
    quint32 document = 0;
    Kind kind = Kind::Licence;
};

// The dates of one walk. The count reads the dates not marked not important, the expiry check every
// dated item; both count days from the moment they are asked for, which is never before the walk and
// at most keptDays after its day: only the dates that some moment until then can count are kept, as
// most of an office's dates lie years ahead.
struct DueDates {
    static constexpr qint64 windowDays = 90;
    static constexpr qint64 keptDays = 90;

    std::vector<qint32> counted;     // the days of the items not marked not important, ascending
    int accountsWithBalance = 0;     // accounts with a balance not marked not important
    std::vector<DueDatedItem> items; // every dated item kept, in the walk's order
    qint64 walkedAt = 0;             // the walk's moment, microseconds since the epoch
    qint64 walkedDay = 0;            // the office's day of the walk
    // The records walked, for reading the found items back; set on the window thread.
    std::vector<std::weak_ptr<Company>> companies;
    std::vector<std::weak_ptr<AccountModel>> accounts;

    // Reads the dates of the copies; for any thread. Marks are the centre's marks at the walk's
    // start; days before the office's today are left out, as no later moment counts them.
    static std::shared_ptr<DueDates> walk(const DueRecordCopies &copies, const MarkSet &documentMarks,
                                          const MarkSet &accountMarks, const kovra::DateTime &now);
    // The same at once on the window thread, records to read back included.
    static std::shared_ptr<DueDates> collect(DatabaseService &db, const DismissedMarks &marks,
                                             const kovra::DateTime &now);

    // Whether the walk still answers for now: not before it, nor past its kept days.
    bool answersAt(const kovra::DateTime &now) const;
    // Items 0 to 90 whole days away at now, plus the accounts.
    int countAt(const kovra::DateTime &now) const;
    // The items 0 to 90 whole days away at now whose day count onDay accepts, in the walk's order,
    // each with its day count.
    std::vector<std::pair<const DueDatedItem *, qint64>> itemsOn(const kovra::DateTime &now,
                                                                 bool (*onDay)(qint64 days)) const;
};

} // namespace orlumo
