/*
 * Shows the page on which a company is added or edited and carries its save through. The form
 * object holds the truth: each field writes its changes into it at once, and cards are built from
 * it, so a card can be dropped and made again without losing input. Entry lists are changed in the
 * form first and rebuildEntries then brings the cards into line, matching them by UI id. Saving
 * runs from saveCompany through duplicate and similar-name checks to finishSave, while _saving,
 * _asking and _left keep a second save, question or exit from starting.
 */
#include "screens/companies/add_edit_company_screen.h"

#include "widgets/accessibility.h"
#include "widgets/card_keys.h"
#include "widgets/page_push.h"

#include "models/company.h"
#include "screens/companies/add_document_dialog.h"
#include "screens/companies/company_editor_parts.h"
#include "screens/import/worker_import_flow.h"
#include "services/records/database_service.h"
#include "state/duplicate_index.h"
#include "utils/app_theme.h"
#include "utils/async_steps.h"
#include "utils/logging.h"
#include "utils/text.h"
#include "widgets/confirm_dialog.h"
#include "widgets/dialog_overlay.h"
#include "widgets/icons.h"
#include "widgets/lazy_column.h"
#include "widgets/page_title.h"
#include "widgets/progress_ring.h"
#include "widgets/save_clash_notice.h"
#include "widgets/snack_message.h"
#include "widgets/text_label.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlumo {

namespace {

// Holds the one set of hooks shared by all editor screens. It is created on first use, so before
// setExtensions is called every screen sees a default-made set.
CompanyEditorExtensions &installedExtensions()
{
    static CompanyEditorExtensions extensions;
    return extensions;
}

const QColor kBlue(0x21, 0x96, 0xF3);
const QColor kOrange(0xFF, 0x98, 0x00);

// A full-width outlined button; its icon and text sit together in the middle in both directions.
QPushButton *outlinedButton(const QString &name, CompanyIcon icon, const QColor &color, QWidget *parent)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(40);
    // The hover fill is the button's own colour at alpha 25 of 255, about a tenth. For kBlue the
    // border is #2196f3 and the fill #192196f3, where the leading 19 is the alpha in hex.
    b->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; border: 1px solid %1;"
                       " border-radius: 8px; }"
                       "QPushButton:hover { background: %2; }")
            .arg(color.name(), QColor(color.red(), color.green(), color.blue(), 25).name(QColor::HexArgb)));
    auto *row = new QHBoxLayout(b);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    row->addStretch(1);
    auto *iconView = new CompanyIconView(icon, 18, b);
    iconView->setColor(color);
    auto *label = new TextLabel(b);
    // setButtonText finds the label by this name, the button's name plus "Text", so the two places
    // must change together.
    label->setObjectName(name + QStringLiteral("Text"));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(iconView);
    row->addWidget(label);
    row->addStretch(1);
    return b;
}

// The button's own text stays empty because the words live in a child label. A button without such
// a label is left as it is.
void setButtonText(QPushButton *button, const QString &text)
{
    if (auto *label = button->findChild<QLabel *>(button->objectName() + QStringLiteral("Text")))
        label->setText(text);
}

// The Arabic-only question before adding a company whose name another one bears.
void askAddSimilarName(QWidget *anchor, const QString &storedName, std::function<void(bool)> onAnswer)
{
    auto *dialog = new DialogOverlay(anchor, QStringLiteral("مؤسسة مكررة"));
    dialog->setObjectName(QStringLiteral("similarNameDialog"));
    putIconBeforeTitle(dialog, CompanyIcon::Warning, kOrange);
    auto *text = new TextLabel(QStringLiteral("يوجد مؤسسة مسجّلة مسبقاً بنفس الاسم (") + storedName +
                               QStringLiteral(").\n\nهل تريد الإضافة على أي حال؟"));
    text->setObjectName(QStringLiteral("similarNameMessage"));
    text->setWordWrap(true);
    dialog->body()->addWidget(text);
    auto *cancel =
        dialog->addButton(QStringLiteral("إلغاء"), QStringLiteral("similarNameCancel"), QStringLiteral("text"));
    auto *add = dialog->addButton(QStringLiteral("إضافة على أي حال"), QStringLiteral("similarNameConfirm"));
    add->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: white; border: none; }").arg(kOrange.name()));
    // The handlers below each hold a copy of the pointer, so they share one callback. Whoever
    // comes first takes it out and leaves null behind, which is why onAnswer runs once, whether
    // the dialog ends by a button or in another way.
    auto answer = std::make_shared<std::function<void(bool)>>(std::move(onAnswer));
    auto finish = [dialog, answer](bool yes) {
        auto fn = std::exchange(*answer, nullptr); // before close(), whose signal answers no
        dialog->close();
        if (fn)
            fn(yes);
    };
    QObject::connect(cancel, &QPushButton::clicked, dialog, [finish] { finish(false); });
    QObject::connect(add, &QPushButton::clicked, dialog, [finish] { finish(true); });
    QObject::connect(dialog, &ModalOverlay::closed, dialog, [answer] {
        if (auto fn = std::exchange(*answer, nullptr))
            fn(false); // closed without a button
    });
    dialog->open();
}

} // namespace

// What the page keeps for one entry list: its section and the cards made so far, keyed by UI id.
// For the workers lazy is set and takes over the cards, so cards and stepQueued stay at their
// defaults there.
struct AddEditCompanyScreen::EntryView {
    EditorSection *section = nullptr;
    QHash<QString, EntryCard *> cards;
    bool stepQueued = false; // cards still to be made after the window has had its turn
    // Workers: cards only for the rows near the page's view.
    LazyColumn *lazy = nullptr;
};

