/*
 * Shows the steps of a worker import: a guide sheet asking for a file or pasted text, a dialog
 * that takes the text, one that maps fields to file columns, and a progress dialog. Nothing is
 * parsed or saved here; the first three hand their result to a callback, and the caller goes on
 * from there. Those three keep the callback in a shared pointer and take it out with
 * std::exchange, so it runs at most once however the overlay ends. Closing without an answer gives
 * an empty string from the guide and nullopt from the other two.
 */
#include "screens/import/worker_import_dialogs.h"

#include "screens/companies/company_editor_parts.h"
#include "widgets/companies/company_icons.h"
#include "utils/app_theme.h"
#include "utils/text.h"
#include "widgets/sheet_overlay.h"
#include "widgets/text_style.h"
#include "widgets/text_label.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orlumo {

namespace {

const QColor kLightBlue(0xE3, 0xF2, 0xFD);
const QColor kBlueText(0x0D, 0x47, 0xA1);

// A green button with an icon and a label side by side, filled or outlined.
QPushButton *greenButton(const QString &name, CompanyIcon icon, const QString &text, bool filled)
{
    // The button has no parent yet; the layout it is added to gives it one.
    const QColor green = AppTheme::successGreen;
    auto *b = new QPushButton(text);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(44);
    b->setIcon(makeCompanyIcon(icon, filled ? QColor(Qt::white) : green));
    b->setIconSize(QSize(20, 20));
    // The outlined style asks for 42 rather than 44 because its 1 pixel border adds 2 to the
    // height, so both kinds stand equally high side by side. Only the filled style has a look for
    // the disabled state.
    b->setStyleSheet(filled ? QStringLiteral("QPushButton { background-color: %1; color: white; border: none;"
                                             " border-radius: 8px; padding: 0 14px; min-height: 44px; }"
                                             "QPushButton:disabled { background-color: %2; }")
                                  .arg(green.name(), QColor(0xBD, 0xBD, 0xBD).name())
                            : QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %1;"
                                             " border-radius: 8px; padding: 0 14px; min-height: 42px; }")
                                  .arg(green.name()));
    return b;
}

// Asks for as much height as its content needs at a width, so a sheet fitted to it shows everything
// that fits and scrolls the rest.
class FittingScrollArea final : public QScrollArea {
public:
    // Without this a surrounding layout would size the area by its general size hint and never ask
    // for the height at a given width. It needs a content widget with a layout, as there is
    // nothing else to measure.
    bool hasHeightForWidth() const override { return widget() && widget()->layout(); }
    int heightForWidth(int width) const override
    {
        QLayout *layout = widget() ? widget()->layout() : nullptr;
        if (!layout)
            return QScrollArea::heightForWidth(width);
        // Wrapped labels get higher as the width shrinks, so the content's layout is asked at this
        // very width, margins included. The plain size hint is enough when nothing inside depends
        // on width. The whole width is passed on because clearScroll() takes the frame away.
        return layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
    }
};

// A scroll area that shows the card behind it.
QScrollArea *clearScroll(const QString &name)
{
    auto *scroll = new FittingScrollArea;
    scroll->setObjectName(name);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Without a sideways bar the text has to wrap to the viewport's width instead of running past
    // it.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The three selectors name the area, its viewport and the content widget, each of which could
    // otherwise paint over the card. Child selectors stop there, so labels and buttons inside the
    // content keep their own backgrounds. The name goes into the selector, so it must be a valid
    // style sheet id.
    scroll->setStyleSheet(QStringLiteral("QScrollArea#%1, QScrollArea#%1 > QWidget, QScrollArea#%1 > QWidget > QWidget"
                                         " { background: transparent; }")
                              .arg(name));
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

// Returns a label without a parent; adding it to a widget's layout gives it one.
QLabel *wrapped(const QString &text, const QString &name = {})
{
    auto *l = new TextLabel(text);
    if (!name.isEmpty())
        l->setObjectName(name);
    l->setWordWrap(true);
    // Left to itself, QLabel guesses the format and would treat text that looks like markup as
    // rich text.
    l->setTextFormat(Qt::PlainText);
    return l;
}

// A dialog's card as wide as wanted (never wider than the window allows), as high as its content.
void placeCentred(QWidget *panel, const QRect &area, int wanted)
{
    // Keeps 16 free on each side, but goes no narrower than 280 unless the area itself is. For a
    // wanted 460, an area 1000 wide gives 460, one of 400 gives 368, one of 300 gives 280 and one
    // of 200 gives 200.
    const int width = qMax(qMin(280, area.width()), qMin(wanted, area.width() - 32));
    // Brings the layout up to date first, so the height below is not worked out from sizes that
    // predate a change in the content.
    panel->layout()->activate();
    int height = panel->layout()->hasHeightForWidth() ? panel->layout()->heightForWidth(width)
                                                      : panel->sizeHint().height();
    // The area's limit is applied last and so wins over the panel's minimum: content 600 high in
    // an area of 500 gives a card of 476 with 12 free above and below.
    height = qMin(qMax(height, panel->minimumSizeHint().height()), area.height() - 24);
    panel->setGeometry(area.left() + (area.width() - width) / 2, area.top() + (area.height() - height) / 2, width,
                       height);
}

} // namespace

