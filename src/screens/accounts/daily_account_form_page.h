#pragma once

#include "state/daily_account_form_model.h"
#include "widgets/accounts/account_form_parts.h"

#include <QWidget>

#include <memory>

namespace orlumo {

class ActionButton;

// The daily cash sheet form: the sheet date, the rows of received and spent amounts with notes (a
// table on wide screens, cards on narrow ones), the totals, save and print. Opened over the window
// with pushPage(); it closes itself after a successful save.
class DailyAccountFormPage : public QWidget {
    Q_OBJECT
public:
    // account: a stored daily sheet to edit, or null for a new one dated now.
    explicit DailyAccountFormPage(std::shared_ptr<AccountModel> account = nullptr, QWidget *parent = nullptr);

    const DailyAccountFormModel &model() const { return *_model; }
    bool isSaving() const { return _saving; }

    void saveAccount();
    // Renders off the window thread and opens the print dialog; returns at once.
    void printAccount();

private:
    // The back button: with unsaved changes, asks before they are dropped.
    void askBeforeLeaving();
    RowsEditor::Row makeRow(const QString &id, bool table);
    QWidget *makeTableHeading();
    void addItem();
    void confirmRemove(const QString &id);
    void selectDate();
    void refreshDate();
    void refreshTotals();
    void setSaving(bool saving);

    std::shared_ptr<DailyAccountFormModel> _model;
    bool _saving = false;
    QPushButton *_dateChip;
    RowsEditor *_editor;
    TotalsStrip *_totals;
    ActionButton *_save;
};

} // namespace orlumo
