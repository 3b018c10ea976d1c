/*
 * Runs a to-do screen: an entry bar above a stack that shows a progress ring, an empty note or a
 * scrolling list of rows. A control on a row or the bar calls the screen, the screen changes
 * _list, and rebuildList then turns the open and done tasks into _entries and gives the view
 * callbacks that look those entries up by index. The view calls back for heights and for widgets,
 * so rows come and go; what is being typed lives in _rowStates under the task's key. When adding,
 * ticking, deleting or saving throws, a message is shown and the rebuild is skipped.
 */
#include "screens/tasks/transactions_screen.h"

#include "screens/tasks/task_rows_view.h"

#include "models/transaction_model.h"
#include "services/records/database_service.h"
#include "utils/app_theme.h"
#include "utils/premium_design.h"
#include "utils/text.h"
#include "widgets/accessibility.h"
#include "widgets/confirm_dialog.h"
#include "widgets/empty_state.h"
#include "widgets/icons.h"
#include "widgets/progress_ring.h"
#include "widgets/section_page.h"
#include "widgets/snack_message.h"
#include "widgets/tasks/task_icons.h"
#include "widgets/text_label.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlumo {

namespace {

// The round mark at a row's start: filled green with a white tick when done, a grey ring when open.
class DoneMark : public QAbstractButton {
public:
    explicit DoneMark(QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("taskToggle"));
        setCursor(Qt::PointingHandCursor);
        setFixedSize(28, 28);
        // Checkable for a screen reader, which reads its state; the screen decides what a press does.
        setCheckable(true);
    }
    // The one place the mark's state changes. It keeps the checked flag, which a screen reader
    // reads, equal to _done, which the painting reads.
    void setDone(bool done)
    {
        _done = done;
        setChecked(done);
        update();
    }
    bool isDone() const { return _done; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Of the 28 by 28 button this leaves a 22 by 22 circle, with room for the ring's 2 wide
        // pen, which reaches 1 past the circle's edge. The tick is inset by 3 more, to 16 by 16.
        const QRectF circle = QRectF(rect()).adjusted(3, 3, -3, -3);
        if (_done) {
            p.setPen(Qt::NoPen);
            p.setBrush(AppTheme::successGreen);
            p.drawEllipse(circle);
            paintIcon(p, Icon::Check, circle.adjusted(3, 3, -3, -3), Qt::white);
        } else {
            p.setPen(QPen(QColor(0x9E, 0x9E, 0x9E), 2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(circle);
        }
    }

    // A checkable button normally flips itself on a click, before clicked is emitted. Doing
    // nothing here leaves the mark as it was until setDone is called, so when the store refuses
    // the change the mark still shows the task's real state.
    void nextCheckState() override {}

private:
    bool _done = false;
};

void paintPanel(QWidget *w, bool dark, qreal radius)
{
    QPainter p(w);
    BoxDecoration d;
    if (dark) {
        d = PremiumDesign::glassBox(radius);
        // A widget paints only inside its own rectangle, which the panel nearly fills, so a blur
        // around it would be cut off.
        d.shadowBlur = 0;
    } else {
        d.color = Qt::white;
        d.borderColor = QColor(0xE0, 0xE4, 0xDE);
        d.borderWidth = 1;
        d.borderRadius = radius;
    }
    // Inset by 1 on each side so that the border and its smoothed edge are not clipped at the
    // widget's bounds.
    d.paint(p, QRectF(w->rect()).adjusted(1, 1, -1, -1));
}

// A rounded panel behind the entry bar.
class Panel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override { paintPanel(this, AppTheme::forPalette(palette()).dark, 14); }
};

} // namespace

