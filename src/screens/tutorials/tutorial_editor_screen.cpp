/*
 * Builds the form for writing a new tutorial or changing an existing one, and carries its save
 * through to the server. The two text fields hold their own text, while the chosen category and
 * the image list are kept in members; input() joins them into one value, which is compared with
 * the copy taken on opening to find unsaved changes. A save runs as a coroutine: it checks that
 * value, may ask for confirmation, uploads local pictures, sends the record and closes the page on
 * success. The save, the cancel button and leaving the page work together through _saving, _cancel
 * and _cancelled.
 */
#include "screens/tutorials/tutorial_editor_screen.h"

#include "screens/tutorials/image_picker_widget.h"
#include "screens/tutorials/tutorial_image_view.h"
#include "screens/tutorials/tutorial_messages.h"
#include "services/tutorials/image_service.h"
#include "services/tutorials/tutorial_service.h"
#include "state/tutorial_list_rules.h"
#include "utils/async_steps.h"
#include "utils/record_dates.h"
#include "utils/text.h"
#include "widgets/attachments/attachment_icons.h"
#include "widgets/card_keys.h"
#include "widgets/confirm_dialog.h"
#include "widgets/custom_title_bar.h"
#include "widgets/dialog_overlay.h"
#include "widgets/icons.h"
#include "widgets/page_column.h"
#include "widgets/page_push.h"
#include "widgets/progress_ring.h"
#include "widgets/text_label.h"
#include "widgets/text_style.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlumo {

namespace {

// The style rule names the frame it belongs to. A bare QFrame rule would also reach the frames
// inside the card and draw a border around each of them, so every card needs an object name of its
// own.
QFrame *card(QWidget *parent, const QString &name)
{
    auto *c = new QFrame(parent);
    c->setObjectName(name);
    c->setStyleSheet(QStringLiteral("QFrame#%1 { border: 1px solid palette(mid); border-radius: 12px; }").arg(name));
    return c;
}

TextLabel *fieldLabel(const QString &text, QWidget *parent)
{
    auto *l = new TextLabel(text, parent);
    l->setWordWrap(true);
    styleText(l, 0.95, true);
    return l;
}

// Starts hidden, so the layout gives it no room until showFieldError has something to say.
TextLabel *errorLabel(QWidget *parent, const QString &name)
{
    auto *l = new TextLabel(parent);
    l->setObjectName(name);
    l->setWordWrap(true);
    setTextColor(l, QColor(0xF4, 0x43, 0x36));
    l->hide();
    return l;
}

} // namespace

