/*
 * Holds the editing state of an account form and maps it back onto an account. Opening turns the
 * stored account into working items and takes a snapshot of what a save would write at that
 * moment; edits then change only the name and the items. Applying the form to an account is the
 * one mapping shared by the snapshot, the change test and the save, so the three agree on totals
 * and dates. Saving checks the form, asks about a duplicate name for a new account, and then hands
 * the mapping to the store.
 */
#include "state/account_form_model.h"

#include "models/company_entries.h"
#include "services/records/database_service.h"
#include "utils/account_formats.h"
#include "utils/file_names.h"
#include "utils/record_dates.h"

#include <algorithm>
#include <set>

#include <QScopeGuard>

namespace orlumo {

using kovra::Value;

AccountFormModel::AccountFormModel(std::shared_ptr<AccountModel> account,
                                   const std::vector<std::shared_ptr<Company>> &companies)
    : _account(std::move(account)), _availableNames(namesFrom(companies)), _filteredNames(_availableNames)
{
    // What was opened, once the form holds it: a save then writes only what the person changed.
    const auto remember = qScopeGuard([this] {
        // Runs at each return of the constructor, when the name and items are already in place.
        // The time is kept because applyTo() writes it into the account, and hasChanges() must use
        // the same one to compare equal.
        _openedAt = nowDateTime();
        AccountModel asForm = _account ? AccountModel(*_account) : AccountModel();
        applyTo(asForm, _openedAt);
        _untouched = asForm.toMap();
        if (_account)
            _opened = OpenedAccount{*_account, std::move(asForm)};
    });
    // A new account opens with one blank item, so the form is never shown without a row.
    if (!_account) {
        _items.push_back(newItem());
        return;
    }
    name = _account->name;
    if (!_account->items.empty()) {
        // An item stored without an id keeps its place id, as every machine gives the same stored list.
        MapList stored = _account->items;
        entries::stampEntryIds(stored);
        for (const Value::Map &item : stored)
            _items.push_back(acceptItem(item));
        return;
    }
    // The single item carries the account's totals, so they survive the conversion: 500 due and
    // 200 paid become one item with 500 required and 200 received, which sum to the same figures.
    Value::Map first = newItem();
    first["requiredAmount"] = _account->totalDue;
    first["receivedAmount"] = _account->totalPaid;
    first["dueDate"] = _account->dueDate;
    _items.push_back(std::move(first));
    if (_account->isReadFallback())
        return; // a stand-in is shown, never written: the store refuses it
    // Written into the shared account itself, so whoever opened the form can store it when
    // convertedOnOpening() is true.
    _account->items = _items;
    _converted = true;
}

Value::Map AccountFormModel::newItem()
{
    Value::Map item;
    item.insert("id", newItemId());
    item.insert("taskType", QString());
    item.insert("requiredAmount", 0.0);
    item.insert("receivedAmount", 0.0);
    item.insert("dueDate", Value());
    return item;
}

// Builds a fresh map with the same five keys as newItem(), so later code can rely on each key
// being there. A missing or empty id is replaced by a new one, a missing task type becomes empty
// text, and an unreadable due date becomes a null value.
Value::Map AccountFormModel::acceptItem(const Value::Map &stored)
{
    Value::Map item;
    const std::optional<QString> id = valueText(stored.value("id"));
    item.insert("id", id && !id->isEmpty() ? *id : newItemId());
    item.insert("taskType", valueText(stored.value("taskType")).value_or(QString()));
    item.insert("requiredAmount", storedAmount(stored.value("requiredAmount")));
    item.insert("receivedAmount", storedAmount(stored.value("receivedAmount")));
    const std::optional<kovra::DateTime> due = itemDate(stored.value("dueDate"));
    item.insert("dueDate", due ? Value(*due) : Value());
    return item;
}

QString AccountFormModel::addItem()
{
    _items.push_back(newItem());
    return idAt(count() - 1);
}

void AccountFormModel::setTaskType(int index, const QString &text)
{
    set(index, "taskType", text);
}

void AccountFormModel::setRequiredText(int index, const QString &text)
{
    set(index, "requiredAmount", parseAmount(text));
}

void AccountFormModel::setReceivedText(int index, const QString &text)
{
    set(index, "receivedAmount", parseAmount(text));
}

void AccountFormModel::setDueDate(int index, const kovra::DateTime &date)
{
    set(index, "dueDate", date);
}

std::optional<kovra::DateTime> AccountFormModel::dueDateAt(int index) const
{
    return itemDate(item(index).value("dueDate"));
}

// The set removes duplicates and sorts in one step, so a worker listed under two companies is
// suggested once. The company pointers must not be null.
QStringList AccountFormModel::namesFrom(const std::vector<std::shared_ptr<Company>> &companies)
{
    std::set<QString> names; // QString orders by UTF-16 code units, as the list must be
    static constexpr std::string_view kRead[] = {"name"};
    for (const auto &company : companies) {
        names.insert(company->name);
        for (const Value::Map &worker : company->workers.read(kRead)) {
            const std::optional<QString> workerName = valueText(worker.value("name"));
            if (workerName && !workerName->isEmpty())
                names.insert(kovra::textApart(*workerName));
        }
    }
    return QStringList(names.begin(), names.end());
}

QStringList AccountFormModel::filterNames(const QStringList &names, const QString &text)
{
    if (text.isEmpty())
        return names;
    QStringList out;
    for (const QString &n : names)
        if (n.contains(text, Qt::CaseSensitive))
            out << n;
    return out;
}

// Filters from the full list each time, not from the previous result, so deleting a character
// brings names back. Emptying the field closes the list, though the filter then holds all names.
void AccountFormModel::nameEdited(const QString &text)
{
    name = text;
    _filteredNames = filterNames(_availableNames, text);
    _showSuggestions = !text.isEmpty();
}

void AccountFormModel::pickSuggestion(const QString &suggestion)
{
    name = suggestion;
    _showSuggestions = false;
}

QString AccountFormModel::amountFieldText(const Value &amount)
{
    const double v = storedAmount(amount);
    // A value that is not stored as a number gives an empty field, as do 0 and negative amounts.
    return amount.isNumber() && v > 0 ? shortestNumberText(v) : QString();
}

AccountFormModel::Problem AccountFormModel::check() const
{
    if (name.isEmpty())
        return Problem::NameRequired;
    if (_items.empty())
        return Problem::NoItems;
    return Problem::None;
}

// The totals are always recomputed from the items: two items requiring 100 and 50 give a total due
// of 150. The account's due date follows the first item only, not the earliest one.
void AccountFormModel::applyTo(AccountModel &account, const kovra::DateTime &now) const
{
    account.name = name.trimmed();
    account.totalDue = totalRequired();
    account.totalPaid = totalReceived();
    // hasChanges() comes here without check(), so an empty list has to be handled before item 0 is
    // read.
    account.dueDate = _items.empty() ? now : dueDateAt(0).value_or(now);
    account.items = _items;
    account.lastModified = now;
}

// The form is taken as a shared pointer by value, which keeps it alive while the prompt is awaited
// even if the page lets go of it. The database is only a reference and must outlive the task.
QCoro::Task<AccountSaveResult> AccountFormModel::save(std::shared_ptr<AccountFormModel> form, DatabaseService &db,
                                                      DuplicatePrompt askAddAnyway)
{
    if (form->check() != Problem::None)
        co_return AccountSaveResult{AccountSaveResult::Kind::Invalid, {}, {}};

    const QString trimmed = form->name.trimmed();
    if (!form->isEditMode()) {
        std::shared_ptr<AccountModel> existing;
        try {
            existing = db.findDuplicateAccount(trimmed);
        } catch (...) {
            // A failed lookup ends the save, so an account is not added without knowing whether
            // its name is taken.
            co_return AccountSaveResult{AccountSaveResult::Kind::Failed, storeErrorText(), {}};
        }
        if (existing) {
            // Without a prompt to ask, a duplicate cancels the save.
            bool addAnyway = false;
            if (askAddAnyway) {
                QCoro::Task<bool> asking = askAddAnyway(existing->name); // by name: g++ 12 and awaited temporaries
                addAnyway = co_await asking;
            }
            if (!addAnyway)
                co_return AccountSaveResult{AccountSaveResult::Kind::Cancelled, {}, {}};
        }
    }

    // Read after the prompt, so the time the person took to answer does not make the change look
    // older.
    const kovra::DateTime now = nowDateTime();
    co_return storeFormAccount(
        db, form->_account, [&](AccountModel &a) { form->applyTo(a, now); }, form->_opened ? &*form->_opened : nullptr);
}

// The five-argument arg() replaces all places in one pass, so a typed name containing "%3" is not
// filled in. For "Ali" on 5 March 2024 the English name is "Account_Ali_5_3_2024.pdf"; day and
// month are not padded, the year is padded to four digits.
QString AccountFormModel::printFileName(const QString &typedName, const QDate &today, bool arabic)
{
    // The typed name goes in as it is; only what would break a file name is replaced.
    return sanitizeFileName(QStringLiteral("%1_%2_%3_%4_%5.pdf")
                                .arg(arabic ? QStringLiteral("حساب") : QStringLiteral("Account"), typedName,
                                     QString::number(today.day()), QString::number(today.month()),
                                     QStringLiteral("%1").arg(today.year(), 4, 10, QLatin1Char('0'))));
}

// Compares results, not edits: an amount changed from 100 to 120 and back to 100 counts as
// unchanged. It starts from the copy taken at opening, so later changes to the shared account do
// not show up as the person's.
bool AccountFormModel::hasChanges() const
{
    AccountModel now = _opened ? _opened->stored : AccountModel();
    applyTo(now, _openedAt);
    return now.toMap() != _untouched;
}

} // namespace orlumo
