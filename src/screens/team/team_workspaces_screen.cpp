/*
 * Draws the team page: the active workspace, invitations received, shared workspaces, the invite
 * form and the user's own team. redraw() rebuilds the column of cards from the lists in
 * WorkspaceService and from the screen's own member list, while the invite form is built once and
 * moved from drawing to drawing. The buttons start static coroutines that await the server or the
 * workspace service, then store what came back and redraw. Those flows hold the screen through a
 * QPointer, because the page can be closed while a reply is still on its way. Entering a shared
 * workspace also runs a sync, with its progress shown above the cards.
 */
#include "screens/team/team_workspaces_screen.h"

#include "services/auth/auth_service.h"
#include "services/server/api_service.h"
#include "services/sync/auto_sync_service.h"
#include "services/team/workspace_service.h"
#include "state/settings_actions.h"
#include "utils/app_theme.h"
#include "utils/async_steps.h"
#include "widgets/confirm_dialog.h"
#include "widgets/custom_title_bar.h"
#include "widgets/page_push.h"
#include "widgets/progress_ring.h"
#include "widgets/section_page.h"
#include "widgets/sheet_overlay.h"
#include "widgets/snack_message.h"
#include "widgets/text_label.h"
#include "widgets/text_style.h"

#include <QButtonGroup>
#include <QCoroSignal>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlumo {
namespace {

// These three values are compared with the role field of invitations, workspaces and members, and
// go to the server with an invitation, so they must match its spelling. The visible words come
// from kRoleChoices and roleLabel().
const QString kViewer = QStringLiteral("viewer");
const QString kEditor = QStringLiteral("editor");
const QString kManager = QStringLiteral("manager");

// The invite form's segments, in their order.
struct RoleChoice {
    // Kept in _inviteRole and sent to the server; glyph and label are only for show.
    QString value;
    QString glyph;
    QString label;
};
// setInviteRole() pairs this array with _roleButtons by index, so the order here is also the order
// of the buttons. It must stay below the three constants, since objects at namespace scope in one
// source file are initialised from top to bottom.
const RoleChoice kRoleChoices[] = {{kViewer, QStringLiteral("👁"), QStringLiteral("عرض فقط")},
                                   {kEditor, QStringLiteral("✎"), QStringLiteral("تعديل")},
                                   {kManager, QStringLiteral("👥"), QStringLiteral("مدير")}};

// The chosen segment carries a check mark in place of its icon, so the choice does not rest on colour.
QString roleChoiceText(const RoleChoice &choice, bool chosen)
{
    // Only the leading sign changes: the editor segment reads "✎ تعديل" until it is chosen and "✓
    // تعديل" afterwards.
    return (chosen ? QStringLiteral("✓") : choice.glyph) + QLatin1Char(' ') + choice.label;
}

// Reads a field as text whether the server sent a string or a number, so "7" and 7 both give "7".
// A missing key, null, a boolean, an array or an object gives an empty string, which callers can
// test with isEmpty().
QString text(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : v.isDouble() ? v.toVariant().toString() : QString();
}

// Only a JSON true counts as success. A missing field, the number 1 or the string "true" does not
// equal it, so an empty or malformed reply is handled as a failure.
bool succeeded(const QJsonObject &reply)
{
    return reply.value(QStringLiteral("success")) == QJsonValue(true);
}

// toInteger() falls back to 0 when member_id is missing or is not a whole number, and it does not
// parse a string of digits.
qint64 memberIdOf(const QJsonObject &o)
{
    return o.value(QStringLiteral("member_id")).toInteger();
}

QFrame *card(QWidget *parent, const QString &style)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("teamCard"));
    // The selector names the object as well as the class, so the border and background do not
    // spread to frames nested in the card. A card given another object name would lose this style.
    frame->setStyleSheet(QStringLiteral("QFrame#teamCard{border-radius:12px;%1}").arg(style));
    return frame;
}

