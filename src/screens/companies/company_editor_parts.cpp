/*
 * Builds the reusable pieces of the company forms: a folding section card, a numbered entry card,
 * a date tile, a list of worker documents and a helper that sets an icon before a dialog's title.
 * Data comes in through constructors and setters; what the user does goes out through signals or,
 * for the date tile, the onChanged callback, so no piece writes a company record itself. Texts are
 * held as Arabic and English pairs and read again in the followLanguage() handlers. Colours come
 * from AppTheme::forPalette(), either while painting or when a handler sets the style sheets
 * again.
 */
#include "screens/companies/company_editor_parts.h"

#include "widgets/dialog_overlay.h"

#include "models/company_entries.h"
#include "utils/app_theme.h"
#include "utils/display_date.h"
#include "utils/text.h"
#include "widgets/card_keys.h"
#include "widgets/flexible_date_picker_dialog.h"
#include "widgets/text_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlumo {

// Swaps the title in the panel's column for a row of icon and title. A panel whose layout is not a
// QVBoxLayout is left untouched.
void putIconBeforeTitle(DialogOverlay *dialog, CompanyIcon icon, const QColor &color)
{
    QLabel *title = dialog->titleLabel();
    auto *column = qobject_cast<QVBoxLayout *>(dialog->panel()->layout());
    if (!column)
        return;
    // The index has to be read before the title is taken out, so that the row lands in the same
    // place: a title at index 0 gives a row at index 0. removeWidget() only ends the layout's hold
    // on the label, which stays a child of the panel.
    const int at = column->indexOf(title);
    column->removeWidget(title);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    auto *view = new CompanyIconView(icon, 24, dialog->panel());
    view->setColor(color);
    row->addWidget(view);
    row->addWidget(title, 1);
    column->insertLayout(at, row);
}

namespace {

const QColor kDarkGreen(0x1B, 0x5E, 0x20);
const QColor kBlue(0x21, 0x96, 0xF3);

// Replaces the alpha and keeps the colour's other channels; alpha runs from 0 (clear) to 1
// (opaque). The colour is taken by value, so the caller's own is not changed.
QColor tinted(QColor c, double alpha)
{
    c.setAlphaF(alpha);
    return c;
}

// A small round-cornered box tinted with the icon's colour.
class IconBox final : public QWidget {
public:
    IconBox(CompanyIcon icon, const QColor &color, int size, int iconSize, QWidget *parent = nullptr)
        : QWidget(parent), _color(color)
    {
        setFixedSize(size, size);
        auto *view = new CompanyIconView(icon, iconSize, this);
        view->setColor(color);
        // Centres the icon by hand, as the box has no layout: a 24 pixel icon in a 40 pixel box
        // sits at 8, 8, and an 18 pixel one in a 30 pixel box at 6, 6.
        view->move((size - iconSize) / 2, (size - iconSize) / 2);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(tinted(_color, 0.12));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }

private:
    QColor _color;
};

// The button shows an icon and no text, so the caller has to give it a tooltip and an accessible
// name, and connect its click. The parent owns it.
QToolButton *iconButton(const QString &name, CompanyIcon icon, const QColor &color, int size, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(makeCompanyIcon(icon, color));
    b->setIconSize(QSize(size, size));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    // The hover colour is written as #AARRGGBB, because the plain name() form drops the alpha and
    // would give a solid background.
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 4px;"
                                    " border-radius: 16px; }"
                                    "QToolButton:hover { background: %1; }")
                         .arg(tinted(color, 0.12).name(QColor::HexArgb)));
    return b;
}

} // namespace

// Picks the language at the moment of the call. Holders therefore keep the pair rather than the
// result, and ask again when the language changes.
QString BiText::text() const
{
    return _tr(arabic, english);
}

// ---------------------------------------------------------------- section card