// One task: its mark, its text or edit field, and its buttons. Its editing state and edit text are
// kept by the screen under the row's key, so they outlast reloads and the row leaving the view.
class TransactionsScreen::Row : public QWidget {
public:
    // The row starts without a parent, and whoever asked for it gives it one. An empty key marks a
    // row that only serves for measuring: it neither stores nor shares any editing state.
    Row(TransactionsScreen *screen, std::shared_ptr<TransactionModel> task, QString key)
        : QWidget(nullptr), _screen(screen), _task(std::move(task)), _key(std::move(key))
    {
        setObjectName(QStringLiteral("taskRow"));
        auto *h = new QHBoxLayout(this);
        // The 6 above and 6 below are the 12 that guessHeight adds to the text's height; change
        // them together.
        h->setContentsMargins(10, 6, 10, 6);
        h->setSpacing(8);
        _mark = new DoneMark(this);
        h->addWidget(_mark);
        _text = new TextLabel(this);
        _text->setObjectName(QStringLiteral("taskText"));
        _text->setWordWrap(true);
        _text->setMinimumHeight(30);
        _text->installEventFilter(this);
        // The text is a stop of its own: F2 or Enter there edits it, as a double click does.
        _text->setFocusPolicy(Qt::StrongFocus);
        h->addWidget(_text, 1);
        _edit = new QLineEdit(_task->content, this);
        _edit->setObjectName(QStringLiteral("taskEditField"));
        h->addWidget(_edit, 1);
        _delete = makeIconButton(QStringLiteral("taskDelete"), makeTaskIcon(TaskIcon::Delete, AppTheme::errorRed),
                                 QStringLiteral("حذف المهمة"), this);
        _save = makeIconButton(QStringLiteral("taskSave"), makeIcon(Icon::Check, AppTheme::successGreen),
                               QStringLiteral("حفظ"), this);
        _cancel = makeIconButton(QStringLiteral("taskCancel"), makeIcon(Icon::Close, AppTheme::errorRed),
                                 QStringLiteral("إلغاء"), this);
        h->addWidget(_delete);
        h->addWidget(_save);
        h->addWidget(_cancel);

        connect(_mark, &QAbstractButton::clicked, this, [this] { _screen->toggleDone(_task); });
        connect(_delete, &QToolButton::clicked, this, [this] { _screen->deleteTransaction(_task); });
        connect(_save, &QToolButton::clicked, this, [this] { _screen->saveEdit(this); });
        connect(_edit, &QLineEdit::returnPressed, this, [this] { _screen->saveEdit(this); });
        connect(_cancel, &QToolButton::clicked, this, [this] { cancelEdit(); });
        // Needs every control above to exist, since it names and styles them.
        setTask(_task);
        followLanguage(this, [this] { nameControls(); });
        bool editing = false;
        // Takes up what an earlier widget for the same task was doing. The saved text goes in
        // before textChanged is connected below, so restoring it does not count as typing and
        // writes nothing to _rowStates.
        if (auto it = _screen->_rowStates.find(_key); it != _screen->_rowStates.end()) {
            if (it->second.editText)
                _edit->setText(*it->second.editText);
            editing = it->second.editing;
        }
        // No focus here: the view makes rows while scrolling, and a row coming back into view in
        // editing must not take the keyboard from where the user is.
        setEditing(editing, false);
        connect(_edit, &QLineEdit::textChanged, this, [this](const QString &text) {
            if (!_key.isEmpty())
                _screen->_rowStates[_key].editText = text;
        });
    }

    // The width its text has when the row is width wide and not editing.
    int textWidthAt(int width)
    {
        // The layout would otherwise place the label only when a later event is handled;
        // activating it now makes the label's width valid at once, even for a row that was never
        // shown.
        resize(width, heightForWidth(width));
        layout()->activate();
        return _text->width();
    }
    QFont textFont() const { return _text->font(); }

    const std::shared_ptr<TransactionModel> &task() const { return _task; }
    bool isEditing() const { return _editing; }
    QString editText() const { return _edit->text(); }

    // Leaves the edit field alone, so a rebuild caused by another task does not wipe out what is
    // being typed in this one.
    void setTask(std::shared_ptr<TransactionModel> task)
    {
        _task = std::move(task);
        _mark->setDone(_task->isDone);
        _text->setText(_task->content);
        nameControls();
        restyle();
    }

    void startEditing() { setEditing(true); }
    void cancelEdit()
    {
        // Setting the text fires textChanged, so the saved edit text in _rowStates goes back to
        // the task's content as well; otherwise a new widget for this task would bring the dropped
        // text back.
        _edit->setText(_task->content);
        setEditing(false);
    }
    void setEditing(bool editing, bool focus = true)
    {
        _editing = editing;
        // An entry is made only when editing starts. Leaving the editing state updates an entry
        // that exists but adds none, so rows that are merely shown do not fill the map.
        if (!_key.isEmpty() && (editing || _screen->_rowStates.count(_key)))
            _screen->_rowStates[_key].editing = editing;
        _text->setVisible(!editing);
        _delete->setVisible(!editing);
        _edit->setVisible(editing);
        _save->setVisible(editing);
        _cancel->setVisible(editing);
        if (editing && focus)
            _edit->setFocus();
    }

