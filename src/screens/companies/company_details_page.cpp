/*
 * Shows one company as a scrolling page of owner, login, licence, attachment and worker sections,
 * with actions to copy, open, edit and delete. rebuild() makes all sections anew from _company,
 * while the worker cards follow in short timed steps as the scroll position nears the end.
 * _company is the record the actions work on and _shown a copy of what was last drawn. A store
 * change or a saved edit goes to followStore(), which rebuilds only when the record differs from
 * _shown; a language change goes straight to rebuild(). install() has to run before the companies
 * list and the due centre can open this page, and uninstall() takes the same hooks out.
 */
#include "screens/companies/company_details_page.h"

#include "models/company.h"
#include "models/company_entries.h"
#include "screens/companies/add_edit_company_screen.h"
#include "screens/companies/companies_screen.h"
#include "screens/companies/company_attachments_editor.h"
#include "screens/due_dates/due_notifications_screen.h"
#include "services/app/file_opener.h"
#include "services/app/remote_image_source.h"
#include "services/attachments/attachment_files.h"
#include "services/attachments/attachment_helpers.h"
#include "services/records/database_service.h"
#include "utils/app_context.h"
#include "utils/app_theme.h"
#include "utils/display_date.h"
#include "utils/logging.h"
#include "utils/shown_name.h"
#include "utils/text.h"
#include "utils/whole_days.h"
#include "widgets/attachments/attachment_icons.h"
#include "widgets/attachments/attachment_tile.h"
#include "widgets/companies/company_icons.h"
#include "widgets/deferred_once.h"
#include "widgets/detail_controls.h"
#include "widgets/flow_layout.h"
#include "widgets/icons.h"
#include "widgets/modal_overlay.h"
#include "widgets/page_push.h"
#include "widgets/page_title.h"
#include "widgets/progress_ring.h"
#include "widgets/section_page.h"
#include "widgets/sheet_overlay.h"
#include "widgets/snack_message.h"
#include "widgets/text_label.h"
#include "widgets/text_style.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlumo {

using kovra::Value;
using Map = Value::Map;

namespace {

// Two lists as the page draws them: the place ids a save writes into entries stored without one
// change nothing shown. Copies of one list (the page opened and nothing written since) are not read.
bool sameShownList(const MapList &a, const MapList &b)
{
    // The size test comes first because it is the cheapest. Filling in the ids converts both
    // lists, so that is left for lists of equal length that differ somewhere.
    if (a.size() != b.size())
        return false;
    // The plain comparison settles equal lists without any conversion. Only when it fails are both
    // sides given entry ids and compared again, so an entry that merely gained its id still counts
    // as the same.
    return a == b ||
           entries::withEntryIds(record_fields::toValue(a)) == entries::withEntryIds(record_fields::toValue(b));
}

bool sameShownList(const SharedMapList &a, const SharedMapList &b)
{
    // Two handles on the same storage are equal without a look at the entries, which keeps the
    // check cheap for a company with very many workers.
    return a.sharesWith(b) || sameShownList(a.list(), b.list());
}

const QColor kGreen(0x4C, 0xAF, 0x50);
const QColor kBlue(0x21, 0x96, 0xF3);
const QColor kOrange(0xFF, 0x98, 0x00);
const QColor kRed(0xF4, 0x43, 0x36);
// The mask is the same eight dots for every value, so it does not give away the length of the
// password.
const QString kMask = QStringLiteral("••••••••");
constexpr int kMaxColumnWidth = 900;

// The section headings' green: the look's primary in light, a lighter green on the dark background.
QColor headingGreen(const QWidget *w)
{
    // The palette is read on each call and nothing is cached, so a widget that stays on screen has
    // to ask again when the look changes; the followLanguage() callbacks below do so.
    const AppTheme &t = AppTheme::forPalette(w->palette());
    return t.dark ? QColor(0x81, 0xC7, 0x84) : QColor(0x2E, 0x7D, 0x32);
}

// Text drawn with a dotted line under it: the parts of a document tile that copy on a double click.
class DottedLabel : public TextLabel {
public:
    // The bottom margin of 3 keeps a strip free under the text, where paintEvent() draws its line
    // at height() - 2.
    DottedLabel(const QString &text, QWidget *parent) : TextLabel(text, parent) { setContentsMargins(0, 0, 0, 3); }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QLabel::paintEvent(event);
        QPainter p(this);
        // The line is as long as the text but no longer than the room for it: a text 120 wide in a
        // label with 80 free gets a line of 80. In a right-to-left layout it is measured back from
        // the right edge, where the text begins.
        const int width = qMin(QFontMetrics(font()).horizontalAdvance(text()), contentsRect().width());
        const int y = height() - 2;
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const int left = rtl ? contentsRect().right() - width : contentsRect().left();
        p.setPen(QPen(palette().color(foregroundRole()), 1, Qt::DotLine));
        p.drawLine(left, y, left + width, y);
    }
};

// A document tile: a double click copies the name, the number or (elsewhere) the whole document; on the
// keyboard, Enter, Space or Ctrl+C on the focused tile copies the whole document.
class DocumentTile : public QFrame {
public:
    // Strong focus lets the tile take the focus by Tab as well as by a click. Without it
    // keyPressEvent() would not be reached from the keyboard.
    DocumentTile() { setFocusPolicy(Qt::StrongFocus); }
    std::function<void(QWidget *under)> onDoubleClick;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Enter on the numeric keypad arrives with the keypad modifier set, so that one is masked
        // out before asking whether the key is pressed alone. Shift+Enter or Ctrl+Space still fail
        // the test and go to the base class.
        const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        const bool press =
            plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space);
        if ((press || event->matches(QKeySequence::Copy)) && onDoubleClick) {
            // A key held down copies once. The repeats are swallowed by the return below instead
            // of going on to the base class. The null argument means that no label was hit, which
            // the handler takes as the whole document.
            if (!event->isAutoRepeat())
                onDoubleClick(nullptr);
            return;
        }
        QFrame::keyPressEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        // childAt() gives the label under the pointer, the icon, or null on the bare tile. The
        // handler set in documentTile() compares the result with its own two labels and treats
        // everything else as the whole document.
        if (onDoubleClick)
            onDoubleClick(childAt(event->position().toPoint()));
    }
    void paintEvent(QPaintEvent *) override
    {
        const AppTheme &t = AppTheme::forPalette(palette());
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(t.border, 1));
        p.setBrush(t.dark ? t.inputFill : QColor(0xF7, 0xF9, 0xFA));
        // The half-pixel inset puts the middle of the 1 wide pen on pixel centres and keeps the
        // outer half of the stroke inside the widget, where it would otherwise be cut off.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