namespace {
// A card costs a few milliseconds to make; a long list gets its cards a step at a time, with the window
// drawing and taking input in between: at least kMinCardsPerStep, then more while the step is short.
constexpr int kMinCardsPerStep = 10;
// The upper limit of a step, however fast the cards are made. With 100 new entries and cards quick
// enough to stay within kStepMs, the steps make 40, 40 and 20; if the first 10 cards already use
// up the time, the step ends at 10.
constexpr int kCardsPerStep = 40;
constexpr int kStepMs = 12;

// How many cards stand in the section already in the list's order (and nothing else does); -1 when
// the section must be laid out again.
int cardsInOrder(const QVBoxLayout *content, const QHash<QString, EntryCard *> &cards, const MapList &list)
{
    // The layout must hold exactly the known cards and no more items than the list has entries.
    // After a removal the layout is longer than the list, so the answer is -1 and everything is
    // laid out again.
    if (content->count() != cards.size() || std::size_t(content->count()) > list.size())
        return -1;
    for (int i = 0; i < content->count(); ++i) {
        QWidget *w = content->itemAt(i)->widget();
        // Each position is compared by id. With cards A, B and the list A, B, C the result is 2
        // and only C is missing; with the list N, A, B the first position already differs, so the
        // result is -1.
        if (!w || cards.value(entries::uiIdOf(list[std::size_t(i)])) != w)
            return -1;
    }
    return content->count();
}
} // namespace

// Replaces the whole set. A screen decides in its constructor whether it has an attachments
// section, so hooks installed later do not add one to a screen that is already open, while its
// click handlers look up the current set each time.
void AddEditCompanyScreen::setExtensions(CompanyEditorExtensions extensions)
{
    installedExtensions() = std::move(extensions);
}

const CompanyEditorExtensions &AddEditCompanyScreen::extensions()
{
    return installedExtensions();
}

