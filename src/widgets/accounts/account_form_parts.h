#pragma once
// Pieces the customer account form and the daily cash sheet form are both built from.

#include "widgets/accounts/account_icons.h"
#include "widgets/icons.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QDate>
#include <QFrame>
#include <QPointer>
#include <QPushButton>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace orlumo {

class ActionButton;
class PageTitle;
class PdfDocument;

// The colours the forms give their figures.
namespace FormInk {
inline const QColor blue{0x19, 0x76, 0xD2};
inline const QColor green{0x2E, 0x7D, 0x32};
inline const QColor red{0xD3, 0x2F, 0x2F};
inline const QColor orange{0xEF, 0x6C, 0x00};
// The same colour as the active look shows it: lighter on the dark look, where these deep shades
// would hardly stand out from the background.
QColor shown(const QColor &ink);
} // namespace FormInk

// The frame of a form page: a top bar with the back button, the title and the print button, and a
// body that scrolls as one column.
class FormScaffold {
public:
    FormScaffold(QWidget *page, const QString &title, AccountIcon titleIcon);
    QVBoxLayout *body() const { return _body; }
    QToolButton *printButton() const { return _print; }
    QToolButton *backButton() const { return _back; }
    PageTitle *title() const { return _title; }

private:
    QToolButton *_back;
    PageTitle *_title;
    QToolButton *_print;
    QVBoxLayout *_body;
};

// A bold section heading of a form.
QLabel *formHeading(const QString &text);
// The red round delete button of an item row or card.
QToolButton *deleteRowButton();
// The heading row of an items table: bold labels centred over their columns, each after its mark
// when it has one, on a light tint.
struct HeadingColumn {
    QString text;
    int stretch;
    std::optional<AccountIcon> mark;
};
QFrame *tableHeading(const std::vector<HeadingColumn> &columns, const QColor &tint);

// The full-width save button of a form: an add mark for a new record, a save mark when editing.
ActionButton *formSaveButton(const QString &label, bool edit, std::function<void()> onPressed);
// Shows or ends the save button's progress ring, keeping its mark.
void showSaving(ActionButton *button, bool saving, bool edit);

// The full-width outlined button that adds a row.
QPushButton *addRowButton(const QString &label);
// Makes a button span the form's width with its icon and label kept together in the middle.
void spanWidth(QPushButton *button);
// The frame of one item, as a table row or a card, named for tests and carrying the item's id.
QFrame *itemFrame(const QString &id);
// An item as a table row: its layout, holding already the task cell (task field and delete button)
// at twice the width of a plain cell; the caller adds the other cells.
QHBoxLayout *tableRowLayout(QFrame *row, QWidget *task, QWidget *remove);
// An item as a card: its column, holding already the title (*title) with the delete button.
QVBoxLayout *cardLayout(QFrame *card, QWidget *remove, QLabel **title);
// A label over its field.
QVBoxLayout *labelled(const QString &label, QWidget *field);
// Two labelled fields side by side.
QHBoxLayout *sideBySide(const QString &firstLabel, QWidget *first, const QString &secondLabel, QWidget *second);
// A one-line input of a table cell, with a hint.
QLineEdit *cellField(const QString &hint, const QString &objectName, bool numeric);

// Three figures side by side, each a label over a value, with thin lines between them.
class TotalsStrip : public QFrame {
    Q_OBJECT
public:
    explicit TotalsStrip(const QStringList &labels, const QStringList &valueObjectNames, QWidget *parent = nullptr);
    void setValue(int index, const QString &text, const QColor &color);
    QLabel *valueLabel(int index) const { return _values.at(std::size_t(index)); }

private:
    std::vector<QLabel *> _values;
};

// The rows of a form's working list: a table when the editor is wider than 800 pixels, cards at 800
// or less, chosen again at every layout. A row's widgets are made once (when the editor opens, when
// the row is added, or when the editor changes between table and cards), so typed text stays.
class RowsEditor : public QWidget {
    Q_OBJECT
public:
    struct Row {
        QWidget *widget = nullptr;
        // Called after every change of the list: the row's position from 0, and whether rows may be deleted.
        std::function<void(int position, bool deletable)> refresh;
    };
    using RowFactory = std::function<Row(const QString &id, bool table)>;

    RowsEditor(std::function<QWidget *()> tableHeading, RowFactory makeRow, QWidget *parent = nullptr);

    // Makes every row anew from the ids, in order.
    void setRows(const QStringList &ids);
    void appendRow(const QString &id);
    void removeRow(const QString &id);
    bool isTable() const { return _table; }
    // The widget of the row with this id, or null.
    QWidget *rowWidget(const QString &id) const;

    static constexpr int kTableMinWidth = 801;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void refreshAll();
    // Rows made after the form was built would come last in the Tab order: they follow the editor.
    void chainRows();

    std::function<QWidget *()> _tableHeading;
    RowFactory _makeRow;
    QVBoxLayout *_column;
    QWidget *_heading = nullptr;
    bool _table = false;
    QStringList _ids;
    std::map<QString, Row> _rows;
};

// Adds a form's items to body: a rows editor showing the rows of ids in order, and under it the
// button that adds a row, labelled addLabel and calling onAdd. Returns the editor.
RowsEditor *addItemsEditor(QVBoxLayout *body, const QStringList &ids, std::function<QWidget *()> tableHeading,
                           RowsEditor::RowFactory makeRow, const QString &addLabel, std::function<void()> onAdd);

// A clickable box showing a date (or a grey prompt), with an optional calendar mark.
class DateBox : public QPushButton {
    Q_OBJECT
public:
    DateBox(bool withMark, QWidget *parent = nullptr);
    void setDate(const QString &text, bool isPrompt);
    bool isPrompt() const { return _prompt; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColors();
    bool _prompt = false;
};

// The picked day of the calendar picker, or nothing when cancelled.
using DayCallback = std::function<void(std::optional<QDate>)>;
// The toolkit's calendar over the window, in the language of the interface, offering first to last;
// it starts on initial (brought inside that range).
void showCalendarPicker(QWidget *anyWidgetInWindow, const QDate &initial, const QDate &first, const QDate &last,
                        DayCallback onResult);
// The days the forms' pickers offer: 1 January 2020 to 1 January 2030.
QDate firstPickableDay();
QDate lastPickableDay();

// Renders the document off the window thread and hands it to the print dialog under fileName. A
// failure shows failurePrefix and its text in red while page is still open.
QCoro::Task<> printDocument(QPointer<QWidget> page, PdfDocument document, QString fileName, QString failurePrefix);

// The shared confirm dialog with a coloured mark before its title, its confirming button filled in
// confirmFill and its cancel button labelled cancelLabel. onResult as for showConfirmDialog.
void showMarkedConfirm(QWidget *anyWidgetInWindow, const QString &title, const QString &message,
                       const QString &confirmLabel, const QColor &confirmFill, const QString &cancelLabel,
                       std::function<void(std::optional<bool>)> onResult);
// The same for coroutines.
QCoro::Task<std::optional<bool>> askMarkedConfirm(QWidget *anyWidgetInWindow, QString title, QString message,
                                                  QString confirmLabel, QColor confirmFill, QString cancelLabel);

} // namespace orlumo