// The image viewer: a card of at most 800 x 600 with a header bar and the picture fitted whole.
class ImageViewer : public ModalOverlay {
public:
    ImageViewer(QWidget *anchor, const Map &entry) : ModalOverlay(anchor)
    {
        setObjectName(QStringLiteral("imageViewer"));
        auto *panel = new SurfaceCard(this, 16);
        panel->setObjectName(QStringLiteral("imageViewerPanel"));
        auto *column = new QVBoxLayout(panel);
        column->setContentsMargins(0, 0, 0, 12);
        auto *bar = new QWidget(panel);
        auto *row = new QHBoxLayout(bar);
        row->setContentsMargins(16, 8, 8, 8);
        const QString name = entries::text(entry, QStringLiteral("name"));
        auto *title = new TextLabel(name.isEmpty() ? _tr("صورة", "Image") : shownName(name), bar);
        title->setObjectName(QStringLiteral("imageViewerTitle"));
        styleText(title, 1.1, true);
        title->setAlignment(readingStart(anchor));
        auto *close = new QToolButton(bar);
        close->setObjectName(QStringLiteral("imageViewerClose"));
        close->setIcon(makeIcon(Icon::Close));
        close->setIconSize(QSize(22, 22));
        close->setAutoRaise(true);
        close->setCursor(Qt::PointingHandCursor);
        close->setToolTip(_tr("إغلاق", "Close"));
        connect(close, &QToolButton::clicked, this, &ModalOverlay::close);
        row->addWidget(title, 1);
        row->addWidget(close);
        column->addWidget(bar);
        _picture = new TextLabel(panel);
        _picture->setObjectName(QStringLiteral("imageViewerPicture"));
        _picture->setAlignment(Qt::AlignCenter);
        _picture->setMinimumSize(200, 150);
        column->addWidget(_picture, 1);
        _ring = new ProgressRing(32, panel);
        column->addWidget(_ring, 0, Qt::AlignCenter);
        setPanel(panel);

        // The loading coroutine captures nothing and takes the pointer and the entry as
        // parameters. Parameters are kept in the coroutine's own frame across the co_await, while
        // captures would be gone with the temporary lambda. The QPointer is tested after the wait
        // because the viewer may have been closed before the picture arrived.
        QPointer<ImageViewer> self(this);
        [](QPointer<ImageViewer> self, Map entry) -> QCoro::Task<> {
            const QImage image = co_await loadAttachmentPreview(std::move(entry), QSize(784, 540), false);
            if (self)
                self->present(image);
        }(self, entry);
    }
    // True once loading has ended, with a picture or with the failure text.
    bool isSettled() const { return _settled; }

protected:
    void layoutPanel(const QRect &area) override
    {
        // The panel leaves 16 free on each side until it reaches its limit of 800 x 600. An area
        // of 700 x 500 gives a panel of 668 x 468, one of 1600 x 1000 gives the full 800 x 600.
        const QSize size(qMin(800, area.width() - 32), qMin(600, area.height() - 32));
        panel()->setGeometry(QRect(area.center() - QPoint(size.width() / 2, size.height() / 2), size));
    }

private:
    // Called when the load has ended. A null image stands for failure: the label then shows a text
    // instead and takes another object name, by which the two outcomes can be told apart.
    void present(const QImage &image)
    {
        _settled = true;
        _ring->hide();
        if (image.isNull()) {
            _picture->setObjectName(QStringLiteral("imageViewerFailure"));
            _picture->setText(_tr("تعذر عرض الصورة", "Unable to display image"));
            return;
        }
        // The picture gets the label's present size, held between 100 x 100 and the 784 x 540 that
        // was asked of the loader. The scaling is done in device pixels and the ratio is then set
        // on the pixmap: at a ratio of 1.5 a room of 784 x 540 is filled with up to 1176 x 810
        // pixels yet still takes up 784 x 540 on the page.
        const QSize room = _picture->size().boundedTo(QSize(784, 540)).expandedTo(QSize(100, 100));
        QPixmap pm =
            QPixmap::fromImage(image.scaled(room * devicePixelRatioF(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pm.setDevicePixelRatio(devicePixelRatioF());
        _picture->setPixmap(pm);
    }

    QLabel *_picture;
    ProgressRing *_ring;
    bool _settled = false;
};

QToolButton *barButton(const QString &name, QIcon icon, const QColor &color, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(icon);
    b->setIconSize(QSize(22, 22));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    // The hover background is the button's own colour at an alpha of 30 out of 255. HexArgb writes
    // the alpha first, so kGreen becomes #1e4caf50.
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 6px;"
                                    " border-radius: 18px; }"
                                    "QToolButton:hover { background: %1; }")
                         .arg(QColor(color.red(), color.green(), color.blue(), 30).name(QColor::HexArgb)));
    return b;
}

// The icon, then the title in large bold green type, with room above and below.
QWidget *sectionTitle(const QString &name, const QString &titleAr, const QString &titleEn, CompanyIcon icon)
{
    auto *w = new QWidget;
    w->setObjectName(name);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 16, 0, 8);
    row->setSpacing(8);
    auto *iconView = new CompanyIconView(icon, 24, w);
    auto *label = new TextLabel(w);
    label->setObjectName(name + QStringLiteral("Text"));
    styleText(label, 1.3, true);
    row->addWidget(iconView);
    row->addWidget(label, 1);
    // Both languages are captured so that the heading can switch its text in place. The colour is
    // set again in the same callback because headingGreen() depends on the palette at that moment.
    followLanguage(w, [w, label, iconView, titleAr, titleEn] {
        label->setText(_tr(titleAr, titleEn));
        const QColor green = headingGreen(w);
        iconView->setColor(green);
        setTextColor(label, green);
    });
    return w;
}

// A section widget named name: its heading, then what the caller adds to the column it gives back.
QVBoxLayout *startSection(QWidget *section, const QString &name, const QString &titleAr, const QString &titleEn,
                          CompanyIcon icon, int spacing = 6)
{
    // The object names are built from the one given: "owner" makes ownerDetailsSection,
    // ownerDetailsTitle and, for the label inside the title, ownerDetailsTitleText.
    section->setObjectName(name + QStringLiteral("DetailsSection"));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    column->addWidget(sectionTitle(name + QStringLiteral("DetailsTitle"), titleAr, titleEn, icon));
    return column;
}

// A card whose rows the caller adds to the layout it gives back.
QVBoxLayout *cardRows(SurfaceCard *card, int bottom = 12)
{
    auto *rows = new QVBoxLayout(card);
    rows->setContentsMargins(16, 12, 16, bottom);
    return rows;
}

// A row of an icon and a bold heading in color, added to column; the label is given back for its text.
QLabel *iconHeading(QVBoxLayout *column, QWidget *parent, CompanyIcon icon, const QColor &color, int top = 0)
{
    auto *heading = new QWidget(parent);
    auto *row = new QHBoxLayout(heading);
    row->setContentsMargins(0, top, 0, 2);
    row->setSpacing(6);
    auto *iconView = new CompanyIconView(icon, 20, heading);
    iconView->setColor(color);
    auto *label = new TextLabel(heading);
    styleText(label, 1.0, true);
    setTextColor(label, color);
    row->addWidget(iconView);
    row->addWidget(label, 1);
    column->addWidget(heading);
    return label;
}

