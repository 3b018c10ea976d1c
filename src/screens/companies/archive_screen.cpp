/*
 * Builds the archive page and its cards from the companies the database service returns. Every
 * change of the list takes one path: loadArchivedCompanies() fills _archived from the store and
 * showList() turns that into cards; the constructor, the refresh button and a successful restore
 * or delete all use it. A card does not touch the store: its buttons call back into the screen,
 * which asks in a dialog and writes only once the answer is yes. A write that throws is logged and
 * shown as a message, and the list is not reloaded.
 */
#include "screens/companies/archive_screen.h"

#include "models/company.h"
#include "services/records/database_service.h"
#include "utils/app_theme.h"
#include "utils/logging.h"
#include "utils/text.h"
#include "widgets/attachments/attachment_icons.h"
#include "widgets/companies/company_icons.h"
#include "widgets/confirm_dialog.h"
#include "widgets/detail_controls.h"
#include "widgets/empty_state.h"
#include "widgets/page_push.h"
#include "widgets/progress_ring.h"
#include "widgets/section_page.h"
#include "widgets/snack_message.h"
#include "widgets/text_label.h"
#include "widgets/text_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlumo {

namespace {

// Fixed in both the light and the dark theme, unlike the text colours, which the language
// callbacks take from AppTheme.
const QColor kGreen(0x4C, 0xAF, 0x50);
const QColor kRed(0xF4, 0x43, 0x36);
const QColor kGrey(0x9E, 0x9E, 0x9E);

} // namespace

// ---------------------------------------------------------------- card

ArchivedCompanyCard::ArchivedCompanyCard(std::shared_ptr<Company> company, std::function<void()> onRestore,
                                         std::function<void()> onDelete, QWidget *parent)
    : SurfaceCard(parent), _company(std::move(company))
{
    setObjectName(QStringLiteral("archivedCompanyCard"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 12);
    column->setSpacing(10);
    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    const QString name = _company->name;
    // An empty name still gets a letter: "Nour" gives "N", an empty name gives "?".
    auto *avatar = new LetterAvatar(name.isEmpty() ? QStringLiteral("?") : name.left(1), kGrey, 44, this);
    avatar->setObjectName(QStringLiteral("archivedAvatar"));
    top->addWidget(avatar, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    auto *title = new TextLabel(name, this);
    title->setObjectName(QStringLiteral("archivedName"));
    styleText(title, 1.1, true);
    auto *badge = new TextLabel(this);
    badge->setObjectName(QStringLiteral("archivedBadge"));
    styleText(badge, 0.75, true);
    nameRow->addWidget(title);
    nameRow->addWidget(badge);
    // Takes up the spare width, so the badge stays beside the name instead of drifting to the far
    // edge.
    nameRow->addStretch(1);
    texts->addLayout(nameRow);
    auto *owner = new TextLabel(this);
    owner->setObjectName(QStringLiteral("archivedOwner"));
    auto *phone = new TextLabel(this);
    phone->setObjectName(QStringLiteral("archivedPhone"));
    for (QLabel *l : {owner, phone})
        styleText(l, 0.9);
    texts->addWidget(owner);
    texts->addWidget(phone);
    top->addLayout(texts, 1);
    column->addLayout(top);

    column->addWidget(new ThemedDivider(this));
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto *restore =
        new IconTextButton(QStringLiteral("restoreButton"), makeAttachmentIcon(AttachmentIcon::Restore, kGreen), kGreen,
                           IconTextButton::Style::Outlined, this);
    auto *remove = new IconTextButton(QStringLiteral("deleteForeverButton"),
                                      makeAttachmentIcon(AttachmentIcon::DeleteForever, kRed), kRed,
                                      IconTextButton::Style::Outlined, this);
    // Equal stretch factors make the two buttons share the card's width evenly.
    buttons->addWidget(restore, 1);
    buttons->addWidget(remove, 1);
    column->addLayout(buttons);
    // Both callbacks are called without a check, so the creator must pass callable functions; an
    // empty std::function would throw here. The lambda keeps its own copy for as long as the
    // connection lasts.
    connect(restore, &QPushButton::clicked, this, [onRestore] { onRestore(); });
    connect(remove, &QPushButton::clicked, this, [onDelete] { onDelete(); });

    // Badge, owner, phone and both buttons get their text only here. The title gets just its
    // colour, since the company's name is not translated.
    followLanguage(this, [this, badge, owner, phone, restore, remove, title] {
        const AppTheme &t = AppTheme::forPalette(palette());
        badge->setText(_tr("مؤرشف", "Archived"));
        // The dark badge is white at alpha 20 of 255, about 8 percent, so the card shows through;
        // the light one is a solid grey.
        badge->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px;"
                                            " padding: 2px 8px; }")
                                 .arg(t.secondaryText.name(),
                                      t.dark ? QStringLiteral("rgba(255,255,255,20)") : QStringLiteral("#EEEEEE")));
        owner->setText(_tr("المالك: ", "Owner: ") + _company->ownerId);
        phone->setText(_tr("الهاتف: ", "Phone: ") + _company->ownerPhone);
        for (QLabel *l : {owner, phone, title})
            setTextColor(l, t.secondaryText);
        restore->setText(_tr("استعادة", "Restore"));
        remove->setText(_tr("حذف نهائي", "Delete permanently"));
    });
}