// The radius of 20 is half of the fixed 40 by 40 size, which turns the square label into a disc;
// change one and the other must follow. Callers here pass no parent, and rowCard() then adopts the
// label.
QWidget *avatar(const QString &glyph, const QColor &color, QWidget *parent)
{
    auto *label = new TextLabel(glyph, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setFixedSize(40, 40);
    label->setStyleSheet(
        QStringLiteral("border-radius:20px;color:white;font-size:18px;background:%1;").arg(color.name()));
    return label;
}

QToolButton *iconButton(const QString &glyph, const QString &tip, const QColor &color, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setText(glyph);
    b->setAutoRaise(true);
    setPlainToolTip(b, tip);
    // The button shows a bare symbol, so the tip also serves as the name that assistive tools read
    // out.
    b->setAccessibleName(tip);
    b->setStyleSheet(QStringLiteral("color:%1;font-size:20px;").arg(color.name()));
    return b;
}

// A two-line card: avatar, lines, then trailing widgets.
QFrame *rowCard(QWidget *parent, QWidget *lead, const QString &first, const QString &second, bool firstBold = false)
{
    QFrame *frame = card(parent, QStringLiteral("border:1px solid palette(mid);"));
    auto *h = new QHBoxLayout(frame);
    // The avatar arrives without a parent; from here on the frame owns it and deletes it along
    // with the card.
    lead->setParent(frame);
    h->addWidget(lead);
    auto *lines = new QVBoxLayout;
    auto *one = new TextLabel(first, frame);
    if (firstBold)
        one->setStyleSheet(QStringLiteral("font-weight:bold;"));
    lines->addWidget(one);
    lines->addWidget(new TextLabel(second, frame));
    // The stretch gives the two lines all the spare width, so the buttons and tags that callers
    // append to frame->layout() afterwards end up at the trailing edge.
    h->addLayout(lines, 1);
    return frame;
}

// One box of the guide. The colour is used for the border, the heading and the number discs, and
// the lines are numbered by their position, so their order is the order of the steps.
struct GuideSection {
    QString title;
    QColor color;
    QString glyph;
    QStringList lines;
};

QList<GuideSection> guideSections()
{
    return {
        {QStringLiteral("إذا كنت صاحب المؤسسة"),
         QColor(0x00, 0x96, 0x88),
         QStringLiteral("👥"),
         {QStringLiteral("افتح هذه الشاشة: الإعدادات ← فريق العمل والمساحات"),
          QStringLiteral("في قسم \"فريقي\" اكتب بريد العضو (يجب أن يكون له حساب بالتطبيق بنفس البريد)"),
          QStringLiteral("اختر الصلاحية المناسبة ثم اضغط \"إرسال دعوة\""),
          QStringLiteral("تصل الدعوة للعضو داخل التطبيق في قسم \"دعوات وصلتك\""),
          QStringLiteral("عند قبوله تظهر له \"مساحة مشتركة\" باسمك — يدخلها ويرى بيانات مؤسساتك"),
          QStringLiteral("يمكنك إلغاء وصوله في أي وقت من قائمة الأعضاء")}},
        {QStringLiteral("الصلاحيات الثلاث — ماذا تمنح؟"),
         QColor(0x67, 0x3A, 0xB7),
         QStringLiteral("🛡"),
         {QStringLiteral("عرض فقط: يرى المؤسسات والعمال والحسابات والمهام — لا يضيف ولا يعدّل ولا يحذف"),
          QStringLiteral("تعديل: كل صلاحيات العرض + إضافة وتعديل وحذف البيانات — مناسب لموظف الإدخال والمحاسب"),
          QStringLiteral("مدير فريق: كل صلاحيات التعديل + يدعو أعضاءً جدد — مناسب لشريكك أو مدير الفرع"),
          QStringLiteral("بياناتك محمية: كل عملية يتحقق منها السيرفر حسب الدور — لا يستطيع member \"عرض فقط\" "
                         "تعديل أي شيء حتى لو حاول")}},
        {QStringLiteral("إذا كنت موظفاً مدعواً"),
         QColor(0x21, 0x96, 0xF3),
         QStringLiteral("➕"),
         {QStringLiteral("سجّل دخولك بالتطبيق بنفس البريد الذي أرسلت له الدعوة"),
          QStringLiteral("افتح: الإعدادات ← فريق العمل والمساحات"),
          QStringLiteral("تجد الدعوة في \"دعوات وصلتك\" — اضغط زر القبول الأخضر"),
          QStringLiteral("تظهر المساحة في \"مساحات مشتركة معك\" — اضغط \"دخول\""),
          QStringLiteral("الآن ترى بيانات المؤسسة وتعمل عليها حسب صلاحيتك"),
          QStringLiteral("للرجوع لبياناتك الشخصية: زر \"مساحتي\" في البطاقة العلوية")}},
        {QStringLiteral("ملاحظات مهمة"),
         QColor(0xFF, 0x98, 0x00),
         QStringLiteral("ℹ"),
         {QStringLiteral("العضو يجب أن يكون مسجّلاً في التطبيق قبل قبول الدعوة"),
          QStringLiteral("الدخول للمساحة يتطلب إنترنت — البيانات تُزامَن من السيرفر"),
          QStringLiteral("البيانات كلها ملك للمالك — العضو يراها ويعمل عليها فقط")}},
    };
}

} // namespace

// Wires the screen to the application's shared services. WorkspaceService::instance() is
// dereferenced here, so that service must exist before the screen is made. The user comes as a
// callback and not as a fixed id, so each flow asks who is signed in at the moment it runs.
TeamWorkspacesScreen::TeamWorkspacesScreen(QWidget *parent)
    : TeamWorkspacesScreen(
          *WorkspaceService::instance(), ApiService::instance(),
          []() -> std::optional<QString> {
              // No auth service and no signed-in user both give nullopt, on which the flows stop
              // before they call the server.
              AuthService *auth = AuthService::instance();
              const auto user = auth ? auth->currentUser() : std::nullopt;
              return user ? std::optional<QString>(user->id) : std::nullopt;
          },
          parent)
{
    // Set only after the other constructor has already started load(). That order works because
    // load() does not use the sync service; it is needed first when a shared workspace is entered.
    setSync(AutoSyncService::instance());
}

// A null service is accepted: entering a workspace then skips the pull, and the progress text
// counts 0 records.
void TeamWorkspacesScreen::setSync(AutoSyncService *sync)
{
    _sync = sync;
}