    void restyle()
    {
        // The label is given a fixed colour of its own, which no longer follows the application's
        // palette. That is why this runs again on a palette change as well as when the task
        // changes. The font is copied from the label, so only its strike-out differs.
        const AppTheme &theme = AppTheme::forPalette(palette());
        QFont f = _text->font();
        f.setStrikeOut(_task->isDone);
        _text->setFont(f);
        QPalette pal = _text->palette();
        pal.setColor(QPalette::WindowText, _task->isDone ? QColor(0x9E, 0x9E, 0x9E) : theme.text);
        _text->setPalette(pal);
        // Every task starts at the same side, whatever the language of its own text.
        _text->setAlignment(Qt::AlignAbsolute | Qt::AlignVCenter |
                            (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
    }

protected:
    // What a screen reader says for each control of the row, with the task's own text.
    void nameControls()
    {
        // Runs on a change of task as well as of language, since the names of the text, the mark
        // and the delete button contain the task's words.
        const QString &content = _task->content;
        // The hint follows the language; the name says what the stop is before the task's own words.
        const QString hint = _tr("انقر مرتين أو اضغط F2 للتعديل", "Double-click or press F2 to edit");
        _text->setToolTip(hint);
        _text->setAccessibleName(_tr("المهمة: ", "Task: ") + content);
        _text->setAccessibleDescription(hint);
        _mark->setAccessibleName(_tr("تمت المهمة: ", "Task done: ") + content);
        _delete->setAccessibleName(_tr("حذف المهمة: ", "Delete the task: ") + content);
        _edit->setAccessibleName(_tr("نص المهمة", "Task text"));
        _save->setAccessibleName(_tr("حفظ تعديل المهمة", "Save the task's change"));
        _cancel->setAccessibleName(_tr("إلغاء تعديل المهمة", "Cancel the task's change"));
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Returning true ends the event here, so the label does not handle the double click or
        // Enter a second time. F2 is not caught here; it passes from the label up to
        // keyPressEvent.
        if (watched == _text && event->type() == QEvent::MouseButtonDblClick) {
            startEditing();
            return true;
        }
        if (watched == _text && event->type() == QEvent::KeyPress && !_editing) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                startEditing();
                return true;
            }
        }
        return QWidget::eventFilter(watched, event);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // F2 anywhere on the row edits its text; Escape while editing puts the stored text back.
        if (event->key() == Qt::Key_F2 && !_editing) {
            startEditing();
            return;
        }
        if (event->key() == Qt::Key_Escape && _editing) {
            // Cancelling first makes the text label visible again, and only then can it take the
            // focus from the edit field that was just hidden. Without this the keyboard user would
            // lose their place in the list.
            cancelEdit();
            _text->setFocus(Qt::OtherFocusReason);
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent *) override { paintPanel(this, AppTheme::forPalette(palette()).dark, 12); }
    void changeEvent(QEvent *event) override
    {
        // Restyling sets the palette of the label, not of the row, so it does not bring another
        // palette change back to this handler.
        QWidget::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            restyle();
    }

private:
    TransactionsScreen *_screen;
    std::shared_ptr<TransactionModel> _task;
    QString _key;
    bool _editing = false;
    DoneMark *_mark;
    QLabel *_text;
    QLineEdit *_edit;
    QToolButton *_delete;
    QToolButton *_save;
    QToolButton *_cancel;
};

TransactionsScreen::TransactionsScreen(QWidget *parent) : TransactionsScreen(DatabaseService::instance(), parent) {}

TransactionsScreen::TransactionsScreen(DatabaseService &db, QWidget *parent) : QWidget(parent), _list(db)
{
    setObjectName(QStringLiteral("transactionsScreen"));
    // Has to come before the load, which switches pages in _body and fills _view.
    build();
    // The first load runs before the screen is first drawn.
    loadTransactions();
    followLanguage(this, [this] { retranslate(); });
}

TransactionsScreen::~TransactionsScreen() = default;

bool TransactionsScreen::dark() const
{
    return AppTheme::forPalette(palette()).dark;
}

void TransactionsScreen::build()
{
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(12, 12, 12, 0);
    col->setSpacing(10);

    _entryBar = new Panel(this);
    _entryBar->setObjectName(QStringLiteral("taskEntryBar"));
    auto *bar = new QHBoxLayout(_entryBar);
    bar->setContentsMargins(10, 8, 10, 8);
    bar->setSpacing(8);
    _field = new QLineEdit(_entryBar);
    _field->setObjectName(QStringLiteral("newTaskField"));
    _field->setMinimumHeight(36);
    _field->addAction(makeIcon(Icon::Add), QLineEdit::LeadingPosition);
    bar->addWidget(_field, 1);
    _add = new QPushButton(_entryBar);
    _add->setObjectName(QStringLiteral("addTaskButton"));
    _add->setProperty("orlumoRole", QStringLiteral("action"));
    _add->setCursor(Qt::PointingHandCursor);
    bar->addWidget(_add);
    connect(_add, &QPushButton::clicked, this, &TransactionsScreen::addTransaction);
    connect(_field, &QLineEdit::returnPressed, this, &TransactionsScreen::addTransaction);
    col->addWidget(_entryBar);

    _body = new QStackedWidget(this);
    _body->setObjectName(QStringLiteral("tasksBody"));
    _loadingPage = new QWidget(_body);
    auto *centre = new QVBoxLayout(_loadingPage);
    centre->addStretch(1);
    centre->addWidget(new ProgressRing(36, _loadingPage), 0, Qt::AlignCenter);
    centre->addStretch(1);
    _empty = new EmptyState(QString(), Icon::Inbox, _body);
    _empty->setObjectName(QStringLiteral("tasksEmpty"));
    // The empty list shows a receipt in place of the shared control's own mark.
    replaceControlIcon(_empty, TaskIcon::Receipt, [](const QPalette &) { return QColor(0x9E, 0x9E, 0x9E, 160); });
    // Rows are made only for what is in view: an office keeps hundreds of tasks.
    _view = new TaskRowsView(_body);
    _view->setObjectName(QStringLiteral("tasksList"));
    setAccessibleText(_view, "قائمة المهام", "Task list");
    _view->viewport()->setObjectName(QStringLiteral("tasksListContent"));
    _view->setSpacing(6);
    _view->setBottomMargin(12);
    _body->addWidget(_loadingPage);
    _body->addWidget(_empty);
    _body->addWidget(_view);
    col->addWidget(_body, 1);
}

// Ends in a rebuild because the header titles are translated when the entries are built, not when
// they are drawn.
void TransactionsScreen::retranslate()
{
    _field->setPlaceholderText(_tr("إضافة مهمة جديدة...", "Add new task..."));
    _field->setAccessibleName(_tr("مهمة جديدة", "New task"));
    _add->setText(_tr("إضافة", "Add"));
    _add->setAccessibleName(_tr("إضافة المهمة", "Add the task"));
    _empty->setMessage(_tr("لا توجد بيانات", "No Data") + u'\n' + _tr("إضافة مهمة جديدة", "Add New Task"));
    rebuildList();
}

void TransactionsScreen::loadTransactions()
{
    // While this is set, rebuildList only shows the progress page, so it must be cleared before
    // the rebuild below. After a failed load the rebuild still runs and shows whatever _list
    // holds, so the progress ring does not stay up.
    _loading = true;
    _body->setCurrentWidget(_loadingPage);
    try {
        _list.load();
    } catch (const std::exception &e) {
        showStoreError(e);
    }
    _loading = false;
    rebuildList();
}

// Returns a label without a parent, which the caller must take over: the view does so for list
// headers, guessHeight deletes its own. The colour is fixed at creation, so a change of look needs
// new headers.
QWidget *TransactionsScreen::makeHeader(const QString &name, const QString &text)
{
    auto *label = new TextLabel(text);
    label->setObjectName(name);
    QFont f = label->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.1);
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, AppTheme::forPalette(palette()).text);
    label->setPalette(pal);
    return label;
}