QString firstLetter(const QString &name)
{
    // An empty name gives an empty text, for which workerCard() puts a question mark in the
    // avatar.
    if (name.isEmpty())
        return QString();
    // A whole character, also when it lies outside the basic plane.
    return name.at(0).isHighSurrogate() && name.size() > 1 ? name.left(2) : name.left(1);
}

QString workerName(const Map &worker)
{
    const Value &name = worker.value("name");
    return name.isNull() ? _tr("عامل", "Worker") : entries::textOf(name);
}

} // namespace

// ---------------------------------------------------------------- rules

QColor CompanyDetailsPage::avatarColor(const QString &name)
{
    static const QColor colors[] = {
        kBlue, kGreen, kOrange, QColor(0x9C, 0x27, 0xB0), QColor(0x00, 0x96, 0x88), kRed, QColor(0x79, 0x55, 0x48)};
    // The colour hangs on the first UTF-16 unit alone, so a name has the same colour at each
    // opening. "Ali" starts with 65, and 65 % 7 is 2, which picks kOrange. The divisor must stay
    // equal to the number of colours, or the index could run past the array.
    const int index = name.isEmpty() ? 0 : name.at(0).unicode() % 7;
    return colors[index];
}

// Tries the forms of a stored date from the surest to the loosest: null gives an empty text, a
// real date is formatted, a text that can be read as a date is formatted too, and any other text
// is shown as it was entered.
QString CompanyDetailsPage::displayDate(const Value &value, bool licence)
{
    if (value.isNull())
        return QString();
    // The namespace qualifier is needed here and below: a plain displayDate() would find this
    // member function instead of the free one.
    if (value.isDateTime())
        return orlumo::displayDate(value.toDateTime());
    const QString text = entries::textOf(value);
    if (const auto date = readStoredDate(value))
        return orlumo::displayDate(*date);
    // An unreadable licence date is cut at its first blank, so "unknown 12:00" is shown as
    // "unknown". With licence false, as for a worker's expiry, the text stays whole.
    if (licence) {
        const qsizetype blank = text.indexOf(u' ');
        return blank < 0 ? text : text.left(blank);
    }
    return text;
}

// Gives the status colour that documentTile() uses for both the icon and the expiry line. now is
// passed in by the caller, so the result depends on the arguments and not on a clock read in here.
QColor CompanyDetailsPage::documentColor(const Map &document, const QDateTime &now)
{
    const Value &primary = document.value("expiryDate");
    // expiry is read only when expiryDate is null. A document without a readable date has nothing
    // to warn of and is green.
    const auto expiry = readStoredDate(primary.isNull() ? document.value("expiry") : primary);
    if (!expiry)
        return kGreen;
    const qint64 days = daysUntil(*expiry, kovra::DateTime::fromQDateTime(now));
    // The past test has to come first, because a day count that is already over is below 30 as
    // well and would turn orange. Of the days still ahead, 30 gives orange and 31 gives green.
    return isPastDay(days) ? kRed : days <= 30 ? kOrange : kGreen;
}

// Builds the text that copying a whole document puts on the clipboard, one line for each part that
// is present. A document with a name and a date but no number gives two lines, and one with none
// of the three gives an empty text, which documentTile() does not copy.
QString CompanyDetailsPage::documentText(const Map &document)
{
    QStringList lines;
    const QString name = entries::text(document, QStringLiteral("name"));
    const QString number = entries::text(document, QStringLiteral("number"));
    const auto expiry = entries::documentExpiry(document);
    if (!name.isEmpty())
        lines << _tr("اسم الوثيقة", "Document Name") + QStringLiteral(": ") + name;
    if (!number.isEmpty())
        lines << _tr("رقم الوثيقة", "Document Number") + QStringLiteral(": ") + number;
    if (expiry)
        lines << _tr("تاريخ الانتهاء", "Expiry Date") + QStringLiteral(": ") + orlumo::displayDate(*expiry);
    return lines.join(u'\n').trimmed();
}

// ---------------------------------------------------------------- the page

CompanyDetailsPage::CompanyDetailsPage(std::shared_ptr<Company> company, int position, QWidget *parent)
    : CompanyDetailsPage(DatabaseService::instance(), std::move(company), position, parent)
{
}

