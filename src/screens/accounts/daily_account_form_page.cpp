/*
 * Shows one daily cash sheet as editable rows and passes each edit to a shared form model as it is
 * typed. Saving, printing and the totals read that model, not the widgets, so the fields need no
 * collecting step. A row and its model item are tied by id, and the index is looked up when it is
 * needed, because positions move when rows are removed. Calls that change the amounts or the date
 * are followed by a matching refresh, since the totals strip and the date chip don't watch the
 * model. Answers from the calendar and the dialogs arrive through callbacks that first check the
 * page still exists.
 */
#include "screens/accounts/daily_account_form_page.h"

#include "formats/account_prints.h"
#include "formats/pdf_document.h"
#include "services/records/database_service.h"
#include "utils/account_formats.h"
#include "utils/app_context.h"
#include "utils/app_theme.h"
#include "utils/display_date.h"
#include "utils/text.h"
#include "widgets/action_button.h"
#include "widgets/card_keys.h"
#include "widgets/confirm_dialog.h"
#include "widgets/page_push.h"
#include "widgets/save_clash_notice.h"
#include "widgets/snack_message.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextDocument>
#include <QTextOption>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlumo {

namespace {

// The ink passes through FormInk::shown() before its name goes into the style sheet, so callers
// give the plain FormInk colour. Centring is for the table layout; cards keep the default
// alignment.
QLineEdit *amountField(const QString &hint, const QString &objectName, const QColor &ink, bool centred)
{
    QLineEdit *e = cellField(hint, objectName, true);
    e->setStyleSheet(QStringLiteral("QLineEdit { color: %1; font-weight: bold; }").arg(FormInk::shown(ink).name()));
    if (centred)
        e->setAlignment(Qt::AlignCenter);
    return e;
}

} // namespace

// The order here matters: the chip must exist before refreshDate() and the totals strip before
// refreshTotals(), because both members are plain pointers with no value until they are set below.
DailyAccountFormPage::DailyAccountFormPage(std::shared_ptr<AccountModel> account, QWidget *parent)
    : QWidget(parent), _model(std::make_shared<DailyAccountFormModel>(std::move(account)))
{
    setObjectName(QStringLiteral("dailyAccountFormPage"));
    // An account the model converted while opening it is handed to the database here, without
    // waiting for the user to press save.
    if (_model->convertedOnOpening())
        storeQuietly(DatabaseService::instance(), _model->account());

    const bool edit = _model->isEditMode();
    FormScaffold scaffold(this,
                          edit ? _tr("تعديل حساب يومي", "Edit daily account")
                               : _tr("إضافة حساب يومي جديد", "Add new daily account"),
                          AccountIcon::Calendar);
    // The back button asks before it drops unsaved changes.
    QObject::disconnect(scaffold.backButton(), nullptr, this, nullptr);
    // Must come after the disconnect, which cuts every connection from this button to the page and
    // would take this one with it.
    connect(scaffold.backButton(), &QToolButton::clicked, this, [this] { askBeforeLeaving(); });
    connect(scaffold.printButton(), &QToolButton::clicked, this, [this] { printAccount(); });
    QVBoxLayout *body = scaffold.body();

    auto *heading = new QHBoxLayout;
    heading->addWidget(formHeading(_tr("بيانات الحساب اليومي", "Daily account details")), 1);
    _dateChip = new QPushButton(makeAccountIcon(AccountIcon::Calendar), QString());
    _dateChip->setObjectName(QStringLiteral("sheetDateChip"));
    _dateChip->setProperty("variant", QStringLiteral("chip"));
    _dateChip->setCursor(Qt::PointingHandCursor);
    connect(_dateChip, &QPushButton::clicked, this, [this] { selectDate(); });
    heading->addWidget(_dateChip);
    body->addLayout(heading);
    refreshDate();

    // The editor gets ids and factories rather than finished rows. makeRow() fills its fields from
    // the model, so a row made again in the other layout shows what has been typed so far.
    _editor = addItemsEditor(
        body, _model->ids(), [this] { return makeTableHeading(); },
        [this](const QString &id, bool table) { return makeRow(id, table); }, _tr("إضافة سطر جديد", "Add new row"),
        [this] { addItem(); });

    _totals = new TotalsStrip(
        {_tr("إجمالي المبلغ المستلم", "Total received amount"), _tr("إجمالي المصروفات", "Total expenses"),
         _tr("الصافي", "Net total")},
        {QStringLiteral("totalRecipientValue"), QStringLiteral("totalExpensesValue"), QStringLiteral("netTotalValue")});
    body->addWidget(_totals);
    // The amount fields refresh the totals when their text changes, so the figures of a sheet just
    // opened need this first call.
    refreshTotals();

    _save =
        formSaveButton(edit ? _tr("حفظ التغييرات", "Save changes") : _tr("إضافة الحساب اليومي", "Add daily account"),
                       edit, [this] { saveAccount(); });
    body->addWidget(_save);
    saveOnCtrlS(this, _save);
    body->addStretch(1);
}