// ---------------------------------------------------------------- guide sheet

SheetOverlay *showImportGuideSheet(QWidget *anyWidgetInWindow, std::function<void(QString)> onChoice)
{
    // onChoice receives "file", "paste", or an empty string when the sheet is closed in another
    // way. The theme is read once here, so the colours below stay as they were when the sheet was
    // built.
    const AppTheme &t = AppTheme::active();
    auto *scroll = clearScroll(QStringLiteral("importGuideSheet"));
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 4, 20, 20);
    column->setSpacing(12);

    auto *head = new QHBoxLayout;
    head->setSpacing(10);
    auto *icon = new CompanyIconView(CompanyIcon::Upload, 28, content);
    icon->setColor(AppTheme::successGreen);
    auto *title = wrapped(_tr("استيراد العمال من ملف", "Import workers from a file"), QStringLiteral("importGuideTitle"));
    styleText(title, 1.2, true);
    head->addWidget(icon);
    head->addWidget(title, 1);
    column->addLayout(head);

    auto *heading = wrapped(_tr("كيف أجلب بيانات العمال؟", "How to get workers data?"));
    styleText(heading, 1.05, true);
    column->addWidget(heading);

    // Each entry becomes one line of a single label; the empty entry makes the blank line between
    // the paste method and the file method. Both lists should keep the same steps, since only one
    // is shown.
    const QStringList arabic = {
        QStringLiteral("الطريقة الأسرع — نسخ ولصق من أي مصدر:"),
        QStringLiteral("1. افتح صفحة العمال في قوى أو أبشر أو مقيم أو التأمينات (أو أي نص فيه بياناتهم)."),
        QStringLiteral("2. ظلّل النص (Ctrl+A أو اسحب بالماوس) ثم Ctrl+C."),
        QStringLiteral("3. اضغط \"لصق بيانات العمال\" — نتعرف تلقائياً على الاسم والإقامة والجوال والجنسية والمهنة "
                       "وتواريخ الانتهاء (ميلادي/هجري). يمكنك لصق عدة عمال دفعة واحدة."),
        QString(),
        QStringLiteral("أو بملف جاهز: إن كان عندك Excel/CSV بأعمدة الاسم والإقامة والجوال والتواريخ، اختر \"اختر "
                       "ملفاً\"."),
    };
    const QStringList english = {
        QStringLiteral("Fastest — copy & paste from any source:"),
        QStringLiteral("1. Open the workers page in Qiwa, Absher, Muqeem, GOSI (or any text with their data)."),
        QStringLiteral("2. Select the text (Ctrl+A) then Ctrl+C."),
        QStringLiteral("3. Tap \"Paste workers data\" — we auto-detect name, iqama, phone, nationality, job and "
                       "expiry dates (Gregorian/Hijri). Paste many workers at once."),
        QString(),
        QStringLiteral("Or with a file: if you have Excel/CSV with name/iqama/phone/dates, tap \"Choose file\"."),
    };
    auto *explanation = wrapped((isArabic() ? arabic : english).join(u'\n'), QStringLiteral("importGuideText"));
    explanation->setStyleSheet(QStringLiteral("color: %1;").arg(t.secondaryText.name()));
    column->addWidget(explanation);

    auto *formats = wrapped(_tr("الصيغ المدعومة: Excel (.xlsx / .xls) أو CSV — الأعمدة المتوقعة: الاسم، رقم الإقامة، "
                                "الجوال، المهنة، الجنسية، تواريخ انتهاء الإقامة/العقد/الجواز.",
                                "Supported: Excel (.xlsx/.xls) or CSV — expected columns: name, iqama, phone, job, "
                                "nationality, iqama/contract/passport expiry dates."),
                            QStringLiteral("importGuideFormats"));
    // The dark background is a see-through blue, so it needs HexArgb: plain name() drops the alpha
    // and would give a solid block. An alpha of 40 comes out as the leading 28 in #282196f3.
    formats->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 8px; padding: 10px; }")
                               .arg(t.dark ? QColor(0x21, 0x96, 0xF3, 40).name(QColor::HexArgb) : kLightBlue.name(),
                                    t.dark ? QColor(0x90, 0xCA, 0xF9).name() : kBlueText.name()));
    column->addWidget(formats);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto *file = greenButton(QStringLiteral("importGuideFile"), CompanyIcon::Folder, _tr("اختر ملفاً", "Choose file"),
                             true);
    auto *paste = greenButton(QStringLiteral("importGuidePaste"), CompanyIcon::Paste,
                              _tr("لصق بيانات العمال", "Paste workers data"), false);
    // Equal stretch makes the two buttons the same width whatever the length of their captions.
    buttons->addWidget(file, 1);
    buttons->addWidget(paste, 1);
    column->addSpacing(4);
    column->addLayout(buttons);
    // Spare height gathers below the buttons instead of being spread between the rows.
    column->addStretch(1);
    // Done once the content has its layout, which QScrollArea needs in order to size and show it.
    scroll->setWidget(content);

    SheetOptions options;
    // Fitting relies on the height that FittingScrollArea reports for the sheet's width.
    options.fitContent = true;
    options.maxHeight = 0.75;
    SheetOverlay *sheet = SheetOverlay::open(anyWidgetInWindow, scroll, options);
    // The handlers below outlive this function and must see the same choice and callback, so both
    // live on the heap and are shared. Plain copies would let a click set a choice that the
    // closing handler never sees.
    auto choice = std::make_shared<QString>();
    auto answer = std::make_shared<std::function<void(QString)>>(std::move(onChoice));
    QPointer<SheetOverlay> guard(sheet);
    // The choice is written before close(), because the closed handler is what reads it and calls
    // back. The click handlers never call the callback themselves.
    QObject::connect(file, &QPushButton::clicked, sheet, [guard, choice] {
        *choice = QStringLiteral("file");
        if (guard)
            guard->close();
    });
    QObject::connect(paste, &QPushButton::clicked, sheet, [guard, choice] {
        *choice = QStringLiteral("paste");
        if (guard)
            guard->close();
    });
    QObject::connect(sheet, &ModalOverlay::closed, sheet, [answer, choice] {
        // Taking the function out leaves null behind, so a second closed signal does nothing, and
        // neither does an empty onChoice.
        if (auto fn = std::exchange(*answer, nullptr))
            fn(*choice);
    });
    return sheet;
}