// db is kept by reference and must outlive the page. company must not be null, since the title and
// the sections read it during construction. position is only kept to be handed on to the editor.
CompanyDetailsPage::CompanyDetailsPage(DatabaseService &db, std::shared_ptr<Company> company, int position,
                                       QWidget *parent)
    : QWidget(parent), _db(db), _company(std::move(company)), _position(position)
{
    setObjectName(QStringLiteral("companyDetailsPage"));
    // A single shot with no delay fires once on a coming turn of the event loop.
    // requestMoreWorkers() starts it, and showMoreWorkers() starts it again while cards of the
    // current step are left.
    _moreWorkers = new QTimer(this);
    _moreWorkers->setSingleShot(true);
    _moreWorkers->setInterval(0);
    connect(_moreWorkers, &QTimer::timeout, this, [this] { showMoreWorkers(); });
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("detailsTitleBar"));
    bar->setFixedHeight(56);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 0, 8, 0);
    auto *back = barButton(QStringLiteral("detailsBackButton"), makeCompanyIcon(CompanyIcon::Back), kGreen, bar);
    connect(back, &QToolButton::clicked, this, [this] { closePage(this); });
    _title = new PageTitle(shownName(_company->name), Icon::Info, bar);
    _title->setObjectName(QStringLiteral("detailsPageTitle"));
    // The width of the title is decided by the bar's layout and changes with the window, so its
    // resize events are watched to cut the name anew.
    _title->installEventFilter(this);
    {
        // The colour callback reaches the title through a QPointer and answers with an invalid
        // colour once the title is gone.
        QPointer<PageTitle> title(_title);
        replaceControlIcon(_title, CompanyIcon::Building, [title](const QPalette &) {
            if (!title)
                return QColor();
            const AppTheme &t = AppTheme::forPalette(title->palette());
            return t.dark ? QColor(Qt::white) : t.primary;
        });
    }
    auto *remove =
        barButton(QStringLiteral("detailsDeleteButton"), makeCompanyIcon(CompanyIcon::Delete, kRed), kRed, bar);
    connect(remove, &QToolButton::clicked, this, &CompanyDetailsPage::showDeleteConfirmation);
    auto *edit =
        barButton(QStringLiteral("detailsEditButton"), makeCompanyIcon(CompanyIcon::Edit, kGreen), kGreen, bar);
    connect(edit, &QToolButton::clicked, this, &CompanyDetailsPage::openEditor);
    barRow->addWidget(back);
    // One button stands before the title and two stand after it. A gap as wide as the delete
    // button evens this out and keeps the title in the middle of the bar.
    barRow->addSpacing(remove->sizeHint().width());
    barRow->addWidget(_title, 1);
    barRow->addWidget(remove);
    barRow->addWidget(edit);
    followLanguage(bar, [back, remove, edit] {
        back->setToolTip(_tr("رجوع", "Back"));
        remove->setToolTip(_tr("حذف", "Delete"));
        edit->setToolTip(_tr("تعديل", "Edit"));
    });
    page->addWidget(bar);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("detailsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With its own background filled, the viewport would cover the one that paintEvent() draws for
    // the whole page.
    scroll->viewport()->setAutoFillBackground(false);
    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("detailsScrollContent"));
    auto *centre = new QHBoxLayout(holder);
    centre->setContentsMargins(16, 0, 16, 24);
    auto *columnHolder = new QWidget(holder);
    columnHolder->setMaximumWidth(kMaxColumnWidth);
    _column = new QVBoxLayout(columnHolder);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    // The two stretches take only what the column leaves. Up to kMaxColumnWidth the column gets
    // the whole width; beyond that the rest is shared between both sides and the column stands
    // centred.
    centre->addStretch(0);
    centre->addWidget(columnHolder, 1);
    centre->addStretch(0);
    scroll->setWidget(holder);
    page->addWidget(scroll, 1);
    QScrollBar *scrollBar = scroll->verticalScrollBar();
    auto nearEnd = [this, scroll, scrollBar] {
        // Within a screenful of the end (or no scrolling possible yet): the next worker cards.
        if (_workersColumn && _workersShown < _company->workers.size() &&
            scrollBar->maximum() - scrollBar->value() <= scroll->viewport()->height())
            requestMoreWorkers();
    };
    // Both signals are needed: valueChanged tells of scrolling, rangeChanged of a page that has
    // grown or a window that was resized. With a maximum of 2000, a value of 1500 and a viewport
    // 600 high, 500 is left and the next cards are asked for. While everything still fits, the
    // distance is 0, so cards keep coming until the page is filled.
    connect(scrollBar, &QScrollBar::valueChanged, this, nearEnd);
    connect(scrollBar, &QScrollBar::rangeChanged, this, nearEnd);

    rebuild();
    // Texts built from the record follow the language by a rebuild; its own labels follow it in place.
    QPointer<CompanyDetailsPage> self(this);
    // The connection's lambda holds the shared pointer, so the deferred call lives as long as the
    // connection. The page is reached through a QPointer because the rebuild runs later than the
    // signal.
    auto deferred = std::make_shared<DeferredOnce>(this, [self] {
        if (self)
            self->rebuild();
    });
    connect(&LanguageSignal::instance(), &LanguageSignal::changed, this, [deferred] { deferred->request(); });
    // A pull that changes or removes the company shows here at once, not at the next opening.
    _shown = *_company; // its lists shared, not copied
    auto followStore = std::make_shared<DeferredOnce>(this, [self] {
        if (self)
            self->followStore();
    });
    // The store's signal leads to a comparison and not straight to a rebuild, as it can also be
    // raised by records other than this one.
    connect(&_db, &DatabaseService::recordsChanged, this, [followStore] { followStore->request(); });
}

// Finds the record as it now stands, leaves the page if it no longer exists, and rebuilds only if
// something drawn has changed.
void CompanyDetailsPage::followStore()
{
    std::shared_ptr<Company> current = _company;
    // An object still in its box is compared as it is. One that has left the box is looked up
    // again by its record id, and one without a record id cannot be looked up, so it is also
    // compared as it is.
    if (!_company->isInBox() && !_company->recordId.isEmpty()) {
        try {
            current = _db.findCompanyByRecordId(_company->recordId);
        } catch (const std::exception &) {
            return; // the boxes are changing hands; the next change tells
        }
        // No record under that id means it is gone from the store. The message is raised before
        // the page closes, while the page can still serve as its anchor.
        if (!current) {
            showSnackMessage(
                this, _tr("حُذفت هذه المؤسسة على جهاز آخر", "This institution was deleted on another device"), true);
            closePage(this);
            return;
        }
    }
    // A save stamps its times and marks anew, which changes nothing shown: only what is drawn is compared.
    const Company &shown = _shown;
    // The object must be the same as well as its contents. If the store now holds another object
    // for this record, the page has to take it over even when it looks alike, because editing and
    // deleting are done on _company. The contents are compared with _shown and not with _company,
    // since an object changed in place would always equal itself.
    const bool same = current == _company && current->name == shown.name && current->ownerId == shown.ownerId &&
                      current->ownerPhone == shown.ownerPhone && sameShownList(current->ownerExtra, shown.ownerExtra) &&
                      sameShownList(current->companyData, shown.companyData) &&
                      sameShownList(current->companyAttachments, shown.companyAttachments) &&
                      sameShownList(current->workers, shown.workers);
    if (same) {
        _shown = *current; // its lists then shared: the next write's comparison reads none that is unchanged
        return;
    }
    // _company is replaced first because rebuild() reads the sections from it. _shown is renewed
    // along with it, so the next change is measured against what is about to be drawn.
    _company = std::move(current);
    _shown = *_company;
    rebuild();
}

void CompanyDetailsPage::paintEvent(QPaintEvent *)
{
    paintSectionBackground(this);
}

bool CompanyDetailsPage::eventFilter(QObject *watched, QEvent *event)
{
    // The filter only listens: the event still goes on through the base class, so the title
    // receives its resize as usual.
    if (watched == _title && event->type() == QEvent::Resize)
        fitTitle();
    return QWidget::eventFilter(watched, event);
}

void CompanyDetailsPage::fitTitle()
{
    auto *label = _title->findChild<QLabel *>();
    // A title 240 wide leaves 200 for the name. Direction controls are taken out before the cut,
    // so that shortening cannot leave one half of a pair behind.
    const int room = _title->width() - 40; // the icon and its gap
    const QString name = withoutDirectionControls(_company->name);
    // With no label to measure by, or no room at all, the name is set uncut; a later resize comes
    // back here.
    if (!label || room <= 0) {
        _title->setTitle(shownName(name));
        return;
    }
    _title->setTitle(shownName(label->fontMetrics().elidedText(name, Qt::ElideRight, room)));
    // The tooltip gets the name at full length, since the title may show only its beginning.
    setPlainToolTip(_title, _company->name);
}

// Replaces all sections at once; nothing is updated in place. Safe to repeat, as each run first
// retires the content of the run before.
void CompanyDetailsPage::rebuild()
{
    fitTitle();
    if (_content) {
        _content->hide();
        // The old sections vanish at once but are freed only when control is back in the event
        // loop, so a handler of one of their widgets that is still running can finish.
        _content->deleteLater();
    }
    // This points into the content that is being retired. While it is null, the scroll check asks
    // for no cards and a worker step still pending from before adds none. workersSection() sets it
    // again if there are workers.
    _workersColumn = nullptr;
    _content = new QWidget;
    _content->setObjectName(QStringLiteral("detailsSections"));
    auto *column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The braces are evaluated from left to right, which gives the order on the page. A section
    // without entries returns null and is left out here.
    for (QWidget *section :
         {ownerSection(), loginsSection(), licencesSection(), companyAttachmentsSection(), workersSection()})
        if (section)
            column->addWidget(section);
    // The stretch takes the height left over, so that a few short sections keep their natural size
    // and stay at the top.
    column->addStretch(1);
    _column->addWidget(_content);
}

