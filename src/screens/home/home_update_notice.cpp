/*
 * Builds the widgets that offer a pending update: a toast, a strip with an action button, and the
 * body of a details sheet. They hold no update logic: the caller hands in finished status text and
 * flags, and clicks come back as signals or, for the details body, through a callback. Both
 * notices paint the same card behind a transparent layout of icon, status line and buttons. Some
 * captions are written in setStatus() rather than in the constructors, so a toast or strip needs a
 * first setStatus() before it is shown.
 */
#include "screens/home/home_update_notice.h"

#include "utils/app_theme.h"
#include "utils/premium_design.h"
#include "utils/text.h"
#include "widgets/home/home_controls.h"
#include "widgets/home/home_icons.h"
#include "widgets/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orlumo {

namespace {

const QColor kUpdateBlue(0x1E, 0x88, 0xE5);

// Must run inside the widget's paintEvent. The theme is taken from the widget's palette on each
// paint, so a changed palette shows at the next repaint.
void paintFloatingCard(QWidget *w)
{
    const AppTheme &theme = AppTheme::forPalette(w->palette());
    QPainter p(w);
    p.setRenderHint(QPainter::Antialiasing);
    BoxDecoration d;
    d.color = theme.dark ? QColor(0x1B, 0x24, 0x3A) : Qt::white;
    d.borderColor = theme.dark ? QColor(255, 255, 255, 40) : QColor(0xD6, 0xE4, 0xF5);
    d.borderWidth = 1;
    d.borderRadius = 16;
    d.shadowColor = QColor(0, 0, 0, theme.dark ? 110 : 45);
    d.shadowBlur = 10;
    d.shadowOffset = QPointF(0, 3);
    // The card is inset so its shadow, which falls 3 lower, has room inside the widget, where
    // painting is clipped. A 400 by 60 widget gets a 392 by 50 card at (4, 2).
    d.paint(p, QRectF(w->rect()).adjusted(4, 2, -4, -8));
}

// The text is left to the caller. Wrapping lets a long line grow downwards instead of forcing the
// notice wider.
QLabel *boldLabel(QWidget *parent, const QString &name)
{
    auto *label = new TextLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

} // namespace

UpdateToast::UpdateToast(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("updateToast"));
    auto *row = new QHBoxLayout(this);
    // The bottom margin is 6 larger than the top because the card ends 8 above the widget's bottom
    // but starts 2 below its top: 12 - 2 and 18 - 8 both leave 10 inside the card.
    row->setContentsMargins(18, 12, 14, 18);
    row->setSpacing(10);
    row->addWidget(new HomeIconView(HomeIcon::Update, 26, kUpdateBlue, this));
    _status = boldLabel(this, QStringLiteral("updateToastStatus"));
    row->addWidget(_status, 1);
    _view = makeHomeTextButton(this, QStringLiteral("updateToastView"));
    row->addWidget(_view);
    auto *close = makeHomeTextButton(this, QStringLiteral("updateToastClose"));
    // Clears the icon so that the ✕ character alone marks the button.
    close->setIcon(QIcon());
    close->setText(QStringLiteral("✕"));
    close->setToolTip(_tr("إغلاق", "Close"));
    row->addWidget(close);
    connect(_view, &QPushButton::clicked, this, &UpdateToast::viewClicked);
    // Closing only emits the signal; the toast does not hide itself, so its owner decides what
    // follows.
    connect(close, &QPushButton::clicked, this, &UpdateToast::closeClicked);
}

// Also writes the "View" caption, which the constructor leaves out.
void UpdateToast::setStatus(const QString &line)
{
    _status->setText(line);
    _view->setText(_tr("عرض", "View"));
}

void UpdateToast::paintEvent(QPaintEvent *)
{
    paintFloatingCard(this);
}

