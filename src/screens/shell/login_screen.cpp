/*
 * Paints the sign-in page and takes a person from the button's click to the dashboard. The click
 * starts one detached coroutine, which goes through the browser wait, the switch of the database
 * to the user, the workspace, the backup set-up and the first full sync, showing the browser wait
 * and the sync as panels in the card. The coroutine can outlive the page, so it holds the page by
 * a guarded pointer and tests it again after waiting. A shared latch joins the sync, the continue
 * button and the coroutine: whichever of the first two sets it lets the dashboard open.
 */
#include "screens/shell/login_screen.h"

#include "screens/shell/app_shell.h"
#include "screens/shell/dashboard_page.h"
#include "services/app/file_opener.h"
#include "services/app/neighbours.h"
#include "services/app/theme_provider.h"
#include "services/auth/auth_service.h"
#include "services/backup/auto_backup_service_interface.h"
#include "services/backup/cloud_backup_service_interface.h"
#include "services/backup/sync_backup_service_interface.h"
#include "services/records/database_service_interface.h"
#include "services/sync/auto_sync_service.h"
#include "services/sync/auto_sync_service_interface.h"
#include "services/sync/sync_queue_service.h"
#include "services/team/workspace_service_interface.h"
#include "state/settings_actions.h"
#include "utils/app_version.h"
#include "utils/async_steps.h"
#include "utils/logging.h"
#include "utils/premium_design.h"
#include "utils/tech_background_painter.h"
#include "utils/text.h"
#include "widgets/icons.h"
#include "widgets/progress_ring.h"
#include "widgets/root_navigator.h"
#include "widgets/snack_message.h"
#include "widgets/text_label.h"

#include <QAbstractButton>
#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QScopeGuard>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orlumo {

namespace {

// The two ends of the brand gradient. The sign-in button's style sheet repeats both as text, so a
// change here has to be made there too.
const QColor kCyan(0x00, 0xE5, 0xFF);
const QColor kViolet(0xD5, 0x00, 0xF9);
const QColor kDarkPage(0x0A, 0x0E, 0x17);
const QColor kLightPage(0xF5, 0xF7, 0xFA);
const QColor kOrange(0xFF, 0x98, 0x00);

// Without a theme provider the look is light. The painted widgets ask this at each paint and keep
// no colours, so a change of theme needs no more than an update() of them.
bool darkLook()
{
    const ThemeProvider *theme = ThemeProvider::instance();
    return theme && theme->isDarkMode();
}

// The colours run from corner to corner of r in the painter's own coordinates, so r has to be the
// area really painted: with a larger one just a part of the blend would show.
QLinearGradient brandGradient(const QRectF &r)
{
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, kCyan);
    g.setColorAt(1, kViolet);
    return g;
}

