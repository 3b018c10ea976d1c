/*
 * Builds the customer account form and connects its widgets to a shared AccountFormModel, which
 * holds the edited values. What the user types goes into the model first, and the totals and
 * suggestions are then read back from it, so saving works on the model and not on the widgets.
 * Item rows are known by a string id, which is turned into an index only at the moment of use.
 * Saving is a coroutine and the dialogs answer later, so both hold the page through QPointer and
 * check it before touching it again. A successful save and a confirmed leave both close the page.
 */
#include "screens/accounts/account_form_page.h"

#include "formats/account_prints.h"
#include "services/records/database_service.h"
#include "utils/account_formats.h"
#include "utils/app_context.h"
#include "utils/app_theme.h"
#include "utils/display_date.h"
#include "utils/text.h"
#include "widgets/action_button.h"
#include "widgets/card_keys.h"
#include "widgets/confirm_dialog.h"
#include "widgets/custom_text_field.h"
#include "widgets/page_push.h"
#include "widgets/save_clash_notice.h"
#include "widgets/snack_message.h"
#include "widgets/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlumo {

namespace {

// Runs while the page's model is being constructed, so an exception escaping from here would stop
// the form from opening. Any failure becomes an empty list, and the name can still be typed by
// hand.
std::vector<std::shared_ptr<Company>> suggestionSource()
{
    try {
        return DatabaseService::instance().getAllCompanies();
    } catch (...) {
        return {}; // a store that is not open offers no names
    }
}

// Asks whether to add an account whose name is already stored. The parameters are taken by value
// because the coroutine suspends while the dialog is open, and a reference to a caller's temporary
// could dangle by then.
QCoro::Task<bool> askAddAnyway(QPointer<QWidget> page, QString storedName)
{
    if (!page)
        co_return false;
    const QString message =
        QStringLiteral("يوجد حساب بنفس الاسم \"%1\" مسجّل مسبقاً.\n\nهل تريد الإضافة على أي حال؟").arg(storedName);
    QCoro::Task<std::optional<bool>> asking =
        askMarkedConfirm(page, QStringLiteral("حساب مكرر"), message, QStringLiteral("إضافة على أي حال"),
                         QColor(0xFF, 0x98, 0x00), QStringLiteral("إلغاء"));
    const std::optional<bool> answer = co_await asking;
    // The answer has three states. An empty optional compared with true gives false, so a dialog
    // that ends without an answer counts as a refusal, and only an explicit yes adds the account.
    co_return answer == true;
}

} // namespace