// ---------------------------------------------------------------- paste dialog

WorkerPasteDialog::WorkerPasteDialog(QWidget *anyWidgetInWindow, std::function<void(std::optional<QString>)> onResult)
    : DialogOverlay(anyWidgetInWindow, _tr("لصق بيانات العمال", "Paste workers data"))
{
    // onResult receives the text when the user confirms and nullopt when the dialog closes in
    // another way.
    setObjectName(QStringLiteral("workerPasteDialog"));
    putIconBeforeTitle(this, CompanyIcon::Paste, AppTheme::successGreen);
    body()->setSpacing(12);
    body()->addWidget(wrapped(
        _tr("انسخ بيانات العمال من أي مصدر — قوى، أبشر، مقيم، التأمينات، أو حتى رسالة واتساب — والصقها هنا. نتعرف "
            "تلقائياً على: الاسم، رقم الإقامة، الجوال، الجنسية، المهنة، وتواريخ انتهاء الإقامة والعقد والرخصة والجواز "
            "(ميلادي أو هجري). التواريخ غير المهمة مثل الميلاد والإصدار تُتجاهل.",
            "Copy workers data from any source — Qiwa, Absher, Muqeem, GOSI, or even a WhatsApp message — and paste "
            "here. We auto-detect name, iqama, phone, nationality, job, and expiry dates (Gregorian or Hijri). "
            "Unimportant dates like birth/issue are ignored."),
        QStringLiteral("workerPasteExplanation")));
    _text = new QPlainTextEdit;
    _text->setObjectName(QStringLiteral("workerPasteText"));
    // Tab moves on to the buttons instead of typing a tab character, so the dialog can be used
    // from the keyboard. Tabs within pasted text are still kept.
    _text->setTabChangesFocus(true);
    _text->setPlaceholderText(isArabic() ? QStringList{QStringLiteral("الصق نص العمال هنا..."), QStringLiteral("مثال:"),
                                                       QStringLiteral("الاسم: محمد أحمد"),
                                                       QStringLiteral("رقم الإقامة: 2562266417"),
                                                       QStringLiteral("الجوال: 0551234567"),
                                                       QStringLiteral("مصري — سباك"),
                                                       QStringLiteral("انتهاء الإقامة: 2027/05/20")}
                                                         .join(u'\n')
                                         : QStringLiteral("Paste workers text here..."));
    QFont small = _text->font();
    small.setPointSizeF(small.pointSizeF() * 0.95);
    _text->setFont(small);
    // Measured after the smaller font is set, so the height matches the lines really drawn. The
    // extra 16 goes to border and padding: a line spacing of 18 gives a box 196 high, and longer
    // text scrolls inside it.
    const int lineHeight = _text->fontMetrics().lineSpacing();
    _text->setFixedHeight(lineHeight * 10 + 16); // ten lines show
    const AppTheme &t = AppTheme::active();
    _text->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 8px; padding: 4px; }"
                                        "QPlainTextEdit:focus { border: 2px solid %2; }")
                             .arg(t.border.name(), AppTheme::successGreen.name()));
    body()->addWidget(_text);

    auto *cancel = addButton(_tr("إلغاء", "Cancel"), QStringLiteral("workerPasteCancel"), QStringLiteral("text"));
    auto *parse = addButton(_tr("تحليل النص", "Parse text"), QStringLiteral("workerPasteConfirm"));
    parse->setIcon(makeCompanyIcon(CompanyIcon::Analytics, Qt::white));
    parse->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white; border: none; }")
                             .arg(AppTheme::successGreen.name()));

    // Shared by the confirm and closed handlers, so whichever takes the callback first leaves the
    // other with nothing to call.
    auto answer = std::make_shared<std::function<void(std::optional<QString>)>>(std::move(onResult));
    // Cancelling only closes; the closed handler below then reports nullopt, the same path as any
    // other way of dismissing the dialog.
    connect(cancel, &QPushButton::clicked, this, [this] { close(); });
    connect(parse, &QPushButton::clicked, this, [this, answer] {
        auto fn = std::exchange(*answer, nullptr); // before close(), whose signal refuses
        // Copied while the text box is certain to exist. After close() only the locals are used,
        // so the callback is free to open another overlay. An empty box is still an answer: it
        // arrives as an optional holding an empty string, not as nullopt.
        const QString text = _text->toPlainText();
        close();
        if (fn)
            fn(text);
    });
    connect(this, &ModalOverlay::closed, this, [answer] {
        if (auto fn = std::exchange(*answer, nullptr))
            fn(std::nullopt);
    });
}

