#pragma once

#include "models/account_model.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace orlumo {

class DatabaseService;

using AccountList = std::vector<std::shared_ptr<AccountModel>>;

// The rules of the accounts section: loading with the one-item conversion of item-less customer
// accounts, the order, the two tabs' lists, the daily search, the duplicate badge and the figures of
// an account card.
class AccountsListModel {
public:
    // Reads every account, converts item-less customer accounts, stores the touched ones without
    // looking at the outcome, and sorts newest change first. Stand-ins for unreadable bytes stay as read.
    void load(DatabaseService &db);
    const AccountList &accounts() const { return _accounts; }

    AccountList customerAccounts() const;
    // The daily sheets that match search (lower-cased, not trimmed), in list order.
    AccountList dailyAccounts(const QString &search) const;

    static bool isDaily(const AccountModel &account) { return account.isDailyAccount.value_or(false); }
    // Gives an item-less customer account one item from its totals and due date; false when nothing changed
    // (and for a stand-in).
    static bool convertItemless(AccountModel &account);
    static bool matchesSearch(const AccountModel &sheet, const QString &search);
    // One flag per account: another account of the list has the same trimmed, lower-cased name.
    static std::vector<bool> duplicateFlags(const AccountList &list);

    // ---- card figures
    // Calendar days from the office's today to the due date (negative once passed).
    static qint64 remainingDays(const kovra::DateTime &due, const kovra::DateTime &now);
    enum class Status { Overdue, Soon, Later }; // below 0 days, 0 to 7 days, more than 7 days
    static Status status(qint64 remainingDays);
    // totalPaid against totalDue, 0 to 100; 0 when nothing is due.
    static double paidPercent(const AccountModel &account);
    // "67%": the percentage rounded, halves upward.
    static QString percentText(double percent);

private:
    // What a daily sheet is searched by: its name lower-cased, its date and its three amounts as written.
    static QStringList searchTexts(const AccountModel &sheet);

    AccountList _accounts;
    mutable std::vector<QStringList> _searchTexts; // per loaded account, made at the first search
};

} // namespace orlumo