EditorSection::EditorSection(const QString &name, CompanyIcon icon, BiText title, BiText help, const Options &options,
                             QWidget *parent)
    : QFrame(parent), _titleText(std::move(title)), _helpText(std::move(help)), _addName(options.addName),
      _importName(options.importName), _warningText(options.warning)
{
    // The parts are named after the section, so a section called "owner" has "ownerHead",
    // "ownerTitle", "ownerAdd" and so on. Two sections with the same name could not be told apart
    // by object name.
    setObjectName(name);
    auto *outer = new QVBoxLayout(this);
    // These margins match the card rectangle in paintEvent(): one pixel for the outline at the
    // sides and top, three below for outline and shadow. Change both together, or the content will
    // run over the painted edge.
    outer->setContentsMargins(1, 1, 1, 3);
    outer->setSpacing(0);

    _head = new QWidget(this);
    _head->setObjectName(name + QStringLiteral("Head"));
    _head->setCursor(Qt::PointingHandCursor);
    auto *head = new QHBoxLayout(_head);
    head->setContentsMargins(16, 12, 8, 12);
    head->setSpacing(12);
    head->addWidget(new IconBox(icon, AppTheme::successGreen, 40, 24, _head), 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    _title = new TextLabel(_head);
    _title->setObjectName(name + QStringLiteral("Title"));
    _title->setWordWrap(true);
    _help = new TextLabel(_head);
    _help->setObjectName(name + QStringLiteral("Help"));
    _help->setWordWrap(true);
    QFont small = _help->font();
    small.setPointSizeF(small.pointSizeF() * 0.88);
    _help->setFont(small);
    texts->addWidget(_title);
    texts->addWidget(_help);
    // The warning row exists only when a text was given at construction; otherwise _warning stays
    // null, which the language handler checks for.
    if (!_warningText.isEmpty()) {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        auto *icon = new CompanyIconView(CompanyIcon::Warning, 16, _head);
        icon->setColor(QColor(0xFF, 0x52, 0x52));
        _warning = new TextLabel(_head);
        _warning->setObjectName(name + QStringLiteral("Warning"));
        _warning->setWordWrap(true);
        QFont wf = small;
        wf.setWeight(QFont::DemiBold);
        _warning->setFont(wf);
        _warning->setStyleSheet(QStringLiteral("color: #FF5252;"));
        row->addWidget(icon, 0, Qt::AlignTop);
        row->addWidget(_warning, 1);
        texts->addLayout(row);
    }
    head->addLayout(texts, 1);

    // An import button is made only beside an add button: hasImport without hasAdd has no effect.
    // Both pointers may thus be null later on.
    if (options.hasAdd) {
        if (options.hasImport) {
            _import =
                iconButton(name + QStringLiteral("Import"), CompanyIcon::Upload, AppTheme::successGreen, 22, _head);
            connect(_import, &QToolButton::clicked, this, &EditorSection::importRequested);
            head->addWidget(_import, 0, Qt::AlignVCenter);
        }
        _add = new QPushButton(_head);
        _add->setObjectName(name + QStringLiteral("Add"));
        _add->setIcon(makeCompanyIcon(CompanyIcon::Add, Qt::white));
        _add->setFixedHeight(36);
        _add->setCursor(Qt::PointingHandCursor);
        _add->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white; border: none;"
                                           " border-radius: 8px; padding: 0 14px; font-weight: bold; }"
                                           "QPushButton:hover { background-color: %2; }")
                                .arg(AppTheme::successGreen.name(), AppTheme::successGreen.darker(110).name()));
        // A closed section opens before the signal goes out, so whatever the receiver adds to the
        // body is in view at once. A section that is already open stays open.
        connect(_add, &QPushButton::clicked, this, [this] {
            if (!_expanded)
                setExpanded(true);
            emit addRequested();
        });
        head->addWidget(_add, 0, Qt::AlignVCenter);
    }
    _toggle = iconButton(name + QStringLiteral("Toggle"), CompanyIcon::ExpandMore, QColor(0x75, 0x75, 0x75), 22, _head);
    connect(_toggle, &QToolButton::clicked, this, [this] { setExpanded(!_expanded); });
    head->addWidget(_toggle, 0, Qt::AlignVCenter);
    outer->addWidget(_head);

    _body = new QWidget(this);
    _body->setObjectName(name + QStringLiteral("Body"));
    // The content column starts empty; its side and bottom margins are set again by
    // adaptToWidth().
    _content = new QVBoxLayout(_body);
    _content->setContentsMargins(20, 4, 20, 20);
    _content->setSpacing(12);
    outer->addWidget(_body);

    // The handler uses the labels and buttons made above, so it is registered after them. The
    // import tooltip is set before nameButtons() runs, because nameButtons() falls back on that
    // tooltip for the accessible name.
    followLanguage(this, [this] {
        _title->setText(_titleText.text());
        _help->setText(_helpText.text());
        if (_warning)
            _warning->setText(_warningText.text());
        if (_add)
            _add->setText(_tr("إضافة", "Add"));
        if (_import)
            _import->setToolTip(_tr("استيراد من Excel", "Import from Excel"));
        nameButtons();
    });
    applyColors();
    _expanded = !options.initiallyExpanded; // so setExpanded applies
    setExpanded(options.initiallyExpanded);
    // Starts in the wide form, since 800 is over the limit of 600, until adaptToWidth() is called
    // with another width.
    adaptToWidth(800);
}

