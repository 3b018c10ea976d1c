#pragma once

#include "state/account_form_model.h"
#include "widgets/accounts/account_form_parts.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <memory>

class QLabel;
class QListWidget;

namespace orlumo {

class ActionButton;
class CustomTextField;
class DateBox;
class RowsEditor;
class TotalsStrip;

// The customer account form: the holder's name with suggestions, the items (a table on wide
// screens, cards on narrow ones), the totals, save and print. Opened over the window with
// pushPage(); it closes itself after a successful save.
class AccountFormPage : public QWidget {
    Q_OBJECT
public:
    // account: a stored account to edit, or null for a new one.
    explicit AccountFormPage(std::shared_ptr<AccountModel> account = nullptr, QWidget *parent = nullptr);

    const AccountFormModel &model() const { return *_model; }
    bool isSaving() const { return _saving; }

    QCoro::Task<> saveAccount();
    // Renders off the window thread and opens the print dialog; returns at once.
    void printAccount();

private:
    // The back button: with unsaved changes, asks before they are dropped.
    void askBeforeLeaving();
    RowsEditor::Row makeRow(const QString &id, bool table);
    QWidget *makeTableHeading();
    void addItem();
    void removeItem(const QString &id);
    void pickDueDate(const QString &id, DateBox *box);
    void showDueDate(const QString &id, DateBox *box, bool table);
    void refreshSuggestions();
    void refreshTotals();
    void setSaving(bool saving);

    std::shared_ptr<AccountFormModel> _model;
    bool _saving = false;
    CustomTextField *_name;
    QLabel *_nameError;
    QListWidget *_suggestions;
    RowsEditor *_editor;
    TotalsStrip *_totals;
    ActionButton *_save;
};

} // namespace orlumo