// The order matters here: the widgets come first, then the values of the tutorial or the preset
// category, then the category and image lists built from those values, and last the snapshot in
// _opened.
TutorialEditorScreen::TutorialEditorScreen(TutorialScreenEnv env, std::shared_ptr<Tutorial> tutorial,
                                           std::optional<QString> presetCategory, QWidget *parent)
    : QWidget(parent), _env(std::move(env)), _tutorial(std::move(tutorial))
{
    setObjectName(QStringLiteral("tutorialEditorScreen"));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto *save = new QPushButton(_tr("حفظ", "Save"));
    save->setObjectName(QStringLiteral("tutorialSave"));
    save->setCursor(Qt::PointingHandCursor);
    save->setFlat(true);
    connect(save, &QPushButton::clicked, this, [this] {
        // The coroutine gets a QPointer rather than a bare this, because the page can be destroyed
        // while the save waits.
        startDetached(saveTutorial(QPointer<TutorialEditorScreen>(this)), QStringLiteral("tutorial save"));
    });
    _saveButton = save;
    saveOnCtrlS(this, save);
    // The title bar's callback asks about unsaved input first instead of closing the page
    // directly.
    _titleBar = new CustomTitleBar(
        isEditing() ? _tr("تعديل الشرح", "Edit tutorial") : _tr("شرح جديد", "New tutorial"), true, {save},
        [this] { askBeforeLeaving(); }, this);
    page->addWidget(_titleBar);

    // While a save waits on the server: what it waits for, and the way out.
    _savingBar = new QFrame(this);
    _savingBar->setObjectName(QStringLiteral("tutorialSaving"));
    _savingBar->setStyleSheet(QStringLiteral("QFrame#tutorialSaving { background: palette(alternate-base);"
                                             " border-bottom: 1px solid palette(mid); }"));
    auto *savingRow = new QHBoxLayout(_savingBar);
    savingRow->setContentsMargins(16, 8, 16, 8);
    savingRow->addWidget(new ProgressRing(22, _savingBar));
    _savingText = new TextLabel(_savingBar);
    _savingText->setObjectName(QStringLiteral("tutorialSavingText"));
    savingRow->addWidget(_savingText, 1);
    _cancelSave = new QPushButton(_savingBar);
    _cancelSave->setObjectName(QStringLiteral("cancelTutorialSave"));
    _cancelSave->setCursor(Qt::PointingHandCursor);
    connect(_cancelSave, &QPushButton::clicked, this, &TutorialEditorScreen::cancelSave);
    savingRow->addWidget(_cancelSave);
    _savingBar->hide();
    page->addWidget(_savingBar);

    QVBoxLayout *v = addPageColumn(this, page, QMargins(16, 16, 16, 16), 14);
    QWidget *column = v->parentWidget();
    // setWaiting disables this whole column during a save. The saving bar is placed beside it in
    // the page layout, not inside it, so its cancel button stays usable.
    _form = column;

    // Basic information.
    auto *basic = card(column, QStringLiteral("editorBasicCard"));
    auto *b = new QVBoxLayout(basic);
    b->setContentsMargins(16, 14, 16, 16);
    b->setSpacing(8);
    auto *headRow = new QHBoxLayout;
    headRow->addWidget(new IconView(Icon::Info, 20, basic));
    auto *basicHead = new TextLabel(_tr("المعلومات الأساسية", "Basic information"), basic);
    styleText(basicHead, 1.1, true);
    headRow->addWidget(basicHead, 1);
    b->addLayout(headRow);
    b->addWidget(fieldLabel(_tr("عنوان الشرح *", "Tutorial title *"), basic));
    _title = new QLineEdit(basic);
    _title->setObjectName(QStringLiteral("editorTitle"));
    b->addWidget(_title);
    _titleError = errorLabel(basic, QStringLiteral("editorTitleError"));
    b->addWidget(_titleError);
    b->addWidget(fieldLabel(_tr("الفئة", "Category"), basic));
    _category = new QComboBox(basic);
    _category->setObjectName(QStringLiteral("editorCategory"));
    // QComboBox emits activated only when the user picks an entry, not when code sets the index.
    // That keeps _categoryChosen false while rebuildCategories changes the selection.
    connect(_category, &QComboBox::activated, this, [this](int index) {
        _categoryChosen = true;
        _selectedCategory = _category->itemText(index);
        onContentChanged();
    });
    b->addWidget(_category);
    _categoryLoading = new ProgressRing(24, basic);
    b->addWidget(_categoryLoading, 0, Qt::AlignLeading);
    b->addWidget(fieldLabel(_tr("محتوى الشرح *", "Tutorial content *"), basic));
    _content = new QPlainTextEdit(basic);
    _content->setObjectName(QStringLiteral("editorContent"));
    _content->setPlaceholderText(
        _tr("اكتب محتوى الشرح التفصيلي هنا...", "Write the detailed tutorial content here..."));
    // Room for eight lines of text plus 16 pixels; longer content scrolls inside the field.
    _content->setFixedHeight(_content->fontMetrics().lineSpacing() * 8 + 16);
    connect(_content, &QPlainTextEdit::textChanged, this, &TutorialEditorScreen::onContentChanged);
    b->addWidget(_content);
    _counter = new TextLabel(basic);
    _counter->setObjectName(QStringLiteral("editorCounter"));
    _counter->setAlignment(Qt::AlignTrailing);
    b->addWidget(_counter);
    _contentError = errorLabel(basic, QStringLiteral("editorContentError"));
    b->addWidget(_contentError);
    auto *note = new TextLabel(_tr("تنبيه: الإعلان بحد أقصى 180 حرف وبدون روابط خارجية.",
                                   "Note: Announcement is limited to 180 chars with no external links."),
                               basic);
    note->setObjectName(QStringLiteral("announcementNote"));
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("QLabel { border: 1px solid #FF9800; border-radius: 8px; padding: 8px;"
                                       " color: #E65100; background: rgba(255,152,0,30); }"));
    _note = note;
    b->addWidget(_note);
    v->addWidget(basic);

    // Attachments.
    auto *attachments = card(column, QStringLiteral("editorImagesCard"));
    auto *a = new QVBoxLayout(attachments);
    a->setContentsMargins(16, 14, 16, 16);
    auto *head = new QHBoxLayout;
    _imagesHeading = new TextLabel(attachments);
    _imagesHeading->setObjectName(QStringLiteral("imagesHeading"));
    styleText(_imagesHeading, 1.1, true);
    head->addWidget(_imagesHeading, 1);
    auto *add = new QPushButton(_tr("إضافة صورة", "Add image"), attachments);
    add->setIcon(makeAttachmentIcon(AttachmentIcon::Image));
    add->setObjectName(QStringLiteral("addImage"));
    add->setCursor(Qt::PointingHandCursor);
    connect(add, &QPushButton::clicked, this, &TutorialEditorScreen::addImage);
    head->addWidget(add);
    a->addLayout(head);
    _imagesArea = new QWidget(attachments);
    // Lets eventFilter see when this area is resized, which may call for another number of
    // columns.
    _imagesArea->installEventFilter(this);
    _grid = new QGridLayout(_imagesArea);
    _grid->setContentsMargins(0, 0, 0, 0);
    _grid->setSpacing(8);
    a->addWidget(_imagesArea);
    v->addWidget(attachments);
    v->addStretch(1);

    if (_tutorial) {
        const TutorialEditorInput in = editorInputOf(*_tutorial);
        _title->setText(in.title);
        // This fires textChanged and so runs onContentChanged, which uses _note and _counter; both
        // must exist by now. The category is not set yet, so nothing is shortened at this point.
        _content->setPlainText(in.content);
        _images = in.images;
        _selectedCategory = in.category;
        _keptCategory = keptCategory(in.category);
    } else if (presetCategory && !presetCategory->trimmed().isEmpty()) {
        _selectedCategory = presetCategory->trimmed();
        _keptCategory = keptCategory(presetCategory);
    }
    if (_env.service)
        connect(_env.service, &TutorialService::changed, this, [this] { rebuildCategories(); });
    rebuildCategories();
    rebuildImages();
    // Taken after the rebuilds, since they may pick a first category or shorten an announcement.
    // Taken earlier, an untouched page could count as changed.
    _opened = input();
}