// Shows or hides the body while the head stays visible. A call that changes nothing returns early,
// so the arrow, the tooltip and the accessible name are only touched on a real change. The arrow
// and the accessible names are updated here too, which is why callers should not hide the body
// directly.
void EditorSection::setExpanded(bool expanded)
{
    if (_expanded == expanded)
        return;
    _expanded = expanded;
    _body->setVisible(expanded);
    _toggle->setIcon(
        makeCompanyIcon(expanded ? CompanyIcon::ExpandLess : CompanyIcon::ExpandMore, QColor(0x75, 0x75, 0x75)));
    nameButtons();
}

// Gives the buttons names that make sense without seeing the section around them. For a section
// titled "Owner" that is closed and has no add name of its own, the result is "Add: Owner" and
// "Expand section: Owner". It depends on both language and fold state, so it runs after a change
// of either.
void EditorSection::nameButtons()
{
    const QString title = _titleText.text();
    if (_add)
        _add->setAccessibleName(_addName.isEmpty() ? _tr("إضافة: ", "Add: ") + title : _addName.text());
    if (_import)
        _import->setAccessibleName(_importName.isEmpty() ? _import->toolTip() : _importName.text());
    // Says what a press does now: open or close the section.
    _toggle->setAccessibleName(
        (_expanded ? _tr("طي قسم: ", "Collapse section: ") : _tr("فتح قسم: ", "Expand section: ")) + title);
    _toggle->setToolTip(_expanded ? _tr("طي", "Collapse") : _tr("فتح", "Expand"));
}

// The arrow is the last widget of the head and is there in every section, unlike the add and
// import buttons.
QWidget *EditorSection::headEnd() const
{
    return _toggle;
}

// Takes the width of the window, not of the section. At 600 and above the title is 15 points and
// the inset 20 pixels; at 599 they are 12 and 12. The top margin stays at 4 in both forms.
void EditorSection::adaptToWidth(int windowWidth)
{
    const bool wide = windowWidth >= 600;
    QFont f = font();
    f.setBold(true);
    f.setPointSizeF(wide ? 15 : 12); // 20 and 16 logical points of the design at our base size
    _title->setFont(f);
    const int inset = wide ? 20 : 12;
    _content->setContentsMargins(inset, 4, inset, inset);
}

void EditorSection::paintEvent(QPaintEvent *)
{
    const AppTheme &t = AppTheme::forPalette(palette());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // In a section 100 pixels high the card runs from y 1 to 97 and the shadow, two pixels lower,
    // from 3 to 99, so both stay inside the widget.
    const QRectF card = QRectF(rect()).adjusted(1, 1, -1, -3);
    // Two points of elevation: a soft shadow under the card.
    p.setPen(Qt::NoPen);
    // The shadow has to be painted first: the card then covers all but the strip that sticks out
    // below it.
    p.setBrush(QColor(0, 0, 0, t.dark ? 60 : 22));
    p.drawRoundedRect(card.translated(0, 2), 12, 12);
    p.setBrush(t.surface);
    p.setPen(QPen(tinted(AppTheme::successGreen, t.dark ? 0.35 : 0.25), 1));
    p.drawRoundedRect(card, 12, 12);
}

// Only the labels' style sheets need this; paintEvent() reads the theme anew each time.
void EditorSection::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        applyColors();
    QFrame::changeEvent(event);
}