// Up to 460 wide; the height follows from how the explanation wraps at the width chosen.
void WorkerPasteDialog::layoutPanel(const QRect &area)
{
    placeCentred(panel(), area, 460);
}

// ---------------------------------------------------------------- mapping dialog

QString importFieldLabel(const QString &field)
{
    // The keys have to match the names from WorkerImportService::importFields(), and a new field
    // needs an entry here to get a readable label. Both languages are stored and the choice is
    // made on each call, so the static table does not tie the labels to the language of the first
    // call.
    static const QHash<QString, std::pair<const char *, const char *>> labels = {
        {QStringLiteral("name"), {"اسم العامل (إلزامي)", "Worker name (required)"}},
        {QStringLiteral("iqama"), {"رقم الإقامة", "Iqama number"}},
        {QStringLiteral("phone"), {"رقم الجوال", "Phone"}},
        {QStringLiteral("job"), {"المهنة", "Job"}},
        {QStringLiteral("nationality"), {"الجنسية", "Nationality"}},
        {QStringLiteral("iqamaExpiry"), {"تاريخ انتهاء الإقامة", "Iqama expiry"}},
        {QStringLiteral("contractExpiry"), {"تاريخ انتهاء عقد العمل", "Contract expiry"}},
        {QStringLiteral("passportExpiry"), {"تاريخ انتهاء الجواز", "Passport expiry"}},
        {QStringLiteral("permitExpiry"), {"تاريخ انتهاء رخصة العمل", "Work permit expiry"}},
        {QStringLiteral("permitNumber"), {"رقم رخصة العمل", "Work permit number"}},
    };
    const auto it = labels.constFind(field);
    // An unknown field shows its own key, so its row in the mapping dialog is never without a
    // label.
    if (it == labels.constEnd())
        return field;
    return _tr(QString::fromUtf8(it->first), QString::fromUtf8(it->second));
}