TeamWorkspacesScreen::TeamWorkspacesScreen(WorkspaceService &workspace, ApiService &api, UserId userId, QWidget *parent)
    : QWidget(parent), _workspace(workspace), _api(api), _userId(std::move(userId))
{
    setObjectName(QStringLiteral("teamWorkspacesScreen"));
    setLayoutDirection(Qt::RightToLeft);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto *help = new QToolButton(this);
    help->setObjectName(QStringLiteral("teamGuideButton"));
    help->setText(QStringLiteral("?"));
    help->setAutoRaise(true);
    setPlainToolTip(help, QStringLiteral("شرح الاستخدام"));
    connect(help, &QToolButton::clicked, this, &TeamWorkspacesScreen::showGuide);
    page->addWidget(new CustomTitleBar(
        QStringLiteral("فريق العمل والمساحات"), true, {help}, [this] { closePage(this); }, this));

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    _content = new QWidget(scroll);
    _contentLayout = new QVBoxLayout(_content);
    scroll->setWidget(_content);
    // The progress line sits beside the scroll area and not inside _content, so redraw(), which
    // empties _contentLayout, leaves it alone and it stays in view while the cards scroll.
    _pullLine = new TextLabel(this);
    _pullLine->setObjectName(QStringLiteral("teamPullProgress"));
    _pullLine->setAlignment(Qt::AlignCenter);
    _pullLine->setStyleSheet(QStringLiteral("padding:8px;font-weight:bold;"));
    _pullLine->hide();
    page->addWidget(_pullLine);
    page->addWidget(scroll, 1);

    // Must exist before inviteForm() runs, because the form takes this field in.
    _email = new QLineEdit(this);
    _email->setObjectName(QStringLiteral("teamInviteEmail"));
    _email->setPlaceholderText(QStringLiteral("اكتب بريد العضو"));
    _email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    _form = inviteForm();
    // A switch that waits is shown with its way out, and no second switch can be asked for meanwhile.
    connect(&_workspace, &WorkspaceService::switchingChanged, this, [this] { redraw(); });
    // Needs the finished form, since redraw() uses _form, _footnote and _send. This first drawing
    // shows what the service already holds, with "being fetched" cards for lists that have not
    // arrived, and load() draws again once the replies are in.
    redraw();
    startDetached(load(QPointer<TeamWorkspacesScreen>(this)), QStringLiteral("load the team workspaces"));
}

TeamWorkspacesScreen *TeamWorkspacesScreen::open(QWidget *from)
{
    auto *screen = new TeamWorkspacesScreen;
    pushPage(from, screen);
    return screen;
}

// A role outside the three known ones is returned as it came, so a card shows the server's own
// word for it and not a blank.
QString TeamWorkspacesScreen::roleLabel(const QString &role)
{
    if (role == kViewer)
        return QStringLiteral("عرض فقط");
    if (role == kEditor)
        return QStringLiteral("تعديل");
    if (role == kManager)
        return QStringLiteral("مدير فريق");
    return role;
}

void TeamWorkspacesScreen::paintEvent(QPaintEvent *)
{
    paintSectionBackground(this);
}

// Keeps _inviteRole, the checked button and the three texts in step. The buttons' exclusive group
// refuses to uncheck its checked button, so going from viewer to editor, the setChecked(false) on
// viewer has no effect, and viewer is cleared a step later when editor is checked.
void TeamWorkspacesScreen::setInviteRole(const QString &role)
{
    _inviteRole = role;
    for (int i = 0; i < _roleButtons.size(); ++i) {
        const bool chosen = kRoleChoices[i].value == role;
        _roleButtons[i]->setChecked(chosen);
        _roleButtons[i]->setText(roleChoiceText(kRoleChoices[i], chosen));
    }
}

void TeamWorkspacesScreen::changeEvent(QEvent *event)
{
    // The cards take their colours from the look when they are made: a new look draws them again, once
    // the change has reached every widget.
    if (event->type() == QEvent::PaletteChange && !_redrawQueued) {
        // Further palette changes that arrive before the queued call has run find the flag set, so
        // a burst of them costs one redraw.
        _redrawQueued = true;
        // With this as the context object, Qt drops the queued call if the screen is destroyed
        // first.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before drawing, so that a palette change during redraw() can queue
                // another one.
                _redrawQueued = false;
                redraw();
            },
            Qt::QueuedConnection);
    }
    QWidget::changeEvent(event);
}

// ---------------------------------------------------------------- drawing

