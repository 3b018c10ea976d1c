/*
 * Holds one daily sheet as rows plus a date while it is edited, and turns them back into an
 * account on save. The constructor loads or creates the rows and then records the opening state;
 * the setters change single rows. The opening snapshot, hasChanges and save all go through
 * applyTo, so what it writes is also what can count as a change.
 */
#include "state/daily_account_form_model.h"

#include "models/company_entries.h"
#include "utils/text.h"

#include "formats/pdf_document.h"
#include "utils/account_formats.h"
#include "utils/record_dates.h"

#include <QScopeGuard>

namespace orlumo {

using kovra::Value;

DailyAccountFormModel::DailyAccountFormModel(std::shared_ptr<AccountModel> account)
    : _account(std::move(account)), _sheetDate(nowDateTime())
{
    // What was opened, once the form holds it: a save then writes only what the person changed.
    const auto remember = qScopeGuard([this] {
        // Runs at each way out of the constructor, once the rows are ready. The time is kept so
        // that later comparisons can use the same one.
        _openedAt = nowDateTime();
        AccountModel asForm = _account ? AccountModel(*_account) : AccountModel();
        applyTo(asForm, _openedAt, isArabic());
        _untouched = asForm.toMap();
        if (_account)
            _opened = OpenedAccount{*_account, std::move(asForm)};
    });
    if (!_account) {
        _items.push_back(newItem());
        return;
    }
    _sheetDate = _account->dueDate;
    if (!_account->items.empty()) {
        // An item stored without an id keeps its place id, as every machine gives the same stored list.
        MapList stored = _account->items;
        entries::stampEntryIds(stored);
        for (const Value::Map &item : stored)
            _items.push_back(acceptItem(item));
        return;
    }
    // The sheet's totals become its first row. The spent total goes into the row too: leaving it out
    // would set the sheet's expenses to 0 at its next save.
    Value::Map first = newItem();
    first["recipient"] = _account->totalDue;
    first["expenses"] = _account->totalPaid;
    _items.push_back(std::move(first));
    if (_account->isReadFallback())
        return; // a stand-in is shown, never written: the store refuses it
    // Changes the shared record in memory. This comes before the guard above runs, so the opened
    // copy already has the row and the conversion does not count as a person's change.
    _account->items = _items;
    _converted = true;
}

Value::Map DailyAccountFormModel::newItem()
{
    Value::Map item;
    item.insert("id", newItemId());
    item.insert("taskType", QString());
    item.insert("recipient", 0.0);
    item.insert("expenses", 0.0);
    item.insert("notes", QString());
    return item;
}

Value::Map DailyAccountFormModel::acceptItem(const Value::Map &stored)
{
    // Built afresh with these five keys, so other keys of the stored row are not carried over. A
    // missing or empty id gets a new one.
    Value::Map item;
    const std::optional<QString> id = valueText(stored.value("id"));
    item.insert("id", id && !id->isEmpty() ? *id : newItemId());
    item.insert("taskType", valueText(stored.value("taskType")).value_or(QString()));
    item.insert("recipient", storedAmount(stored.value("recipient")));
    item.insert("expenses", storedAmount(stored.value("expenses")));
    item.insert("notes", valueText(stored.value("notes")).value_or(QString()));
    return item;
}

QDate DailyAccountFormModel::sheetDay() const
{
    return dayOf(_sheetDate);
}

void DailyAccountFormModel::pickDay(const QDate &day)
{
    // Picking the day already shown keeps the time in _sheetDate: 14:30 on 5 May stays 14:30,
    // while choosing 6 May sets local midnight.
    if (!day.isValid() || day == sheetDay())
        return;
    _sheetDate = kovra::DateTime::fromQDateTime(QDateTime(day, QTime(0, 0), Qt::LocalTime));
}

QString DailyAccountFormModel::addItem()
{
    _items.push_back(newItem());
    return idAt(count() - 1);
}

void DailyAccountFormModel::setTaskType(int index, const QString &text)
{
    set(index, "taskType", text);
}

void DailyAccountFormModel::setNotes(int index, const QString &text)
{
    set(index, "notes", text);
}

void DailyAccountFormModel::setRecipientText(int index, const QString &text)
{
    set(index, "recipient", parseAmount(text));
}

void DailyAccountFormModel::setExpensesText(int index, const QString &text)
{
    set(index, "expenses", parseAmount(text));
}

QString DailyAccountFormModel::sheetName(bool arabic) const
{
    // The name follows the sheet's day, so a changed date also renames the account at the next
    // save.
    return (arabic ? QStringLiteral("حساب يومي") : QStringLiteral("Daily account")) + QStringLiteral(" - ") +
           pdfShortDate(sheetDay());
}

void DailyAccountFormModel::applyTo(AccountModel &account, const kovra::DateTime &now, bool arabic) const
{
    // Fields not set here keep what account already held.
    account.name = sheetName(arabic);
    account.totalDue = totalRecipient();
    account.totalPaid = totalExpenses();
    account.dueDate = _sheetDate;
    account.items = _items;
    account.lastModified = now;
    account.isDailyAccount = true;
}

AccountSaveResult DailyAccountFormModel::save(DatabaseService &db, bool arabic)
{
    // A sheet without rows is refused before the store is reached.
    if (_items.empty())
        return {AccountSaveResult::Kind::Invalid, {}, {}};
    // Taken once, so the callback writes the same time however often it is run.
    const kovra::DateTime now = nowDateTime();
    return storeFormAccount(
        db, _account, [&](AccountModel &a) { applyTo(a, now, arabic); }, _opened ? &*_opened : nullptr);
}

QString DailyAccountFormModel::amountFieldText(const Value &amount)
{
    const double v = storedAmount(amount);
    // Zero becomes an empty field rather than "0".
    return v == 0 ? QString() : pdfWholeNumber(v);
}

QString DailyAccountFormModel::printFileName(const QDate &sheetDay, bool arabic)
{
    // Day and month are not padded: 5 March 2024 gives daily_account_5_3_2024.pdf.
    return QStringLiteral("%1_%2_%3_%4.pdf")
        .arg(arabic ? QStringLiteral("حساب_يومي") : QStringLiteral("daily_account"), QString::number(sheetDay.day()),
             QString::number(sheetDay.month()), QString::number(sheetDay.year()));
}

bool DailyAccountFormModel::hasChanges() const
{
    // Lays the form over a copy of the record as opened, or over a blank one, with the opening
    // time as lastModified. Neither later changes to the shared account nor the clock count, and
    // text typed and then restored is no change.
    AccountModel now = _opened ? _opened->stored : AccountModel();
    applyTo(now, _openedAt, isArabic());
    return now.toMap() != _untouched;
}

} // namespace orlumo