TutorialEditorScreen::~TutorialEditorScreen() = default;

// Compares values instead of keeping a changed flag, so typing a letter and deleting it again
// leaves nothing unsaved.
bool TutorialEditorScreen::hasUnsavedInput() const
{
    const TutorialEditorInput now = input();
    // The category counts only when the person chose one: the list coming later may replace a preset.
    return now.title != _opened.title || now.content != _opened.content || now.images != _opened.images ||
           (_categoryChosen && now.category != _opened.category);
}

// Closes at once when nothing is unsaved or a save is running, and otherwise asks first. _asking
// keeps a second press of the back button from opening another question over the first.
void TutorialEditorScreen::askBeforeLeaving()
{
    if (_asking)
        return;
    if (!hasUnsavedInput() || _saving) {
        // Leaving while the server is asked stops the request first: nothing is left half done.
        cancelSave();
        closePage(this);
        return;
    }
    _asking = true;
    QPointer<TutorialEditorScreen> self(this);
    showConfirmDialog(this, _tr("تغييرات غير محفوظة", "Unsaved changes"),
                      _tr("لم يُحفظ ما كتبته في هذا الشرح. هل تريد الخروج دون حفظه؟",
                          "What you wrote in this tutorial is not saved. Leave without saving it?"),
                      _tr("خروج دون حفظ", "Leave without saving"), true, [self](std::optional<bool> leaving) {
                          if (!self)
                              return;
                          // Cleared for every answer, including a dismissed dialog; otherwise the
                          // back button would do nothing from then on.
                          self->_asking = false;
                          // An empty optional does not equal true, so dismissing the question
                          // keeps the page open just as refusing does.
                          if (leaving == true) {
                              self->cancelSave();
                              closePage(self);
                          }
                      });
}