// The logo: a round badge with a business case, in a thin ring of the brand gradient.
class LogoBadge : public QWidget {
public:
    explicit LogoBadge(QWidget *parent) : QWidget(parent) { setFixedSize(120, 120); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The ring's pen straddles the outline, 1.25 pixels to each side, and painting is clipped
        // at the widget's edge, hence the inset.
        const QRectF outer = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(QPen(QBrush(brandGradient(outer)), 2.5));
        p.setBrush(darkLook() ? kDarkPage : Qt::white);
        p.drawEllipse(outer);
        // The case: a body, its handle and a clasp line, on a 48-pixel square in the middle.
        const QRectF box(outer.center() - QPointF(24, 24), QSizeF(48, 48));
        p.setPen(QPen(kCyan, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        // Offsets are within the 48-pixel square: the handle spans 5 to 14 from the top and the
        // body 14 to 44, so the handle stands right on the body. The clasp line runs from 2 to 46,
        // the body's full width, as a QRectF's right edge is exactly left plus width.
        p.drawRoundedRect(QRectF(box.left() + 2, box.top() + 14, 44, 30), 5, 5);
        p.drawRoundedRect(QRectF(box.left() + 16, box.top() + 5, 16, 9), 3, 3);
        p.drawLine(QPointF(box.left() + 2, box.top() + 27), QPointF(box.right() - 2, box.top() + 27));
    }
};

// The title in bold, painted with the brand gradient.
class GradientTitle : public QWidget {
public:
    explicit GradientTitle(QWidget *parent) : QWidget(parent)
    {
        QFont f = font();
        f.setPixelSize(30);
        f.setBold(true);
        setFont(f);
    }
    void setText(const QString &text)
    {
        // The size hint follows the text, so the layout has to be told of a change, or the title
        // keeps the width of the former language. The accessible name is set because painted text
        // is otherwise unknown to a screen reader.
        _text = text;
        setAccessibleName(text);
        updateGeometry();
        update();
    }
    QString text() const { return _text; }
    QSize sizeHint() const override
    {
        const QFontMetrics m(font());
        return QSize(m.horizontalAdvance(_text) + 8, m.height() + 8);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFontMetrics m(font());
        // The gradient spans the words and not the widget, so both end colours show in any width.
        // A text 200 pixels wide in a widget of 208 gets a rectangle from 4 to 204, which is where
        // the centred drawing puts it.
        const QRectF textRect((width() - m.horizontalAdvance(_text)) / 2.0, 0, m.horizontalAdvance(_text), height());
        p.setPen(QPen(QBrush(brandGradient(textRect)), 1));
        p.drawText(rect(), Qt::AlignCenter, _text);
    }

private:
    QString _text;
};

// The sign-in card: glass in the dark look, white with a soft shadow in the light one.
class LoginCard : public QWidget {
public:
    explicit LoginCard(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The card is painted smaller than its widget because a shadow cannot reach outside the
        // widget. It falls 6 pixels down, so more room is left below (12) than above (4).
        const QRectF r = QRectF(rect()).adjusted(8, 4, -8, -12);
        if (darkLook()) {
            PremiumDesign::glassBox(20).paint(p, r);
            return;
        }
        BoxDecoration light;
        light.color = Qt::white;
        light.borderRadius = 20;
        light.shadowColor = QColor(0, 0, 0, 28);
        light.shadowBlur = 18;
        light.shadowOffset = QPointF(0, 6);
        light.paint(p, r);
    }
};

// An on/off switch: a rounded track with a knob at the end the state names.
class ThemeToggle : public QAbstractButton {
public:
    explicit ThemeToggle(QWidget *parent) : QAbstractButton(parent)
    {
        // A checkable button flips its own state before it sends clicked; the page's handler
        // relies on this.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(48, 28);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF track = QRectF(rect()).adjusted(2, 4, -2, -4);
        p.setPen(Qt::NoPen);
        p.setBrush(isChecked() ? kCyan.darker(110) : QColor(0xBD, 0xBD, 0xBD));
        p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
        // The two conditions act as an exclusive or. Checked puts the knob at the right in a
        // left-to-right layout and at the left in a right-to-left one. With the fixed 48 by 28
        // size the knob is 24 wide, so its left edge is at 22 or at 2.
        const bool atEnd = isChecked() != (layoutDirection() == Qt::RightToLeft);
        const qreal d = height() - 4;
        const QRectF knob(atEnd ? width() - d - 2 : 2, 2, d, d);
        p.setPen(QPen(QColor(0, 0, 0, 50), 1));
        p.setBrush(Qt::white);
        p.drawEllipse(knob.adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

// An arrow entering a door: the sign-in button's icon.
void paintLoginIcon(QPainter &p, const QRectF &rect, const QColor &color, Qt::LayoutDirection)
{
    // The layout direction is not used: the arrow points right in Arabic as well.
    paintOnIconGrid(p, rect, [&] {
        p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        gridLine(p, 14, 4, 19, 4);
        gridLine(p, 19, 4, 19, 20);
        gridLine(p, 19, 20, 14, 20);
        gridLine(p, 4, 12, 15, 12);
        gridLine(p, 11, 8, 15, 12);
        gridLine(p, 15, 12, 11, 16);
    });
}

// The rule is bound to the object name given in the constructor; renaming the button there without
// changing it here would leave the button unstyled.
const char *kButtonStyle =
    "QPushButton#signInButton { color: white; border: none; border-radius: 14px; font-weight: bold;"
    " font-size: 17px; background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #00E5FF, stop:1 #D500F9); }";

// False as well when there is no sign-in service or nobody is signed in, so callers need no test
// of their own for these.
bool stillSignedInAs(const QString &userId)
{
    const AuthService *auth = AuthService::instance();
    const std::optional<User> user = auth ? auth->currentUser() : std::nullopt;
    return user && user->id == userId;
}

// The first full sync after a sign-in, run to its end whether anybody waits for it or not; ended is
// set when the sync has ended. The after-sync copy follows only a sync without error, and only while
// the same user is still signed in (another user's boxes are open otherwise).
QCoro::Task<> firstSyncAfterSignIn(QString userId, std::shared_ptr<Latch> ended)
{
    // Sets the latch on every way out, an exception included. Without it a failed sync would leave
    // the sign-in waiting until the person pressed the continue button. Both parameters are taken
    // by value, since this coroutine runs detached and a reference could outlive what it names.
    const auto release = qScopeGuard([ended] { ended->set(); });
    try {
        // A full sync already under way would make syncNow return at once, with nothing of this
        // sign-in synced and no result to go by: it is waited for first.
        QPointer<AutoSyncService> running = AutoSyncService::instance();
        // A loop and not a single test, because the signal tells of a change and not of its
        // direction: the state is read again after each one. The guarded pointer ends the loop if
        // the service has gone meanwhile.
        while (running && running->isSyncing())
            co_await qCoro(running.data(), &AutoSyncService::isSyncingChanged);
        AutoSyncServiceInterface &sync = Neighbours::autoSync();
        co_await sync.syncNow();
        // The result is copied before the latch lets the page go on, so a later sync cannot change
        // what is judged below.
        const std::optional<QString> error = sync.lastSyncError();
        // Set here already, ahead of the guard, so that the dashboard does not wait for the
        // after-sync backup too.
        ended->set();
        if (error && !error->isEmpty()) {
            qCInfo(lcApp).noquote() << "the first sync after sign-in failed; no after-sync backup:" << *error;
            co_return;
        }
        if (!stillSignedInAs(userId)) {
            qCInfo(lcApp) << "another user signed in during the first sync; no after-sync backup";
            co_return;
        }
        co_await Neighbours::syncBackup().maybeBackupAfterSync();
    } catch (const std::exception &e) {
        // Nobody awaits this coroutine, so the failure ends here in the log. The guard then still
        // opens the way to the dashboard.
        qCWarning(lcApp) << "the first sync after sign-in failed:" << e.what();
    }
}

} // namespace

// Builds the whole page once, with the two wait panels in place but hidden. Afterwards just texts,
// colours and visibility change, so the pointers set here stay valid as long as the page, which
// owns the widgets through their parents.
LoginScreen::LoginScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("loginScreen"));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("loginScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The page's background is painted by this widget beneath the scroll area, whose viewport and
    // content would cover it if they were not transparent.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    outer->addWidget(scroll);

    auto *page = new QWidget(scroll);
    scroll->setWidget(page);
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(24, 32, 24, 24);
    col->setSpacing(0);
    // This stretch and the one after the version line share the spare height and centre the
    // content in a tall window. In a low one they shrink to nothing and the area scrolls.
    col->addStretch(1);

    _logo = new LogoBadge(page);
    col->addWidget(_logo, 0, Qt::AlignHCenter);
    col->addSpacing(24);

    auto *title = new GradientTitle(page);
    title->setObjectName(QStringLiteral("loginTitle"));
    _title = title;
    col->addWidget(_title, 0, Qt::AlignHCenter);
    col->addSpacing(8);

    _subtitle = new TextLabel(page);
    _subtitle->setObjectName(QStringLiteral("loginSubtitle"));
    _subtitle->setAlignment(Qt::AlignCenter);
    _subtitle->setWordWrap(true);
    col->addWidget(_subtitle);
    col->addSpacing(32);

    _card = new LoginCard(page);
    _card->setObjectName(QStringLiteral("loginCard"));
    _card->setMaximumWidth(cardMaxWidth);
    _card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *cardCol = new QVBoxLayout(_card);
    // Measured from the widget, not from the painted card. Less the card's insets of 8, 4, 8 and
    // 12 pixels, 28 remain on all four sides.
    cardCol->setContentsMargins(36, 32, 36, 40);
    cardCol->setSpacing(20);

    _cardTitle = new TextLabel(_card);
    _cardTitle->setObjectName(QStringLiteral("loginCardTitle"));
    _cardTitle->setAlignment(Qt::AlignCenter);
    QFont cardTitleFont = _cardTitle->font();
    cardTitleFont.setPixelSize(22);
    cardTitleFont.setBold(true);
    _cardTitle->setFont(cardTitleFont);
    cardCol->addWidget(_cardTitle);

    _button = new QPushButton(_card);
    _button->setObjectName(QStringLiteral("signInButton"));
    _button->setFixedHeight(60);
    _button->setCursor(Qt::PointingHandCursor);
    _button->setStyleSheet(QString::fromLatin1(kButtonStyle));
    // Icon and text as children of the button, so they sit centred together in either direction.
    auto *buttonRow = new QHBoxLayout(_button);
    buttonRow->setContentsMargins(12, 0, 12, 0);
    buttonRow->setSpacing(10);
    buttonRow->addStretch(1);
    _buttonIcon = new PaintedIconView(paintLoginIcon, 24, _button);
    _buttonIcon->setColor(Qt::white);
    // The icon, the text and the ring let the mouse through, so a press in the middle of the
    // button counts like one at its edge.
    _buttonIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    buttonRow->addWidget(_buttonIcon);
    _buttonText = new TextLabel(_button);
    _buttonText->setObjectName(QStringLiteral("signInText"));
    _buttonText->setStyleSheet(
        QStringLiteral("color: white; font-weight: bold; font-size: 17px; background: transparent;"));
    _buttonText->setAttribute(Qt::WA_TransparentForMouseEvents);
    buttonRow->addWidget(_buttonText);
    _ring = new ProgressRing(28, _button);
    _ring->setObjectName(QStringLiteral("signInProgress"));
    _ring->setColor(Qt::white);
    _ring->setAttribute(Qt::WA_TransparentForMouseEvents);
    _ring->hide();
    buttonRow->addWidget(_ring);
    buttonRow->addStretch(1);
    connect(_button, &QPushButton::clicked, this, &LoginScreen::signIn);
    cardCol->addWidget(_button);

    // Shown while the sign-in waits for the browser: nothing on this screen moves otherwise, and a
    // browser that never opened would leave the person with a spinning button.
    _waitPanel = new QWidget(_card);
    _waitPanel->setObjectName(QStringLiteral("signInWait"));
    auto *waitCol = new QVBoxLayout(_waitPanel);
    waitCol->setContentsMargins(0, 0, 0, 0);
    waitCol->setSpacing(12);
    _waitText = new TextLabel(_waitPanel);
    _waitText->setObjectName(QStringLiteral("signInWaitText"));
    _waitText->setAlignment(Qt::AlignCenter);
    _waitText->setWordWrap(true);
    waitCol->addWidget(_waitText);
    auto *waitRow = new QHBoxLayout();
    waitRow->setSpacing(12);
    _copyAddress = new QPushButton(_waitPanel);
    _copyAddress->setObjectName(QStringLiteral("copySignInAddress"));
    _cancelWait = new QPushButton(_waitPanel);
    _cancelWait->setObjectName(QStringLiteral("cancelSignIn"));
    for (QPushButton *waitButton : {_copyAddress, _cancelWait}) {
        waitButton->setFixedHeight(40);
        waitButton->setCursor(Qt::PointingHandCursor);
        waitRow->addWidget(waitButton, 1);
    }
    connect(_copyAddress, &QPushButton::clicked, this, &LoginScreen::copyAddress);
    connect(_cancelWait, &QPushButton::clicked, this, &LoginScreen::cancelWait);
    waitCol->addLayout(waitRow);
    // A hidden widget takes no room in a layout, so the card closes up until showBrowserWait()
    // shows the panel.
    _waitPanel->hide();
    cardCol->addWidget(_waitPanel);

    // Shown while the first sync runs: a silent server would hold the dashboard for minutes.
    _syncPanel = new QWidget(_card);
    _syncPanel->setObjectName(QStringLiteral("firstSyncPanel"));
    auto *syncCol = new QVBoxLayout(_syncPanel);
    syncCol->setContentsMargins(0, 0, 0, 0);
    syncCol->setSpacing(8);
    _syncTitle = new TextLabel(_syncPanel);
    _syncTitle->setObjectName(QStringLiteral("firstSyncTitle"));
    _syncLine = new TextLabel(_syncPanel);
    _syncLine->setObjectName(QStringLiteral("firstSyncProgress"));
    _syncHint = new TextLabel(_syncPanel);
    _syncHint->setObjectName(QStringLiteral("firstSyncHint"));
    for (TextLabel *label : {_syncTitle, _syncLine, _syncHint}) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        syncCol->addWidget(label);
    }
    _continue = new QPushButton(_syncPanel);
    _continue->setObjectName(QStringLiteral("continueToDashboard"));
    _continue->setFixedHeight(40);
    _continue->setCursor(Qt::PointingHandCursor);
    connect(_continue, &QPushButton::clicked, this, &LoginScreen::continueToDashboard);
    syncCol->addSpacing(4);
    syncCol->addWidget(_continue);
    _syncPanel->hide();
    cardCol->addWidget(_syncPanel);

    auto *themeRow = new QHBoxLayout();
    themeRow->setSpacing(10);
    _themeIcon = new PaintedIconView(painterFor(Icon::Sun), 22, _card);
    _themeIcon->setObjectName(QStringLiteral("themeRowIcon"));
    themeRow->addWidget(_themeIcon);
    _themeText = new TextLabel(_card);
    _themeText->setObjectName(QStringLiteral("themeRowText"));
    themeRow->addWidget(_themeText, 1);
    _themeSwitch = new ThemeToggle(_card);
    _themeSwitch->setObjectName(QStringLiteral("themeSwitch"));
    // The switch has already flipped when this runs. With a provider, its changed signal leads to
    // applyLook(), which sets the switch from the theme; without one the look stays light, so the
    // flip is undone. It listens to clicked because setChecked() in applyLook() sends toggled but
    // not clicked, and so cannot start another change.
    connect(_themeSwitch, &QAbstractButton::clicked, this, [this] {
        if (ThemeProvider *theme = ThemeProvider::instance())
            theme->toggleThemeMode();
        else
            _themeSwitch->setChecked(false);
    });
    themeRow->addWidget(_themeSwitch);
    cardCol->addLayout(themeRow);

    auto *cardRow = new QHBoxLayout();
    cardRow->addStretch(1);
    // The weights of 1, 100 and 1 give the card nearly the whole width: of 510 pixels it is
    // offered 500. Once it reaches its maximum width the two side stretches take the rest and keep
    // it centred.
    cardRow->addWidget(_card, 100);
    cardRow->addStretch(1);
    col->addLayout(cardRow);
    col->addSpacing(32);

    // No claim line above the version: the application has no biometric or cloud sign-in of its own.
    _versionLine = new TextLabel(page);
    _versionLine->setObjectName(QStringLiteral("versionLabel"));
    _versionLine->setAlignment(Qt::AlignCenter);
    QFont versionFont = _versionLine->font();
    versionFont.setPixelSize(11);
    _versionLine->setFont(versionFont);
    col->addWidget(_versionLine);
    col->addStretch(1);

    followLanguage(this, [this] { applyTexts(); });
    if (ThemeProvider *theme = ThemeProvider::instance())
        connect(theme, &ThemeProvider::changed, this, [this] { applyLook(); });
    // These calls come after all widgets are built, because both applyLook() and setLoading() end
    // in applyTexts(), which writes to nearly all of them.
    applyLook();
    setLoading(false);
    _loadAppVersion();
}

LoginScreen::~LoginScreen() = default;

void LoginScreen::_loadAppVersion()
{
    _appVersion = orlumo::appVersion();
    _versionLine->setText(QStringLiteral("ORLUMO v") + _appVersion + QStringLiteral("-PRO"));
}

// Sets each text afresh from the present language, look and browser state, so it may be called at
// any time and in any order with the others. It has to follow a change of look or of
// _browserFailed too, as the theme line and the wait text depend on them.
void LoginScreen::applyTexts()
{
    // The cast holds because the constructor puts nothing but a GradientTitle there; that class is
    // known in this source file alone.
    static_cast<GradientTitle *>(_title)->setText(_tr("أورلومو كيسترين", "Orlumo Kestrin"));
    _subtitle->setText(_tr("نظام إدارة المؤسسات والعمال الذكي", "Smart System for Institution and Worker Management"));
    _cardTitle->setText(_tr("تسجيل الدخول", "Login"));
    // The button has no text of its own, just child labels, so a screen reader needs the name
    // given here. It also stays while the ring replaces the visible text.
    _button->setAccessibleName(_tr("الدخول باستخدام جوجل", "Sign In with Google"));
    _buttonText->setText(_tr("الدخول باستخدام جوجل", "Sign In with Google"));
    _themeText->setText(darkLook() ? _tr("الوضع الداكن مفعل", "Dark Mode Enabled")
                                   : _tr("الوضع الفاتح مفعل", "Light Mode Enabled"));
    _waitText->setText(_browserFailed
                           ? _tr("لا يمكن فتح المتصفح. انسخ العنوان وافتحه في متصفحك لإكمال تسجيل الدخول.",
                                 "The browser could not be opened. Copy the address and open it in your browser "
                                 "to finish signing in.")
                           : _tr("يستمر تسجيل الدخول في المتصفح. إن لم تظهر صفحة Google فانسخ العنوان وافتحه في "
                                 "متصفحك.",
                                 "Sign-in continues in your browser. If the Google page did not appear, copy the "
                                 "address and open it in your browser."));
    _copyAddress->setText(_tr("نسخ العنوان", "Copy Address"));
    _cancelWait->setText(_tr("إلغاء", "Cancel"));
    _syncTitle->setText(_tr("جاري مزامنة بياناتك مع الخادم", "Syncing your data with the server"));
    _syncHint->setText(_tr("يمكنك المتابعة إلى لوحة التحكم الآن، وتستمر المزامنة في الخلفية.",
                           "You can go on to the dashboard now; the sync goes on in the background."));
    _continue->setText(_tr("المتابعة إلى لوحة التحكم", "Continue to Dashboard"));
    refreshFirstSync();
}

void LoginScreen::applyLook()
{
    const bool dark = darkLook();
    _themeIcon->setPainter(painterFor(dark ? Icon::Moon : Icon::Sun));
    _themeIcon->setColor(dark ? kCyan : kOrange);
    _themeSwitch->setChecked(dark);
    const QColor text = dark ? QColor(Qt::white) : QColor(0x1A, 0x1F, 0x2B);
    const QColor soft = dark ? QColor(255, 255, 255, 178) : QColor(0x5F, 0x6B, 0x7A);
    // The name is taken with its alpha because the dark look's soft white is partly transparent:
    // 178 gives #b2ffffff. The short form would drop the alpha and make the text fully white.
    _subtitle->setStyleSheet(QStringLiteral("color: %1; font-size: 15px;").arg(soft.name(QColor::HexArgb)));
    _cardTitle->setStyleSheet(QStringLiteral("color: %1;").arg(text.name()));
    _themeText->setStyleSheet(QStringLiteral("color: %1;").arg(text.name()));
    applyWaitLook();
    // The footer at half opacity.
    QColor faintText = soft;
    // This replaces the alpha and does not multiply it: in the dark look it goes from 178 to about
    // 128, not to 89.
    faintText.setAlphaF(0.5);
    _versionLine->setStyleSheet(QStringLiteral("color: %1;").arg(faintText.name(QColor::HexArgb)));
    applyTexts();
    // The logo and the card choose their colours while painting and get no style sheet here, so
    // they have to be asked to repaint. The title's gradient is the same in both looks.
    _logo->update();
    _card->update();
    update();
}

// Kept apart from applyLook() because these colours change with the browser wait as well as with
// the theme: showBrowserWait() calls it after setting _browserFailed, which turns the wait text to
// the warning colour.
void LoginScreen::applyWaitLook()
{
    const bool dark = darkLook();
    const QColor soft = dark ? QColor(255, 255, 255, 178) : QColor(0x5F, 0x6B, 0x7A);
    const QColor warning = dark ? QColor(0xFF, 0xB7, 0x4D) : QColor(0xE6, 0x51, 0x00);
    const QColor accent = dark ? kCyan : QColor(0x00, 0x83, 0x8F);
    _waitText->setStyleSheet(
        QStringLiteral("color: %1; font-size: 14px;").arg((_browserFailed ? warning : soft).name(QColor::HexArgb)));
    const QString outlined = QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %1;"
                                            " border-radius: 10px; font-size: 14px; font-weight: bold;"
                                            " padding: 0 12px; }");
    // The placeholder stands twice in the template and arg() fills both places, so text and border
    // get the same colour.
    _copyAddress->setStyleSheet(outlined.arg(accent.name(QColor::HexArgb)));
    _cancelWait->setStyleSheet(outlined.arg(soft.name(QColor::HexArgb)));
    const QColor text = dark ? QColor(Qt::white) : QColor(0x1A, 0x1F, 0x2B);
    _syncTitle->setStyleSheet(QStringLiteral("color: %1; font-size: 15px; font-weight: bold;").arg(text.name()));
    _syncLine->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(accent.name(QColor::HexArgb)));
    _syncHint->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(soft.name(QColor::HexArgb)));
    _continue->setStyleSheet(outlined.arg(accent.name(QColor::HexArgb)));
}

void LoginScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!darkLook()) {
        p.fillRect(rect(), kLightPage);
        return;
    }
    p.fillRect(rect(), kDarkPage);
    TechBackgroundPainter(kCyan, 0.05).paint(p, size());
    // A soft cyan glow in the top corner on the start side.
    const QPointF corner = layoutDirection() == Qt::RightToLeft ? QPointF(width(), 0) : QPointF(0, 0);
    QRadialGradient glow(corner, 320);
    QColor inner = kCyan;
    inner.setAlphaF(0.12);
    glow.setColorAt(0, inner);
    glow.setColorAt(1, Qt::transparent);
    // Filling the whole page is harmless: beyond the radius of 320 pixels a gradient goes on with
    // its last colour, which is transparent here.
    p.fillRect(rect(), glow);
}

void LoginScreen::setLoading(bool loading)
{
    // Besides driving the ring, this flag is the lock that signIn() tests. The button itself stays
    // enabled throughout.
    _isLoading = loading;
    _buttonIcon->setVisible(!loading);
    _buttonText->setVisible(!loading);
    _ring->setVisible(loading);
    applyTexts();
}

void LoginScreen::signIn()
{
    if (_isLoading)
        return;
    // Set before the coroutine starts, because a task runs at once up to its first real wait and
    // may even end there, for example when there is no sign-in service. Set afterwards, the flag
    // would undo the coroutine's own setLoading(false) and the ring would turn for good.
    setLoading(true);
    startDetached(_signInWithGoogle(QPointer<LoginScreen>(this)), QStringLiteral("sign-in"));
}

