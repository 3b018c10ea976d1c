/*
 * Supplies the pieces account forms are put together from: a page scaffold, headings and fields, a
 * totals strip, an editor for a changing list of rows, date picking, printing and a marked
 * confirmation. Many of the builders return widgets without a parent, so the caller has to put
 * them into a layout, which takes them over. RowsEditor leaves the content of its rows to a
 * factory from the caller and changes between table and card form with its width. Dialog answers
 * arrive later, through callbacks or an awaited task.
 */
#include "widgets/accounts/account_form_parts.h"

#include "formats/pdf_document.h"
#include "utils/app_theme.h"
#include "utils/async_steps.h"
#include "utils/text.h"
#include "utils/work_pool.h"
#include "widgets/action_button.h"
#include "widgets/card_keys.h"
#include "widgets/confirm_dialog.h"
#include "widgets/date_picker_look.h"
#include "widgets/dialog_overlay.h"
#include "widgets/page_push.h"
#include "widgets/page_title.h"
#include "widgets/pdf_printer.h"
#include "widgets/snack_message.h"
#include "widgets/text_label.h"

#include <QCalendarWidget>
#include <QCoro/QCoroFuture>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <coroutine>

namespace orlumo {

namespace {

QToolButton *barButton(const QIcon &icon, const QString &objectName, const QString &tip)
{
    auto *b = new QToolButton;
    b->setObjectName(objectName);
    b->setIcon(icon);
    b->setIconSize(QSize(24, 24));
    b->setToolTip(tip);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    // The hover fill is a half-transparent grey, so it shows on light and dark bars alike.
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 6px; border-radius: 18px; }"
                                    "QToolButton:hover { background-color: rgba(127, 127, 127, 40); }"));
    return b;
}

} // namespace

// On the dark theme an ink keeps its hue and saturation but is raised to a lightness of at least
// 0.62: 0.35 becomes 0.62, while 0.8 stays. The raised colour is opaque whatever alpha ink had. On
// the light theme ink comes back unchanged.
QColor FormInk::shown(const QColor &ink)
{
    if (!AppTheme::active().dark)
        return ink;
    const QColor hsl = ink.toHsl();
    return QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), std::max(hsl.lightnessF(), 0.62f));
}

// Installs a layout on page, which must not have one yet. The widgets end up owned by page through
// that layout; the scaffold only keeps pointers to some of them, which are valid as long as page
// lives.
FormScaffold::FormScaffold(QWidget *page, const QString &title, AccountIcon titleIcon)
{
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("formTopBar"));
    // A bar in the page's own colours: the shared title is green on light and white on dark.
    bar->setAttribute(Qt::WA_StyledBackground);
    // The selector names the bar itself, so the border is not repeated on the buttons and the
    // title inside it.
    bar->setStyleSheet(QStringLiteral("QWidget#formTopBar { border-bottom: 1px solid rgba(127, 127, 127, 60); }"));
    bar->setFixedHeight(56);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 8, 4);
    _back = barButton(makeIcon(Icon::ChevronBack), QStringLiteral("formBackButton"), _tr("رجوع", "Back"));
    QObject::connect(_back, &QToolButton::clicked, page, [page] { closePage(page); });
    // Inbox only holds the place: replaceControlIcon takes over its position and size for
    // titleIcon and hides it.
    _title = new PageTitle(title, Icon::Inbox);
    _title->setObjectName(QStringLiteral("formTitle"));
    replaceControlIcon(_title, titleIcon, [](const QPalette &pal) {
        const AppTheme &t = AppTheme::forPalette(pal);
        return t.dark ? QColor(Qt::white) : t.primary;
    });
    // No click is connected here, so the button does nothing until the page connects it.
    _print = barButton(makeAccountIcon(AccountIcon::Print), QStringLiteral("formPrintButton"), _tr("طباعة", "Print"));
    row->addWidget(_back);
    row->addWidget(_title, 1);
    row->addWidget(_print);
    outer->addWidget(bar);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("formScroll"));
    // Lets the content follow the width of the viewport, which is how a RowsEditor inside learns
    // that it should change between table and cards.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("formBody"));
    _body = new QVBoxLayout(content);
    _body->setContentsMargins(16, 16, 16, 24);
    _body->setSpacing(12);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
}