// The weights 2, 1, 1, 2 have to agree with the stretches in makeRow(), where the two amounts take
// 1 and the notes 2. Change them together or the headings drift away from their columns.
QWidget *DailyAccountFormPage::makeTableHeading()
{
    return tableHeading({{_tr("نوع المهمة", "Task type"), 2, std::nullopt},
                         {_tr("المبلغ المستلم", "Received amount"), 1, std::nullopt},
                         {_tr("المصروفات", "Expenses"), 1, std::nullopt},
                         {_tr("الملاحظات", "Notes"), 2, std::nullopt}},
                        QColor(21, 101, 192, 40));
}

// Builds the widgets for one item, as a table line or as a card, and wires each field to its model
// setter. The handlers capture the id, not the index: with rows a, b and c, removing a moves b
// from 1 to 0, and a handler that had kept 1 would write b's text into c.
RowsEditor::Row DailyAccountFormPage::makeRow(const QString &id, bool table)
{
    // The id must already be in the model, as the index is used unchecked. That is why addItem()
    // adds to the model before it asks the editor for a row.
    const kovra::Value::Map &item = _model->item(_model->indexOf(id));
    QFrame *frame = itemFrame(id);

    auto *task = cellField(_tr("اكتب نوع المهمة", "Enter task type"), QStringLiteral("taskField"), false);
    task->setText(item.value("taskType").stringOr());
    const QString amountHint = table ? QStringLiteral("0.0") : _tr("أدخل المبلغ", "Enter amount");
    auto *recipient = amountField(amountHint, QStringLiteral("recipientField"), FormInk::green, table);
    recipient->setText(DailyAccountFormModel::amountFieldText(item.value("recipient")));
    auto *expenses = amountField(amountHint, QStringLiteral("expensesField"), FormInk::orange, table);
    expenses->setText(DailyAccountFormModel::amountFieldText(item.value("expenses")));
    auto *remove = deleteRowButton();

    // The signals are connected after the fields are filled. Otherwise setText() would send the
    // stored values back through the setters and reach refreshTotals() while the constructor may
    // not have made the strip yet.
    connect(task, &QLineEdit::textChanged, this,
            [this, id](const QString &t) { _model->setTaskType(_model->indexOf(id), t); });
    connect(recipient, &QLineEdit::textChanged, this, [this, id](const QString &t) {
        _model->setRecipientText(_model->indexOf(id), t);
        refreshTotals();
    });
    connect(expenses, &QLineEdit::textChanged, this, [this, id](const QString &t) {
        _model->setExpensesText(_model->indexOf(id), t);
        refreshTotals();
    });
    connect(remove, &QToolButton::clicked, this, [this, id] { confirmRemove(id); });

    const QString notesText = item.value("notes").stringOr();
    // Stays null in the table layout; cardLayout() receives its address, and the refresh function
    // below tests it before writing the item number.
    QLabel *title = nullptr;
    if (table) {
        auto *notes = cellField(_tr("أضف ملاحظة...", "Add a note..."), QStringLiteral("notesField"), false);
        notes->setText(notesText);
        connect(notes, &QLineEdit::textChanged, this,
                [this, id](const QString &t) { _model->setNotes(_model->indexOf(id), t); });
        QHBoxLayout *row = tableRowLayout(frame, task, remove);
        row->addWidget(recipient, 1);
        row->addWidget(expenses, 1);
        row->addWidget(notes, 2);
    } else {
        auto *notes = new QPlainTextEdit(notesText);
        notes->setObjectName(QStringLiteral("notesField"));
        notes->setPlaceholderText(_tr("اكتب ملاحظاتك هنا", "Write your notes here"));
        // Room for two lines of text plus 22 pixels: a line spacing of 18 gives 18 * 2 + 22 = 58.
        notes->setFixedHeight(notes->fontMetrics().lineSpacing() * 2 + 22);
        // Made before it joins the page, so it is told the reading direction.
        QTextOption option = notes->document()->defaultTextOption();
        option.setTextDirection(QGuiApplication::layoutDirection());
        notes->document()->setDefaultTextOption(option);
        // This signal carries no text, unlike the one of QLineEdit, so the handler reads it from
        // the widget.
        connect(notes, &QPlainTextEdit::textChanged, this,
                [this, id, notes] { _model->setNotes(_model->indexOf(id), notes->toPlainText()); });
        QVBoxLayout *col = cardLayout(frame, remove, &title);
        col->addLayout(labelled(_tr("نوع المهمة", "Task type"), task));
        col->addLayout(
            sideBySide(_tr("المبلغ المستلم", "Received amount"), recipient, _tr("المصروفات", "Expenses"), expenses));
        col->addLayout(labelled(_tr("الملاحظات", "Notes"), notes));
    }
    // Holds what depends on the row's place among the others, so it can be run again when places
    // change without rebuilding the row. Position counts from 0: position 1 is titled as item 2 on
    // a card, and gets the grey stripe in a table, where even positions stay transparent.
    auto refresh = [frame, remove, title, table](int position, bool deletable) {
        remove->setVisible(deletable);
        if (title)
            title->setText(_tr("البند ", "Item ") + QString::number(position + 1));
        if (table)
            frame->setStyleSheet(
                QStringLiteral("QFrame#itemRow { background-color: %1; }")
                    .arg(position % 2 ? QStringLiteral("rgba(127, 127, 127, 22)") : QStringLiteral("transparent")));
    };
    return {frame, refresh};
}