// isHidden() is true when the page itself was hidden, not when just a parent is out of sight, so a
// sign-in goes on while the window around the page is not visible. A destroyed page gives false
// through the guarded pointer.
bool LoginScreen::stillShown(const QPointer<LoginScreen> &self)
{
    return self && !self->isHidden();
}

void LoginScreen::showError(const QString &description)
{
    SnackOptions options;
    options.background = kViolet;
    options.icon = Icon::Warning;
    options.durationMs = errorMessageMs;
    showSnackMessage(this, _tr("خطأ في تسجيل الدخول: ", "Login Error: ") + description, true, options);
}

void LoginScreen::watchBrowserWait(AuthService *auth)
{
    // The former connection goes first, so repeated calls never leave two. A null auth ends the
    // watch, and the call at the end then hides the panel.
    disconnect(_waitWatch);
    _waitAuth = auth;
    if (auth)
        _waitWatch = connect(auth, &AuthService::browserWaitChanged, this, &LoginScreen::showBrowserWait);
    showBrowserWait();
}

void LoginScreen::showBrowserWait()
{
    // Three states come out of this: no wait hides the panel, a wait with an opened browser shows
    // the plain advice, and one without shows the warning. _browserFailed has to be set before the
    // colours and texts are renewed, since both read it.
    const std::optional<AuthService::BrowserWait> wait =
        _waitAuth ? _waitAuth->browserWait() : std::optional<AuthService::BrowserWait>();
    _browserFailed = wait && !wait->browserOpened;
    _waitPanel->setVisible(wait.has_value());
    applyWaitLook();
    applyTexts();
}