AccountFormPage::AccountFormPage(std::shared_ptr<AccountModel> account, QWidget *parent)
    : QWidget(parent), _model(std::make_shared<AccountFormModel>(std::move(account), suggestionSource()))
{
    setObjectName(QStringLiteral("accountFormPage"));
    // When the model reports a conversion on opening, the account is handed to the store right
    // away, before the user has edited or saved anything.
    if (_model->convertedOnOpening())
        storeQuietly(DatabaseService::instance(), _model->account());

    const bool edit = _model->isEditMode();
    FormScaffold scaffold(this, edit ? _tr("تعديل الحساب", "Edit Account") : _tr("حساب جديد", "New Account"),
                          AccountIcon::Wallet);
    // The back button asks before it drops unsaved changes.
    QObject::disconnect(scaffold.backButton(), nullptr, this, nullptr);
    // Without the disconnect above, whatever the scaffold had connected from this button to the
    // page would run on the same click as the question about unsaved changes.
    connect(scaffold.backButton(), &QToolButton::clicked, this, [this] { askBeforeLeaving(); });
    connect(scaffold.printButton(), &QToolButton::clicked, this, [this] { printAccount(); });
    QVBoxLayout *body = scaffold.body();

    // The holder's name with its suggestions.
    body->addWidget(formHeading(_tr("اسم الحساب", "Account Name")));
    _name = new CustomTextField(
        _tr("ابحث عن اسم صاحب الحساب (مؤسسة أو عامل)", "Search for account holder (institution or worker)"),
        Icon::Search);
    _name->setObjectName(QStringLiteral("accountNameField"));
    _name->setText(_model->name);
    connect(_name, &CustomTextField::textChanged, this, [this](const QString &t) { _model->name = t; });
    // QLineEdit emits textEdited for the user's own typing but not for setText(). Filtering
    // therefore reacts to typing, while the textChanged connection above keeps the model's name in
    // step with the field.
    connect(_name->lineEdit(), &QLineEdit::textEdited, this, [this](const QString &t) {
        _model->nameEdited(t);
        refreshSuggestions();
    });
    body->addWidget(_name);
    _nameError = new TextLabel(_tr("هذا الحقل مطلوب", "This field is required"));
    _nameError->setObjectName(QStringLiteral("accountNameError"));
    _nameError->setStyleSheet(QStringLiteral("color: %1; padding: 0 12px;").arg(AppTheme::errorRed.name()));
    // Stays hidden until saveAccount() finds the name missing; each save attempt that gets as far
    // as the check sets its visibility again.
    _nameError->hide();
    body->addWidget(_nameError);
    _suggestions = new QListWidget;
    _suggestions->setObjectName(QStringLiteral("accountNameSuggestions"));
    _suggestions->setFixedHeight(150);
    _suggestions->hide();
    connect(_suggestions, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        // The text is copied first because refreshSuggestions() below clears the list, which
        // deletes the clicked item.
        const QString picked = item->text();
        _model->pickSuggestion(picked);
        _name->setText(picked); // not a user edit: no new filtering
        refreshSuggestions();
    });
    body->addWidget(_suggestions);

    // The items.
    body->addSpacing(8);
    body->addWidget(formHeading(_tr("بيانات الحساب", "Account Data")));
    // The editor gets callbacks instead of finished rows, because the same item can be built as a
    // table line or as a card, and the table flag tells makeRow() which one is wanted.
    _editor = addItemsEditor(
        body, _model->ids(), [this] { return makeTableHeading(); },
        [this](const QString &id, bool table) { return makeRow(id, table); }, _tr("إضافة سطر جديد", "Add New Line"),
        [this] { addItem(); });

    // The order of the captions fixes the slots that refreshTotals() fills by number: 0 is
    // required, 1 received and 2 remaining.
    _totals = new TotalsStrip({_tr("إجمالي المطلوب", "Total Required"), _tr("إجمالي المستلم", "Total Received"),
                               _tr("الإجمالي المتبقي", "Total Remaining")},
                              {QStringLiteral("totalRequiredValue"), QStringLiteral("totalReceivedValue"),
                               QStringLiteral("totalRemainingValue")});
    body->addWidget(_totals);
    refreshTotals();

    _save = formSaveButton(edit ? _tr("حفظ التعديل", "Save changes") : _tr("إضافة الحساب", "Add Account"), edit,
                           [this] { saveAccount(); });
    body->addWidget(_save);
    saveOnCtrlS(this, _save);
    body->addStretch(1);
}

QWidget *AccountFormPage::makeTableHeading()
{
    // The numbers 2, 1, 1, 1 pair with the columns of makeRow(), which adds both amounts and the
    // date with a stretch of 1. Change the two places together to keep headings above their cells.
    return tableHeading({{_tr("نوع المهمة", "Task Type"), 2, AccountIcon::Task},
                         {_tr("المبلغ المطلوب", "Required Amount"), 1, AccountIcon::Money},
                         {_tr("المبلغ المستلم", "Received Amount"), 1, AccountIcon::Money},
                         {_tr("تاريخ الاستحقاق", "Due Date"), 1, AccountIcon::Calendar}},
                        QColor(76, 175, 80, 36));
}