// Columns count from 0 in the data and from 1 on screen. Column 0 headed "Name" reads "1. Name",
// and column 2 with an empty header reads "3. Column 3". The leading number also tells apart
// columns that share a header.
QString importColumnChoice(int column, const QString &header)
{
    const QString number = QString::number(column + 1);
    const QString text = header.isEmpty() ? _tr("عمود ", "Column ") + number : header;
    return number + QStringLiteral(". ") + text;
}

// Starts from the mapping in data and edits its own copy, so the caller's stays unchanged. data is
// read only while the dialog is built; none of the handlers keeps a reference to it. onResult
// receives the edited mapping, or nullopt when the user backs out.
WorkerImportMappingDialog::WorkerImportMappingDialog(QWidget *anyWidgetInWindow, const WorkerImportData &data,
                                                     std::function<void(std::optional<WorkerImportMapping>)> onResult)
    : DialogOverlay(anyWidgetInWindow, _tr("استيراد العمال", "Import workers")), _mapping(data.mapping)
{
    setObjectName(QStringLiteral("workerImportMappingDialog"));
    putIconBeforeTitle(this, CompanyIcon::Upload, AppTheme::successGreen);
    const AppTheme &t = AppTheme::active();

    auto *scroll = clearScroll(QStringLiteral("importMappingScroll"));
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 4, 0);
    column->setSpacing(10);
    column->addWidget(wrapped(_tr("وجدنا ", "Found ") + QString::number(data.rows.size()) +
                                  _tr(" صفاً. عيّن كل حقل على عمود الملف:", " rows. Map each field to a file column:"),
                              QStringLiteral("importMappingCount")));

    // One label and one box per field, in the order the service lists them.
    for (const QString &field : WorkerImportService::importFields()) {
        auto *label = new TextLabel(importFieldLabel(field));
        label->setObjectName(QStringLiteral("mappingLabel_") + field);
        styleText(label, 0.9);
        label->setStyleSheet(QStringLiteral("color: %1;").arg(t.secondaryText.name()));
        auto *choice = new QComboBox;
        choice->setObjectName(QStringLiteral("mapping_") + field);
        // By default a box can grow with its longest entry, and one long header would then push
        // the card wider. Here it asks for about ten characters and expands into the width there
        // is.
        choice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        choice->setMinimumContentsLength(10);
        choice->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        choice->setMinimumHeight(36);
        // The item data -1 stands for no column; refresh() and the import handler likewise take a
        // negative column as unmapped.
        choice->addItem(_tr("— بدون —", "— none —"), -1);
        choice->setItemData(0, QColor(0x9E, 0x9E, 0x9E), Qt::ForegroundRole);
        for (int c = 0; c < data.headers.size(); ++c) {
            choice->addItem(importColumnChoice(c, data.headers[c]), c);
            // The full header stays readable as a tooltip when the list cuts it short.
            choice->setItemData(choice->count() - 1, data.headers[c], Qt::ToolTipRole);
        }
        const int current = _mapping.column(field);
        // Looked up by item data because list positions are one ahead of columns: column 2 sits at
        // index 3, and -1 finds the "none" entry at index 0.
        const int at = choice->findData(current);
        choice->setCurrentIndex(at < 0 ? 0 : at);
        // Connected after the starting index is set. Otherwise filling the box would already call
        // refresh(), which uses the import button, and that is created only after this loop.
        connect(choice, &QComboBox::currentIndexChanged, this, [this, choice, field](int) {
            _mapping.set(field, choice->currentData().toInt());
            refresh();
        });
        column->addWidget(label);
        // A negative spacer takes back part of the column's spacing, so each label sits closer to
        // its own box than to the one above.
        column->addSpacing(-6);
        column->addWidget(choice);
        _choices << choice;
    }
    auto *note = wrapped(_tr("تواريخ انتهاء العقد والجواز تُضاف كوثائق للعامل ليذكّرك التطبيق بها.",
                             "Contract and passport expiry dates are added as worker documents so the app reminds you."),
                         QStringLiteral("importMappingNote"));
    styleText(note, 0.85);
    note->setStyleSheet(QStringLiteral("color: %1;").arg(t.secondaryText.name()));
    column->addWidget(note);
    scroll->setWidget(content);
    // The stretch gives the list the height left in the card; the buttons are added outside it and
    // do not scroll away.
    body()->addWidget(scroll, 1);

    auto *cancel = addButton(_tr("إلغاء", "Cancel"), QStringLiteral("importMappingCancel"), QStringLiteral("text"));
    _import = addButton(_tr("استيراد", "Import"), QStringLiteral("importMappingConfirm"));
    _import->setIcon(makeCompanyIcon(CompanyIcon::Done, Qt::white));
    // The disabled rule is needed because the green set here would otherwise stay when the button
    // is disabled, and it would look ready to press.
    _import->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white; border: none; }"
                                          "QPushButton:disabled { background-color: %2; }")
                               .arg(AppTheme::successGreen.name(), QColor(0xBD, 0xBD, 0xBD).name()));

    auto answer = std::make_shared<std::function<void(std::optional<WorkerImportMapping>)>>(std::move(onResult));
    connect(cancel, &QPushButton::clicked, this, [this] { close(); });
    connect(_import, &QPushButton::clicked, this, [this, answer] {
        // Checks the same condition as refresh(). Returning before the callback is taken leaves
        // the dialog open and still able to answer.
        if (_mapping.column(QStringLiteral("name")) < 0)
            return;
        auto fn = std::exchange(*answer, nullptr);
        // Copied out of the dialog before close(), so the callback does not depend on the dialog's
        // member afterwards.
        const WorkerImportMapping chosen = _mapping;
        close();
        if (fn)
            fn(chosen);
    });
    // Reached on every close. After an import the callback has already been taken, so nullopt is
    // reported only when the user backed out.
    connect(this, &ModalOverlay::closed, this, [answer] {
        if (auto fn = std::exchange(*answer, nullptr))
            fn(std::nullopt);
    });
    // Sets the button's first state, as the starting mapping may already have a column for the
    // name.
    refresh();
}