UpdateStrip::UpdateStrip(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("updateStrip"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(18, 10, 14, 16);
    row->setSpacing(10);
    row->addWidget(new HomeIconView(HomeIcon::Update, 22, kUpdateBlue, this));
    _status = boldLabel(this, QStringLiteral("updateStripStatus"));
    row->addWidget(_status, 1);
    _details = makeHomeTextButton(this, QStringLiteral("updateStripDetails"));
    row->addWidget(_details);
    // Has no caption until setStatus() chooses one to match the action.
    _button = new QPushButton(this);
    _button->setObjectName(QStringLiteral("updateStripAction"));
    _button->setProperty("orlumoRole", QStringLiteral("action"));
    _button->setCursor(Qt::PointingHandCursor);
    row->addWidget(_button);
    connect(_details, &QPushButton::clicked, this, &UpdateStrip::detailsClicked);
    connect(_button, &QPushButton::clicked, this, &UpdateStrip::actionClicked);
}

// Keeps the action because actionClicked() carries no argument: whoever receives the click reads
// action() to learn what the button stood for.
void UpdateStrip::setStatus(const QString &line, Action action)
{
    _action = action;
    _status->setText(line);
    _details->setText(_tr("التفاصيل", "Details"));
    switch (action) {
    case Action::InProgress:
        _button->setText(_tr("قيد التنفيذ", "In Progress"));
        break;
    case Action::Install:
        _button->setText(_tr("تثبيت", "Install"));
        break;
    case Action::Open:
        _button->setText(_tr("فتح", "Open"));
        break;
    }
    // Set on every call, so a strip that leaves InProgress becomes clickable again without a
    // separate step.
    _button->setEnabled(action != Action::InProgress);
}

void UpdateStrip::paintEvent(QPaintEvent *)
{
    paintFloatingCard(this);
}

// Returns a body without a parent, so the caller must give it an owner. The flags are independent:
// ready picks only the button's caption, enabled only whether it can be pressed. onPress must hold
// a function, since calling an empty std::function throws.
QWidget *buildUpdateDetails(const QString &version, const QString &notes, bool ready, bool enabled,
                            std::function<void()> onPress)
{
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("updateDetails"));
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(20, 8, 20, 20);
    col->setSpacing(12);
    auto *head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(new HomeIconView(HomeIcon::Update, 26, kUpdateBlue, body));
    auto *title = boldLabel(body, QStringLiteral("updateDetailsTitle"));
    title->setText(_tr("تحديث جديد v", "New update v") + version);
    head->addWidget(title, 1);
    col->addLayout(head);
    if (!notes.isEmpty()) {
        auto *whatsNew = boldLabel(body, QStringLiteral("updateDetailsWhatsNew"));
        whatsNew->setText(_tr("ما الجديد", "What's new"));
        col->addWidget(whatsNew);
        auto *scroll = new QScrollArea(body);
        scroll->setObjectName(QStringLiteral("updateDetailsNotes"));
        // The label follows the viewport's width and wraps there; notes higher than 260 scroll,
        // which keeps the button below within reach.
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setMaximumHeight(260);
        auto *text = new TextLabel(notes);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setContentsMargins(10, 8, 10, 8);
        scroll->setWidget(text);
        col->addWidget(scroll);
    }
    auto *button = new QPushButton(ready ? _tr("تثبيت التحديث الآن", "Install update now")
                                         : _tr("متابعة من الإعدادات", "Continue from settings"),
                                   body);
    button->setObjectName(QStringLiteral("updateDetailsButton"));
    button->setProperty("orlumoRole", QStringLiteral("action"));
    button->setMinimumHeight(42);
    button->setEnabled(enabled);
    button->setCursor(Qt::PointingHandCursor);
    // With body as the context object, the connection and the stored callback go when the body is
    // destroyed. Pressing does not close anything here; that is left to onPress.
    QObject::connect(button, &QPushButton::clicked, body, [onPress = std::move(onPress)] { onPress(); });
    col->addWidget(button);
    return body;
}

} // namespace orlumo