// The chip keeps no date of its own, so a change of the sheet day in the model has to be followed
// by this call.
void DailyAccountFormPage::refreshDate()
{
    _dateChip->setText(displayDate(_model->sheetDay()));
}

// The picker answers later, perhaps after the page has been closed, hence the guarded pointer. An
// answer without a day leaves the sheet date as it was.
void DailyAccountFormPage::selectDate()
{
    showCalendarPicker(this, _model->sheetDay(), firstPickableDay(), lastPickableDay(),
                       [self = QPointer<DailyAccountFormPage>(this)](std::optional<QDate> day) {
                           if (!self || !day)
                               return;
                           self->_model->pickDay(*day);
                           self->refreshDate();
                       });
}

// The model creates the item and its id first; the row, the totals and the focus all follow from
// that id.
void DailyAccountFormPage::addItem()
{
    const QString id = _model->addItem();
    _editor->appendRow(id);
    refreshTotals();
    // The new line's first field takes the focus.
    if (QWidget *field = firstTabStopIn(_editor->rowWidget(id), true))
        field->setFocus(Qt::OtherFocusReason);
}

void DailyAccountFormPage::confirmRemove(const QString &id)
{
    showMarkedConfirm(this, _tr("تأكيد الحذف", "Delete confirmation"),
                      _tr("هل أنت متأكد من حذف هذا السطر؟\nلن تتمكن من التراجع عن هذا الإجراء.",
                          "Are you sure you want to delete this row?\nThis action cannot be undone."),
                      _tr("حذف", "Delete"), AppTheme::errorRed, _tr("إلغاء", "Cancel"),
                      [self = QPointer<DailyAccountFormPage>(this), id](std::optional<bool> answer) {
                          // An empty answer also differs from true, so dismissing the dialog keeps
                          // the row. canRemove() is asked again here because the rows may have
                          // changed while the question was open.
                          if (!self || answer != true || !self->_model->canRemove())
                              return;
                          // Looked up when the answer arrives, not when the question was asked; a
                          // negative index means the item has already gone.
                          const int index = self->_model->indexOf(id);
                          if (index < 0)
                              return;
                          self->_model->removeItem(index);
                          self->_editor->removeRow(id);
                          self->refreshTotals();
                      });
}