// The help colour is written with its alpha, so a half-transparent secondary text colour keeps its
// look. The sheets set only the colour and leave the fonts chosen elsewhere in force.
void EditorSection::applyColors()
{
    const AppTheme &t = AppTheme::forPalette(palette());
    const QColor titleColor = t.dark ? QColor(0x81, 0xC7, 0x84) : kDarkGreen;
    _title->setStyleSheet(QStringLiteral("color: %1;").arg(titleColor.name()));
    _help->setStyleSheet(QStringLiteral("color: %1;").arg(t.secondaryText.name(QColor::HexArgb)));
}

// Clicks on the head's labels and empty space arrive here because plain widgets pass mouse events
// on to their parent. The buttons in the head accept their own clicks, so pressing the arrow does
// not fold the section twice.
void EditorSection::mouseReleaseEvent(QMouseEvent *event)
{
    // The head opens and closes the card, as its arrow does.
    if (event->button() == Qt::LeftButton && _head->geometry().contains(event->position().toPoint()))
        setExpanded(!_expanded);
    QFrame::mouseReleaseEvent(event);
}

// ---------------------------------------------------------------- entry card

EntryCard::EntryCard(const QString &name, CompanyIcon icon, const QColor &iconColor, BiText kind, const QString &uiId,
                     QWidget *parent)
    : QFrame(parent), _uiId(uiId), _kind(std::move(kind))
{
    setObjectName(name);
    // The id stays the same for the card's whole life, while the number shown may change through
    // setNumber(). Code that looks for an entry should go by the id.
    setProperty("uiId", uiId);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(14, 8, 8, 14);
    v->setSpacing(8);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(new IconBox(icon, iconColor, 30, 18, this));
    _label = new TextLabel(this);
    _label->setObjectName(QStringLiteral("entryNumber"));
    QFont f = _label->font();
    f.setBold(true);
    _label->setFont(f);
    head->addWidget(_label, 1);
    _delete = iconButton(QStringLiteral("entryDeleteButton"), CompanyIcon::Delete, AppTheme::errorRed, 20, this);
    // The card only reports the wish and does not remove itself; the receiver has to drop both the
    // entry and the card.
    connect(_delete, &QToolButton::clicked, this, [this] { emit removeRequested(_uiId); });
    head->addWidget(_delete);
    v->addLayout(head);
    // A plain widget that keeps one pixel of height free in the layout. The line itself is drawn
    // by the card's paintEvent() at this widget's place.
    auto *divider = new QWidget(this);
    divider->setObjectName(QStringLiteral("entryDivider"));
    divider->setFixedHeight(1);
    v->addWidget(divider);
    // The column for the entry's input fields, left empty here.
    _fields = new QVBoxLayout;
    _fields->setContentsMargins(0, 4, 6, 0);
    _fields->setSpacing(12);
    v->addLayout(_fields);
    followLanguage(this, [this] { retranslate(); });
}

// The number is for display only and is shown as given, so a list that numbers from 1 has to pass
// 1 for its first card.
void EntryCard::setNumber(int number)
{
    _number = number;
    retranslate();
}

// The label is set first, since the delete button's accessible name is built from it: kind
// "Worker" with number 3 gives "Worker #3" and then "Delete Worker #3".
void EntryCard::retranslate()
{
    _label->setText(_kind.text() + QStringLiteral(" #") + QString::number(_number));
    _delete->setToolTip(_tr("حذف", "Delete"));
    _delete->setAccessibleName(_tr("حذف ", "Delete ") + _label->text());
}

void EntryCard::paintEvent(QPaintEvent *)
{
    const AppTheme &t = AppTheme::forPalette(palette());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(t.border, 1));
    p.setBrush(t.dark ? QColor(255, 255, 255, 10) : QColor(0xFA, 0xFB, 0xFA));
    // The half-pixel inset puts the middle of the one-pixel pen on pixel centres, which keeps the
    // outline sharp and inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    // Looks among direct children only, so a widget of the same name deeper in the fields is not
    // taken for this card's divider.
    if (auto *divider = findChild<QWidget *>(QStringLiteral("entryDivider"), Qt::FindDirectChildrenOnly))
        p.fillRect(divider->geometry(), t.border);
}

// ---------------------------------------------------------------- date tile