AddEditCompanyScreen::AddEditCompanyScreen(DatabaseService &db, std::shared_ptr<Company> company, int position,
                                           QWidget *parent)
    : QWidget(parent), _db(db), _form(std::move(company)), _position(position)
{
    setObjectName(QStringLiteral("addEditCompanyScreen"));
    // The save's duplicate checks look values up in the store's index: made now, on a turn of its own
    // (an office's is made on the pool), so that it is ready when the person saves.
    QTimer::singleShot(0, this, [this] { DuplicateIndex::of(_db).prepare(); });
    const bool edit = _form.isEditMode();
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    // Title bar: back button and the page title.
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("editorTitleBar"));
    bar->setFixedHeight(56);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 0, 8, 0);
    auto *back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("editorBackButton"));
    back->setIcon(makeCompanyIcon(CompanyIcon::Back));
    back->setIconSize(QSize(22, 22));
    back->setAutoRaise(true);
    back->setCursor(Qt::PointingHandCursor);
    back->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 6px; }"));
    connect(back, &QToolButton::clicked, this, [this] { askBeforeLeaving(); });
    setAccessibleTextAndTip(back, "رجوع", "Back");
    _pageTitle = new PageTitle(QString(), Icon::Add, bar);
    _pageTitle->setObjectName(QStringLiteral("editorPageTitle"));
    {
        QPointer<PageTitle> title(_pageTitle);
        // The colour function is kept by the icon and may be asked again later, so it checks that
        // the title still exists and returns an invalid colour if not. It reads the title's
        // current palette, so a switch between dark and light is followed.
        replaceControlIcon(_pageTitle, edit ? CompanyIcon::Edit : CompanyIcon::AddBusiness, [title](const QPalette &) {
            if (!title)
                return QColor();
            const AppTheme &t = AppTheme::forPalette(title->palette());
            return t.dark ? QColor(Qt::white) : t.primary;
        });
    }
    barRow->addWidget(back);
    barRow->addWidget(_pageTitle, 1);
    // An empty strip as wide as the back button on the opposite side keeps the title's area about
    // centred in the bar.
    barRow->addSpacing(back->sizeHint().width());
    page->addWidget(bar);

    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("editorScroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("editorScrollContent"));
    auto *centre = new QHBoxLayout(holder);
    centre->setContentsMargins(0, 0, 0, 0);
    _column = new QWidget(holder);
    _column->setObjectName(QStringLiteral("editorColumn"));
    // The side stretches have factor 0 and the column has 1, so the column takes all the width
    // until it reaches the maximum set in adaptToWidth. Only then does the rest go to the two
    // sides, which centres it.
    centre->addStretch(0);
    centre->addWidget(_column, 1);
    centre->addStretch(0);
    auto *column = new QVBoxLayout(_column);
    column->setSpacing(24);
    _scroll->setWidget(holder);
    page->addWidget(_scroll, 1);

    // 1. Owner.
    buildOwnerSection(column);

    // 2. Logins.
    EditorSection::Options loginOptions;
    loginOptions.hasAdd = true;
    loginOptions.addName = {QStringLiteral("إضافة حساب دخول"), QStringLiteral("Add login account")};
    loginOptions.warning = {QStringLiteral("لا ننصح بكتابة كلمات مرور حساسة هنا. بياناتك محفوظة على جهازك، وقد تتسرب "
                                           "إن تعرض جهازك أو التطبيق للاختراق — مسؤولية حفظ المعلومات الحساسة تقع "
                                           "عليك."),
                            QStringLiteral("We do not recommend storing sensitive passwords here. Your data is kept "
                                           "on your device and may leak if your device or app is compromised — you "
                                           "are responsible for safeguarding sensitive info.")};
    _loginsSection = new EditorSection(
        QStringLiteral("loginsSection"), CompanyIcon::Shield,
        {QStringLiteral("بيانات دخول المؤسسة"), QStringLiteral("Institution Login Details")},
        {QStringLiteral("أضف بيانات جهة الدخول — ننصح بكتابة اسم الموقع واسم المستخدم فقط (مثال: قوى — username)."),
         QStringLiteral("Add portal login info — write site name and username only (e.g. Qiwa — username).")},
        loginOptions, _column);
    // The order matters: the form gets the entry first, rebuildEntries then makes a card for it,
    // and only then is there a field to take the focus. The other two lists follow the same three
    // steps.
    connect(_loginsSection, &EditorSection::addRequested, this, [this] {
        _form.add(EntryList::Logins);
        rebuildEntries(EntryList::Logins);
        focusNewEntry(EntryList::Logins);
    });
    column->addWidget(_loginsSection);

    // 3. Licences.
    EditorSection::Options addOnly;
    addOnly.hasAdd = true;
    addOnly.addName = {QStringLiteral("إضافة وثيقة أو ترخيص"), QStringLiteral("Add document or licence")};
    _licencesSection = new EditorSection(
        QStringLiteral("licencesSection"), CompanyIcon::Building,
        {QStringLiteral("تواريخ انتهاء التراخيص والوثائق"), QStringLiteral("License & Document Expiry Dates")},
        {QStringLiteral("أضف تاريخ انتهاء كل وثيقة: السجل التجاري، رخصة المحل أو البلدية، عقد الإيجار، أو أي ترخيص "
                        "آخر — وسيذكّرك التطبيق قبل انتهائها."),
         QStringLiteral("Add expiry dates for: commercial registry, shop/municipality license, lease contract, or "
                        "any other license — the app will remind you before they expire.")},
        addOnly, _column);
    connect(_licencesSection, &EditorSection::addRequested, this, [this] {
        _form.add(EntryList::Licences);
        rebuildEntries(EntryList::Licences);
        focusNewEntry(EntryList::Licences);
    });
    column->addWidget(_licencesSection);

    // 4. Company attachments, when the attachment files are plugged in.
    if (extensions().addCompanyAttachments) {
        _attachmentsSection = new EditorSection(
            QStringLiteral("attachmentsSection"), CompanyIcon::PaperClip,
            {QStringLiteral("مرفقات المؤسسة"), QStringLiteral("Company Attachments")},
            {QStringLiteral("أرفق صوراً أو ملفات PDF لوثائق المؤسسة: السجل التجاري، الرخص، العقود. تُحفظ نسخة منها "
                            "على هذا الجهاز، وبعد حفظ المؤسسة تُرفع إلى خادم المكتب مع بياناتها ما دمت مسجّل الدخول "
                            "والمزامنة مفعّلة."),
             QStringLiteral("Attach images or PDF files: commercial registry, licenses, contracts. A copy is kept on "
                            "this device and, once the company is saved, uploaded to the office server with its data "
                            "while you are signed in and sync is on.")},
            [addOnly]() mutable {
                // The lambda works on its own copy of the licence options and changes only the
                // button's name. It must be mutable, as a captured copy is otherwise const.
                addOnly.addName = {QStringLiteral("إضافة مرفقات للمؤسسة"), QStringLiteral("Add company attachments")};
                return addOnly;
            }(),
            _column);
        // The hook is looked up again at the click and tested, because the installed set may have
        // been replaced since the section was made.
        connect(_attachmentsSection, &EditorSection::addRequested, this, [this] {
            if (const auto &add = extensions().addCompanyAttachments)
                add(*this);
        });
        column->addWidget(_attachmentsSection);
    }

    // 5. Workers.
    EditorSection::Options workerOptions;
    workerOptions.hasAdd = true;
    workerOptions.hasImport = true;
    workerOptions.addName = {QStringLiteral("إضافة عامل"), QStringLiteral("Add worker")};
    workerOptions.importName = {QStringLiteral("استيراد العمال من Excel أو نص"),
                                QStringLiteral("Import workers from Excel or text")};
    _workersSection = new EditorSection(
        QStringLiteral("workersSection"), CompanyIcon::People,
        {QStringLiteral("بيانات العمال"), QStringLiteral("Workers Data")},
        {QStringLiteral("أضف بيانات كل عامل: الاسم، رقم الإقامة، رقم الجوال — أو استورد الكل دفعة واحدة من أيقونة 📤 "
                        "بلصق نص من قوى/أبشر أو بملف Excel/CSV."),
         QStringLiteral("Add each worker: name, iqama number, phone — or import them all via the 📤 icon from a "
                        "Qiwa-exported Excel/CSV file.")},
        workerOptions, _column);
    connect(_workersSection, &EditorSection::addRequested, this, [this] {
        _form.add(EntryList::Workers);
        rebuildEntries(EntryList::Workers);
        focusNewEntry(EntryList::Workers);
    });
    // An installed import hook takes the place of the built-in flow, so only one of them runs for
    // a click. The built-in flow is started detached because this handler returns without waiting
    // for it.
    connect(_workersSection, &EditorSection::importRequested, this, [this] {
        if (const auto &import = extensions().importWorkers)
            import(*this);
        else
            startDetached(worker_import_flow::importWorkers(this), QStringLiteral("worker import"));
    });
    column->addWidget(_workersSection);
    // adaptToWidth passes the window's width on to the sections in this list, so a new section has
    // to be added here to follow resizing. The owner section was already appended by
    // buildOwnerSection.
    _sections << _loginsSection << _licencesSection << _workersSection;
    if (_attachmentsSection)
        _sections.append(_attachmentsSection);

    // Save button.
    _save = new QPushButton(_column);
    _save->setObjectName(QStringLiteral("saveCompanyButton"));
    _save->setFixedHeight(56);
    _save->setCursor(Qt::PointingHandCursor);
    _save->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white; border: none;"
                                        " border-radius: 12px; }"
                                        "QPushButton:hover { background-color: %2; }"
                                        "QPushButton:disabled { background-color: %3; }")
                             .arg(AppTheme::successGreen.name(), AppTheme::successGreen.darker(110).name(),
                                  AppTheme::successGreen.lighter(115).name()));
    auto *saveRow = new QHBoxLayout(_save);
    saveRow->setContentsMargins(12, 0, 12, 0);
    saveRow->setSpacing(10);
    saveRow->addStretch(1);
    // The ring shares the button with the save icon and starts hidden; setSaving shows one and
    // hides the other.
    _saveRing = new ProgressRing(20, _save);
    _saveRing->setColor(Qt::white);
    _saveRing->hide();
    auto *saveIcon = new CompanyIconView(CompanyIcon::Save, 22, _save);
    saveIcon->setObjectName(QStringLiteral("saveIcon"));
    saveIcon->setColor(Qt::white);
    _saveText = new TextLabel(_save);
    _saveText->setObjectName(QStringLiteral("saveCompanyText"));
    QFont big = _saveText->font();
    big.setBold(true);
    big.setPointSizeF(13.5); // 18 logical points of the design at our base size
    _saveText->setFont(big);
    _saveText->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    _saveText->setAttribute(Qt::WA_TransparentForMouseEvents);
    saveRow->addWidget(_saveRing);
    saveRow->addWidget(saveIcon);
    saveRow->addWidget(_saveText);
    saveRow->addStretch(1);
    connect(_save, &QPushButton::clicked, this, &AddEditCompanyScreen::saveCompany);
    saveOnCtrlS(this, _save);
    column->addWidget(_save);
    column->addSpacing(24);
    column->addStretch(1);

    // rebuildEntries, focusNewEntry and refreshWorker look up a view and use it without a null
    // check, so every list must have its view here before the first of them is called.
    _views.insert(int(EntryList::Logins), std::make_shared<EntryView>(EntryView{_loginsSection, {}}));
    _views.insert(int(EntryList::Licences), std::make_shared<EntryView>(EntryView{_licencesSection, {}}));
    auto workers = std::make_shared<EntryView>(EntryView{_workersSection, {}});
    workers->lazy = new LazyColumn(_workersSection);
    workers->lazy->setObjectName(QStringLiteral("workerCards"));
    workers->lazy->setSpacing(_workersSection->content()->spacing());
    // Makes the card for one row when the lazy column asks for it. A row may have no card for a
    // while, so everything a card shows has to come from the form and nothing may be kept only in
    // the card. The index counts from 0 and the shown number from 1: row 0 is worker 1.
    workers->lazy->setFactory([this, lazy = workers->lazy](const QString &uiId, int index) -> QWidget * {
        EntryCard *card = makeWorkerCard(uiId, lazy);
        card->setNumber(index + 1);
        connect(card, &EntryCard::removeRequested, this, [this](const QString &removed) {
            _form.remove(EntryList::Workers, removed);
            rebuildEntries(EntryList::Workers);
        });
        fillWorkerCard(card, uiId);
        return card;
    });
    // Renumbers a card that stays but now stands in another row, for example after an entry above
    // it was removed. The cast holds because the factory above returns nothing but EntryCard.
    workers->lazy->setMoved([](QWidget *card, int index) { static_cast<EntryCard *>(card)->setNumber(index + 1); });
    // The worker cards stand in the Tab order where they are seen: after the section's head, before Save.
    workers->lazy->setKeyboardRows(true);
    QWidget::setTabOrder(_workersSection->headEnd(), workers->lazy);
    _workersSection->content()->addWidget(workers->lazy);
    _views.insert(int(EntryList::Workers), workers);
    // The login and licence cards start in closed sections: made on the loop, after the page is drawn
    // (a timer: a queued call would run before the loop's timers).
    QTimer::singleShot(1, this, [this] {
        rebuildEntries(EntryList::Logins);
        rebuildEntries(EntryList::Licences);
    });
    // The workers need no delay: rebuildEntries only hands their ids to the lazy column, and cards
    // are made for the rows near the view.
    rebuildEntries(EntryList::Workers);
    refreshCompanyAttachments();

    // The title was created empty and the save label without text; both get their words here. The
    // save label depends on _saving, so a change of language during a save keeps the words for a
    // running save.
    followLanguage(this, [this, edit] {
        _pageTitle->setTitle(edit ? _tr("تعديل مؤسسة", "Edit Institution")
                                  : _tr("إضافة مؤسسة جديدة", "Add New Institution"));
        _saveText->setText(_saving ? _tr("جاري الحفظ...", "Saving...") : _tr("حفظ", "Save"));
        _save->setAccessibleName(_tr("حفظ المؤسسة", "Save the institution"));
        _scroll->setAccessibleName(_pageTitle->title());
    });
    // Runs last, when the column and all sections exist, to give them their first margins and
    // widths.
    adaptToWidth();
}