// Builds the widgets of one item and returns the frame with a callback that refreshes its
// position. The handlers capture the id, not the index, and look the index up when they fire. With
// rows a, b and c, removing a moves c from index 2 to 1, and the fields of c still write to the
// right item.
RowsEditor::Row AccountFormPage::makeRow(const QString &id, bool table)
{
    const int index = _model->indexOf(id);
    const kovra::Value::Map &item = _model->item(index);

    QFrame *frame = itemFrame(id);
    // A table field is given its caption directly. A card passes an empty string here, because
    // labelled() and sideBySide() receive the caption instead.
    auto *task = cellField(table ? _tr("نوع المهمة", "Task Type") : QString(), QStringLiteral("taskField"), false);
    task->setText(item.value("taskType").stringOr());
    auto *required =
        cellField(table ? _tr("المبلغ المطلوب", "Required Amount") : QString(), QStringLiteral("requiredField"), true);
    required->setText(AccountFormModel::amountFieldText(item.value("requiredAmount")));
    auto *received =
        cellField(table ? _tr("أدخل المبلغ", "Enter Amount") : QString(), QStringLiteral("receivedField"), true);
    received->setText(AccountFormModel::amountFieldText(item.value("receivedAmount")));
    auto *due = new DateBox(!table);
    auto *remove = deleteRowButton();

    // The handlers are connected after the fields are filled, so building a row neither writes
    // back to the model nor calls refreshTotals(). That matters in the constructor, where the
    // editor is created before _totals exists.
    connect(task, &QLineEdit::textChanged, this,
            [this, id](const QString &t) { _model->setTaskType(_model->indexOf(id), t); });
    connect(required, &QLineEdit::textChanged, this, [this, id](const QString &t) {
        _model->setRequiredText(_model->indexOf(id), t);
        refreshTotals();
    });
    connect(received, &QLineEdit::textChanged, this, [this, id](const QString &t) {
        _model->setReceivedText(_model->indexOf(id), t);
        refreshTotals();
    });
    connect(due, &QPushButton::clicked, this, [this, id, due] { pickDueDate(id, due); });
    connect(remove, &QToolButton::clicked, this, [this, id] { removeItem(id); });
    showDueDate(id, due, table);

    // Remains null for a table line; cardLayout() gets its address for a card. The refresh
    // callback below tests it before writing a number.
    QLabel *title = nullptr;
    if (table) {
        frame->setStyleSheet(QStringLiteral("QFrame#itemRow { border-bottom: 1px solid rgba(127, 127, 127, 50); }"));
        QHBoxLayout *row = tableRowLayout(frame, task, remove);
        row->addWidget(required, 1);
        row->addWidget(received, 1);
        row->addWidget(due, 1);
    } else {
        QVBoxLayout *col = cardLayout(frame, remove, &title);
        col->addLayout(labelled(_tr("نوع المهمة", "Task Type"), task));
        col->addLayout(sideBySide(_tr("المبلغ المطلوب", "Required Amount"), required,
                                  _tr("المبلغ المستلم", "Received Amount"), received));
        col->addWidget(due);
    }
    // Positions count from 0 and the shown number from 1, so position 2 becomes item 3. The
    // callback holds plain pointers to the row's widgets and must not be called once they are
    // deleted.
    auto refresh = [remove, title](int position, bool deletable) {
        remove->setVisible(deletable);
        if (title)
            title->setText(_tr("البند", "Item") + QLatin1Char(' ') + QString::number(position + 1));
    };
    return {frame, refresh};
}

// Shows the stored date, or a prompt when there is none. The second argument of setDate() is false
// for a real date and true for a prompt; the card's prompt is longer because it also names the
// field.
void AccountFormPage::showDueDate(const QString &id, DateBox *box, bool table)
{
    const std::optional<kovra::DateTime> due = _model->dueDateAt(_model->indexOf(id));
    if (due)
        box->setDate(displayDate(dayOf(*due)), false);
    else if (table)
        box->setDate(_tr("اختيار التاريخ", "Select Date"), true);
    else
        box->setDate(_tr("اختر", "Select") + QLatin1Char(' ') + _tr("تاريخ الاستحقاق", "Due Date"), true);
}

// Opens the calendar on the stored due date, or on today's date from the app clock when none is
// set. The answer arrives later, so the callback looks the item up by id again.
void AccountFormPage::pickDueDate(const QString &id, DateBox *box)
{
    const std::optional<kovra::DateTime> due = _model->dueDateAt(_model->indexOf(id));
    const QDate initial = due ? dayOf(*due) : AppContext::current().clock().now().date();
    const bool table = _editor->isTable();
    showCalendarPicker(
        this, initial, firstPickableDay(), lastPickableDay(),
        [self = QPointer<AccountFormPage>(this), id, box = QPointer<DateBox>(box), table](std::optional<QDate> day) {
            // No day means the picker was closed without a choice, and the old date stays.
            if (!self || !day)
                return;
            const int index = self->_model->indexOf(id);
            self->_model->setDueDate(index,
                                     kovra::DateTime::fromQDateTime(QDateTime(*day, QTime(0, 0), Qt::LocalTime)));
            // The box may have gone while the calendar was open. The model already has the date by
            // then, so only the display step is skipped.
            if (box)
                self->showDueDate(id, box, table);
        });
}

// The item is added to the model first because makeRow() looks its id up there when the editor
// builds the row.
void AccountFormPage::addItem()
{
    const QString id = _model->addItem();
    _editor->appendRow(id);
    refreshTotals();
    // The new line's first field takes the focus.
    if (QWidget *field = firstTabStopIn(_editor->rowWidget(id), true))
        field->setFocus(Qt::OtherFocusReason);
}

// Asks the model whether a removal is allowed, so hiding the delete button in the row's refresh
// callback is not the only guard. The index is looked up while the item still exists, and the
// totals are read after it has gone.
void AccountFormPage::removeItem(const QString &id)
{
    if (!_model->canRemove())
        return;
    _model->removeItem(_model->indexOf(id));
    _editor->removeRow(id);
    refreshTotals();
}

// Clears the list in either case, so names from an earlier filter cannot remain when it closes or
// opens again.
void AccountFormPage::refreshSuggestions()
{
    _suggestions->clear();
    if (_model->suggestionsOpen())
        _suggestions->addItems(_model->filteredNames());
    _suggestions->setVisible(_model->suggestionsOpen());
}