// Text is taken as typed, without trimming, so a blank added at the end of the title counts as a
// change.
TutorialEditorInput TutorialEditorScreen::input() const
{
    TutorialEditorInput in;
    in.title = _title->text();
    in.content = _content->toPlainText();
    in.category = _selectedCategory;
    in.images = _images;
    return in;
}

// Runs on opening and whenever the service reports a change. While there are no names it shows the
// progress ring instead of the box and leaves the selection alone, so a preset survives until the
// list arrives.
void TutorialEditorScreen::rebuildCategories()
{
    QStringList names = _env.service ? _env.service->categories() : QStringList();
    // An announcement or news category the editor was opened with stays offered, so that the home
    // page's announcement is one whatever categories the office has.
    if (!names.isEmpty() && _keptCategory && !names.contains(*_keptCategory))
        names.prepend(*_keptCategory);
    _categoryLoading->setVisible(names.isEmpty());
    _category->setVisible(!names.isEmpty());
    if (names.isEmpty())
        return;
    // A selection the list does not hold falls back to the first entry. With names A and B, a
    // selected C becomes A, while a selected B stays and gets index 1.
    if (!_selectedCategory || !names.contains(*_selectedCategory))
        _selectedCategory = names.front();
    const QSignalBlocker block(_category);
    _category->clear();
    _category->addItems(names);
    _category->setCurrentIndex(int(names.indexOf(*_selectedCategory)));
    // Setting the index from code does not emit activated, so the announcement limit, note and
    // counter are brought up to date by hand.
    onContentChanged();
}

// Runs after each edit of the content and each change of category, because either can bring the
// announcement limit into force. With a limit of 180, pasting 200 characters keeps the first 180
// and the counter shows 180/180. Choosing an announcement category shortens longer text already in
// the field in the same way.
void TutorialEditorScreen::onContentChanged()
{
    const bool announcement = isAnnouncementCategory(_selectedCategory.value_or(QString()));
    // QString::size() counts UTF-16 units, so many emoji use up two of the allowed characters.
    if (announcement && _content->toPlainText().size() > kAnnouncementMaxChars) {
        // The field stops input at the limit, blanks included.
        const QSignalBlocker block(_content);
        // Signals are blocked for this call because textChanged would otherwise enter this method
        // again from within itself.
        _content->setPlainText(_content->toPlainText().left(kAnnouncementMaxChars));
        // setPlainText moves the cursor to the start; without this step the next typed letter
        // would land before the text.
        QTextCursor end = _content->textCursor();
        end.movePosition(QTextCursor::End);
        _content->setTextCursor(end);
    }
    _note->setVisible(announcement);
    _counter->setVisible(announcement);
    _counter->setText(QStringLiteral("%1/%2").arg(_content->toPlainText().size()).arg(kAnnouncementMaxChars));
}

// Both limits belong to the smaller count: 400 gives 2 columns, 401 and 600 give 3, and 601 gives
// 4.
int TutorialEditorScreen::columnsFor(int width)
{
    return width > 600 ? 4 : width > 400 ? 3 : 2;
}