DateTile::DateTile(const QString &name, BiText prompt, BiText caption, QWidget *parent)
    : QWidget(parent), _prompt(std::move(prompt)), _caption(std::move(caption))
{
    setObjectName(name);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    _box = new QFrame(this);
    _box->setObjectName(QStringLiteral("dateTileBox"));
    _box->setCursor(Qt::PointingHandCursor);
    _box->setMinimumHeight(48);
    // The box is a plain frame without a click signal, so its mouse releases are caught in
    // eventFilter().
    _box->installEventFilter(this);
    // Enter or Space on the box opens the picker, as a click does.
    makeKeyboardCard(_box, [this] { openPicker(); });
    auto *inner = new QHBoxLayout(_box);
    inner->setContentsMargins(12, 8, 12, 8);
    inner->setSpacing(10);
    auto *icon = new CompanyIconView(CompanyIcon::Calendar, 20, _box);
    icon->setColor(AppTheme::successGreen);
    inner->addWidget(icon);
    _text = new TextLabel(_box);
    _text->setObjectName(QStringLiteral("dateTileText"));
    // The mouse passes through the text to the box, so a click on the words opens the picker like
    // one beside them.
    _text->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(_text, 1);
    row->addWidget(_box, 1);
    _clear = iconButton(QStringLiteral("dateTileClear"), CompanyIcon::Clear, AppTheme::errorRed, 20, this);
    // setDate() does not call onChanged, so the callback is made here by hand, after the tile
    // already shows the empty state.
    connect(_clear, &QToolButton::clicked, this, [this] {
        setDate(std::nullopt);
        if (onChanged)
            onChanged(std::nullopt);
    });
    row->addWidget(_clear);
    // A new tile has no date, so there is nothing to clear; setDate() shows the button once there
    // is.
    _clear->hide();
    followLanguage(this, [this] { retranslate(); });
}

// Sets the date without calling onChanged, so a form can fill the tile from its record without
// hearing its own value back as an edit. nullopt brings back the prompt and hides the clear
// button.
void DateTile::setDate(const std::optional<QDate> &date)
{
    _date = date;
    _clear->setVisible(bool(date));
    retranslate();
}

// Sets colours as well as texts, because both depend on whether there is a date. It therefore also
// runs after setDate() and after a palette change, not just for a new language.
void DateTile::retranslate()
{
    const AppTheme &t = AppTheme::forPalette(palette());
    if (_date) {
        _text->setText(_caption.text() + QStringLiteral(": ") + displayDate(*_date));
        _text->setStyleSheet(
            QStringLiteral("color: %1;").arg(t.dark ? QStringLiteral("#E0E0E0") : QStringLiteral("#424242")));
    } else {
        _text->setText(_prompt.text());
        // Muted, yet 4.5:1 on the card of either look.
        _text->setStyleSheet(
            QStringLiteral("color: %1;").arg(t.dark ? QStringLiteral("#A8A8A8") : QStringLiteral("#666666")));
    }
    // The box is what takes the keyboard, so it carries the same words as the text inside it.
    _box->setAccessibleName(_date ? _caption.text() + QStringLiteral(": ") + displayDate(*_date) : _prompt.text());
    // A style sheet also reaches the widgets inside the box; the selector by object name keeps the
    // border off the frames among them.
    _box->setStyleSheet(QStringLiteral("QFrame#dateTileBox { border: 1px solid %1; border-radius: 8px; }")
                            .arg(t.dark ? QStringLiteral("rgba(255,255,255,60)") : QStringLiteral("#BDBDBD")));
    _clear->setToolTip(_tr("حذف التاريخ", "Delete Date"));
    _clear->setAccessibleName(_tr("حذف التاريخ: ", "Delete date: ") + _caption.text());
}

// Opens the picker when the left button is released and consumes that event, so it does not travel
// on to the widgets around the tile. Everything else goes the usual way.
bool DateTile::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _box) {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            openPicker();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DateTile::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        retranslate();
    QWidget::changeEvent(event);
}