// Rewrites all three figures from the model. A net of exactly 0 counts as green, and red starts
// below it.
void DailyAccountFormPage::refreshTotals()
{
    const QString currency = QLatin1Char(' ') + _tr("ريال", "SAR");
    _totals->setValue(0, twoDecimalsText(_model->totalRecipient()) + currency, FormInk::green);
    _totals->setValue(1, twoDecimalsText(_model->totalExpenses()) + currency, FormInk::blue);
    const double net = _model->total();
    _totals->setValue(2, twoDecimalsText(net) + currency, net >= 0 ? FormInk::green : FormInk::red);
}

// The flag that saveAccount() tests and the look of the button change together here, so set the
// flag through this method.
void DailyAccountFormPage::setSaving(bool saving)
{
    _saving = saving;
    showSaving(_save, saving, _model->isEditMode());
}

// A saved sheet closes the page and a failed one keeps it open with the error, so nothing typed is
// lost. A result of another kind shows no message here and also leaves the page open.
void DailyAccountFormPage::saveAccount()
{
    if (_saving)
        return;
    if (_model->count() == 0) {
        showSnackMessage(this, _tr("يجب إضافة عنصر واحد على الأقل", "At least one item is required"), true);
        return;
    }
    setSaving(true);
    const AccountSaveResult result = _model->save(DatabaseService::instance(), isArabic());
    // Ended before the result is looked at, so that after a failure the button is ready for
    // another try.
    setSaving(false);
    if (result.kind == AccountSaveResult::Kind::Saved) {
        // Clashes come with a sheet that was saved, not with a failure: their notice takes the
        // place of the success message, and the page closes either way.
        if (!result.clashes.empty())
            tellSaveClashes(this, SaveClashes{QStringLiteral("account"), _model->sheetName(isArabic()), result.clashes,
                                              true, _model->account() ? _model->account()->recordId : QString()});
        else
            showSnackMessage(this, _model->isEditMode()
                                       ? _tr("تم تحديث الحساب اليومي بنجاح", "Daily account updated successfully")
                                       : _tr("تم إضافة الحساب اليومي بنجاح", "Daily account added successfully"));
        closePage(this);
    } else if (result.kind == AccountSaveResult::Kind::Failed) {
        showSnackMessage(this, _tr("خطأ في حفظ الحساب: ", "Error saving account: ") + result.error, true);
    }
}

// Prints the rows as they stand in the form, including edits not yet saved, and doesn't save them.
void DailyAccountFormPage::printAccount()
{
    if (_model->count() == 0) {
        showSnackMessage(this, _tr("لا توجد بيانات للطباعة", "No data to print"), true);
        return;
    }
    const bool arabic = isArabic();
    // Today comes from the application's clock and is passed beside the sheet day, which may be a
    // different date.
    const QDate today = AppContext::current().clock().now().date();
    printDocument(this, dailySheetDocument(_model->items(), _model->sheetDay(), today, arabic),
                  DailyAccountFormModel::printFileName(_model->sheetDay(), arabic),
                  _tr("تعذر إنشاء ملف الطباعة: ", "Failed to create print file: "));
}

// Without changes the page closes at once. Otherwise it closes on an explicit yes, and a dismissed
// dialog counts as staying.
void DailyAccountFormPage::askBeforeLeaving()
{
    if (!_model->hasChanges()) {
        closePage(this);
        return;
    }
    QPointer<DailyAccountFormPage> self(this);
    showConfirmDialog(this, _tr("تغييرات غير محفوظة", "Unsaved changes"),
                      _tr("لم تُحفظ تغييراتك على هذا الحساب اليومي. هل تريد الخروج دون حفظها؟",
                          "Your changes to this daily account are not saved. Leave without saving them?"),
                      _tr("خروج دون حفظ", "Leave without saving"), true, [self](std::optional<bool> leaving) {
                          if (self && leaving == true)
                              closePage(self);
                      });
}

} // namespace orlumo