int TransactionsScreen::guessHeight(int index, int width)
{
    // Making a row just to learn its height would undo the gain of making few, so one sample is
    // measured per width and the rest is arithmetic. rebuildList sets _guessWidth to -1 to force
    // fresh samples, as the font or look may have changed.
    if (width != _guessWidth) {
        // Measured on a row and a header made once for the width, as they look in the list.
        auto task = std::make_shared<TransactionModel>();
        task->content = QStringLiteral("x");
        // Lives on the stack and removes itself from the viewport at the end of this block. It
        // gets the viewport as parent before it is polished and measured, so that it inherits the
        // same font and style as real rows.
        Row probe(this, task, QString());
        probe.setParent(_view->viewport());
        probe.ensurePolished();
        _rowBase = probe.heightForWidth(width);
        // At least 1, because the line count below divides by it.
        _textWidth = qMax(1, probe.textWidthAt(width));
        _textFont = probe.textFont();
        QWidget *header = makeHeader(QStringLiteral("probe"), QStringLiteral("x"));
        header->setParent(_view->viewport());
        header->ensurePolished();
        _headerHeight = header->sizeHint().height();
        delete header;
        _guessWidth = width;
    }
    Entry &e = _entries[std::size_t(index)];
    if (!e.header.isEmpty())
        return _headerHeight;
    // The text's length in one line, kept for other widths; its lines at this width as a guess (a
    // wrap at a word may add one, which the made row corrects), with the row's margins.
    const QFontMetrics fm(_textFont);
    // A single advance cannot describe text with its own line breaks, so it is laid out with word
    // wrap instead, in a rectangle tall enough not to matter. This result is not kept and is
    // worked out anew on each call.
    if (e.text.contains(u'\n'))
        return qMax(_rowBase,
                    fm.boundingRect(QRect(0, 0, _textWidth, 1 << 20), Qt::TextWordWrap, e.text).height() + 12);
    // Measured once per entry: the length in one line does not depend on the width. The entries
    // are rebuilt along with the sample font, so an old font's length is not carried over.
    if (e.advance < 0)
        e.advance = fm.horizontalAdvance(e.text);
    // Division rounded up. With an advance of 450 and a text width of 200, (450 + 199) / 200 gives
    // 3 lines; at a line spacing of 18 that is 54 + 12 = 66, unless _rowBase is larger. An empty
    // text would give 0 lines, so 1 is the least.
    const int lines = qMax(1, (e.advance + _textWidth - 1) / _textWidth);
    return qMax(_rowBase, lines * fm.lineSpacing() + 12);
}