void AccountFormPage::refreshTotals()
{
    const QString currency = QLatin1Char(' ') + _tr("ريال", "SAR");
    _totals->setValue(0, roundedAmountText(_model->totalRequired()) + currency, FormInk::blue);
    _totals->setValue(1, roundedAmountText(_model->totalReceived()) + currency, FormInk::green);
    const double remaining = _model->totalRemaining();
    // The colour follows the number itself and not its rounded text: 300 is red, exactly 0 is
    // green and -50 is orange.
    _totals->setValue(2, roundedAmountText(remaining) + currency,
                      remaining > 0 ? FormInk::red : (remaining == 0 ? FormInk::green : FormInk::orange));
}

void AccountFormPage::setSaving(bool saving)
{
    _saving = saving;
    showSaving(_save, saving, _model->isEditMode());
}

// Checks the entries, stores them and closes the page on success. _saving is set before the first
// wait, so a second call during the save returns at once. The early returns come before
// setSaving(true) and have nothing to undo.
QCoro::Task<> AccountFormPage::saveAccount()
{
    if (_saving)
        co_return;
    const AccountFormModel::Problem problem = _model->check();
    // Set on each attempt and not only on failure, so the message disappears once a name is
    // present, even if the save then stops because there are no items.
    _nameError->setVisible(problem == AccountFormModel::Problem::NameRequired);
    if (problem == AccountFormModel::Problem::NameRequired)
        co_return;
    if (problem == AccountFormModel::Problem::NoItems) {
        showSnackMessage(this, _tr("يجب إضافة عنصر واحد على الأقل", "At least one item must be added"), true);
        co_return;
    }

    QPointer<AccountFormPage> self(this);
    setSaving(true);
    // Built and awaited by name: g++ 12 mishandles temporaries inside an awaited expression.
    const AccountFormModel::DuplicatePrompt prompt = [self](QString storedName) {
        return askAddAnyway(QPointer<QWidget>(self.data()), storedName);
    };
    QCoro::Task<AccountSaveResult> saving = AccountFormModel::save(_model, DatabaseService::instance(), prompt);
    // The page can be deleted during this wait, which may include the question about a duplicate
    // name. No member may be used afterwards until self has been checked.
    const AccountSaveResult result = co_await saving;
    if (!self)
        co_return;
    setSaving(false);
    switch (result.kind) {
    case AccountSaveResult::Kind::Saved:
        // A save with clashes is still a save: the clash notice takes the place of the success
        // message, and the page closes either way.
        if (!result.clashes.empty())
            tellSaveClashes(this, SaveClashes{QStringLiteral("account"), _model->name.trimmed(), result.clashes, true,
                                              _model->account() ? _model->account()->recordId : QString()});
        else
            showSnackMessage(this, _model->isEditMode() ? _tr("تم تحديث الحساب بنجاح", "Account updated successfully")
                                                        : _tr("تم إضافة الحساب بنجاح", "Account added successfully"));
        closePage(this);
        break;
    case AccountSaveResult::Kind::Failed:
        showSnackMessage(this, _tr("خطأ", "Error") + QStringLiteral(": ") + result.error, true);
        break;
    // Both outcomes leave the form open with its entries and show no further message.
    case AccountSaveResult::Kind::Invalid:
    case AccountSaveResult::Kind::Cancelled:
        break;
    }
}

// Prints what the form holds now, including unsaved edits. The language and the day are read once,
// so the document and its file name agree even around midnight.
void AccountFormPage::printAccount()
{
    const bool arabic = isArabic();
    const QDate today = AppContext::current().clock().now().date();
    const QString name = _name->text();
    printDocument(this, customerAccountDocument(name, _model->items(), today, arabic),
                  AccountFormModel::printFileName(name, today, arabic),
                  _tr("تعذر إنشاء ملف الطباعة", "Could not create print file") + QStringLiteral(": "));
}

// Closes at once when nothing has changed. Otherwise the answer comes through the callback, where
// a dialog dismissed without a choice keeps the form open just as a refusal does.
void AccountFormPage::askBeforeLeaving()
{
    if (!_model->hasChanges()) {
        closePage(this);
        return;
    }
    QPointer<AccountFormPage> self(this);
    showConfirmDialog(this, _tr("تغييرات غير محفوظة", "Unsaved changes"),
                      _tr("لم تُحفظ تغييراتك على هذا الحساب. هل تريد الخروج دون حفظها؟",
                          "Your changes to this account are not saved. Leave without saving them?"),
                      _tr("خروج دون حفظ", "Leave without saving"), true, [self](std::optional<bool> leaving) {
                          if (self && leaving == true)
                              closePage(self);
                      });
}

} // namespace orlumo