void LoginScreen::copyAddress()
{
    const std::optional<AuthService::BrowserWait> wait =
        _waitAuth ? _waitAuth->browserWait() : std::optional<AuthService::BrowserWait>();
    // The wait can end between the showing of the panel and the click; nothing is copied then and
    // no message appears.
    if (!wait)
        return;
    // The encoded form is plain ASCII, with everything else percent-escaped, so reading it as
    // Latin-1 loses nothing.
    FileOpener::instance().copyText(QString::fromLatin1(wait->address.toEncoded()));
    SnackOptions options;
    options.durationMs = 1500;
    showSnackMessage(this, _tr("تم نسخ العنوان", "Address copied"), false, options);
}

void LoginScreen::cancelWait()
{
    // This passes the wish on and leaves the page alone: the panel and the ring go when the
    // sign-in coroutine gets its awaited call back.
    if (_waitAuth)
        _waitAuth->cancelBrowserWait();
}

// A latch opens the panel and a null one closes it. The connections of an earlier call are dropped
// first, so no refresh runs twice. _proceed doubles as the sign that the panel is in use:
// refreshFirstSync(), continueToDashboard() and the Escape key do nothing of their own without it.
void LoginScreen::showFirstSync(std::shared_ptr<Latch> proceed)
{
    for (const QMetaObject::Connection &c : std::as_const(_syncWatch))
        disconnect(c);
    _syncWatch.clear();
    _proceed = std::move(proceed);
    if (_proceed) {
        const auto refresh = [this] { refreshFirstSync(); };
        if (AutoSyncService *sync = AutoSyncService::instance()) {
            _syncWatch << connect(sync, &AutoSyncService::recordsArrivedChanged, this, refresh);
            _syncWatch << connect(sync, &AutoSyncService::isSyncingChanged, this, refresh);
        }
        if (SyncQueueService *queue = SyncQueueService::instance())
            _syncWatch << connect(queue, &SyncQueueService::pendingItemsCountChanged, this, refresh);
    }
    _syncPanel->setVisible(_proceed != nullptr);
    refreshFirstSync();
    // After the panel is made visible, so that the focus can really go there and the keyboard
    // alone is enough to go on.
    if (_proceed)
        _continue->setFocus(Qt::OtherFocusReason);
}