QLabel *formHeading(const QString &text)
{
    auto *l = new TextLabel(text);
    QFont f = l->font();
    f.setBold(true);
    // Taken from the label's own font, so a larger application font carries over: 10 points become
    // 11.
    f.setPointSizeF(f.pointSizeF() * 1.1);
    l->setFont(f);
    return l;
}

QToolButton *deleteRowButton()
{
    auto *b = new QToolButton;
    b->setObjectName(QStringLiteral("deleteItemButton"));
    b->setIcon(makeAccountIcon(AccountIcon::Delete, AppTheme::errorRed));
    b->setIconSize(QSize(20, 20));
    b->setToolTip(_tr("حذف", "Delete"));
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 4px; border-radius: 14px; }"
                                    "QToolButton:hover { background-color: rgba(244, 67, 54, 30); }"));
    return b;
}

QFrame *tableHeading(const std::vector<HeadingColumn> &columns, const QColor &tint)
{
    auto *heading = new QFrame;
    heading->setObjectName(QStringLiteral("itemsTableHeading"));
    // HexArgb keeps the alpha of tint; the plain name would drop it and give a solid band.
    heading->setStyleSheet(QStringLiteral("QFrame#itemsTableHeading { background-color: %1; border-radius: 8px; }")
                               .arg(tint.name(QColor::HexArgb)));
    auto *row = new QHBoxLayout(heading);
    row->setContentsMargins(8, 10, 8, 10);
    for (const HeadingColumn &c : columns) {
        auto *cell = new QHBoxLayout;
        cell->setSpacing(6);
        // This stretch and the one after the label share the spare width, which centres the mark
        // and text in the column.
        cell->addStretch(1);
        if (c.mark)
            cell->addWidget(new AccountIconView(*c.mark, 16));
        auto *label = new TextLabel(c.text);
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
        cell->addWidget(label);
        cell->addStretch(1);
        // The columns line up with the rows only if the row cells use the same stretch factors;
        // tableRowLayout gives its first cell 2.
        row->addLayout(cell, c.stretch);
    }
    return heading;
}

ActionButton *formSaveButton(const QString &label, bool edit, std::function<void()> onPressed)
{
    auto *save = new ActionButton(label, Icon::Add, std::move(onPressed));
    save->setObjectName(QStringLiteral("saveAccountButton"));
    spanWidth(save);
    // Sets the idle look at once, so that an edit form opens with the save icon and a new entry
    // keeps the add icon.
    showSaving(save, false, edit);
    return save;
}

void showSaving(ActionButton *button, bool saving, bool edit)
{
    button->setLoading(saving);
    // The save icon is put back whenever loading ends on an edit form; while loading, the look is
    // left to setLoading.
    if (!saving && edit)
        button->setIcon(makeAccountIcon(AccountIcon::Save, Qt::white));
}

QPushButton *addRowButton(const QString &label)
{
    auto *add = new QPushButton(makeIcon(Icon::Add), label);
    add->setObjectName(QStringLiteral("addItemButton"));
    add->setProperty("variant", QStringLiteral("outlined"));
    add->setCursor(Qt::PointingHandCursor);
    spanWidth(add);
    return add;
}

void spanWidth(QPushButton *button)
{
    // The style sheet set below replaces any the button already had, so further styling has to
    // come after this call.
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Styled buttons otherwise draw a wide button's label at one end and its icon in the middle.
    button->setStyleSheet(QStringLiteral("QPushButton { text-align: center; }"));
}

QFrame *itemFrame(const QString &id)
{
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("itemRow"));
    frame->setProperty("itemId", id);
    return frame;
}

// Builds the first cell, where task takes the spare width and remove sits beside it. The row
// layout is returned so that the caller can append the other cells in the order of the heading.
QHBoxLayout *tableRowLayout(QFrame *row, QWidget *task, QWidget *remove)
{
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 6, 8, 6);
    auto *taskCell = new QHBoxLayout;
    taskCell->setSpacing(4);
    taskCell->addWidget(task, 1);
    taskCell->addWidget(remove);
    layout->addLayout(taskCell, 2);
    return layout;
}