// Unlike the other sections this one is always made, even with empty fields, which copyableRow()
// shows as a dash. The name of the company record serves as the owner's name.
QWidget *CompanyDetailsPage::ownerSection()
{
    auto *section = new QWidget;
    QVBoxLayout *column = startSection(section, QStringLiteral("owner"), QStringLiteral("بيانات صاحب المؤسسة"),
                                       QStringLiteral("Owner Details"), CompanyIcon::Person);
    auto *card = new SurfaceCard(section);
    QVBoxLayout *rows = cardRows(card);
    rows->addWidget(copyableRow(QStringLiteral("ownerNameRow"), QStringLiteral("اسم صاحب المؤسسة"),
                                QStringLiteral("Owner Name"), _company->name));
    rows->addWidget(copyableRow(QStringLiteral("ownerIdRow"), QStringLiteral("هوية صاحب المؤسسة"),
                                QStringLiteral("Owner ID"), _company->ownerId));
    rows->addWidget(copyableRow(QStringLiteral("ownerPhoneRow"), QStringLiteral("رقم الجوال"),
                                QStringLiteral("Phone Number"), _company->ownerPhone));
    column->addWidget(card);
    return section;
}

QWidget *CompanyDetailsPage::loginsSection()
{
    if (_company->ownerExtra.empty())
        return nullptr;
    auto *section = new QWidget;
    QVBoxLayout *column = startSection(section, QStringLiteral("logins"), QStringLiteral("بيانات دخول المؤسسة"),
                                       QStringLiteral("Institution Login Details"), CompanyIcon::Shield);
    auto *card = new SurfaceCard(section);
    QVBoxLayout *rows = cardRows(card);
    const auto &logins = _company->ownerExtra;
    for (std::size_t i = 0; i < logins.size(); ++i) {
        const Map &login = logins[i];
        rows->addWidget(copyableRow(QStringLiteral("loginProviderRow"), QStringLiteral("اسم جهة الدخول"),
                                    QStringLiteral("Login Entity Name"), entries::text(login, "provider")));
        rows->addWidget(copyableRow(QStringLiteral("loginNameRow"), QStringLiteral("اسم المستخدم"),
                                    QStringLiteral("Username"), entries::text(login, "name")));
        rows->addWidget(copyableRow(QStringLiteral("loginPasswordRow"), QStringLiteral("كلمة المرور"),
                                    QStringLiteral("Password"), entries::text(login, "password"), true));
        // Dividers stand only between logins: three logins get two, a single one gets none.
        if (i + 1 < logins.size()) {
            rows->addWidget(new ThemedDivider(card));
        }
    }
    column->addWidget(card);
    return section;
}

QWidget *CompanyDetailsPage::licencesSection()
{
    if (_company->companyData.empty())
        return nullptr;
    auto *section = new QWidget;
    QVBoxLayout *column = startSection(section, QStringLiteral("licences"), QStringLiteral("بيانات المؤسسة"),
                                       QStringLiteral("Company Data"), CompanyIcon::Building, 10);
    for (const Map &licence : _company->companyData) {
        auto *card = new SurfaceCard(section);
        card->setObjectName(QStringLiteral("licenceCard"));
        QVBoxLayout *rows = cardRows(card);
        rows->addWidget(copyableRow(QStringLiteral("licenceNameRow"), QStringLiteral("نوع البيان"),
                                    QStringLiteral("Statement Type"), entries::text(licence, "name")));
        rows->addWidget(copyableRow(QStringLiteral("licenceNumberRow"), QStringLiteral("الرقم"),
                                    QStringLiteral("Number"), entries::text(licence, "number")));
        // The raw value goes to displayDate() with the licence flag, which shortens a date text
        // that could not be read.
        rows->addWidget(copyableRow(QStringLiteral("licenceExpiryRow"), QStringLiteral("تاريخ الانتهاء"),
                                    QStringLiteral("Expiry Date"), displayDate(licence.value("expiry"), true)));
        column->addWidget(card);
    }
    return section;
}

QWidget *CompanyDetailsPage::companyAttachmentsSection()
{
    const MapList &list = _company->companyAttachments;
    if (list.empty())
        return nullptr;
    auto *section = new QWidget;
    QVBoxLayout *column = startSection(section, QStringLiteral("companyAttachments"), QStringLiteral("مرفقات المؤسسة"),
                                       QStringLiteral("Company Attachments"), CompanyIcon::PaperClip);
    auto *card = new SurfaceCard(section);
    QVBoxLayout *inner = cardRows(card, 16);
    inner->setSpacing(10);
    QLabel *label = iconHeading(inner, card, CompanyIcon::PaperClip, kBlue);
    label->setObjectName(QStringLiteral("companyAttachmentsCount"));
    // The number is captured as it is now. That is enough, because a changed list brings a rebuild
    // with a new label, and only the words around the number have to follow the language.
    const int count = int(list.size());
    followLanguage(label, [label, count] {
        label->setText(_tr("المرفقات المضافة", "Added Attachments") + QStringLiteral(" (") + QString::number(count) +
                       u')');
    });
    inner->addWidget(attachmentTiles(list));
    column->addWidget(card);
    return section;
}

QWidget *CompanyDetailsPage::workersSection()
{
    if (_company->workers.empty())
        return nullptr;
    auto *section = new QWidget;
    QVBoxLayout *column = startSection(section, QStringLiteral("workers"), QStringLiteral("بيانات العمال"),
                                       QStringLiteral("Workers Data"), CompanyIcon::People, 12);
    _workersColumn = column;
    // Both counters have to start again together. With 24 still wanted from before a rebuild and 0
    // shown, requestMoreWorkers() would believe a step was under way and the first cards would not
    // be asked for.
    _workersShown = 0;
    _workersWanted = 0;
    // The cards come on the next turn of the loop: the page is pushed and drawn first (a card made
    // before the push is styled over again by it).
    requestMoreWorkers();
    return section;
}

void CompanyDetailsPage::requestMoreWorkers()
{
    // On a later turn of the loop, so each step of cards is drawn before the next is made; a timer
    // rather than a queued call lets the loop's other timers run in between.
    if (_workersShown < _workersWanted)
        return; // the step asked for before is still coming
    // The goal moves 12 cards at a time and stops at the size of the list: with 30 workers it goes
    // 12, 24, 30.
    _workersWanted = std::min(_company->workers.size(), _workersShown + 12);
    if (!_moreWorkers->isActive())
        _moreWorkers->start();
}