void TeamWorkspacesScreen::redraw()
{
    // The typed address and the pressed role button live in this form. It is lifted out before the
    // cards are cleared, so a redraw in the middle of typing does not lose them.
    _form->setParent(this); // kept with its field across redraws
    _form->hide();
    QLayoutItem *item;
    // takeAt() hands over the item but not its widget, so the two are disposed of separately. The
    // stretch at the end has no widget, and there only the item goes.
    while ((item = _contentLayout->takeAt(0))) {
        // Out of sight at once: a card of the last drawing must not stand beside its replacement.
        if (QWidget *w = item->widget(); w && w != _form) {
            w->hide();
            // Deletion is deferred because a redraw can start from a click on one of these very
            // cards, such as the cancel button changing the switching state. Deleting at once
            // would destroy the button inside its own click handler.
            w->deleteLater();
        }
        delete item;
    }
    // Widgets appear in the order of these calls, so the order of the sections on the page is
    // simply the order of the code below.
    auto add = [this](QWidget *w) { _contentLayout->addWidget(w); };
    add(activeWorkspaceCard());
    if (_workspace.isSwitching())
        add(switchingCard());
    add(guideStrip());
    // A list that could not be fetched says so, never that there is none.
    if (!_workspace.pendingInviteList.isEmpty() || !_workspace.invitesError.isEmpty()) {
        add(sectionTitle(QStringLiteral("✉ دعوات وصلتك")));
        if (!_workspace.invitesError.isEmpty())
            add(infoCard(QStringLiteral("تعذر جلب الدعوات: ") + _workspace.invitesError, true));
        for (const QJsonObject &invite : _workspace.pendingInviteList)
            add(inviteCard(invite));
    }
    add(sectionTitle(QStringLiteral("👥 مساحات مشتركة معك")));
    // Three cases: a failed fetch shows the error, and says that the list is the last one received
    // if there is one; an empty list after a fetch says there are none; an empty list before the
    // first fetch says it is on its way. Whatever entries are held are drawn below, even under an
    // error.
    if (!_workspace.workspacesError.isEmpty())
        add(infoCard(
            QStringLiteral("تعذر جلب المساحات المشتركة: ") + _workspace.workspacesError +
                (_workspace.sharedWorkspaceList.isEmpty() ? QString() : QStringLiteral(" — هذه آخر قائمة وصلت")),
            true));
    else if (_workspace.sharedWorkspaceList.isEmpty())
        add(infoCard(_workspace.listsFetched()
                         ? QStringLiteral("لا توجد مساحات مشتركة — عندما يدعوك صاحب عمل ستظهر هنا")
                         : QStringLiteral("جاري جلب المساحات المشتركة...")));
    for (const QJsonObject &entry : _workspace.sharedWorkspaceList)
        add(workspaceCard(entry));
    add(sectionTitle(QStringLiteral("🛡 فريقي (كمالك)")));
    _form->setParent(_content);
    add(_form);
    // setParent() leaves a widget hidden, and the top of redraw() hid the form as well, so without
    // this call it would vanish after the first drawing.
    _form->show();
    // The same three cases as for the shared workspaces, with _membersLoaded telling "none yet"
    // from "not fetched yet". After a failed reload the members already held are still listed
    // under the error.
    if (!_membersError.isEmpty())
        add(infoCard(QStringLiteral("تعذر جلب أعضاء الفريق: ") + _membersError, true));
    else if (_teamMembers.isEmpty())
        add(infoCard(_membersLoaded ? QStringLiteral("لا يوجد أعضاء بعد — ادعُ أول عضو أعلاه")
                                    : QStringLiteral("جاري جلب أعضاء الفريق...")));
    for (const QJsonObject &member : _teamMembers)
        add(memberCard(member));
    // Takes up the spare height, so a short page keeps its cards at the top and does not spread
    // them out.
    _contentLayout->addStretch(1);
    setTextColor(_footnote, AppTheme::active().secondaryText); // the form outlives a change of look
    // The form outlives redraws, so the button's state has to be set again each time. This is also
    // where the button first gets its text, as inviteForm() creates it without one.
    _send->setEnabled(!_inviteSending);
    _send->setText(_inviteSending ? QStringLiteral("⏳ إرسال دعوة") : QStringLiteral("➤ إرسال دعوة"));
}

QWidget *TeamWorkspacesScreen::activeWorkspaceCard()
{
    const bool shared = _workspace.isSharedWorkspace();
    QFrame *frame =
        card(_content, shared ? QStringLiteral("background:qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 #8E24AA,"
                                               "stop:1 #3949AB);")
                              : QStringLiteral("background:qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 #00897B,"
                                               "stop:1 #00ACC1);"));
    frame->setObjectName(QStringLiteral("teamCard"));
    frame->setAccessibleName(QStringLiteral("activeWorkspaceCard"));
    auto *h = new QHBoxLayout(frame);
    auto *icon = new TextLabel(shared ? QStringLiteral("👥") : QStringLiteral("👤"), frame);
    icon->setStyleSheet(QStringLiteral("font-size:28px;color:white;"));
    h->addWidget(icon);
    auto *lines = new QVBoxLayout;
    const QString role = _workspace.activeRole.value_or(QString());
    // Unlike roleLabel() alone, this leaves the role blank when it is missing or not one of the
    // three known values.
    const QString label = role == kViewer || role == kEditor || role == kManager ? roleLabel(role) : QString();
    auto *one = new TextLabel(
        shared ? QStringLiteral("مساحة: ") + _workspace.activeOwnerName() : QStringLiteral("مساحتي الشخصية"), frame);
    one->setStyleSheet(QStringLiteral("color:white;font-weight:bold;font-size:16px;"));
    auto *two =
        new TextLabel(shared ? QStringLiteral("صلاحيتك: ") + label : QStringLiteral("كل بياناتك وإعداداتك"), frame);
    two->setStyleSheet(QStringLiteral("color:white;"));
    lines->addWidget(one);
    lines->addWidget(two);
    h->addLayout(lines, 1);
    if (shared) {
        auto *mine = new QPushButton(QStringLiteral("⇦ مساحتي"), frame);
        mine->setObjectName(QStringLiteral("teamBackToMine"));
        mine->setFlat(true);
        mine->setStyleSheet(QStringLiteral("color:white;"));
        QPointer<TeamWorkspacesScreen> self(this);
        connect(mine, &QPushButton::clicked, this, [self] {
            // nullopt stands for the user's own workspace. The button stays enabled during a
            // switch, and switchWorkspace() ignores the press in that case.
            startDetached(switchWorkspace(self, std::nullopt), QStringLiteral("return to the own workspace"));
        });
        h->addWidget(mine);
    }
    return frame;
}