void DateTile::openPicker()
{
    // The answer may come after the tile has been deleted, for instance when its form was closed
    // or rebuilt. The guarded pointer is then null and the answer is dropped.
    QPointer<DateTile> self(this);
    showFlexibleDatePicker(this, firstDate(), _date, lastDate(), [self](std::optional<QDate> picked) {
        if (!self || !picked)
            return; // closing the picker without a date changes nothing
        // The tile is updated before the callback, so a handler that looks at it finds the new
        // date.
        self->setDate(picked);
        if (self->onChanged)
            self->onChanged(picked);
    });
}

// ---------------------------------------------------------------- worker documents

WorkerDocumentsList::WorkerDocumentsList(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("workerDocumentsList"));
    // A layout created with the widget as its parent installs itself, which is why the code below
    // reaches it through layout().
    new QVBoxLayout(this);
    layout()->setContentsMargins(12, 10, 12, 10);
    layout()->setSpacing(6);
    followLanguage(this, [this] { rebuild(); });
}

// Keeps the value, as rebuild() needs it again when the language changes.
void WorkerDocumentsList::setDocuments(const kovra::Value &documents)
{
    _documents = documents;
    rebuild();
}

void WorkerDocumentsList::paintEvent(QPaintEvent *)
{
    const AppTheme &t = AppTheme::forPalette(palette());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(t.dark ? QColor(0x2A, 0x2F, 0x3A) : QColor(0xF5, 0xF5, 0xF5));
    p.drawRoundedRect(QRectF(rect()), 8, 8);
}

// Makes the heading and all rows anew instead of updating them, since the count, the heading and
// the name for unnamed documents may all have changed.
void WorkerDocumentsList::rebuild()
{
    // takeAt() hands over the layout item but not the widget in it, so each is disposed of
    // separately. The widget is hidden at once because deleteLater() waits for the event loop, and
    // the old rows would otherwise still show beside the new ones.
    while (QLayoutItem *item = layout()->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // A value that is not a list counts as no documents: the heading then shows (0) and no rows
    // follow.
    _count = _documents.isList() ? int(_documents.toList().size()) : 0;

    auto *headRow = new QWidget(this);
    auto *head = new QHBoxLayout(headRow);
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(6);
    auto *icon = new CompanyIconView(CompanyIcon::Document, 18, headRow);
    icon->setColor(AppTheme::successGreen);
    auto *title =
        new TextLabel(_tr("الوثائق المضافة (", "Added Documents (") + QString::number(_count) + u')', headRow);
    title->setObjectName(QStringLiteral("workerDocumentsHeading"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::successGreen.name()));
    head->addWidget(icon);
    head->addWidget(title, 1);
    layout()->addWidget(headRow);
    if (!_documents.isList())
        return;
    for (const kovra::Value &d : _documents.toList()) {
        // An entry that is not a map is read as an empty one and still gets its row, so the rows
        // always match the count: three entries give "(3)" and three rows.
        const kovra::Value::Map doc = d.isMap() ? d.toMap() : kovra::Value::Map();
        auto *row = new QWidget(this);
        row->setObjectName(QStringLiteral("workerDocumentRow"));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(4, 0, 0, 0);
        h->setSpacing(8);
        auto *dotLabel = new TextLabel(QStringLiteral("•"), row);
        dotLabel->setStyleSheet(QStringLiteral("color: #9E9E9E;"));
        QString name = entries::text(doc, "name");
        if (name.isEmpty())
            name = _tr("وثيقة بدون اسم", "Unnamed Document");
        auto *nameLabel = new TextLabel(name, row);
        nameLabel->setObjectName(QStringLiteral("workerDocumentName"));
        h->addWidget(dotLabel);
        h->addWidget(nameLabel);
        // The number is optional; without one there is no label, rather than an empty pair of
        // brackets.
        const QString number = entries::text(doc, "number");
        if (!number.isEmpty()) {
            auto *numberLabel = new TextLabel(u'(' + number + u')', row);
            numberLabel->setObjectName(QStringLiteral("workerDocumentNumber"));
            QFont f = numberLabel->font();
            f.setPointSizeF(f.pointSizeF() * 0.85);
            numberLabel->setFont(f);
            numberLabel->setStyleSheet(QStringLiteral("color: #9E9E9E;"));
            h->addWidget(numberLabel);
        }
        h->addStretch(1);
        layout()->addWidget(row);
    }
}

} // namespace orlumo