// Adds cards up to the goal set by requestMoreWorkers(), or until the time for this step is used
// up. _workersShown moves with each card, so the next step goes on exactly where this one stopped.
void CompanyDetailsPage::showMoreWorkers()
{
    if (!_workersColumn)
        return;
    // A company of thousands of workers opens with the first cards; the next come as the page nears
    // its end, a few at a time, so no one step makes them all.
    constexpr int kStepMs = 6;
    QElapsedTimer step;
    step.start();
    const std::size_t start = _workersShown;
    // The size is asked again because the step runs later than the request, and the list may have
    // become shorter in between.
    const std::size_t end = std::min(_company->workers.size(), _workersWanted);
    for (; _workersShown < end; ++_workersShown) {
        // The clock counts only after two cards, so each step makes progress even where one card
        // takes longer than the limit. From 0 towards 12, a step that is out of time after its
        // second card stops at 2 and the next begins there.
        if (_workersShown - start >= 2 && step.hasExpired(kStepMs))
            break;
        _workersColumn->addWidget(workerCard(_company->workers[_workersShown]));
    }
    // A step that ran out of time goes on next turn: the cards made so far may not change the scroll
    // range, and nothing else would ask for the rest of it.
    if (_workersShown < end)
        _moreWorkers->start();
}

// Builds the card for the language of the moment: the headings inside are plain texts that change
// with the next rebuild. worker is read only during the call, and what the handlers need later is
// copied into them.
QWidget *CompanyDetailsPage::workerCard(const Map &worker)
{
    auto *card = new SurfaceCard;
    card->setObjectName(QStringLiteral("workerDetailsCard"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(6);

    const QString name = workerName(worker);
    auto *head = new QHBoxLayout;
    head->setSpacing(12);
    const QString letter = firstLetter(name);
    auto *avatar = new LetterAvatar(letter.isEmpty() ? _tr("؟", "?") : letter, avatarColor(name), 44, card);
    avatar->setObjectName(QStringLiteral("workerAvatar"));
    auto *title = new TextLabel(name, card);
    title->setObjectName(QStringLiteral("workerDetailsName"));
    title->setWordWrap(true);
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    styleText(title, 1.25, true);
    setTextColor(title, kBlue);
    title->setAlignment(readingStart(card));
    head->addWidget(avatar);
    head->addWidget(title, 1);
    column->addLayout(head);

    column->addWidget(copyableRow(QStringLiteral("workerIqamaRow"), QStringLiteral("رقم الإقامة"),
                                  QStringLiteral("Iqama Number"), entries::text(worker, "iqama")));
    column->addWidget(copyableRow(QStringLiteral("workerPhoneRow"), QStringLiteral("رقم الجوال"),
                                  QStringLiteral("Phone Number"), entries::text(worker, "phone")));
    column->addWidget(copyableRow(QStringLiteral("workerExpiryRow"), QStringLiteral("تاريخ انتهاء الإقامة"),
                                  QStringLiteral("Iqama Expiry Date"), displayDate(worker.value("expiry"), false)));

    const Value &documents = worker.value("documents");
    // The field may be null or of another type, so its type is tested before it is read as a list.
    // Without documents the heading is left out too.
    if (documents.isList() && !documents.toList().empty()) {
        iconHeading(column, card, CompanyIcon::Document, kGreen, 10)
            ->setText(_tr("الوثائق الإضافية", "Additional Documents"));
        for (const Map &document : record_fields::maps(documents))
            column->addWidget(documentTile(document));
    }

    const Value &attachments = worker.value("attachments");
    if (attachments.isList() && !attachments.toList().empty()) {
        // The number in the heading is taken from the converted list that is also drawn, so it
        // agrees with the tiles below it.
        const MapList list = record_fields::maps(attachments);
        QLabel *text = iconHeading(column, card, CompanyIcon::PaperClip, kBlue, 10);
        text->setObjectName(QStringLiteral("workerAttachmentsHeading"));
        text->setText(_tr("المرفقات (", "Attachments (") + QString::number(list.size()) + u')');
        column->addWidget(attachmentTiles(list));
    }
    return card;
}

QWidget *CompanyDetailsPage::documentTile(const Map &document)
{
    auto *tile = new DocumentTile;
    tile->setObjectName(QStringLiteral("workerDocumentTile"));
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    // The time comes from the application's clock, and one colour is worked out for both the icon
    // and the expiry text, so the two cannot disagree.
    const QColor status = documentColor(document, AppContext::current().clock().now());
    auto *icon = new CompanyIconView(CompanyIcon::Document, 26, tile);
    icon->setColor(status);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    row->addLayout(lines, 1);

    const Value &rawName = document.value("name");
    const QString name = rawName.isNull() ? _tr("وثيقة بدون اسم", "Unnamed Document") : entries::textOf(rawName);
    auto *nameLabel = new DottedLabel(name, tile);
    nameLabel->setObjectName(QStringLiteral("documentName"));
    styleText(nameLabel, 1.0, true);
    // The leading alignment keeps the label as narrow as its text. A double click beside the text
    // then lands on the tile and copies the whole document, not the name.
    lines->addWidget(nameLabel, 0, Qt::AlignLeading);
    const QString number = entries::text(document, QStringLiteral("number"));
    // Stays null when the document has no number; the handler below relies on that.
    QLabel *numberLabel = nullptr;
    if (!number.isEmpty()) {
        numberLabel = new DottedLabel(_tr("الرقم", "Number") + QStringLiteral(": ") + number, tile);
        numberLabel->setObjectName(QStringLiteral("documentNumber"));
        styleText(numberLabel, 0.85);
        lines->addWidget(numberLabel, 0, Qt::AlignLeading);
    }
    if (const auto expiry = entries::documentExpiry(document)) {
        auto *expiryLabel = new TextLabel(
            _tr("تاريخ الانتهاء", "Expiry Date") + QStringLiteral(": ") + orlumo::displayDate(*expiry), tile);
        expiryLabel->setObjectName(QStringLiteral("documentExpiry"));
        styleText(expiryLabel, 0.85);
        setTextColor(expiryLabel, status);
        lines->addWidget(expiryLabel, 0, Qt::AlignLeading);
    }
    QPointer<CompanyDetailsPage> self(this);
    const QString whole = documentText(document);
    // The labels are captured only to be compared with what was hit. under is null for a key press
    // or the bare tile, so numberLabel must be tested before the comparison: without a number both
    // would be null, and an empty number would be copied in place of the whole document.
    tile->onDoubleClick = [self, nameLabel, numberLabel, name, number, whole](QWidget *under) {
        if (!self)
            return;
        const QString copied = QStringLiteral(": ");
        if (under == nameLabel)
            self->copy(name, _tr("تم النسخ", "Copied") + copied + name);
        else if (numberLabel && under == numberLabel)
            self->copy(number, _tr("تم النسخ", "Copied") + copied + number);
        else if (!whole.isEmpty())
            self->copy(whole, _tr("تم نسخ بيانات الوثيقة", "Document data copied"));
    };
    tile->setToolTip(_tr("انقر مرتين أو اضغط Enter للنسخ", "Double-click or press Enter to copy"));
    tile->setAccessibleName(name);
    return tile;
}

// Makes one tile for each entry in a layout that wraps. The handlers hold their own copy of the
// entry, since the list may be a local one of the caller, as in workerCard().
QWidget *CompanyDetailsPage::attachmentTiles(const MapList &attachments)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("detailsAttachmentTiles"));
    auto *flow = new FlowLayout(row, 8, 8);
    QPointer<CompanyDetailsPage> self(this);
    for (const Map &entry : attachments) {
        auto *tile = new AttachmentTile(AttachmentTile::Variant::Details, entry, row);
        flow->addWidget(tile);
        connect(tile, &AttachmentTile::clicked, this, [self, entry] {
            // The path is worked out at the click and not when the tile is made. An entry that
            // gives no path does nothing.
            const QString target = attachment_paths::openPath(entry);
            if (self && !target.isEmpty())
                self->openFile(target);
        });
        connect(tile, &AttachmentTile::longPressed, this, [self, entry] {
            if (self)
                self->showAttachmentOptions(entry);
        });
    }
    return row;
}