AddEditCompanyScreen::~AddEditCompanyScreen() = default;

// Builds the owner section and its three fields. Unlike the entry fields they are tied to plain
// members of the form, so each field gets its own small store function and no UI id is needed.
void AddEditCompanyScreen::buildOwnerSection(QVBoxLayout *column)
{
    EditorSection::Options options;
    options.initiallyExpanded = true;
    auto *owner = new EditorSection(QStringLiteral("ownerSection"), CompanyIcon::Person,
                                    {QStringLiteral("بيانات صاحب المؤسسة"), QStringLiteral("Owner Details")},
                                    {QStringLiteral("أضف بيانات صاحب المؤسسة: الاسم، رقم الهوية، ورقم الجوال."),
                                     QStringLiteral("Add owner details: name, ID number and phone.")},
                                    options, _column);
    owner->content()->setSpacing(16);
    auto field = [this, owner](const QString &name, CompanyIcon icon, BiText label, KeyboardKind keyboard,
                               const QString &value, std::function<void(const QString &)> store) {
        auto *f = new CustomTextField(label.text(), Icon::Info, false, keyboard, owner);
        f->setObjectName(name);
        f->lineEdit()->setObjectName(name + QStringLiteral("Input"));
        setFieldIcon(f, icon);
        // The value is set before the signal is connected, so filling the field does not call
        // store and write the value back as if it had been typed.
        f->setText(value);
        connect(f, &CustomTextField::textChanged, this, [store](const QString &t) { store(t); });
        followLanguage(f, [f, label] { f->setLabel(label.text()); });
        owner->content()->addWidget(f);
        return f;
    };
    _nameField = field(QStringLiteral("ownerNameField"), CompanyIcon::Person,
                       {QStringLiteral("اسم صاحب المؤسسة"), QStringLiteral("Owner Name")}, KeyboardKind::Text,
                       _form.name, [this](const QString &t) { _form.name = t; });
    _ownerIdField = field(QStringLiteral("ownerIdField"), CompanyIcon::Badge,
                          {QStringLiteral("هوية صاحب المؤسسة"), QStringLiteral("Owner ID")}, KeyboardKind::Text,
                          _form.ownerId, [this](const QString &t) { _form.ownerId = t; });
    _phoneField = field(QStringLiteral("ownerPhoneField"), CompanyIcon::Phone,
                        {QStringLiteral("رقم الجوال"), QStringLiteral("Phone Number")}, KeyboardKind::Phone,
                        _form.ownerPhone, [this](const QString &t) { _form.ownerPhone = t; });
    column->addWidget(owner);
    _sections.append(owner);
}

