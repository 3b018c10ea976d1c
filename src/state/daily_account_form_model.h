#pragma once

#include "state/account_items.h"

#include <memory>

namespace orlumo {

// The rules of the daily cash sheet form: its rows (id, taskType, recipient, expenses, notes), the
// sheet date, the totals and how a save maps onto the daily account. The page shows it.
class DailyAccountFormModel : public AccountItems {
public:
    // account: the stored sheet to edit, or null for a new one dated now. A sheet without rows gets
    // one row from its totals (the opener stores it at once).
    explicit DailyAccountFormModel(std::shared_ptr<AccountModel> account);

    bool isEditMode() const { return bool(_account); }
    const std::shared_ptr<AccountModel> &account() const { return _account; }
    bool convertedOnOpening() const { return _converted; }
    // Whether the person changed anything since the form was opened.
    bool hasChanges() const;

    const kovra::DateTime &sheetDate() const { return _sheetDate; }
    QDate sheetDay() const;
    // A picked day replaces the sheet date (at local midnight) unless it is the sheet's own day.
    void pickDay(const QDate &day);

    QString addItem(); // the new row's id
    void setTaskType(int index, const QString &text);
    void setNotes(int index, const QString &text);
    void setRecipientText(int index, const QString &text);
    void setExpensesText(int index, const QString &text);

    double totalRecipient() const { return sum("recipient"); }
    double totalExpenses() const { return sum("expenses"); }
    double total() const { return totalRecipient() - totalExpenses(); }

    // "حساب يومي - 5/3/2025" or "Daily account - 5/3/2025", in the language of the moment of saving.
    QString sheetName(bool arabic) const;
    // The save mapping: name, received and spent totals, the sheet date, rows, last change, daily flag.
    void applyTo(AccountModel &account, const kovra::DateTime &now, bool arabic) const;
    // No duplicate check: any number of sheets may share a day. Invalid only without rows.
    AccountSaveResult save(DatabaseService &db, bool arabic);

    static kovra::Value::Map newItem();
    static kovra::Value::Map acceptItem(const kovra::Value::Map &stored);
    // The starting text of an amount field: empty for 0 or nothing, else the whole part (12.75 -> "12").
    static QString amountFieldText(const kovra::Value &amount);
    // "daily_account_5_3_2025.pdf" / "حساب_يومي_5_3_2025.pdf", from the sheet date.
    static QString printFileName(const QDate &sheetDay, bool arabic);

private:
    std::shared_ptr<AccountModel> _account;
    kovra::DateTime _sheetDate;
    bool _converted = false;
    std::optional<OpenedAccount> _opened;
    kovra::DateTime _openedAt;
    kovra::Value::Map _untouched; // what a save would write had nothing been changed
};

} // namespace orlumo