// Rebuilds only when the column count really changes: growing from 500 to 550 keeps 3 columns and
// does nothing, growing to 650 gives 4. The rebuild stores the new count, so further resizes at
// that count are ignored.
bool TutorialEditorScreen::eventFilter(QObject *watched, QEvent *event)
{
    // The grid's columns follow the width it is given.
    if (watched == _imagesArea && event->type() == QEvent::Resize && !_images.isEmpty() &&
        columnsFor(_imagesArea->width()) != _gridColumns)
        rebuildImages();
    return QWidget::eventFilter(watched, event);
}

// Throws away all cells and builds them again from _images, so it must run after every change to
// that list. An empty list gets a placeholder instead of tiles.
void TutorialEditorScreen::rebuildImages()
{
    _imagesHeading->setText(QStringLiteral("📎 ") + _tr("المرفقات (", "Attachments (") +
                            QString::number(_images.size()) + u')');
    while (QLayoutItem *item = _grid->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // The old widgets vanish at once but are deleted later by the event loop, since a
            // rebuild can start while an event is still being delivered.
            w->hide();
            w->deleteLater();
        }
        // takeAt hands over the layout item, and deleting the item does not delete its widget;
        // that is why the two are disposed of separately.
        delete item;
    }
    const int available = _imagesArea->width();
    // Stored for eventFilter, which compares it with the count for the new width.
    _gridColumns = columnsFor(available);
    if (_images.isEmpty()) {
        auto *placeholder = new QWidget(_imagesArea);
        placeholder->setObjectName(QStringLiteral("noImages"));
        auto *p = new QVBoxLayout(placeholder);
        auto *icon = new TextLabel(QStringLiteral("🖼"), placeholder);
        styleText(icon, 2.0);
        icon->setAlignment(Qt::AlignCenter);
        p->addWidget(icon);
        for (const QString &text : {_tr("لا توجد صور مرفقة", "No attached images"),
                                    _tr("أضف صور توضيحية لشرحك", "Add illustrative images for your tutorial")}) {
            auto *l = new TextLabel(text, placeholder);
            l->setAlignment(Qt::AlignCenter);
            l->setWordWrap(true);
            p->addWidget(l);
        }
        _grid->addWidget(placeholder, 0, 0);
        return;
    }
    for (int i = 0; i < _images.size(); ++i) {
        auto *cell = new QWidget(_imagesArea);
        auto *stack = new QGridLayout(cell);
        stack->setContentsMargins(0, 0, 0, 0);
        // Pictures at web locations are fitted with contain, local ones with cover.
        auto *tile = new TutorialImageView(_images.at(i),
                                           ImageService::isWebLocation(_images.at(i)) ? TutorialImageView::Fit::contain
                                                                                      : TutorialImageView::Fit::cover,
                                           110, cell);
        tile->setObjectName(QStringLiteral("imageTile"));
        stack->addWidget(tile, 0, 0);
        auto *remove = new QToolButton(cell);
        remove->setObjectName(QStringLiteral("removeImageTile"));
        remove->setText(QStringLiteral("✕"));
        remove->setCursor(Qt::PointingHandCursor);
        remove->setStyleSheet(
            QStringLiteral("QToolButton { background: #F44336; color: white; border-radius: 11px;"
                           " min-width: 22px; min-height: 22px; max-width: 22px; max-height: 22px; }"));
        // 4 pixels from the top and right edges, whatever the language.
        stack->addWidget(remove, 0, 0, Qt::AlignTop | Qt::AlignRight | Qt::AlignAbsolute);
        remove->setContentsMargins(0, 0, 0, 0);
        stack->setContentsMargins(0, 0, 0, 0);
        remove->setStyleSheet(remove->styleSheet() + QStringLiteral(" QToolButton { margin: 4px; }"));
        // The index is captured by value and stays right because the cells are rebuilt whenever
        // the list changes.
        connect(remove, &QToolButton::clicked, this, [this, i] { removeImage(i); });
        // Fills row by row: with 3 columns, image 5 goes to row 1, column 2.
        _grid->addWidget(cell, i / _gridColumns, i % _gridColumns);
    }
}