QWidget *TeamWorkspacesScreen::guideStrip()
{
    const AppTheme &theme = AppTheme::active();
    auto *strip = new QPushButton(QStringLiteral("💡 كيف يعمل نظام الفريق؟ شرح كامل للمالك والموظف  ‹"), _content);
    strip->setObjectName(QStringLiteral("teamGuideStrip"));
    strip->setCursor(Qt::PointingHandCursor);
    // The look's own text colour on an amber tint: the stock button's text is white in the light look.
    QColor tint = AppTheme::amber;
    // Alpha runs from 0 to 255. The tint is 40 in a dark look and 56 in a light one, and the hover
    // colour adds 30 to it, giving 70 and 86.
    tint.setAlpha(theme.dark ? 40 : 56);
    QColor edge = AppTheme::amber;
    edge.setAlpha(140);
    QColor hover = tint;
    hover.setAlpha(tint.alpha() + 30);
    // HexArgb writes the alpha into the colour, as in #AARRGGBB; plain name() would drop it and
    // paint the strip in solid amber.
    strip->setStyleSheet(QStringLiteral("QPushButton#teamGuideStrip{padding:10px;border-radius:10px;"
                                        "color:%1;background:%2;border:1px solid %3;font-weight:normal;}"
                                        "QPushButton#teamGuideStrip:hover{background:%4;}")
                             .arg(theme.text.name(QColor::HexArgb), tint.name(QColor::HexArgb),
                                  edge.name(QColor::HexArgb), hover.name(QColor::HexArgb)));
    connect(strip, &QPushButton::clicked, this, &TeamWorkspacesScreen::showGuide);
    return strip;
}

QWidget *TeamWorkspacesScreen::sectionTitle(const QString &title)
{
    auto *label = new TextLabel(title, _content);
    label->setStyleSheet(QStringLiteral("font-weight:bold;font-size:15px;margin-top:12px;"));
    return label;
}

// The flag changes the names as well as the tint, so a failure can be told from a plain notice
// without relying on colour.
QWidget *TeamWorkspacesScreen::infoCard(const QString &message, bool failure)
{
    QFrame *frame = card(_content, failure ? QStringLiteral("background:rgba(244,67,54,30);")
                                           : QStringLiteral("background:rgba(33,150,243,30);"));
    frame->setAccessibleName(failure ? QStringLiteral("teamListFailure") : QStringLiteral("teamInfo"));
    auto *h = new QHBoxLayout(frame);
    auto *label = new TextLabel(message, frame);
    label->setObjectName(failure ? QStringLiteral("teamFailureText") : QStringLiteral("teamInfoText"));
    label->setWordWrap(true);
    h->addWidget(label);
    return frame;
}

// The name shown is _enteringName, which switchWorkspace() sets before it calls switchTo(). That
// order matters because switchingChanged can draw this card while that call is still waiting.
QWidget *TeamWorkspacesScreen::switchingCard()
{
    QFrame *frame = card(_content, QStringLiteral("background:rgba(255,152,0,40);"));
    frame->setAccessibleName(QStringLiteral("teamSwitching"));
    auto *h = new QHBoxLayout(frame);
    auto *ring = new ProgressRing(18, frame);
    h->addWidget(ring);
    auto *label = new TextLabel(QStringLiteral("جاري الدخول إلى مساحة: ") + _enteringName +
                                    QStringLiteral(" — يتوقف رفع المرفقات عند الملف الجاري ثم يكمل بعد الدخول"),
                                frame);
    label->setObjectName(QStringLiteral("teamSwitchingText"));
    label->setWordWrap(true);
    h->addWidget(label, 1);
    auto *cancel = new QPushButton(QStringLiteral("إلغاء"), frame);
    cancel->setObjectName(QStringLiteral("teamCancelSwitch"));
    connect(cancel, &QPushButton::clicked, this, [this] { _workspace.cancelSwitch(); });
    h->addWidget(cancel);
    return frame;
}

QWidget *TeamWorkspacesScreen::inviteCard(const QJsonObject &invite)
{
    // The address stands in only when the owner_name key is absent; contains() tests for the key,
    // not for its content.
    const QString name =
        invite.contains(QStringLiteral("owner_name")) ? text(invite, "owner_name") : text(invite, "owner_email");
    QFrame *frame = rowCard(_content, avatar(QStringLiteral("✉"), QColor(0xFF, 0xB3, 0x00), nullptr), name,
                            QStringLiteral("يدعوك كـ ") + roleLabel(text(invite, "role")), true);
    auto *ok = iconButton(QStringLiteral("✔"), QStringLiteral("قبول"), QColor(0x4C, 0xAF, 0x50), frame);
    auto *no = iconButton(QStringLiteral("✖"), QStringLiteral("رفض"), QColor(0xF4, 0x43, 0x36), frame);
    ok->setObjectName(QStringLiteral("teamAcceptInvite"));
    no->setObjectName(QStringLiteral("teamDeclineInvite"));
    QPointer<TeamWorkspacesScreen> self(this);
    // The lambda keeps its own copy of the invitation, since a redraw or a fresh list may replace
    // the card and the entry it was made from.
    connect(ok, &QToolButton::clicked, this,
            [self, invite] { startDetached(accept(self, invite), QStringLiteral("accept a team invitation")); });
    connect(no, &QToolButton::clicked, this,
            [self, invite] { startDetached(decline(self, invite), QStringLiteral("decline a team invitation")); });
    frame->layout()->addWidget(ok);
    frame->layout()->addWidget(no);
    return frame;
}