void TransactionsScreen::rebuildList()
{
    if (_loading) {
        _body->setCurrentWidget(_loadingPage);
        return;
    }
    _entries.clear();
    std::map<QString, RowState> states;
    // A group without tasks adds nothing, not even its header. For each task listed, its saved
    // editing state is copied to states, which then replaces _rowStates.
    const auto addTasks = [&](const QString &name, const QString &title, const std::vector<TaskList::TaskPtr> &tasks) {
        if (tasks.empty())
            return;
        // The first character keeps the two kinds of key apart: '#' for a header, '=' for a task.
        // The count is in the text but not in the key, so "Active Tasks (3)" and "Active Tasks
        // (4)" are the same row to the view.
        _entries.push_back(
            {u'#' + name, name, title + QStringLiteral(" (") + QString::number(tasks.size()) + u')', {}});
        for (const auto &task : tasks) {
            const QString key = TaskList::rowKey(*task);
            _entries.push_back({u'=' + key, QString(), task->content, task});
            if (auto it = _rowStates.find(key); it != _rowStates.end())
                states.insert(*it);
        }
    };
    addTasks(QStringLiteral("activeHeader"), _tr("المهام النشطة", "Active Tasks"), _list.openTasks());
    addTasks(QStringLiteral("completedHeader"), _tr("المهام المكتملة", "Completed Tasks"), _list.doneTasks());
    // What rows of tasks no longer listed were doing is forgotten.
    _rowStates = std::move(states);
    _guessWidth = -1;

    _body->setCurrentWidget(_list.tasks().empty() ? static_cast<QWidget *>(_empty) : _view);
    TaskRowsView::Rows rows;
    rows.count = int(_entries.size());
    // The callbacks hold the screen and look up _entries when called, not a copy of it, so any
    // change to _entries calls for a new setRows.
    rows.key = [this](int i) { return _entries[std::size_t(i)].key; };
    rows.height = [this](int i, int width) { return guessHeight(i, width); };
    rows.make = [this](int i, QWidget *reuse) -> QWidget * {
        const Entry &e = _entries[std::size_t(i)];
        // Headers are made anew: their count and colours follow the list and the look.
        if (!e.header.isEmpty())
            return makeHeader(e.header, e.text);
        // Drops the '=' in front, which gives the key that _rowStates uses.
        const QString key = e.key.mid(1);
        // The cast holds because the view offers a widget back only under the key it had, and
        // widgets under a '=' key are made just below as Row. Header keys have already returned
        // above.
        Row *row = static_cast<Row *>(reuse);
        if (row)
            row->setTask(e.task);
        else
            row = new Row(this, e.task, key);
        row->setProperty("rowKey", key);
        return row;
    };
    _view->setRows(std::move(rows));
    // Applies each row's editing flag again, this time with focus, so a row still being edited has
    // the keyboard in its field after the rebuild. The object name is checked before the cast
    // because the cards include header labels too.
    for (QWidget *card : _view->cards()) {
        if (card->objectName() == QLatin1String("taskRow")) {
            auto *row = static_cast<Row *>(card);
            row->setEditing(row->isEditing());
        }
    }
}