// Makes a field tied to one key of one entry: the text is read from the form once, and each later
// change is written back under the same id and key. The id is captured and not the position, since
// a new entry goes to the top and shifts the others down.
CustomTextField *AddEditCompanyScreen::entryField(EntryCard *card, EntryList which, const QString &uiId,
                                                  const QString &name, const QString &key, CompanyIcon icon,
                                                  const QString &labelAr, const QString &labelEn, bool masked,
                                                  KeyboardKind keyboard)
{
    const BiText label{labelAr, labelEn};
    auto *f = new CustomTextField(label.text(), Icon::Info, masked, keyboard, card);
    f->setObjectName(name);
    f->lineEdit()->setObjectName(name + QStringLiteral("Input"));
    setFieldIcon(f, icon);
    if (const auto *entry = _form.find(which, uiId))
        f->setText(entries::text(*entry, key));
    // Connected only after the first text is in, so showing an entry is not taken for an edit by
    // hasChanges.
    connect(f, &CustomTextField::textChanged, this,
            [this, which, uiId, key](const QString &t) { _form.setText(which, uiId, key, t); });
    followLanguage(f, [f, label] { f->setLabel(label.text()); });
    card->fields()->addWidget(f);
    return f;
}

// The card is made without a parent; rebuildEntries gives it the section as parent straight after,
// and that is what ties its lifetime to the page. The password field is the only masked one.
EntryCard *AddEditCompanyScreen::makeLoginCard(const QString &uiId)
{
    auto *card = new EntryCard(QStringLiteral("loginCard"), CompanyIcon::Login, kBlue,
                               {QStringLiteral("حساب دخول"), QStringLiteral("Login Account")}, uiId);
    entryField(card, EntryList::Logins, uiId, QStringLiteral("loginProviderField"), QStringLiteral("provider"),
               CompanyIcon::Building, QStringLiteral("جهة الدخول"), QStringLiteral("Login Provider"));
    entryField(card, EntryList::Logins, uiId, QStringLiteral("loginNameField"), QStringLiteral("name"),
               CompanyIcon::Person, QStringLiteral("اسم المستخدم"), QStringLiteral("Username"));
    entryField(card, EntryList::Logins, uiId, QStringLiteral("loginPasswordField"), QStringLiteral("password"),
               CompanyIcon::Lock, QStringLiteral("كلمة المرور"), QStringLiteral("Password"), true);
    return card;
}

// Like a login card it has no parent until rebuildEntries sets one. Beyond the text fields it has
// hints, which follow the language, and a date tile tied to the entry's "expiry" key.
EntryCard *AddEditCompanyScreen::makeLicenceCard(const QString &uiId)
{
    auto *card = new EntryCard(QStringLiteral("licenceCard"), CompanyIcon::Document, kBlue,
                               {QStringLiteral("وثيقة"), QStringLiteral("Document")}, uiId);
    auto *name = entryField(card, EntryList::Licences, uiId, QStringLiteral("licenceNameField"), QStringLiteral("name"),
                            CompanyIcon::Label, QStringLiteral("نوع البيان"), QStringLiteral("Statement Type"));
    auto *number =
        entryField(card, EntryList::Licences, uiId, QStringLiteral("licenceNumberField"), QStringLiteral("number"),
                   CompanyIcon::Numbers, QStringLiteral("الرقم"), QStringLiteral("Number"));
    followLanguage(card, [name, number] {
        setFieldHint(name, _tr("مثال: سجل تجاري، رخصة بلدية، عقد إيجار",
                               "Example: Commercial registration, municipal license, lease contract"));
        setFieldHint(number, _tr("مثال: رقم السجل أو رقم الرخصة أو رقم عقد الإيجار",
                                 "Example: registration number, license number, or lease number"));
    });
    auto *tile = new DateTile(QStringLiteral("licenceExpiryTile"),
                              {QStringLiteral("اضغط لتحديد تاريخ الانتهاء"), QStringLiteral("Tap to set expiry date")},
                              {QStringLiteral("تاريخ الانتهاء"), QStringLiteral("Expiry Date")}, card);
    if (const auto *entry = _form.find(EntryList::Licences, uiId))
        tile->setDate(entries::dateOf(entry->value("expiry")));
    // Set after the first date is in place, so showing the stored date cannot write it back. An
    // empty date is passed on as well, so the form hears of a cleared expiry too.
    tile->onChanged = [this, uiId](std::optional<QDate> date) {
        _form.setDate(EntryList::Licences, uiId, QStringLiteral("expiry"), date);
    };
    card->fields()->addWidget(tile);
    return card;
}