// ---------------------------------------------------------------- screen

ArchiveScreen::ArchiveScreen(QWidget *parent) : ArchiveScreen(DatabaseService::instance(), parent) {}

ArchiveScreen::ArchiveScreen(DatabaseService &db, QWidget *parent) : QWidget(parent), _db(db)
{
    setObjectName(QStringLiteral("archiveScreen"));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("archiveTitleBar"));
    bar->setFixedHeight(56);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 0);
    auto *back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("archiveBackButton"));
    back->setIcon(makeCompanyIcon(CompanyIcon::Back));
    auto *refresh = new QToolButton(bar);
    refresh->setObjectName(QStringLiteral("archiveRefreshButton"));
    refresh->setIcon(makeAttachmentIcon(AttachmentIcon::Refresh));
    for (QToolButton *b : {back, refresh}) {
        b->setIconSize(QSize(22, 22));
        b->setAutoRaise(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 6px; }"));
    }
    connect(back, &QToolButton::clicked, this, [this] { closePage(this); });
    connect(refresh, &QToolButton::clicked, this, &ArchiveScreen::loadArchivedCompanies);
    auto *titleIcon = new AttachmentIconView(AttachmentIcon::Archive, 26, bar);
    auto *title = new TextLabel(bar);
    title->setObjectName(QStringLiteral("archiveTitle"));
    styleText(title, 1.35, true);
    // The same stretch on each side, with a button of the same icon size and padding at each end,
    // keeps icon and title in the middle of the bar.
    row->addWidget(back);
    row->addStretch(1);
    row->addWidget(titleIcon);
    row->addSpacing(8);
    row->addWidget(title);
    row->addStretch(1);
    row->addWidget(refresh);
    page->addWidget(bar);

    _body = new QStackedWidget(this);
    auto *ringHolder = new QWidget(_body);
    auto *ringLayout = new QVBoxLayout(ringHolder);
    ringLayout->addWidget(new ProgressRing(36, ringHolder), 0, Qt::AlignCenter);
    // Made without a message; the language callback below sets it.
    _empty = new EmptyState(QString(), Icon::Inbox, _body);
    _empty->setObjectName(QStringLiteral("archiveEmptyState"));
    // The outlined archive box in place of the shared set's glyph.
    replaceControlIcon(_empty, AttachmentIcon::Archive, [](const QPalette &) { return QColor(0xBD, 0xBD, 0xBD); });
    auto *scroll = new QScrollArea(_body);
    scroll->setObjectName(QStringLiteral("archiveList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    _listHolder = new QWidget;
    _listHolder->setAutoFillBackground(false);
    auto *centre = new QHBoxLayout(_listHolder);
    centre->setContentsMargins(16, 16, 16, 16);
    // Centres the list on wide windows. With a viewport 1000 wide, 968 remain inside the margins;
    // the column stops at its maximum of 760 and the two spacers share the other 208. On narrower
    // ones the column's stretch factor gives it the whole width.
    auto *listColumn = new QWidget(_listHolder);
    listColumn->setMaximumWidth(760);
    _list = new QVBoxLayout(listColumn);
    _list->setContentsMargins(0, 0, 0, 0);
    _list->setSpacing(12);
    centre->addStretch(0);
    centre->addWidget(listColumn, 1);
    centre->addStretch(0);
    // The scroll area takes ownership of the holder, which was made without a parent.
    scroll->setWidget(_listHolder);
    // The order sets the page numbers used by loadArchivedCompanies() and showList(): 0 is the
    // ring, 1 the empty state, 2 the list. Adding a page in between means changing those calls.
    _body->addWidget(ringHolder);
    _body->addWidget(_empty);
    _body->addWidget(scroll);
    page->addWidget(_body, 1);

    followLanguage(this, [this, title, titleIcon, back, refresh] {
        const AppTheme &t = AppTheme::forPalette(palette());
        const QColor color = t.dark ? QColor(Qt::white) : t.primary;
        title->setText(_tr("الأرشيف", "Archive"));
        setTextColor(title, color);
        titleIcon->setColor(color);
        back->setToolTip(_tr("رجوع", "Back"));
        refresh->setToolTip(_tr("تحديث", "Refresh"));
        _empty->setMessage(_tr("لا توجد مؤسسات في الأرشيف", "No archived institutions"));
    });
    // Must come last: the load uses _body and _list, which have no value until the code above has
    // set them.
    loadArchivedCompanies();
}

ArchiveScreen *ArchiveScreen::open(QWidget *from)
{
    // The constructor has already loaded the list by the time pushPage() receives the screen.
    auto *screen = new ArchiveScreen;
    pushPage(from, screen);
    return screen;
}

void ArchiveScreen::paintEvent(QPaintEvent *)
{
    paintSectionBackground(this);
}

// Reads the whole list again instead of patching it. Companies that are not archived are dropped
// here, and the rest keep the order in which the service gave them.
void ArchiveScreen::loadArchivedCompanies()
{
    _loading = true;
    _body->setCurrentIndex(0);
    _archived.clear();
    for (const auto &company : _db.getAllCompanies(true))
        if (company->isArchived)
            _archived.push_back(company);
    _loading = false;
    showList();
}

void ArchiveScreen::showList()
{
    // takeAt() hands over the layout item but not the widget in it, so each is disposed of
    // separately. The closing stretch from the last run is an item without a widget.
    while (QLayoutItem *item = _list->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // deleteLater() leaves the card alive until control returns to the event loop; hiding
            // it keeps it from showing beside the new cards until then.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (_archived.empty()) {
        _body->setCurrentIndex(1);
        return;
    }
    // The callbacks hold the screen weakly, so a call after its destruction does nothing. They
    // hold the company by shared pointer, so it outlives the clearing of _archived on a reload.
    QPointer<ArchiveScreen> self(this);
    for (const auto &company : _archived) {
        auto *card = new ArchivedCompanyCard(
            company,
            [self, company] {
                if (self)
                    self->restoreCompany(company);
            },
            [self, company] {
                if (self)
                    self->deleteCompany(company);
            });
        _list->addWidget(card);
    }
    // Absorbs the height left under a short list, so the cards stay at the top and are not spread
    // out.
    _list->addStretch(1);
    _body->setCurrentIndex(2);
}

void ArchiveScreen::restoreCompany(const std::shared_ptr<Company> &company)
{
    QPointer<ArchiveScreen> self(this);
    // With the name Nour the English question reads: Are you sure you want to restore "Nour" from
    // archive?
    showConfirmDialog(this, _tr("استعادة المؤسسة", "Restore institution"),
                      _tr("هل أنت متأكد من استعادة مؤسسة ", "Are you sure you want to restore ") + u'"' +
                          company->name + u'"' + _tr(" من الأرشيف؟", " from archive?"),
                      _tr("استعادة", "Restore"), false, [self, company](std::optional<bool> yes) {
                          // The answer is optional: both no and no answer at all differ from true
                          // and end here. The same happens if the screen is gone by the time the
                          // answer comes.
                          if (yes != true || !self)
                              return;
                          try {
                              // The flag is changed only inside the function handed to
                              // updateCompany(), not on the company held here, so the change goes
                              // through the service.
                              self->_db.updateCompany(company, [](Company &c) { c.isArchived = false; });
                          } catch (const std::exception &e) {
                              qCWarning(lcCompanies) << "restore refused:" << e.what();
                              showSnackMessage(
                                  self, _tr("حدث خطأ أثناء الاستعادة: ", "Error while restoring: ") + storeErrorText(e),
                                  true);
                              return;
                          }
                          // Reading the store again is what takes the restored company off the
                          // page, as its flag no longer passes the filter.
                          self->loadArchivedCompanies();
                          showSnackMessage(self, _tr("تم استعادة المؤسسة بنجاح", "Institution restored successfully"));
                      });
}

void ArchiveScreen::deleteCompany(const std::shared_ptr<Company> &company)
{
    // Follows the same steps as restoreCompany(): weak screen pointer, question, write, then
    // reload or error message.
    QPointer<ArchiveScreen> self(this);
    showConfirmDialog(
        this, _tr("حذف نهائي", "Permanent delete"),
        _tr("هل أنت متأكد من حذف مؤسسة ", "Are you sure you want to permanently delete ") + u'"' + company->name +
            u'"' + _tr(" بشكل نهائي؟ لا يمكن التراجع عن هذا الإجراء.", "? This action cannot be undone."),
        _tr("حذف نهائي", "Delete permanently"), true, [self, company](std::optional<bool> yes) {
            if (yes != true || !self)
                return;
            try {
                self->_db.deleteCompany(company);
            } catch (const std::exception &e) {
                qCWarning(lcCompanies) << "permanent delete refused:" << e.what();
                showSnackMessage(self, _tr("حدث خطأ أثناء الحذف: ", "Error while deleting: ") + storeErrorText(e),
                                 true);
                // Leaves before the reload and the success message, so the card stays and the user
                // can try again.
                return;
            }
            self->loadArchivedCompanies();
            showSnackMessage(self, _tr("تم حذف المؤسسة نهائياً", "Institution permanently deleted"));
        });
}

} // namespace orlumo