QWidget *TeamWorkspacesScreen::workspaceCard(const QJsonObject &entry)
{
    // With no active owner, no card is marked. JSON values compare by type as well as content, so
    // an id held as text does not equal the same id sent as a number.
    const bool active =
        _workspace.activeOwnerId && entry.value(QStringLiteral("owner_id")) == QJsonValue(*_workspace.activeOwnerId);
    QFrame *frame =
        rowCard(_content,
                active ? avatar(QStringLiteral("✔"), QColor(0x4C, 0xAF, 0x50), nullptr)
                       : avatar(QStringLiteral("🏢"), QColor(0x60, 0x7D, 0x8B), nullptr),
                text(entry, "owner_name") + QStringLiteral(" (") + text(entry, "owner_email") + QStringLiteral(")"),
                QStringLiteral("صلاحيتك: ") + roleLabel(text(entry, "role")));
    if (active) {
        auto *tag = new TextLabel(QStringLiteral("نشطة"), frame);
        tag->setObjectName(QStringLiteral("teamActiveTag"));
        tag->setStyleSheet(QStringLiteral("color:white;background:#4CAF50;border-radius:8px;padding:2px 8px;"));
        frame->layout()->addWidget(tag);
    } else {
        auto *enter = new QPushButton(QStringLiteral("دخول"), frame);
        enter->setObjectName(QStringLiteral("teamEnterWorkspace"));
        // Disabled while a switch waits. The redraw on switchingChanged builds the card again, and
        // that is what brings the button back.
        enter->setEnabled(!_workspace.isSwitching());
        QPointer<TeamWorkspacesScreen> self(this);
        connect(enter, &QPushButton::clicked, this, [self, entry] {
            startDetached(switchWorkspace(self, entry), QStringLiteral("enter a shared workspace"));
        });
        frame->layout()->addWidget(enter);
    }
    return frame;
}

QWidget *TeamWorkspacesScreen::memberCard(const QJsonObject &member)
{
    // Only the exact status "pending" marks an open invitation; other values, or none, are shown
    // as a member. The same button withdraws both.
    const bool pending = text(member, "status") == QLatin1String("pending");
    const QString role = roleLabel(text(member, "role"));
    QFrame *frame = rowCard(_content,
                            pending ? avatar(QStringLiteral("⌛"), QColor(0xFF, 0x98, 0x00), nullptr)
                                    : avatar(QStringLiteral("👤"), QColor(0x4C, 0xAF, 0x50), nullptr),
                            text(member, "email"),
                            pending ? QStringLiteral("دعوة معلّقة — ") + role : QStringLiteral("عضو — ") + role);
    auto *remove = iconButton(QStringLiteral("⊖"), QStringLiteral("إلغاء الوصول"), QColor(0xF4, 0x43, 0x36), frame);
    QPointer<TeamWorkspacesScreen> self(this);
    connect(remove, &QToolButton::clicked, this,
            [self, member] { startDetached(revoke(self, member), QStringLiteral("revoke a team member")); });
    frame->layout()->addWidget(remove);
    return frame;
}

// Called once, from the constructor. It fills _roleButtons, _send and _footnote, which
// setInviteRole() and redraw() go on using, so a second call would append a second set of buttons.
QWidget *TeamWorkspacesScreen::inviteForm()
{
    QFrame *frame = card(this, QStringLiteral("border:1px solid palette(mid);"));
    auto *v = new QVBoxLayout(frame);
    v->addWidget(new TextLabel(QStringLiteral("✉ بريد العضو"), frame));
    _email->setParent(frame);
    v->addWidget(_email);
    auto *roles = new QHBoxLayout;
    roles->setSpacing(6);
    // A button group is exclusive by default, so checking one role clears the others. The frame
    // owns the group, and it goes when the form goes.
    auto *exclusive = new QButtonGroup(frame);
    for (const RoleChoice &choice : kRoleChoices) {
        auto *b = new QPushButton(frame);
        b->setObjectName(QStringLiteral("teamRole_") + choice.value);
        b->setProperty("variant", QStringLiteral("chip")); // the look's selectable chip shows the checked one
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        exclusive->addButton(b);
        const QString value = choice.value;
        connect(b, &QPushButton::clicked, this, [this, value] { setInviteRole(value); });
        _roleButtons << b;
        roles->addWidget(b, 1);
    }
    // Runs after the loop because the buttons have neither text nor check mark until now; it
    // applies the role that _inviteRole already holds.
    setInviteRole(_inviteRole);
    v->addLayout(roles);
    v->addWidget(new TextLabel(QStringLiteral("اختر صلاحياته من القائمة: عرض فقط أو تعديل أو مدير"), frame));
    _send = new QPushButton(frame);
    _send->setObjectName(QStringLiteral("teamSendInvite"));
    QPointer<TeamWorkspacesScreen> self(this);
    connect(_send, &QPushButton::clicked, this,
            [self] { startDetached(invite(self), QStringLiteral("send a team invitation")); });
    v->addWidget(_send);
    auto *foot = new TextLabel(QStringLiteral("العضو يستلم دعوة داخل التطبيق ويقبلها"), frame);
    foot->setObjectName(QStringLiteral("teamInviteFootnote"));
    styleText(foot, 0.85);
    v->addWidget(foot);
    // Kept so that redraw() can give it the secondary text colour of the current look; the other
    // cards get their colours by being rebuilt.
    _footnote = foot;
    return frame;
}

