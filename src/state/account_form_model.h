#pragma once

#include "models/company.h"
#include "state/account_items.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace orlumo {

// The rules of the customer account form: what it takes over from a stored account, its working
// list of items (id, taskType, requiredAmount, receivedAmount, dueDate), the totals, the holder-name
// suggestions and how a save maps onto the account. The page shows it and reports its outcomes.
class AccountFormModel : public AccountItems {
public:
    // account: the stored account to edit, or null for a new one. companies: the suggestion source.
    // An account without items gets one item made from its totals and due date (the opener stores it).
    AccountFormModel(std::shared_ptr<AccountModel> account, const std::vector<std::shared_ptr<Company>> &companies);

    bool isEditMode() const { return bool(_account); }
    const std::shared_ptr<AccountModel> &account() const { return _account; }
    // True when opening gave an item-less account its first item; it is then stored at once. Never for a
    // stand-in for unreadable bytes, which keeps its (empty) items.
    bool convertedOnOpening() const { return _converted; }
    // Whether the person changed anything since the form was opened.
    bool hasChanges() const;

    // The holder's name as typed.
    QString name;

    // ---- items
    QString addItem(); // the new item's id
    void setTaskType(int index, const QString &text);
    void setRequiredText(int index, const QString &text);
    void setReceivedText(int index, const QString &text);
    void setDueDate(int index, const kovra::DateTime &date);
    std::optional<kovra::DateTime> dueDateAt(int index) const;

    double totalRequired() const { return sum("requiredAmount"); }
    double totalReceived() const { return sum("receivedAmount"); }
    double totalRemaining() const { return totalRequired() - totalReceived(); }

    // ---- holder-name suggestions
    const QStringList &availableNames() const { return _availableNames; }
    const QStringList &filteredNames() const { return _filteredNames; }
    bool suggestionsOpen() const { return _showSuggestions && !_filteredNames.isEmpty(); }
    // The user changed the name text.
    void nameEdited(const QString &text);
    // The user picked a suggestion: it becomes the name and the list closes.
    void pickSuggestion(const QString &suggestion);

    // ---- saving
    enum class Problem { None, NameRequired, NoItems };
    // The rules checked before anything is stored; the name is tested as typed, so blanks pass.
    Problem check() const;
    // The save mapping: name trimmed, totals, the first item's due date (or now), items, last change.
    void applyTo(AccountModel &account, const kovra::DateTime &now) const;
    // Asked in create mode when an account with the name exists: true adds the account anyway.
    using DuplicatePrompt = std::function<QCoro::Task<bool>(QString storedName)>;
    static QCoro::Task<AccountSaveResult> save(std::shared_ptr<AccountFormModel> form, DatabaseService &db,
                                               DuplicatePrompt askAddAnyway);

    // ---- the rules themselves
    static kovra::Value::Map newItem();
    // A stored item as the form takes it over. A due date it cannot read stays unset: a date nobody
    // picked would show the item as due and be saved as if someone had.
    static kovra::Value::Map acceptItem(const kovra::Value::Map &stored);
    // Company names and worker names, once each, in code-unit order.
    static QStringList namesFrom(const std::vector<std::shared_ptr<Company>> &companies);
    // The names that contain text (case-sensitive, untrimmed); all of them for an empty text.
    static QStringList filterNames(const QStringList &names, const QString &text);
    // The starting text of an amount field: empty unless above 0, else its shortest form (150 -> "150.0").
    static QString amountFieldText(const kovra::Value &amount);
    // The suggested document name of the print: "Account_<name>_<d>_<m>_<yyyy>.pdf".
    static QString printFileName(const QString &typedName, const QDate &today, bool arabic);

private:
    std::shared_ptr<AccountModel> _account;
    bool _converted = false;
    std::optional<OpenedAccount> _opened;
    kovra::DateTime _openedAt;
    kovra::Value::Map _untouched; // what a save would write had nothing been changed
    QStringList _availableNames;
    QStringList _filteredNames;
    bool _showSuggestions = false;
};

} // namespace orlumo