// The same location may be added twice; each gets a tile, and removal by index takes out only the
// one that was clicked.
void TutorialEditorScreen::appendImage(const QString &location)
{
    _images << location;
    rebuildImages();
}

void TutorialEditorScreen::removeImage(int index)
{
    QPointer<TutorialEditorScreen> self(this);
    showConfirmDialog(this, _tr("حذف الصورة", "Delete image"),
                      _tr("هل أنت متأكد من حذف هذه الصورة؟", "Are you sure you want to delete this image?"),
                      _tr("حذف", "Delete"), true, [self, index](std::optional<bool> yes) {
                          // The answer comes later, when the page may be gone or the list shorter,
                          // so both are checked again before the index is used.
                          if (!self || yes != true || index < 0 || index >= self->_images.size())
                              return;
                          self->_images.removeAt(index);
                          self->rebuildImages();
                      });
}

void TutorialEditorScreen::addImage()
{
    auto *dialog = new DialogOverlay(this, _tr("إضافة صورة", "Add image"));
    dialog->setObjectName(QStringLiteral("addImageDialog"));
    QPointer<DialogOverlay> guard(dialog);
    QPointer<TutorialEditorScreen> self(this);
    // The page and the dialog are guarded separately because either may be gone when the picker
    // reports a path.
    auto *picker = new ImagePickerWidget([self, guard](std::optional<QString> path) {
        if (!path)
            return; // its own removal: nothing for the editor
        if (self)
            self->appendImage(*path);
        if (guard)
            guard->close();
    });
    dialog->body()->addWidget(picker);
    auto *cancel = dialog->addButton(_tr("إلغاء", "Cancel"), QStringLiteral("cancel"), QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, dialog, &QWidget::close);
    dialog->open();
}

// Shows at most one message. Every field problem other than a missing title appears under the
// content, and passing none clears both labels.
void TutorialEditorScreen::showFieldError(TutorialSaveBlock block)
{
    _titleError->setVisible(block == TutorialSaveBlock::titleRequired);
    _titleError->setText(block == TutorialSaveBlock::titleRequired ? tutorialSaveBlockText(block) : QString());
    const bool contentBlock = isFieldBlock(block) && block != TutorialSaveBlock::titleRequired;
    _contentError->setVisible(contentBlock);
    _contentError->setText(contentBlock ? tutorialSaveBlockText(block) : QString());
}