void TeamWorkspacesScreen::showGuide()
{
    auto *content = new QWidget;
    content->setLayoutDirection(Qt::RightToLeft);
    auto *v = new QVBoxLayout(content);
    auto *title = new TextLabel(QStringLiteral("دليل فريق العمل والمساحات"), content);
    title->setStyleSheet(QStringLiteral("font-weight:bold;font-size:17px;"));
    v->addWidget(title);
    for (const GuideSection &section : guideSections()) {
        auto *box = new QFrame(content);
        box->setObjectName(QStringLiteral("guideBox"));
        box->setStyleSheet(
            QStringLiteral("QFrame#guideBox{border:1px solid %1;border-radius:10px;}").arg(section.color.name()));
        auto *b = new QVBoxLayout(box);
        auto *head = new TextLabel(section.glyph + QLatin1Char(' ') + section.title, box);
        head->setStyleSheet(QStringLiteral("font-weight:bold;color:%1;").arg(section.color.name()));
        b->addWidget(head);
        // Restarts in each section, so every box counts its steps from 1.
        int n = 1;
        for (const QString &line : section.lines) {
            auto *row = new QHBoxLayout;
            auto *num = new TextLabel(QString::number(n++), box);
            num->setAlignment(Qt::AlignCenter);
            num->setFixedSize(22, 22);
            num->setStyleSheet(QStringLiteral("border-radius:11px;color:white;background:%1;font-size:11px;")
                                   .arg(section.color.name()));
            auto *label = new TextLabel(line, box);
            label->setWordWrap(true);
            // Aligned to the top, so the number stays beside the first line when the text wraps.
            row->addWidget(num, 0, Qt::AlignTop);
            row->addWidget(label, 1);
            b->addLayout(row);
        }
        v->addWidget(box);
    }
    v->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of content here, so the guide is handed to the sheet as a
    // single widget.
    scroll->setWidget(content);
    SheetOptions options;
    options.initialHeight = 0.85;
    options.minHeight = 0.5;
    options.maxHeight = 0.95;
    SheetOverlay::open(this, scroll, options);
}

// ---------------------------------------------------------------- the flows

QCoro::Task<> TeamWorkspacesScreen::load(QPointer<TeamWorkspacesScreen> self)
{
    if (!self)
        co_return;
    // Errors are not handled here: redraw() reads them from invitesError and workspacesError on
    // the service.
    co_await self->_workspace.refresh();
    // The page may have closed during the refresh. loadMembers() checks for that itself and
    // returns at once on a null self.
    co_await loadMembers(self);
    if (self)
        self->redraw();
}

QCoro::Task<> TeamWorkspacesScreen::loadMembers(QPointer<TeamWorkspacesScreen> self)
{
    if (!self)
        co_return;
    // With nobody signed in, the members, the error and the loaded flag all stay as they were.
    const auto me = self->_userId();
    if (!me)
        co_return;
    const QJsonObject reply = co_await self->_api.listTeamMembers(*me);
    // The QPointer turns null when the page is destroyed during the wait. Code that touches the
    // screen after a co_await has to test it again, as an earlier check no longer holds.
    if (!self)
        co_return;
    if (!succeeded(reply)) {
        // The list keeps what it held; the page says it could not be fetched.
        const QString message = text(reply, "message");
        // redraw() takes an empty _membersError to mean that nothing failed, so a failure without
        // a message is given a stock text.
        self->_membersError = message.isEmpty() ? serverAnswerUnreadableText() : message;
        co_return;
    }
    // Wipes the error of an earlier attempt; otherwise its card would stay above a list that has
    // since arrived.
    self->_membersError.clear();
    self->_membersLoaded = true;
    // A reply without data or members yields an empty array at each step, hence an empty list. The
    // new list replaces the old one whole, so members who have been removed disappear.
    QList<QJsonObject> members;
    for (const QJsonValue &m :
         reply.value(QStringLiteral("data")).toObject().value(QStringLiteral("members")).toArray())
        members << m.toObject();
    self->_teamMembers = members;
}

QCoro::Task<> TeamWorkspacesScreen::invite(QPointer<TeamWorkspacesScreen> self)
{
    if (!self)
        co_return;
    // Surrounding blanks and capital letters are dropped first, so the check, the request and the
    // message shown afterwards all use the same form of the address.
    const QString email = self->_email->text().trimmed().toLower();
    const auto me = self->_userId();
    if (!me || email.isEmpty() || !email.contains(QLatin1Char('@'))) {
        showSnackMessage(self, QStringLiteral("أدخل بريداً صالحاً"), true);
        co_return;
    }
    // Set before the redraw, which disables the send button, so a second press cannot send the
    // same invitation while this one is under way.
    self->_inviteSending = true;
    self->redraw();
    ApiService &api = self->_api;
    const QJsonObject reply = co_await api.inviteTeamMember(email, *me, self->_inviteRole);
    if (!self)
        co_return;
    // Cleared for success and failure alike, before the redraw that enables the button again.
    self->_inviteSending = false;
    self->redraw();
    if (succeeded(reply)) {
        // Emptied only on success; after a failure the address stays in the field to be corrected
        // or sent again.
        self->_email->clear();
        showSnackMessage(self, QStringLiteral("تم إرسال الدعوة إلى ") + email);
        co_await loadMembers(self);
        if (self)
            self->redraw();
    } else {
        const QString message = text(reply, "message");
        showSnackMessage(self, message.isEmpty() ? QStringLiteral("فشل إرسال الدعوة") : message, true);
    }
}

// The member comes by value because a coroutine keeps its own copy of such parameters across
// awaits. A reference could outlive the card or the list entry behind it while the question is
// open.
QCoro::Task<> TeamWorkspacesScreen::revoke(QPointer<TeamWorkspacesScreen> self, QJsonObject member)
{
    if (!self)
        co_return;
    const auto me = self->_userId();
    if (!me)
        co_return;
    const auto yes = co_await askConfirmation(self, QStringLiteral("إلغاء العضوية"),
                                              QStringLiteral("إلغاء وصول ") + text(member, "email") +
                                                  QStringLiteral(" إلى بياناتك؟"),
                                              QStringLiteral("إلغاء الوصول"), true);
    // Only an explicit yes goes on. The page is tested too, since it can close while the dialog is
    // up.
    if (yes != true || !self)
        co_return;
    ApiService &api = self->_api;
    const QJsonObject reply = co_await api.revokeTeamMember(memberIdOf(member), *me);
    showSnackMessage(self, text(reply, "message"), !succeeded(reply));
    // Fetched again after a refusal as well, so the list shows what the server now holds and not
    // what this press was meant to do.
    co_await loadMembers(self);
    if (self)
        self->redraw();
}

