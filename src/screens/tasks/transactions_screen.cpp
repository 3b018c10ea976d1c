#include "screens/tasks/transactions_screen.h"

#include "models/transaction_model.h"
#include "services/database_service.h"
#include "utils/app_theme.h"
#include "utils/premium_design.h"
#include "utils/text.h"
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
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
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
    }
    void setDone(bool done)
    {
        _done = done;
        update();
    }
    bool isDone() const { return _done; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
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

private:
    bool _done = false;
};

void paintPanel(QWidget *w, bool dark, qreal radius)
{
    QPainter p(w);
    BoxDecoration d;
    if (dark) {
        d = PremiumDesign::glassBox(radius);
        d.shadowBlur = 0;
    } else {
        d.color = Qt::white;
        d.borderColor = QColor(0xE0, 0xE4, 0xDE);
        d.borderWidth = 1;
        d.borderRadius = radius;
    }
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

// One task: its mark, its text or edit field, and its buttons. It keeps its editing state and edit
// text while the list reloads around it.
class TransactionsScreen::Row : public QWidget {
public:
    Row(TransactionsScreen *screen, std::shared_ptr<TransactionModel> task)
        : QWidget(nullptr), _screen(screen), _task(std::move(task))
    {
        setObjectName(QStringLiteral("taskRow"));
        auto *h = new QHBoxLayout(this);
        h->setContentsMargins(10, 6, 10, 6);
        h->setSpacing(8);
        _mark = new DoneMark(this);
        h->addWidget(_mark);
        _text = new TextLabel(this);
        _text->setObjectName(QStringLiteral("taskText"));
        _text->setWordWrap(true);
        _text->setMinimumHeight(30);
        _text->installEventFilter(this);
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
        setTask(_task);
        setEditing(false);
    }

    const std::shared_ptr<TransactionModel> &task() const { return _task; }
    bool isEditing() const { return _editing; }
    QString editText() const { return _edit->text(); }

    void setTask(std::shared_ptr<TransactionModel> task)
    {
        _task = std::move(task);
        _mark->setDone(_task->isDone);
        _text->setText(_task->content);
        restyle();
    }

    void startEditing() { setEditing(true); }
    void cancelEdit()
    {
        _edit->setText(_task->content);
        setEditing(false);
    }
    void setEditing(bool editing)
    {
        _editing = editing;
        _text->setVisible(!editing);
        _delete->setVisible(!editing);
        _edit->setVisible(editing);
        _save->setVisible(editing);
        _cancel->setVisible(editing);
        if (editing)
            _edit->setFocus();
    }

    void restyle()
    {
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
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == _text && event->type() == QEvent::MouseButtonDblClick) {
            startEditing();
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent *) override { paintPanel(this, AppTheme::forPalette(palette()).dark, 12); }
    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            restyle();
    }

private:
    TransactionsScreen *_screen;
    std::shared_ptr<TransactionModel> _task;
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
    build();
    // The first load runs before the screen is first drawn.
    loadTransactions();
    followLanguage(this, [this] { retranslate(); });
}

TransactionsScreen::~TransactionsScreen()
{
    // Rows that are not in the list at this moment have no parent.
    for (auto &[key, row] : _rowByKey) {
        if (!row->parent())
            delete row;
    }
}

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
    _scroll = new QScrollArea(_body);
    _scroll->setObjectName(QStringLiteral("tasksList"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    _content = new QWidget;
    _content->setObjectName(QStringLiteral("tasksListContent"));
    _rows = new QVBoxLayout(_content);
    _rows->setContentsMargins(0, 0, 0, 12);
    _rows->setSpacing(6);
    _scroll->setWidget(_content);
    // The scroll area fills its widget's background; the section's own background shows through.
    _content->setAutoFillBackground(false);
    _body->addWidget(_loadingPage);
    _body->addWidget(_empty);
    _body->addWidget(_scroll);
    col->addWidget(_body, 1);
}

void TransactionsScreen::retranslate()
{
    _field->setPlaceholderText(_tr("إضافة مهمة جديدة...", "Add new task..."));
    _add->setText(_tr("إضافة", "Add"));
    _empty->setMessage(_tr("لا توجد بيانات", "No Data") + u'\n' + _tr("إضافة مهمة جديدة", "Add New Task"));
    rebuildList();
}

void TransactionsScreen::loadTransactions()
{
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

void TransactionsScreen::rebuildList()
{
    if (_loading) {
        _body->setCurrentWidget(_loadingPage);
        return;
    }
    const int scrolled = _scroll->verticalScrollBar()->value();
    // Take everything out of the list; rows of tasks that remain are put back as they are.
    while (QLayoutItem *item = _rows->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            if (w->objectName() == QLatin1String("taskRow")) {
                w->hide();
                w->setParent(nullptr);
            } else {
                delete w;
            }
        }
        delete item;
    }
    std::map<QString, Row *> kept;
    const auto rowFor = [&](const std::shared_ptr<TransactionModel> &task) {
        const QString key = TaskList::rowKey(*task);
        Row *row = nullptr;
        if (auto it = _rowByKey.find(key); it != _rowByKey.end()) {
            row = it->second;
            _rowByKey.erase(it);
            row->setTask(task);
        } else {
            row = new Row(this, task);
        }
        row->setProperty("rowKey", key);
        kept[key] = row;
        return row;
    };
    const auto header = [&](const QString &name, const QString &text) {
        auto *label = new TextLabel(text, _content);
        label->setObjectName(name);
        QFont f = label->font();
        f.setBold(true);
        f.setPointSizeF(f.pointSizeF() * 1.1);
        label->setFont(f);
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, AppTheme::forPalette(palette()).text);
        label->setPalette(pal);
        _rows->addWidget(label);
        label->show();
    };

    const auto open = _list.openTasks();
    const auto done = _list.doneTasks();
    if (!open.empty()) {
        header(QStringLiteral("activeHeader"), _tr("المعاملات النشطة", "Active Transactions") + QStringLiteral(" (") +
                                                   QString::number(open.size()) + u')');
        for (const auto &task : open)
            _rows->addWidget(rowFor(task));
    }
    if (!done.empty()) {
        header(QStringLiteral("completedHeader"),
               _tr("المهام المكتملة", "Completed Tasks") + QStringLiteral(" (") + QString::number(done.size()) + u')');
        for (const auto &task : done)
            _rows->addWidget(rowFor(task));
    }
    _rows->addStretch(1);
    // Tasks that left the list; later, as a row's own button may be what asked for this rebuild.
    for (auto &[key, row] : _rowByKey)
        row->deleteLater();
    _rowByKey = std::move(kept);
    for (auto &[key, row] : _rowByKey) {
        row->show();
        row->setEditing(row->isEditing());
    }
    _scroll->verticalScrollBar()->setValue(scrolled);
    _body->setCurrentWidget(_list.tasks().empty() ? static_cast<QWidget *>(_empty) : _scroll);
}

void TransactionsScreen::addTransaction()
{
    try {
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
        _list.toggleDone(task);
    } catch (const std::exception &e) {
        showStoreError(e);
        return;
    }
    rebuildList();
}

void TransactionsScreen::deleteTransaction(const std::shared_ptr<TransactionModel> &task)
{
    QPointer<TransactionsScreen> self(this);
    showConfirmDialog(this, QStringLiteral("تأكيد الحذف"), QStringLiteral("هل أنت متأكد من حذف هذه المهمة؟"),
                      QStringLiteral("حذف"), true, [self, task](std::optional<bool> answer) {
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
    if (event->type() == QEvent::PaletteChange)
        _restyleLater.request();
}

} // namespace orlumo