// One line of label, value and copy button, used by all the sections with fields. An empty value
// is shown as a dash with the copy button disabled, and a password is masked with a button to
// reveal it.
QWidget *CompanyDetailsPage::copyableRow(const QString &name, const QString &labelAr, const QString &labelEn,
                                         const QString &value, bool password)
{
    auto *row = new QWidget;
    row->setObjectName(name);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    line->setSpacing(8);
    // A stored "-" counts as no value, just like an empty text, so neither can be copied.
    const bool copyable = !value.isEmpty() && value != u"-";
    auto *label = new TextLabel(row);
    label->setObjectName(QStringLiteral("rowLabel"));
    styleText(label, 1.0, true);
    auto *text = new TextLabel(value.isEmpty() ? QStringLiteral("-") : (password ? kMask : value), row);
    text->setObjectName(QStringLiteral("rowValue"));
    text->setWordWrap(true);
    // Numbers and Latin names keep their own order but stand at the reading start beside the label.
    text->setLayoutDirection(text->text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    // A password cannot be selected with the mouse, not even while it is revealed; it is copied
    // with the button.
    if (!password)
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(label);
    line->addWidget(text, 1);

    QToolButton *reveal = nullptr;
    if (password && copyable) {
        reveal = new QToolButton(row);
        reveal->setObjectName(QStringLiteral("revealPasswordButton"));
        reveal->setCheckable(true);
        reveal->setAutoRaise(true);
        reveal->setCursor(Qt::PointingHandCursor);
        reveal->setIcon(makeIcon(Icon::Eye));
        reveal->setIconSize(QSize(18, 18));
        // The handler swaps the shown text between the mask and the captured value. The copy
        // button works from that value too, so it copies the real password while the dots are
        // showing.
        connect(reveal, &QToolButton::toggled, row, [reveal, text, value](bool shown) {
            text->setText(shown ? value : kMask);
            reveal->setIcon(makeIcon(shown ? Icon::EyeOff : Icon::Eye));
        });
        line->addWidget(reveal);
    }
    auto *copyButton = new QToolButton(row);
    copyButton->setObjectName(QStringLiteral("copyButton"));
    copyButton->setAutoRaise(true);
    copyButton->setIconSize(QSize(18, 18));
    copyButton->setEnabled(copyable);
    copyButton->setCursor(copyable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    line->addWidget(copyButton);
    QPointer<CompanyDetailsPage> self(this);
    // Both label texts are captured so that the message speaks the language in use at the click.
    // It names the field and not the value, which keeps a copied password out of the message.
    connect(copyButton, &QToolButton::clicked, row, [self, value, labelAr, labelEn, copyable] {
        if (self && copyable)
            self->copy(value, _tr("تم النسخ", "Copied") + QStringLiteral(" \"") + _tr(labelAr, labelEn) + u'"');
    });
    followLanguage(row, [row, label, text, copyButton, reveal, labelAr, labelEn, copyable] {
        label->setText(_tr(labelAr, labelEn) + u':');
        // The value label has a layout direction of its own, set by its text, so the side it
        // stands on has to be taken from the row.
        text->setAlignment(readingStart(row));
        setTextColor(label, headingGreen(row));
        const AppTheme &t = AppTheme::forPalette(row->palette());
        QColor c = t.dark ? QColor(0x81, 0xC7, 0x84) : kGreen;
        // The icon is drawn at about a third of its strength where there is nothing to copy, to
        // match the disabled button.
        if (!copyable)
            c.setAlphaF(0.35);
        copyButton->setIcon(makeAttachmentIcon(AttachmentIcon::Copy, c));
        copyButton->setToolTip(_tr("نسخ", "Copy"));
        if (reveal)
            reveal->setToolTip(_tr("إظهار كلمة المرور", "Show password"));
    });
    return row;
}

// All copying on this page ends here. The caller words the message, which stays for 800 ms.
void CompanyDetailsPage::copy(const QString &text, const QString &message)
{
    FileOpener::instance().copyText(text);
    SnackOptions options;
    options.durationMs = 800;
    showSnackMessage(this, message, false, options);
}

// ---------------------------------------------------------------- attachments

void CompanyDetailsPage::openFile(const QString &target)
{
    SnackOptions plain;
    plain.background = AppTheme::forPalette(palette()).snackBackground;
    auto say = [this, plain](const QString &message) { showSnackMessage(this, message, false, plain); };
    // planOpen() judges the target against the attachment folders and the switch acts on its
    // verdict. A file is handed to the system only for LocalFile, or for AskFirst after a yes.
    const OpenPlan plan = planOpen(target, AttachmentFiles::instance().openableFolders());
    FileOpener &opener = FileOpener::instance();
    switch (plan.verdict) {
    case OpenVerdict::Nothing:
        return;
    case OpenVerdict::Web:
        if (!opener.openUrl(plan.url))
            say(_tr("لا يمكن فتح الرابط", "Cannot open link"));
        return;
    case OpenVerdict::NotFound:
        say(_tr("الملف غير موجود - ربما يحتاج للمزامنة", "File not found - it may need syncing"));
        return;
    case OpenVerdict::Outside:
        // A server path is no file on this computer, so it gets the message about links; the one
        // about folders would make no sense for it.
        if (entries::isServerPath(target))
            say(_tr("لا يمكن فتح الرابط", "Cannot open link"));
        else
            say(_tr("لا تُفتح إلا الملفات الموجودة في مجلدات مرفقات التطبيق",
                    "Only files inside the application's attachment folders can be opened"));
        return;
    case OpenVerdict::LocalFile:
        if (!opener.openUrl(plan.url))
            say(_tr("خطأ في فتح الملف", "Error opening file"));
        return;
    case OpenVerdict::AskFirst: {
        QPointer<CompanyDetailsPage> self(this);
        // The dialog answers after this function has returned, so the address is copied out of the
        // local plan.
        const QUrl url = plan.url;
        askChoice(this, _tr("تنبيه", "Warning"),
                  _tr("قد يشغّل هذا الملف برنامجاً على جهازك. هل تريد فتحه؟",
                      "This file may run a program on your computer. Do you want to open it?"),
                  _tr("فتح", "Open"), true, [self, url, say](std::optional<bool> yes) {
                      // The answer is an optional: false for cancel and empty for a dismissed
                      // dialog are both unequal to true, so only a clear yes opens the file. self
                      // is tested before say() is used, because say holds a plain pointer to the
                      // page.
                      if (yes != true || !self)
                          return;
                      if (!FileOpener::instance().openUrl(url))
                          say(_tr("خطأ في فتح الملف", "Error opening file"));
                  });
        return;
    }
    }
}

void CompanyDetailsPage::showAttachmentOptions(const Map &entry)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("attachmentOptions"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 4, 16, 16);
    column->setSpacing(4);
    const QString name = entries::text(entry, QStringLiteral("name"));
    auto *heading = new TextLabel(name.isEmpty() ? _tr("مرفق", "Attachment") : shownName(name), content);
    heading->setObjectName(QStringLiteral("attachmentOptionsTitle"));
    styleText(heading, 1.15, true);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    SheetOptions options;
    options.fitContent = true;
    const QColor ink = AppTheme::forPalette(palette()).text;
    // Adds one button to the sheet's column. The choices are made before the sheet opens, since
    // its height is fitted to the content.
    auto choice = [content, column, ink](const QString &objectName, AttachmentIcon icon, const QString &text) {
        auto *b =
            new IconTextButton(objectName, makeAttachmentIcon(icon, ink), ink, IconTextButton::Style::Flat, content);
        b->setText(text);
        column->addWidget(b);
        return b;
    };
    QPointer<CompanyDetailsPage> self(this);
    // Stays null for an entry whose extension is not that of an image; the sheet then offers only
    // the copying of the name.
    QPushButton *view = nullptr;
    if (AttachmentHelpers::isImageFile(entries::text(entry, QStringLiteral("extension"))))
        view = choice(QStringLiteral("viewImageOption"), AttachmentIcon::ZoomIn, _tr("عرض الصورة", "View image"));
    QPushButton *copyName =
        choice(QStringLiteral("copyFileNameOption"), AttachmentIcon::Copy, _tr("نسخ اسم الملف", "Copy file name"));
    SheetOverlay *sheet = SheetOverlay::open(this, content, options);
    if (view)
        connect(view, &QPushButton::clicked, sheet, [sheet, self, entry] {
            // The sheet goes first and the viewer then opens over the page, not over a sheet that
            // is closing.
            sheet->close();
            if (self)
                self->showImageViewer(entry);
        });
    connect(copyName, &QPushButton::clicked, sheet, [sheet, self, name] {
        sheet->close();
        // What is copied is the name as stored, not the heading's text, which went through
        // shownName().
        if (self)
            self->copy(name, _tr("تم نسخ اسم الملف", "File name copied"));
    });
}

void CompanyDetailsPage::showImageViewer(const Map &entry)
{
    auto *viewer = new ImageViewer(this, entry);
    viewer->open();
}

// ---------------------------------------------------------------- edit and delete

void CompanyDetailsPage::openEditor()
{
    // The editor gets the very object that _company points to and may change it in place, which is
    // why followStore() compares with the separate copy in _shown.
    auto *editor = new AddEditCompanyScreen(_db, _company, _position);
    QPointer<CompanyDetailsPage> self(this);
    // Both handlers run after this function has returned, so the flag they share lives on the
    // heap. It stays false when the editor is left without a save, and the page is then not
    // compared at all.
    auto saved = std::make_shared<bool>(false);
    connect(editor, &AddEditCompanyScreen::finished, this, [saved](bool ok) { *saved = ok; });
    // Back from a save: drawn again only when the store's record differs from what is shown (a save that
    // changed nothing leaves the cards, and the place reached among the workers, as they are).
    pushPage(this, editor, this, [self, saved] {
        if (self && *saved)
            self->followStore();
    });
}

void CompanyDetailsPage::showDeleteConfirmation()
{
    QPointer<CompanyDetailsPage> self(this);
    askChoice(this, _tr("تأكيد الحذف", "Confirm deletion"),
              _tr("هل أنت متأكد من حذف", "Are you sure you want to delete") + QStringLiteral(" \"") + _company->name +
                  QStringLiteral("\"") + _tr("؟", "?"),
              _tr("حذف", "Delete"), true, [self](std::optional<bool> yes) {
                  // Cancelling and dismissing both leave the company alone. archive() reads
                  // _company when the answer comes, so it works on the current object even if
                  // followStore() replaced it while the question was open.
                  if (yes == true && self)
                      self->archive();
              });
}

// Deleting goes through the store's archiveCompany(). If that throws, the page stays open with the
// reason and the company is still there to try again; only a success closes the page.
void CompanyDetailsPage::archive()
{
    try {
        _db.archiveCompany(_company);
    } catch (const std::exception &e) {
        showSnackMessage(this, _tr("حدث خطأ أثناء الحذف: ", "Error while deleting: ") + storeErrorText(e), true);
        return;
    }
    showSnackMessage(this, _tr("تم حذف المؤسسة بنجاح", "Institution deleted successfully"));
    closePage(this);
}

// ---------------------------------------------------------------- wiring

void CompanyDetailsPage::install()
{
    // The companies list gets a factory that only makes the page and leaves showing it to the
    // caller, while the due centre's route below also pushes it.
    CompaniesScreen::setDetailsPageFactory([](std::shared_ptr<Company> company, int position) -> QWidget * {
        return new CompanyDetailsPage(std::move(company), position);
    });
    // The routes are read, changed in one place and set again as a whole, so that the others
    // installed there are kept.
    DueCentreRoutes routes = DueNotificationsScreen::routes();
    routes.openCompany = [](QWidget *from, std::shared_ptr<Company> company, int position) {
        pushPage(from, new CompanyDetailsPage(std::move(company), position));
    };
    DueNotificationsScreen::setRoutes(std::move(routes));
    editor_attachments::install();
}

// Undoes install() step by step. Only the openCompany route is cleared; the due centre's other
// routes stay as they are.
void CompanyDetailsPage::uninstall()
{
    CompaniesScreen::setDetailsPageFactory(nullptr);
    DueCentreRoutes routes = DueNotificationsScreen::routes();
    routes.openCompany = nullptr;
    DueNotificationsScreen::setRoutes(std::move(routes));
    editor_attachments::uninstall();
}

} // namespace orlumo