// The shared body of accept() and decline(), which differ only in the request sent. The server's
// own message is shown for either outcome, in the failure style unless the reply says success.
QCoro::Task<> TeamWorkspacesScreen::answerInvite(QPointer<TeamWorkspacesScreen> self, QJsonObject invite,
                                                 bool accepting)
{
    if (!self)
        co_return;
    const auto me = self->_userId();
    if (!me)
        co_return;
    ApiService &api = self->_api;
    // One await per statement: the compiler mishandles the temporaries of an await inside a conditional
    // expression (the optimised build crashed after every answer, once the reply had arrived).
    QJsonObject reply;
    if (accepting)
        reply = co_await api.acceptTeamInvite(memberIdOf(invite), *me);
    else
        reply = co_await api.declineTeamInvite(memberIdOf(invite), *me);
    if (!self)
        co_return;
    showSnackMessage(self, text(reply, "message"), !succeeded(reply));
    // The full load() and not just loadMembers(), because an answer affects the invitations and
    // shared workspaces that the service holds.
    co_await load(self);
}

QCoro::Task<> TeamWorkspacesScreen::accept(QPointer<TeamWorkspacesScreen> self, QJsonObject invite)
{
    co_await answerInvite(self, std::move(invite), true);
}

QCoro::Task<> TeamWorkspacesScreen::decline(QPointer<TeamWorkspacesScreen> self, QJsonObject invite)
{
    co_await answerInvite(self, std::move(invite), false);
}

// An entry means entering that shared workspace; nullopt means going back to the user's own.
QCoro::Task<> TeamWorkspacesScreen::switchWorkspace(QPointer<TeamWorkspacesScreen> self,
                                                    std::optional<QJsonObject> entry)
{
    if (!self)
        co_return;
    WorkspaceService &workspace = self->_workspace;
    // A second press while a switch waits asks for nothing more.
    if (workspace.isSwitching())
        co_return;
    // Stays true on the way back to the own workspace, which reports no result here. The failure
    // branch below can therefore be reached only with an entry, and that makes its use of *entry
    // valid.
    bool entered = true;
    if (entry) {
        // Set before switchTo(), whose waiting state draws the card that shows this name.
        self->_enteringName = text(*entry, "owner_name");
        entered = co_await workspace.switchTo(*entry);
    } else {
        co_await workspace.switchToMine();
    }
    if (!self)
        co_return;
    self->redraw();
    if (!entered) {
        showSnackMessage(self, QStringLiteral("لم يتم الدخول إلى مساحة: ") + text(*entry, "owner_name"), true);
        co_return;
    }
    showSnackMessage(self, entry ? QStringLiteral("دخلت مساحة: ") + text(*entry, "owner_name")
                                 : QStringLiteral("رجعت لمساحتك الشخصية"));
    // The entered workspace's records come at once, not at the next periodic sync.
    if (entry && workspace.isSharedWorkspace())
        co_await pullEnteredWorkspace(self);
}

void TeamWorkspacesScreen::showPullProgress()
{
    // syncQueueLine() may give no line, and the general "syncing" text then takes its place.
    const auto line = syncQueueLine(0, true, true, _sync ? _sync->recordsArrived() : 0);
    _pullLine->setText(QStringLiteral("⟳ ") + (line ? line->text : QStringLiteral("جاري المزامنة...")));
    _pullLine->show();
}

QCoro::Task<> TeamWorkspacesScreen::pullEnteredWorkspace(QPointer<TeamWorkspacesScreen> self)
{
    if (!self || !self->_sync)
        co_return;
    // The service is watched separately from the screen, as either can go away during the waits
    // below.
    QPointer<AutoSyncService> sync = self->_sync;
    // Shown before the waiting starts, so the user also sees something while the pull queues
    // behind another sync.
    self->showPullProgress();
    // Updates the line as records arrive. With the screen as context, the connection ends with it;
    // the handle is kept so that it can also be ended as soon as this pull is over.
    const QMetaObject::Connection arriving =
        connect(sync.data(), &AutoSyncService::recordsArrivedChanged, self.data(), [self] {
            if (self)
                self->showPullProgress();
        });
    // A full sync under way was started for the workspace left: the entered one's pull follows it.
    while (sync && sync->isSyncing())
        co_await qCoro(sync.data(), &AutoSyncService::isSyncingChanged);
    // The loop above tests again after each signal, because isSyncingChanged tells of a change and
    // not that syncing has ended; another sync may have begun meanwhile.
    int arrived = 0;
    std::optional<QString> error;
    if (sync) {
        co_await sync->syncNow();
        if (sync) {
            // Read straight after the sync, with no await in between, so the count and the error
            // belong to the run just awaited. The service is tested again first because syncNow()
            // suspends.
            arrived = sync->lastAppliedCount();
            error = sync->lastSyncError();
        }
    }
    // Must come before the line is hidden for good: showPullProgress() also shows the line, so a
    // later periodic sync would bring it back if the connection were left in place.
    QObject::disconnect(arriving);
    if (!self)
        co_return;
    self->_pullLine->hide();
    // An error that is present but empty counts as none, and the number of records is reported
    // instead.
    if (error && !error->isEmpty())
        showSnackMessage(self, QStringLiteral("تعذر جلب بيانات المساحة: ") + *error, true);
    else
        showSnackMessage(self,
                         QStringLiteral("وصلت بيانات المساحة — ") + QString::number(arrived) + QStringLiteral(" سجل"));
}

} // namespace orlumo