void TransactionsScreen::addTransaction()
{
    try {
        // When nothing was added the list is left as it is, without a message, and the field keeps
        // its text.
        if (!_list.add(_field->text()))
            return;
    } catch (const std::exception &e) {
        showStoreError(e); // the typed text stays for another try
        return;
    }
    _field->clear();
    rebuildList();
    showSnackMessage(this, QStringLiteral("تم إضافة المهمة بنجاح"));
}

void TransactionsScreen::toggleDone(const std::shared_ptr<TransactionModel> &task)
{
    try {
        // The reference may be to the row's own _task, which the rebuild can replace through
        // setTask, so task is not used after this call.
        _list.toggleDone(task);
    } catch (const std::exception &e) {
        showStoreError(e);
        return;
    }
    rebuildList();
}

void TransactionsScreen::deleteTransaction(const std::shared_ptr<TransactionModel> &task)
{
    // The answer comes through a callback that may run after the screen is gone, so it holds a
    // guarded pointer and checks it first. The task is captured as a shared pointer of its own,
    // which keeps it alive even if its row is dropped meanwhile.
    QPointer<TransactionsScreen> self(this);
    showConfirmDialog(this, QStringLiteral("تأكيد الحذف"), QStringLiteral("هل أنت متأكد من حذف هذه المهمة؟"),
                      QStringLiteral("حذف"), true, [self, task](std::optional<bool> answer) {
                          // True only for a clear yes: an answer of false and an empty optional
                          // both compare unequal to true, and nothing is deleted.
                          if (!self || answer != true)
                              return;
                          try {
                              self->_list.remove(task);
                          } catch (const std::exception &e) {
                              self->showStoreError(e);
                              return;
                          }
                          self->rebuildList();
                          showSnackMessage(self, QStringLiteral("تم حذف المهمة بنجاح"));
                      });
}

void TransactionsScreen::saveEdit(Row *row)
{
    bool stored = false;
    try {
        stored = _list.saveEdit(row->task(), row->editText());
    } catch (const std::exception &e) {
        showStoreError(e); // the row stays in editing with what was typed
        return;
    }
    // Must come before the rebuild, which applies each row's flag again and would otherwise keep
    // the field open. If nothing was stored, closing the field is enough and the list is not
    // rebuilt.
    row->setEditing(false);
    if (stored)
        rebuildList();
}

void TransactionsScreen::showStoreError(const std::exception &e)
{
    showSnackMessage(this, storeErrorText(e), true);
}

void TransactionsScreen::paintEvent(QPaintEvent *)
{
    paintSectionBackground(this);
}

void TransactionsScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Rows restyle themselves, but headers keep the colour they were made with and the height
    // samples may be out of date, so the list is rebuilt too.
    if (event->type() == QEvent::PaletteChange)
        _restyleLater.request();
}

} // namespace orlumo