void TutorialEditorScreen::keyPressEvent(QKeyEvent *event)
{
    // Escape stops a save that waits on the server; the page and its input stay.
    if (event->key() == Qt::Key_Escape && _saving) {
        cancelSave();
        // Accepted even if cancelSave finds nothing to stop, so the key does not travel on to the
        // parent widget.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

QString TutorialEditorScreen::waitingText() const
{
    // isHidden looks at the bar's own state, so the text is still reported when the page around it
    // is not on screen.
    return _savingBar->isHidden() ? QString() : _savingText->text();
}

// A text starts or updates the waiting state and an empty one ends it. The form and the save
// button are disabled meanwhile, so the input cannot change under a running request.
void TutorialEditorScreen::setWaiting(const QString &text)
{
    const bool waiting = !text.isEmpty();
    _savingText->setText(text);
    _cancelSave->setText(_tr("إلغاء الحفظ", "Cancel saving"));
    _savingBar->setVisible(waiting);
    _saveButton->setEnabled(!waiting);
    _form->setEnabled(!waiting);
    // Focus leaves the disabled form for a button inside this page, so Escape can still reach
    // keyPressEvent.
    if (waiting)
        _cancelSave->setFocus();
}

void TutorialEditorScreen::cancelSave()
{
    // Only a save that waits on the server: the question before it has a way out of its own.
    if (!_saving || !_cancel.canCancel())
        return;
    // Set before the token is cancelled, so that the save finds it already true when it resumes.
    _cancelled = true;
    // The request comes back failed, and the save ends as cancelled.
    const CancelToken token = _cancel;
    // Called on a local copy, because a save that resumes during this call replaces _cancel.
    token.cancel();
}

// A static coroutine that does not own the page: self may become null at each co_await and is
// tested again before it is used. If the page goes during a request, the coroutine ends without
// reporting anything.
QCoro::Task<> TutorialEditorScreen::saveTutorial(QPointer<TutorialEditorScreen> self)
{
    if (!self || self->_saving || !self->_env.service)
        co_return;
    // A copy, so that the environment stays usable after the page is gone.
    TutorialScreenEnv env = self->_env;
    TutorialSaveContext context;
    context.user = env.currentUser ? env.currentUser() : std::nullopt;
    context.isAdminOrModerator = env.isAdmin() || env.isModerator();
    context.published = env.service->publishedTutorials();
    context.editing = self->_tutorial;
    context.now = nowDateTime();
    // One snapshot is used for both the check and the sending, so what was checked is what goes
    // out, whatever happens to the fields during the waits.
    const TutorialEditorInput in = self->input();
    const TutorialSaveBlock block = checkTutorialSave(in, context);
    // Any other result passes none, which clears a message left from an earlier try.
    self->showFieldError(isFieldBlock(block) ? block : TutorialSaveBlock::none);
    if (isFieldBlock(block))
        co_return;
    if (block == TutorialSaveBlock::categoryMissing) {
        showTutorialNote(self, tutorialSaveBlockText(block));
        co_return;
    }
    if (block == TutorialSaveBlock::newsNotAllowed) {
        showTutorialError(self, tutorialSaveBlockText(block));
        co_return;
    }
    if (block == TutorialSaveBlock::activeAnnouncement) {
        showTutorialWarning(self, tutorialSaveBlockText(block));
        co_return;
    }

    // In the same turn as the tap: a second save cannot start while this one runs.
    self->_saving = true;
    self->_cancelled = false;
    std::shared_ptr<Tutorial> onServer;
    if (self->_tutorial && !context.isAdminOrModerator && env.api) {
        // The question follows the tutorial as the server has it now: a moderator may have approved it
        // while this page was open. Without an answer the page's copy decides.
        self->setWaiting(_tr("جاري التحقق من حالة الشرح...", "Checking the tutorial's state..."));
        auto looking = lookUpTutorial(*env.api, self->_tutorial->id, context.user ? context.user->id : QString());
        const auto found = co_await std::move(looking);
        if (!self)
            co_return;
        // This enables the save button again while the question is open, but _saving is still
        // true, so pressing it returns at the top.
        self->setWaiting(QString());
        // No answer and an answer without a record both leave onServer null, and the page's own
        // copy is then used below.
        if (found && *found)
            onServer = *found;
    }
    if (editSendsBackToReview(onServer ? onServer.get() : self->_tutorial.get(), context.isAdminOrModerator)) {
        // Said before anything is sent: the author's change hides a published tutorial until approved.
        auto asking = askConfirmation(self, _tr("إعادة الشرح إلى المراجعة", "Back to review"), backToReviewText(),
                                      _tr("حفظ وإرسال للمراجعة", "Save and send for review"));
        const std::optional<bool> yes = co_await std::move(asking);
        if (!self)
            co_return;
        // A dismissed question counts as a refusal. _saving must be reset here, or every later
        // save would return at once.
        if (yes != true) {
            self->_saving = false;
            co_return;
        }
    }
    self->_cancel = CancelToken::create();
    // The local copy belongs to this save and stays valid for the requests even if the page is
    // destroyed.
    const CancelToken cancel = self->_cancel;
    // The service is a separate object that may also disappear during a wait, so it is tested
    // again after the uploads and requests.
    QPointer<TutorialService> service(env.service);
    const bool editing = self->isEditing();
    bool ok = false;
    QString failure;
    std::shared_ptr<Tutorial> record;
    try {
        // Pictures first: the tutorial names them by the server's addresses, which every machine reads.
        TutorialEditorInput sent = in;
        // One local picture is enough to pass the whole list to the upload, whose result then
        // replaces the whole list. If every entry is already a web location, the step is skipped.
        if (std::any_of(in.images.begin(), in.images.end(),
                        [](const QString &image) { return !ImageService::isWebLocation(image); })) {
            self->setWaiting(_tr("جاري رفع الصور...", "Sending the pictures..."));
            auto uploading = service->uploadImages(in.images, cancel);
            const std::optional<QStringList> uploaded = co_await std::move(uploading);
            if (!uploaded) {
                // Stored before the throw, so the catch block keeps the service's message and uses
                // the exception's text only when there is none.
                failure = service ? service->lastMessage : QString();
                throw std::runtime_error("pictures not sent");
            }
            sent.images = *uploaded;
            // Sent once: a second try after a failure does not send them again.
            if (self)
                self->_images = *uploaded;
        }
        if (self)
            self->setWaiting(_tr("جاري حفظ الشرح...", "Saving the tutorial..."));
        record = buildTutorialRecord(sent, context);
        if (!editing && self) {
            // Each try builds a fresh record, but a new tutorial keeps the id of its first try. If
            // that was x and failed, a second record built with id y is still sent as x, not as
            // another tutorial.
            if (self->_newId.isEmpty())
                self->_newId = record->id;
            else
                record->id = self->_newId;
        }
        // A stop that arrives after the upload is caught here: the record is not sent and ok stays
        // false.
        if (service && !cancel.isCancelled()) {
            if (editing) {
                auto updating = service->updateTutorial(record, cancel);
                ok = co_await std::move(updating);
            } else {
                auto creating = service->createTutorial(record, cancel);
                ok = co_await std::move(creating);
            }
            if (!ok && service)
                failure = service->lastMessage;
        }
    } catch (const std::exception &e) {
        // The server accepted it but it could not be kept here, or the pictures did not go.
        if (failure.isEmpty())
            failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    self->_saving = false;
    self->_cancel = CancelToken();
    self->setWaiting(QString());
    // _images may now hold the uploaded addresses in place of local paths, so the tiles are
    // rebuilt to match.
    self->rebuildImages();
    // A stop that came after the server had accepted it stops nothing: the save is reported as it went.
    if (self->_cancelled && !ok) {
        // Stopped by the person: nothing is kept here, the input stays for another try.
        showTutorialNote(self, _tr("أُلغي الحفظ", "Saving cancelled"));
        co_return;
    }
    if (ok) {
        // What was saved becomes the new starting point, so the page no longer counts as having
        // unsaved input.
        self->_opened = self->input();
        self->_categoryChosen = false;
        // Said once the page has gone: placed while its buttons still stood, the message would climb
        // above them and stay over the list's search field.
        const QPointer<QWidget> window = self->window();
        // record cannot be null here, because ok becomes true only after it has been built.
        const QString said = savedText(editing, *record);
        closePage(self);
        if (window)
            showTutorialSuccess(window, said, 4000);
        co_return;
    }
    // The page stays open with its input, and uploaded pictures keep their web locations, so
    // another try can go straight to sending the record.
    showTutorialError(self,
                      failure.isEmpty() ? _tr("❌ فشل حفظ التعديل على السيرفر", "❌ Failed to save changes on server")
                                        : _tr("❌ فشل حفظ التعديل: ", "❌ Failed to save changes: ") + failure,
                      5000);
}

} // namespace orlumo