void LoginScreen::refreshFirstSync()
{
    if (!_proceed)
        return;
    // The same line as the sync status in settings: what is being sent, or what has arrived.
    const AutoSyncService *sync = AutoSyncService::instance();
    const SyncQueueService *queue = SyncQueueService::instance();
    // A service that is not there counts as zero items. When there is no line to show for the
    // numbers, the general text stands in, so the label is never left empty.
    const std::optional<SyncQueueLine> line =
        syncQueueLine(queue ? queue->pendingItemsCount() : 0, true, isArabic(), sync ? sync->recordsArrived() : 0);
    _syncLine->setText(line ? line->text : _tr("جاري المزامنة...", "Syncing..."));
}

// Setting the latch can resume the sign-in coroutine, which may replace this page, and with it the
// button whose click is still being handled; hence the queued call. The lambda holds its own share
// of the latch, as _proceed may be cleared before it runs. If the page is destroyed first, the
// call is dropped.
void LoginScreen::continueToDashboard()
{
    if (!_proceed)
        return;
    // Set from the event loop, not from inside the button's own click.
    QMetaObject::invokeMethod(
        this, [proceed = _proceed] { proceed->set(); }, Qt::QueuedConnection);
}

void LoginScreen::keyPressEvent(QKeyEvent *event)
{
    // Escape means going on here, not cancelling. During the browser wait _proceed is null and the
    // key takes its usual way.
    if (event->key() == Qt::Key_Escape && _proceed) {
        continueToDashboard();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void LoginScreen::openDashboard()
{
    // Inside the application shell the shell shows the dashboard itself.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (qobject_cast<AppShell *>(w))
            return;
    // The page may be gone or hidden after this, so the coroutine tests its guarded pointer again
    // before it touches the page.
    if (RootNavigator *navigator = RootNavigator::of(this)) {
        navigator->replaceAll(new DashboardPage());
        return;
    }
    qCWarning(lcApp) << "signed in, but the login page has no navigator to give way to the dashboard";
}

// Works through self and not through this, since the page may be destroyed during a wait. If it is
// closed while the browser is open, for example, the call still returns a user, but stillShown()
// is false and neither the database nor the workspace is touched from here.
QCoro::Task<> LoginScreen::_signInWithGoogle(QPointer<LoginScreen> self)
{
    std::optional<QString> failure;
    try {
        AuthService *auth = AuthService::instance();
        if (!auth)
            throw SignInError(QStringLiteral("the sign-in service is not running"));
        User user;
        {
            if (self)
                self->watchBrowserWait(auth);
            // The inner block ends the browser watch as soon as the call is over, with a user or
            // with an exception. In the outer block the panel would stay up through all the steps
            // that follow.
            const auto unwatch = qScopeGuard([self] {
                if (self)
                    self->watchBrowserWait(nullptr);
            });
            auto signingIn = auth->signInWithGoogle();
            user = co_await std::move(signingIn);
        }
        if (stillShown(self)) {
            // Comes before the workspace, the backup and the sync, which are to work with the
            // records of this user and not of the one before.
            co_await Neighbours::database().switchUser(user.id);
            // As in the shell's transition: the server's lists update the workspace and permissions when
            // they come; the local records count at once.
            co_await Neighbours::workspace().initializeWithoutWaiting();
            if (stillShown(self)) {
                if (RoleManagementServiceInterface *roles = Neighbours::roles())
                    startDetached(roles->refreshUserPermissions(), QStringLiteral("permissions refresh"));
            }
            if (!stillShown(self))
                co_return;
            // Neither the Drive copy nor the first sync holds the dashboard for good: the Drive check
            // runs on its own, and the sync may be left to run on while the dashboard opens.
            std::shared_ptr<Latch> proceed;
            try {
                // If this throws, no latch has been made yet: proceed stays null, no first sync
                // starts, the waiting below is skipped and the dashboard opens all the same. The
                // inner try keeps such a failure from being shown as a sign-in error.
                co_await Neighbours::autoBackup().initialize(user.id);
                startDetached(Neighbours::cloudBackup().maybeAutoBackup(),
                              QStringLiteral("Drive backup check after sign-in"));
                // Shared because its holders end at different times: the sync keeps its share even
                // after the page and this coroutine are gone.
                proceed = std::make_shared<Latch>();
                startDetached(firstSyncAfterSignIn(user.id, proceed), QStringLiteral("first sync after sign-in"));
            } catch (const std::exception &e) {
                qCWarning(lcApp) << "the first backup and sync after sign-in failed:" << e.what();
            }
            // The sync task may have ended before startDetached() returned, for instance on an
            // early failure. The latch is then set already, and the panel is not shown for a
            // moment in vain.
            if (proceed && !proceed->isSet() && stillShown(self)) {
                self->showFirstSync(proceed);
                // Resumes when the sync ends or when the person chooses to continue, whichever is
                // first. In the second case the sync runs on by itself and sets the latch again
                // later, with nobody waiting.
                co_await *proceed;
            }
            if (!stillShown(self))
                co_return;
            self->showFirstSync(nullptr);
            self->openDashboard();
        }
    } catch (const SignInCancelled &) {
        // Leaves failure empty, so a cancelled sign-in brings back the button without an error
        // message.
        qCInfo(lcApp) << "the sign-in was cancelled";
    } catch (const SignInError &e) {
        failure = e.text();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (failure && stillShown(self))
        self->showError(*failure);
    // Reached after success too. If the dashboard has taken over there is nothing to do; if the
    // page is still there, as when no navigator was found, the button works again. The early
    // returns above skip this because the page is not shown in those cases.
    if (stillShown(self))
        self->setLoading(false);
}

} // namespace orlumo