// Makes the card's fields and buttons but leaves the document list and the attachments holder
// empty. fillWorkerCard puts the contents in, so it has to follow, as it does in the lazy column's
// factory.
EntryCard *AddEditCompanyScreen::makeWorkerCard(const QString &uiId, QWidget *parent)
{
    auto *card = new EntryCard(QStringLiteral("workerCard"), CompanyIcon::Person, AppTheme::successGreen,
                               {QStringLiteral("عامل"), QStringLiteral("Worker")}, uiId, parent);
    entryField(card, EntryList::Workers, uiId, QStringLiteral("workerNameField"), QStringLiteral("name"),
               CompanyIcon::Badge, QStringLiteral("اسم العامل"), QStringLiteral("Worker Name"));
    entryField(card, EntryList::Workers, uiId, QStringLiteral("workerIqamaField"), QStringLiteral("iqama"),
               CompanyIcon::Card, QStringLiteral("رقم الإقامة"), QStringLiteral("Iqama Number"), false,
               KeyboardKind::Number);
    entryField(card, EntryList::Workers, uiId, QStringLiteral("workerPhoneField"), QStringLiteral("phone"),
               CompanyIcon::Phone, QStringLiteral("رقم الجوال"), QStringLiteral("Phone Number"), false,
               KeyboardKind::Phone);
    auto *tile = new DateTile(
        QStringLiteral("workerExpiryTile"),
        {QStringLiteral("اضغط لتحديد تاريخ انتهاء الإقامة"), QStringLiteral("Tap to set Iqama expiry date")},
        {QStringLiteral("تاريخ انتهاء الإقامة"), QStringLiteral("Iqama Expiry Date")}, card);
    if (const auto *entry = _form.find(EntryList::Workers, uiId))
        tile->setDate(entries::dateOf(entry->value("expiry")));
    tile->onChanged = [this, uiId](std::optional<QDate> date) {
        _form.setDate(EntryList::Workers, uiId, QStringLiteral("expiry"), date);
    };
    card->fields()->addWidget(tile);

    auto *addDocument =
        outlinedButton(QStringLiteral("addWorkerDocumentButton"), CompanyIcon::Add, AppTheme::successGreen, card);
    // The position is looked up at the click, not when the card is made, because the worker may
    // have moved in the list since then.
    connect(addDocument, &QPushButton::clicked, this,
            [this, uiId] { addDocumentToWorker(_form.indexOf(EntryList::Workers, uiId)); });
    card->fields()->addWidget(addDocument);
    auto *documents = new WorkerDocumentsList(card);
    card->fields()->addWidget(documents);
    auto *attachmentsHolder = new QWidget(card);
    // fillWorkerCard finds the holder by this name and does not test the result, so the name must
    // stay the same in both places.
    attachmentsHolder->setObjectName(QStringLiteral("workerAttachmentsHolder"));
    auto *holderLayout = new QVBoxLayout(attachmentsHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    card->fields()->addWidget(attachmentsHolder);
    // Stays null when no hook for worker attachments is installed; the language function below
    // tests it for that reason.
    QPushButton *addAttachments = nullptr;
    if (extensions().addWorkerAttachments) {
        addAttachments =
            outlinedButton(QStringLiteral("addWorkerAttachmentsButton"), CompanyIcon::PaperClip, kBlue, card);
        connect(addAttachments, &QPushButton::clicked, this, [this, uiId] {
            if (const auto &add = extensions().addWorkerAttachments)
                add(*this, uiId);
        });
        card->fields()->addWidget(addAttachments);
    }
    followLanguage(card, [addDocument, addAttachments] {
        setButtonText(addDocument, _tr("إضافة وثيقة للعامل", "Add Document to Worker"));
        if (addAttachments)
            setButtonText(addAttachments, _tr("إضافة مرفقات للعامل", "Add Attachments to Worker"));
    });
    return card;
}

// Brings the cards of one list into line with the form: cards whose entry still exists are kept,
// missing ones are made and the others are deleted. Call it after each change to the list. For
// logins and licences a long list may need several calls, which the method queues itself.
void AddEditCompanyScreen::rebuildEntries(EntryList which)
{
    EntryView &view = *_views.value(int(which));
    _form.ensureUiIds(); // an entry shown without one gets one now
    const MapList &list = _form.list(which);
    if (view.lazy) {
        QStringList keys;
        keys.reserve(qsizetype(list.size()));
        for (const auto &entry : list)
            keys << entries::uiIdOf(entry);
        // This is all the work for the workers: the lazy column gets the ids in list order and
        // sees to the cards itself.
        view.lazy->setKeys(std::move(keys));
        return;
    }
    QVBoxLayout *content = view.section->content();
    // A later step of a long list only adds its cards below those already in place.
    const int inPlace = cardsInOrder(content, view.cards, list);
    if (inPlace < 0)
        while (QLayoutItem *item = content->takeAt(0))
            delete item; // the cards stay; they are put back in order below
    QHash<QString, EntryCard *> kept;
    QStringList made;
    bool more = false;
    int number = 0;
    QElapsedTimer step;
    step.start();
    for (const auto &entry : list) {
        ++number;
        const QString id = entries::uiIdOf(entry);
        // take() removes the card from the old map, so whatever is still in that map after the
        // loop belongs to no entry and can go.
        EntryCard *card = view.cards.take(id);
        // With inPlace at 2 and five entries, cards 1 and 2 stay untouched and the loop only works
        // on 3 to 5. With -1 the test fails for every number, so each existing card is numbered
        // and added to the emptied layout again.
        if (card && number <= inPlace) {
            kept.insert(id, card);
            continue;
        }
        if (!card) {
            if (more || made.size() >= kCardsPerStep || (made.size() >= kMinCardsPerStep && step.hasExpired(kStepMs))) {
                // Once one card is put off, all later missing cards are put off too. The loop
                // still runs to the end, since cards that exist further down must be taken from
                // the old map or they would be deleted below. If that leaves them out of order,
                // the next step sees -1 and lays everything out again.
                more = true;
                continue;
            }
            switch (which) {
            case EntryList::Logins:
                card = makeLoginCard(id);
                break;
            case EntryList::Licences:
                card = makeLicenceCard(id);
                break;
            case EntryList::Workers:
                card = makeWorkerCard(id);
                break;
            }
            card->setParent(view.section);
            // The entry leaves the form first; the rebuild then finds its card without an entry
            // and disposes of it.
            connect(card, &EntryCard::removeRequested, this, [this, which](const QString &removed) {
                _form.remove(which, removed);
                rebuildEntries(which);
            });
            made << id;
        }
        card->setNumber(number);
        content->addWidget(card);
        // Qt hides a widget when its parent changes, so a card that was just given one has to be
        // shown explicitly.
        card->show();
        kept.insert(id, card);
    }
    // One of these may be the card whose remove signal is being handled right now, so it is hidden
    // at once but deleted only when control is back in the event loop.
    for (EntryCard *gone : std::as_const(view.cards)) {
        gone->hide();
        gone->deleteLater();
    }
    view.cards = kept;
    // Cards made after the page was built would come last in the Tab order: they follow the head.
    QList<QWidget *> ordered;
    for (int i = 0; i < content->count(); ++i)
        if (QWidget *w = content->itemAt(i)->widget())
            ordered << w;
    chainAfter(view.section->headEnd(), ordered);
    // The person may add or remove an entry between two steps, which calls this method as well.
    // The flag keeps at most one step waiting per list, so such calls do not pile up timers.
    if (more && !view.stepQueued) {
        view.stepQueued = true;
        QTimer::singleShot(0, this, [this, which] {
            // Cleared before the call, so that the call can queue the next step if cards are still
            // missing.
            _views.value(int(which))->stepQueued = false;
            rebuildEntries(which);
        });
    }
}

// Must follow rebuildEntries, which makes the card that is looked up here. A step makes at least
// kMinCardsPerStep cards from the top, so the first entry has its card even when the rest of a
// long list is still to come.
void AddEditCompanyScreen::focusNewEntry(EntryList which)
{
    // A new entry stands at the top: its first field takes the focus.
    const MapList &list = _form.list(which);
    if (list.empty())
        return;
    const EntryView &view = *_views.value(int(which));
    // The first worker may have no card yet, so the row is named by its index and the lazy column
    // is left to bring it up.
    if (view.lazy) {
        view.lazy->focusRow(0);
        return;
    }
    if (QWidget *card = view.cards.value(entries::uiIdOf(list.front())))
        if (QWidget *field = firstTabStopIn(card, true))
            field->setFocus(Qt::OtherFocusReason);
}

void AddEditCompanyScreen::refreshWorker(const QString &workerUiId)
{
    // A worker without a card now gets its documents and attachments when its card is made.
    if (auto *card = qobject_cast<EntryCard *>(_views.value(int(EntryList::Workers))->lazy->widgetFor(workerUiId)))
        fillWorkerCard(card, workerUiId);
}

// Fills a worker card from the form, replacing what it showed before, so it can be called again
// after each change. If the worker is no longer in the form, the card is left alone. The card must
// come from makeWorkerCard, as the children looked up here are used without a null check.
void AddEditCompanyScreen::fillWorkerCard(EntryCard *card, const QString &workerUiId)
{
    const auto *worker = _form.find(EntryList::Workers, workerUiId);
    if (!worker)
        return;
    const kovra::Value documents = worker->value("documents");
    auto *list = card->findChild<WorkerDocumentsList *>();
    list->setDocuments(documents);
    // An entry without documents, or with a value that is not a list, hides the list, so no empty
    // area is left in the card.
    list->setVisible(documents.isList() && !documents.toList().empty());

    auto *holder = card->findChild<QWidget *>(QStringLiteral("workerAttachmentsHolder"));
    // The old attachments view has to go before a new one is added, or both would stand in the
    // holder. Its widget is deleted later and not at once, because the refresh may have been
    // started from inside it; the layout item is ours to delete after takeAt().
    while (QLayoutItem *item = holder->layout()->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const kovra::Value attachments = worker->value("attachments");
    const bool any = attachments.isList() && !attachments.toList().empty();
    if (any && extensions().buildWorkerAttachments)
        if (QWidget *w = extensions().buildWorkerAttachments(*this, workerUiId))
            holder->layout()->addWidget(w);
    // The holder is shown only when a view was really added. With no attachments, no hook or a
    // hook that returns null it stays hidden and takes no space in the card.
    holder->setVisible(holder->layout()->count() > 0);
}

// Drops the old attachments view and has the hook build a new one from the form's present state.
// Without the section, or with no attachments left, the page simply shows none.
void AddEditCompanyScreen::refreshCompanyAttachments()
{
    if (!_attachmentsSection)
        return;
    if (_companyAttachmentsBody) {
        _companyAttachmentsBody->hide();
        _companyAttachmentsBody->deleteLater();
        // Cleared at once, because the view is deleted later and no new one may follow; the next
        // refresh must not touch the old pointer.
        _companyAttachmentsBody = nullptr;
    }
    if (!_form.companyAttachments().empty() && extensions().buildCompanyAttachments) {
        _companyAttachmentsBody = extensions().buildCompanyAttachments(*this);
        if (_companyAttachmentsBody)
            _attachmentsSection->content()->addWidget(_companyAttachmentsBody);
    }
}

// Adds a batch of workers to the form and returns the count the form reports. The cards are
// rebuilt once for the whole batch, and the section is opened so that the new workers can be seen.
// With a count of 0 the page stays as it was.
int AddEditCompanyScreen::mergeWorkers(MapList workers)
{
    const int count = _form.insertWorkers(std::move(workers));
    if (count > 0) {
        rebuildEntries(EntryList::Workers);
        expandWorkersSection();
    }
    return count;
}

void AddEditCompanyScreen::expandWorkersSection()
{
    _workersSection->setExpanded(true);
}

// Opens the document dialog for the worker at this position. A position outside the list, negative
// ones included, is ignored, which covers a worker that is no longer there.
void AddEditCompanyScreen::addDocumentToWorker(int position)
{
    const MapList &workers = _form.list(EntryList::Workers);
    if (position < 0 || std::size_t(position) >= workers.size())
        return;
    // The document goes to this worker, wherever it stands when the dialog closes.
    const QString uiId = entries::uiIdOf(workers[std::size_t(position)]);
    QPointer<AddEditCompanyScreen> self(this);
    auto *dialog = new AddDocumentDialog(this, [self, uiId](kovra::Value::Map document) {
        // The screen may be gone by the time the dialog answers. If the form does not take the
        // document, there is no refresh and no success message either.
        if (!self || !self->_form.addDocument(uiId, std::move(document)))
            return;
        self->refreshWorker(uiId);
        showSnackMessage(self, _tr("تم إضافة الوثيقة بنجاح", "Document added successfully"));
    });
    dialog->open();
}

// Checks the form and then saves it, in this order: wait for the duplicate index, stop at a
// duplicate, ask about a similar name when the company is new, commit. It returns at once while a
// save is running or after the page has been left, so a double click or Ctrl+S cannot start a
// second save.
void AddEditCompanyScreen::saveCompany()
{
    if (_saving || _left)
        return;
    DuplicateIndex &index = DuplicateIndex::of(_db);
    if (!index.isReady()) {
        // Still being made (a save at once after opening a large office): the save goes on when it is.
        setSaving(true);
        QPointer<AddEditCompanyScreen> self(this);
        index.whenReady(this, [self] {
            if (!self)
                return;
            // The flag must be cleared first, or the guard at the top would turn the repeated call
            // away. Starting from the top also checks the form as it stands now, with anything
            // typed while waiting, and does nothing if the page has been left meanwhile.
            self->setSaving(false);
            self->saveCompany();
        });
        return;
    }
    try {
        // A duplicate ends the save with an error message. _saving is not set yet at this point,
        // so the returns in this block have nothing to undo.
        if (const auto finding = _form.findDuplicate(index)) {
            showSnackMessage(this, finding->message(), true);
            return;
        }
    } catch (const std::exception &e) {
        showSnackMessage(this, _tr("خطأ", "Error") + QStringLiteral(": ") + storeErrorText(e), true);
        return;
    }
    // From here on each way out has to end with setSaving(false), or the button would stay
    // disabled. The one return that does not do so leaves it to the answer of the question below.
    setSaving(true);
    if (!_form.isEditMode()) {
        std::shared_ptr<Company> similar;
        try {
            similar = _form.similarNamedCompany(_db);
        } catch (const std::exception &e) {
            showSnackMessage(this, _tr("خطأ", "Error") + QStringLiteral(": ") + storeErrorText(e), true);
            setSaving(false);
            return;
        }
        if (similar) {
            QPointer<AddEditCompanyScreen> self(this);
            // While the question is open _saving stays true, so no other save can begin. Closing
            // the dialog without a button also answers no, so the page always gets its button
            // back.
            askAddSimilarName(this, similar->name, [self](bool addAnyway) {
                if (!self)
                    return;
                if (!addAnyway) {
                    self->setSaving(false);
                    return;
                }
                self->finishSave();
            });
            return;
        }
    }
    finishSave();
}

// Writes the form to the store, tells the person how it went and leaves the page. If the commit
// throws, the page stays open with everything that was typed, and the save can be tried again.
void AddEditCompanyScreen::finishSave()
{
    try {
        _form.commit(_db);
    } catch (const std::exception &e) {
        // The store's refusal or failure; no part of the company is written into the log.
        qCWarning(lcCompanies) << "saving a company failed";
        showSnackMessage(this, _tr("خطأ", "Error") + QStringLiteral(": ") + storeErrorText(e), true);
        setSaving(false);
        return;
    }
    // Only one message is shown, and the gravest case is tested first: a company found deleted,
    // then fields that clashed, then a company found archived, and last the plain success. A clash
    // on an archived company is therefore told as a clash.
    if (_form.lastFoundDeleted()) {
        SaveClashes told{QStringLiteral("company"), _form.editing()->name,
                         _form.lastClashes(),       true,
                         _form.editing()->recordId, true};
        tellSaveClashes(this, told);
    } else if (const auto &clashes = _form.lastClashes(); !clashes.empty()) {
        // Another device's save changed a field this save also changed and reached the store first: it
        // stood, and the person's value is kept in the clash list.
        tellSaveClashes(this, SaveClashes{QStringLiteral("company"), _form.editing()->name, clashes, true,
                                          _form.editing()->recordId});
    } else if (_form.lastFoundArchived()) {
        showSnackMessage(this, _tr("حُفظ التعديل، والمؤسسة مؤرشفة على جهاز آخر — تجدها في الأرشيف",
                                   "Saved. The institution was archived on another device: you will find it in "
                                   "the archive"));
    } else {
        showSnackMessage(this, _form.isEditMode() ? _tr("تم تعديل المؤسسة بنجاح", "Institution updated successfully")
                                                  : _tr("تم إضافة المؤسسة بنجاح", "Institution added successfully"));
    }
    setSaving(false);
    leave(true);
}

// Leaves at once when nothing was changed and asks otherwise. _asking stays set until the answer
// comes, so pressing the back button again does not open a second question.
void AddEditCompanyScreen::askBeforeLeaving()
{
    if (_left || _asking)
        return;
    if (!_form.hasChanges()) {
        leave(false);
        return;
    }
    _asking = true;
    QPointer<AddEditCompanyScreen> self(this);
    showConfirmDialog(this, _tr("تغييرات غير محفوظة", "Unsaved changes"),
                      _tr("لم تُحفظ تغييراتك على هذه المؤسسة. هل تريد الخروج دون حفظها؟",
                          "Your changes to this institution are not saved. Leave without saving them?"),
                      _tr("خروج دون حفظ", "Leave without saving"), true, [self](std::optional<bool> leaving) {
                          if (!self)
                              return;
                          self->_asking = false;
                          // The answer has three states: yes, no and none at all. Comparing with
                          // true holds only for a given yes, so a dismissed question keeps the
                          // person on the page.
                          if (leaving == true)
                              self->leave(false);
                      });
}

// The one place that changes _saving, so the flag, the button, the ring and the words stay in
// step. Disabling the button alone would not be enough, since saveCompany relies on the flag.
void AddEditCompanyScreen::setSaving(bool saving)
{
    _saving = saving;
    _save->setEnabled(!saving);
    _saveRing->setVisible(saving);
    // The icon is not a member, so it is found by the name given in the constructor. It makes room
    // for the ring while a save runs.
    if (auto *icon = _save->findChild<PaintedIconView *>(QStringLiteral("saveIcon")))
        icon->setVisible(!saving);
    _saveText->setText(saving ? _tr("جاري الحفظ...", "Saving...") : _tr("حفظ", "Save"));
}

// Ends the page once, whether it was saved or given up; a second call does nothing. _left is set
// before the signal, so a listener that calls back into the page cannot start another exit or
// save.
void AddEditCompanyScreen::leave(bool saved)
{
    if (_left)
        return;
    _left = true;
    // Sent before the page is closed, so listeners still find the screen in place when they hear
    // of it.
    emit finished(saved);
    closePage(this);
}

// Fits margins, spacing and the column's width to the page, with 600 as the limit between narrow
// and wide. At 599 the margins are 16 and the column fills the page; at 600 they become 24. The
// cast relies on the constructor giving the column a QVBoxLayout.
void AddEditCompanyScreen::adaptToWidth()
{
    const bool wide = width() >= 600;
    auto *column = static_cast<QVBoxLayout *>(_column->layout());
    const int margin = wide ? 24 : 16;
    column->setContentsMargins(margin, margin, margin, 0);
    column->setSpacing(wide ? 24 : 16);
    // The maximum includes both margins, so the content itself gets up to 900: 900 + 2 * 24 = 948.
    // On a page 1200 wide, 252 are left over and shared by the two sides. The narrow case lifts
    // the limit again, which matters when a wide window is made smaller.
    _column->setMaximumWidth(wide ? 900 + 2 * margin : QWIDGETSIZE_MAX);
    // The sections are given the width of the whole window, not of this page, which can be
    // narrower when it is only a part of the window.
    const int windowWidth = window() ? window()->width() : width();
    for (EditorSection *s : std::as_const(_sections))
        s->adaptToWidth(windowWidth);
}

void AddEditCompanyScreen::resizeEvent(QResizeEvent *event)
{
    adaptToWidth();
    QWidget::resizeEvent(event);
}

void AddEditCompanyScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The colour is taken from the palette at each paint, so after a change of theme the next
    // repaint already shows the new background.
    p.fillRect(rect(), AppTheme::forPalette(palette()).background);
}

} // namespace orlumo