// Builds a card with its title line and returns the column for the fields. title must not be null:
// it receives the heading, which starts empty and is for the caller to fill.
QVBoxLayout *cardLayout(QFrame *card, QWidget *remove, QLabel **title)
{
    card->setProperty("orlumoRole", QStringLiteral("card"));
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(14, 10, 14, 14);
    col->setSpacing(6);
    auto *head = new QHBoxLayout;
    *title = formHeading(QString());
    (*title)->setObjectName(QStringLiteral("itemTitle"));
    head->addWidget(*title, 1);
    head->addWidget(remove);
    col->addLayout(head);
    return col;
}

QVBoxLayout *labelled(const QString &label, QWidget *field)
{
    auto *box = new QVBoxLayout;
    box->setSpacing(4);
    box->addWidget(new TextLabel(label));
    box->addWidget(field);
    return box;
}

QHBoxLayout *sideBySide(const QString &firstLabel, QWidget *first, const QString &secondLabel, QWidget *second)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->addLayout(labelled(firstLabel, first), 1);
    row->addLayout(labelled(secondLabel, second), 1);
    return row;
}

QLineEdit *cellField(const QString &hint, const QString &objectName, bool numeric)
{
    auto *e = new QLineEdit;
    e->setObjectName(objectName);
    e->setPlaceholderText(hint);
    // Sets only a keyboard hint and the alignment. No validator is installed, so letters can still
    // be typed and whoever reads the field has to parse it. The alignment uses the layout
    // direction at this moment and does not follow a later change.
    if (numeric) {
        e->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        // Digits would otherwise stand at the left of a right-to-left form.
        e->setAlignment(Qt::AlignAbsolute |
                        (QGuiApplication::layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
    }
    return e;
}

// ---- totals

TotalsStrip::TotalsStrip(const QStringList &labels, const QStringList &valueObjectNames, QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("totalsPanel"));
    setProperty("orlumoRole", QStringLiteral("card"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 14, 12, 14);
    row->setSpacing(8);
    // The two lists run in parallel, so valueObjectNames needs at least as many entries as labels.
    for (int i = 0; i < labels.size(); ++i) {
        // A rule goes before each column but the first: three labels give two rules.
        if (i > 0) {
            auto *rule = new QFrame;
            rule->setFrameShape(QFrame::VLine);
            rule->setStyleSheet(QStringLiteral("color: rgba(127, 127, 127, 90); border: none;"
                                               " background-color: rgba(127, 127, 127, 90);"));
            rule->setFixedWidth(1);
            row->addWidget(rule);
        }
        auto *col = new QVBoxLayout;
        col->setSpacing(6);
        auto *label = new TextLabel(labels.at(i));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setStyleSheet(
            QStringLiteral("color: palette(placeholder-text); border: none; background: transparent;"));
        auto *value = new TextLabel;
        value->setObjectName(valueObjectNames.at(i));
        value->setAlignment(Qt::AlignCenter);
        QFont f = value->font();
        f.setBold(true);
        f.setPointSizeF(f.pointSizeF() * 1.2);
        value->setFont(f);
        col->addWidget(label);
        col->addWidget(value);
        row->addLayout(col, 1);
        // The order of labels is thus the index that setValue expects.
        _values.push_back(value);
    }
}

void TotalsStrip::setValue(int index, const QString &text, const QColor &color)
{
    // at() throws for an index outside the strip; a negative one turns into a huge unsigned number
    // and throws as well.
    QLabel *v = _values.at(std::size_t(index));
    v->setText(text);
    // The ink is adapted to the theme active now, so after a theme change the value has to be set
    // again.
    v->setStyleSheet(
        QStringLiteral("color: %1; border: none; background: transparent;").arg(FormInk::shown(color).name()));
}

// ---- rows editor

RowsEditor *addItemsEditor(QVBoxLayout *body, const QStringList &ids, std::function<QWidget *()> tableHeading,
                           RowsEditor::RowFactory makeRow, const QString &addLabel, std::function<void()> onAdd)
{
    auto *editor = new RowsEditor(std::move(tableHeading), std::move(makeRow));
    // Runs makeRow for each id before this function returns, so makeRow cannot rely on the
    // returned editor yet.
    editor->setRows(ids);
    body->addWidget(editor);
    QPushButton *add = addRowButton(addLabel);
    QObject::connect(add, &QPushButton::clicked, add, std::move(onAdd));
    body->addWidget(add);
    return editor;
}

RowsEditor::RowsEditor(std::function<QWidget *()> tableHeading, RowFactory makeRow, QWidget *parent)
    : QWidget(parent), _tableHeading(std::move(tableHeading)), _makeRow(std::move(makeRow))
{
    setObjectName(QStringLiteral("rowsEditor"));
    passFocusOn(this); // Tab goes on into the rows
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(8);
}

void RowsEditor::setRows(const QStringList &ids)
{
    _ids = ids;
    rebuild();
}

// Throws the rows away and makes them anew in the current form. Whatever was held only in a row
// widget, such as typed text or the focus, is lost unless makeRow restores it from the caller's
// data.
void RowsEditor::rebuild()
{
    for (auto &[id, row] : _rows) {
        // Hidden at once, so that the old row takes no room beside the new ones, but deleted only
        // later because the call may come from inside one of its own signals.
        row.widget->hide();
        row.widget->deleteLater();
    }
    _rows.clear();
    if (_heading) {
        _heading->hide();
        _heading->deleteLater();
        _heading = nullptr;
    }
    // Table rows touch like lines of one table; cards stand 10 pixels apart.
    _column->setSpacing(_table ? 0 : 10);
    if (_table) {
        _heading = _tableHeading();
        _column->addWidget(_heading);
    }
    for (const QString &id : std::as_const(_ids)) {
        Row row = _makeRow(id, _table);
        _column->addWidget(row.widget);
        // Ids must be distinct: a second row with the same id would take over the entry, and the
        // first widget would stay in the column untracked.
        _rows[id] = row;
    }
    refreshAll();
}

void RowsEditor::appendRow(const QString &id)
{
    // Adds just one row and leaves the others in place, so their input survives, unlike in
    // rebuild.
    _ids << id;
    Row row = _makeRow(id, _table);
    _column->addWidget(row.widget);
    row.widget->show(); // now, not on a later turn: the new line takes the focus at once
    _rows[id] = row;
    refreshAll();
}

void RowsEditor::removeRow(const QString &id)
{
    const auto it = _rows.find(id);
    if (it == _rows.end())
        return;
    // Out of the widget tree at once (it may be the sender of this call); deleted later.
    QWidget *w = it->second.widget;
    _column->removeWidget(w);
    // Hidden before it loses its parent, since a widget without one counts as a window of its own.
    w->hide();
    w->setParent(nullptr);
    w->deleteLater();
    // Both _rows and _ids must drop the id before refreshAll, which looks up each id with at() and
    // would throw on one left over.
    _rows.erase(it);
    _ids.removeAll(id);
    refreshAll();
}

QWidget *RowsEditor::rowWidget(const QString &id) const
{
    const auto it = _rows.find(id);
    return it == _rows.end() ? nullptr : it->second.widget;
}

// Tells each row its position, counted from 0, and whether it has company. When one of two rows is
// removed, the remaining one gets 0 and false. Rows without a refresh function are skipped.
void RowsEditor::refreshAll()
{
    for (int i = 0; i < _ids.size(); ++i) {
        const Row &row = _rows.at(_ids.at(i));
        if (row.refresh)
            row.refresh(i, _ids.size() > 1);
    }
    chainRows();
}

void RowsEditor::chainRows()
{
    // _rows is looked up by id, so the focus order is taken from _ids, the order on screen, with
    // the heading in front.
    QList<QWidget *> ordered;
    if (_heading)
        ordered << _heading;
    for (const QString &id : std::as_const(_ids))
        ordered << _rows.at(id).widget;
    chainAfter(this, ordered);
}

void RowsEditor::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Rows are rebuilt only when the width crosses the limit, so ordinary resizing keeps what they
    // hold. A width exactly at the limit already gives the table.
    const bool table = width() >= kTableMinWidth;
    if (table != _table) {
        // Stored before rebuild, which reads it to choose the heading, the spacing and the kind of
        // row.
        _table = table;
        rebuild();
    }
}

// ---- date box

DateBox::DateBox(bool withMark, QWidget *parent) : QPushButton(parent)
{
    setObjectName(QStringLiteral("dueDateBox"));
    setCursor(Qt::PointingHandCursor);
    if (withMark) {
        setIcon(makeAccountIcon(AccountIcon::Calendar));
        setIconSize(QSize(18, 18));
    }
    applyColors();
}

void DateBox::setDate(const QString &text, bool isPrompt)
{
    _prompt = isPrompt;
    setText(text);
    applyColors();
}

void DateBox::changeEvent(QEvent *event)
{
    // A change of parent counts too, because the colours are taken from the parent's palette and a
    // box built without one has used the application's.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        applyColors();
    QPushButton::changeEvent(event);
}

void DateBox::applyColors()
{
    // The look comes from the surroundings: this box's own palette is the style sheet's.
    const AppTheme &t = AppTheme::forPalette(parentWidget() ? parentWidget()->palette() : QGuiApplication::palette());
    const QColor ink = _prompt ? QColor(0x9E, 0x9E, 0x9E) : t.text;
    // HexArgb keeps the alpha of the fill and the border; without it the dark theme's faint white
    // border would be solid.
    const QString sheet =
        QStringLiteral("QPushButton { background-color: %1; color: %2; border: 1px solid %3;"
                       " border-radius: %4px; padding: 7px 10px; font-weight: normal; text-align: center; }"
                       "QPushButton:hover { border-color: %5; }")
            .arg(t.inputFill.name(QColor::HexArgb), ink.name(),
                 (t.dark ? QColor(255, 255, 255, 46) : QColor(0xC4, 0xCC, 0xC2)).name(QColor::HexArgb))
            .arg(t.radius)
            .arg(t.primary.name());
    // Setting a sheet can itself raise a palette change, which leads back here through
    // changeEvent. The comparison ends that circle.
    if (sheet != styleSheet())
        setStyleSheet(sheet);
}

// ---- calendar

QDate firstPickableDay()
{
    return QDate(2020, 1, 1);
}

QDate lastPickableDay()
{
    return QDate(2030, 1, 1);
}

void showCalendarPicker(QWidget *anyWidgetInWindow, const QDate &initial, const QDate &first, const QDate &last,
                        DayCallback onResult)
{
    const bool arabic = isArabic();
    auto *dialog = new DialogOverlay(anyWidgetInWindow, datePickerTitle(arabic));
    dialog->setObjectName(QStringLiteral("calendarDialog"));
    auto *calendar = new QCalendarWidget;
    calendar->setObjectName(QStringLiteral("calendarPicker"));
    applyDatePickerLook(calendar, arabic, AppTheme::forPalette(dialog->palette()));
    calendar->setDateRange(first, last);
    // An invalid initial day opens on first, and one outside the range on the nearer end:
    // 2031-05-01 with a last day of 2030-01-01 opens on the latter. first must not be after last,
    // as std::clamp requires.
    calendar->setSelectedDate(std::clamp(initial.isValid() ? initial : first, first, last));
    dialog->body()->addWidget(calendar);

    const auto [cancel, ok] =
        addDatePickerButtons(dialog, arabic, QStringLiteral("calendarCancel"), QStringLiteral("calendarOk"));
    // The handlers share one callback, and whichever comes first swaps it for an empty one. Later
    // signals find nothing to call, so onResult runs at most once.
    auto answer = std::make_shared<DayCallback>(std::move(onResult));
    auto finish = [dialog, answer](std::optional<QDate> day) {
        dialog->close();
        if (auto fn = std::exchange(*answer, nullptr))
            fn(day);
    };
    QObject::connect(cancel, &QPushButton::clicked, dialog, [finish] { finish(std::nullopt); });
    QObject::connect(ok, &QPushButton::clicked, dialog, [finish, calendar] { finish(calendar->selectedDate()); });
    // Enter or a double click on a day accepts it without the OK button.
    QObject::connect(calendar, &QCalendarWidget::activated, dialog, [finish](QDate d) { finish(d); });
    // Closing the dialog without choosing is answered like Cancel, with no day.
    QObject::connect(dialog, &ModalOverlay::dismissed, dialog, [answer] {
        if (auto fn = std::exchange(*answer, nullptr))
            fn(std::nullopt);
    });
    dialog->open();
    // The calendar gets the focus after opening, so the arrow keys move the day at once.
    calendar->setFocus();
}

// ---- print

QCoro::Task<> printDocument(QPointer<QWidget> page, PdfDocument document, QString fileName, QString failurePrefix)
{
    // The future is made in a statement of its own: g++ 12 destroys temporaries of an awaited
    // expression twice, and the lambda holding the document would be one of them.
    auto shared = std::make_shared<const PdfDocument>(std::move(document));
    // The worker's lambda shares ownership of the document, so it stays alive for the whole
    // rendering on the pool.
    QFuture<PdfOutput> rendering = QtConcurrent::run(&workPool(), [shared] { return shared->render(); });
    const PdfOutput out = co_await rendering;
    QString error = out.error;
    // page may have been destroyed during the wait, in which case the QPointer is null and nothing
    // is printed. A rendering error skips printing as well.
    if (error.isEmpty() && page) {
        QFuture<PdfPrinter::Result> printing = PdfPrinter::print(page, out.pdf, fileName);
        const PdfPrinter::Result result = co_await printing;
        // Other outcomes leave error empty, so they end without a message.
        if (result.outcome == PdfPrinter::Outcome::Failed)
            error = result.error;
    }
    if (!error.isEmpty() && page)
        showSnackMessage(page, failurePrefix + error, true);
}

// Alters the dialog that showConfirmDialog has built, finding its buttons by object name. The
// names here must match the ones given there: a button that is not found keeps its own look or
// label.
void showMarkedConfirm(QWidget *anyWidgetInWindow, const QString &title, const QString &message,
                       const QString &confirmLabel, const QColor &confirmFill, const QString &cancelLabel,
                       std::function<void(std::optional<bool>)> onResult)
{
    DialogOverlay *dialog =
        showConfirmDialog(anyWidgetInWindow, title, message, confirmLabel, false, std::move(onResult));
    if (auto *confirm = dialog->findChild<QPushButton *>(QStringLiteral("confirmDialogConfirm")))
        confirm->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white; border: none;"
                                              " font-weight: bold; }"
                                              "QPushButton:hover { background-color: %2; }")
                                   .arg(confirmFill.name(), confirmFill.darker(112).name()));
    if (auto *cancel = dialog->findChild<QPushButton *>(QStringLiteral("confirmDialogCancel")))
        cancel->setText(cancelLabel);

    // A warning mark before the title.
    auto *titleLabel = dialog->titleLabel();
    auto *column = qobject_cast<QVBoxLayout *>(dialog->panel()->layout());
    // With any other kind of layout the dialog stays usable, only without the mark.
    if (!column)
        return;
    // Read before the title is taken out, so that the new row lands in the same place.
    const int index = column->indexOf(titleLabel);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    auto *mark = new IconView(Icon::Warning, 26);
    mark->setObjectName(QStringLiteral("dialogTitleMark"));
    mark->setColor(confirmFill);
    column->removeWidget(titleLabel);
    row->addWidget(mark);
    row->addWidget(titleLabel, 1);
    column->insertLayout(index, row);
    // The dialog placed its card before the title had its mark; it places it again when its
    // window reports a size: now, and once more when the new row has been polished and measured,
    // else the message's last line is cut off.
    auto placeAgain = [window = QPointer<QWidget>(dialog->parentWidget())] {
        if (!window)
            return;
        // Old and new size are equal: nothing is resized, but whoever handles the event places the
        // card again.
        QResizeEvent again(window->size(), window->size());
        QCoreApplication::sendEvent(window, &again);
    };
    placeAgain();
    // With dialog as context the call is dropped if the dialog is deleted first.
    QTimer::singleShot(0, dialog, placeAgain);
}

QCoro::Task<std::optional<bool>> askMarkedConfirm(QWidget *anyWidgetInWindow, QString title, QString message,
                                                  QString confirmLabel, QColor confirmFill, QString cancelLabel)
{
    // Capturing by reference works because the parameters live in the coroutine's frame, which is
    // kept while it waits for the answer.
    CallbackAwaiter<std::optional<bool>> asking{[&](auto done) {
        showMarkedConfirm(anyWidgetInWindow, title, message, confirmLabel, confirmFill, cancelLabel, std::move(done));
    }};
    const std::optional<bool> answer = co_await asking;
    co_return answer;
}

} // namespace orlumo