// The name is the one field an import cannot do without. Column 0 is a valid choice, hence >= 0:
// -1 disables the button and the file's first column enables it.
void WorkerImportMappingDialog::refresh()
{
    _import->setEnabled(_mapping.column(QStringLiteral("name")) >= 0);
}

// The wanted width comes to 468; a window 480 wide leaves 448.
void WorkerImportMappingDialog::layoutPanel(const QRect &area)
{
    // The choices scroll; the card takes what they need up to the window's height.
    placeCentred(panel(), area, 420 + 48);
}

// ---------------------------------------------------------------- progress

ImportProgressDialog::ImportProgressDialog(QWidget *anyWidgetInWindow)
    : DialogOverlay(anyWidgetInWindow, _tr("جاري قراءة الملف...", "Reading the file..."))
{
    // Adds no buttons and takes no callback: whoever opens the dialog moves the bar with
    // setPercent() and closes it when the reading ends.
    setObjectName(QStringLiteral("importProgressDialog"));
    _bar = new QProgressBar;
    _bar->setObjectName(QStringLiteral("importProgressBar"));
    // With this range the bar's value is the percentage itself.
    _bar->setRange(0, 100);
    _bar->setValue(0);
    _bar->setTextVisible(true);
    body()->addWidget(_bar);
}

void ImportProgressDialog::setPercent(int percent)
{
    // QProgressBar ignores a value outside its range and stays where it was, so the figure is
    // clamped first: 104 shows as 100 and -5 as 0.
    _bar->setValue(qBound(0, percent, 100));
}

} // namespace orlumo
