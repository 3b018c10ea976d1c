/*
 * Builds a page on which the user picks a kind of message, writes its details and hands the result
 * to a support chat link opened outside the application. The constructor lays out the widgets
 * without their visible texts, which retranslate() fills in, so the language can change while the
 * page is open. A click on a type row runs through selectType(), which stores the kind that
 * buildBody() later reads. Sending checks the text and the link first, then joins kind, version,
 * user and text into the body of the link. The version is read by a coroutine that may finish
 * after the page has gone, so its result is stored through a guarded pointer.
 */
#include "screens/feedback/feedback_screen.h"

#include "services/app/file_opener.h"
#include "services/app/platform_info.h"
#include "services/auth/auth_service.h"
#include "utils/app_context.h"
#include "utils/app_theme.h"
#include "utils/async_steps.h"
#include "utils/logging.h"
#include "utils/text.h"
#include "widgets/custom_title_bar.h"
#include "widgets/icons.h"
#include "widgets/page_column.h"
#include "widgets/page_push.h"
#include "widgets/section_page.h"
#include "widgets/snack_message.h"
#include "widgets/text_label.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orlumo {

namespace {

using Glyph = void (*)(QPainter &, const QColor &);

// The outline pen of the glyphs below.
void outline(QPainter &p, const QColor &c)
{
    p.setPen(QPen(c, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
}

// Drawn in the units of the grid that glyphPainter() sets up, not in widget pixels; the shapes of
// all four glyphs keep within 3 to 21 on both axes.
void bulb(QPainter &p, const QColor &c)
{
    outline(p, c);
    p.drawEllipse(QPointF(12, 9.5), 6, 6);
    gridLine(p, 9.5, 15.5, 9.5, 18);
    gridLine(p, 14.5, 15.5, 14.5, 18);
    gridLine(p, 9.5, 18, 14.5, 18);
    gridLine(p, 10.5, 21, 13.5, 21);
}

void report(QPainter &p, const QColor &c)
{
    outline(p, c);
    drawClosedPath(p, {{8, 3}, {16, 3}, {21, 8}, {21, 16}, {16, 21}, {8, 21}, {3, 16}, {3, 8}});
    gridLine(p, 12, 7.5, 12, 13);
    // outline() leaves the brush empty, so it is set here to make the dot solid. The pen still
    // runs round the dot and adds half its width: 1.1 + 0.9 gives a radius of about 2.
    p.setBrush(c);
    p.drawEllipse(QPointF(12, 16.5), 1.1, 1.1);
}

void bug(QPainter &p, const QColor &c)
{
    outline(p, c);
    p.drawEllipse(QRectF(7, 7, 10, 14));
    gridLine(p, 12, 11, 12, 21);
    gridLine(p, 3, 10, 7.5, 12);
    gridLine(p, 21, 10, 16.5, 12);
    gridLine(p, 3, 17, 7.5, 16);
    gridLine(p, 21, 17, 16.5, 16);
    gridLine(p, 9, 4, 10.5, 7);
    gridLine(p, 15, 4, 13.5, 7);
}

void chat(QPainter &p, const QColor &c)
{
    outline(p, c);
    QPainterPath bubble;
    bubble.addEllipse(QRectF(3, 3, 18, 16));
    p.drawPath(bubble);
    drawClosedPath(p, {{6, 16}, {4, 21}, {10, 18.5}});
}

// Adapts a plain glyph function to the painter signature that the icon widgets take. The layout
// direction is ignored, so a glyph is not mirrored in a right-to-left layout.
IconPainter glyphPainter(Glyph glyph)
{
    return [glyph](QPainter &p, const QRectF &rect, const QColor &color, Qt::LayoutDirection) {
        paintOnIconGrid(p, rect, [&] { glyph(p, color); });
    };
}

// Returns the label without text; the caller keeps the pointer so that retranslate() can set it in
// the current language.
TextLabel *sectionHeader(QWidget *parent)
{
    auto *label = new TextLabel(parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    label->setContentsMargins(4, 8, 4, 0);
    return label;
}

// A card: the look's surface with a thin outline.
class Card : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Looked up at every paint, so a changed palette shows at the next repaint with no colour
        // stored in the card.
        const AppTheme &theme = AppTheme::forPalette(palette());
        p.setPen(QPen(theme.border, 1));
        p.setBrush(theme.surface);
        // The half-pixel inset puts the middle of the 1-wide pen inside the widget, so the outline
        // is not cut off at the edges.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme.radius, theme.radius);
    }
};

} // namespace

// One selectable kind of message: its icon, its label and, when selected, a check mark at its end.
class FeedbackScreen::TypeRow : public QAbstractButton {
public:
    TypeRow(FeedbackType type, Glyph glyph, QWidget *parent) : QAbstractButton(parent), _type(type), _glyph(glyph)
    {
        setObjectName(QStringLiteral("feedbackType"));
        // The rows belong to no exclusive group: a click toggles the row by itself, and
        // selectType() then restores the rule that exactly one is checked.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(48);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    FeedbackType type() const { return _type; }
    // The button is painted by hand and has no layout to derive a size from. With the fixed
    // vertical policy this height of 48 is the one the row gets.
    QSize sizeHint() const override { return QSize(320, 48); }
    QSize minimumSizeHint() const override { return QSize(160, 48); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppTheme &theme = AppTheme::forPalette(palette());
        const bool on = isChecked();
        QColor fill = theme.primary;
        // 28 of 255 is a tint of about 11 percent; 0 leaves the card's surface showing through an
        // unselected row.
        fill.setAlpha(on ? 28 : 0);
        p.setPen(QPen(on ? theme.primary : theme.border, on ? 1.6 : 1));
        p.setBrush(fill);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.drawRoundedRect(box, 10, 10);

        // Painting by hand gets no mirroring from Qt, so the icon and the check mark swap sides
        // here. In a row 320 wide the box runs from 1 to 319: left to right, the icon takes 13 to
        // 35, the check mark 285 to 307 and the text 43 to 277.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const qreal iconSize = 22;
        const QRectF iconRect(rtl ? box.right() - 12 - iconSize : box.left() + 12, box.center().y() - iconSize / 2,
                              iconSize, iconSize);
        glyphPainter(_glyph)(p, iconRect, on ? theme.primary : theme.secondaryText, layoutDirection());
        // Worked out even when the row is unselected, because the text area is measured from it;
        // the label therefore keeps its place when the check mark appears.
        const QRectF checkRect(rtl ? box.left() + 12 : box.right() - 12 - iconSize, iconRect.top(), iconSize, iconSize);
        if (on)
            paintIcon(p, Icon::Check, checkRect, theme.primary);
        QFont f = font();
        f.setBold(on);
        p.setFont(f);
        p.setPen(theme.text);
        const QRectF textRect =
            rtl ? QRectF(checkRect.right() + 8, box.top(), iconRect.left() - checkRect.right() - 16, box.height())
                : QRectF(iconRect.right() + 8, box.top(), checkRect.left() - iconRect.right() - 16, box.height());
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeading, text()); // the reading start
    }

private:
    FeedbackType _type;
    Glyph _glyph;
};

FeedbackScreen::FeedbackScreen(QWidget *parent)
    : QWidget(parent), _contact(SupportContact::fromSettings(AppContext::current().settings()))
{
    setObjectName(QStringLiteral("feedbackScreen"));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    _titleBar = new CustomTitleBar(
        QString(), true, {}, [this] { closePage(this); }, this);
    page->addWidget(_titleBar);

    QVBoxLayout *v = addPageColumn(this, page, QMargins(16, 16, 16, 16), 10);
    // The widget that carries the column's layout; the contents are created as its children, not
    // as children of the page.
    QWidget *column = v->parentWidget();

    _intro = new TextLabel(column);
    _intro->setWordWrap(true);
    v->addWidget(_intro);

    _typeHeader = sectionHeader(column);
    v->addWidget(_typeHeader);
    auto *typeCard = new Card(column);
    auto *types = new QVBoxLayout(typeCard);
    types->setContentsMargins(10, 10, 10, 10);
    types->setSpacing(8);
    const std::pair<FeedbackType, Glyph> kinds[] = {
        {FeedbackType::suggestion, &bulb}, {FeedbackType::complaint, &report}, {FeedbackType::bug, &bug}};
    for (const auto &[type, glyph] : kinds) {
        auto *row = new TypeRow(type, glyph, typeCard);
        // The init-capture copies the kind into the lambda: C++17 does not allow a structured
        // binding to be captured by name, and a reference would outlive the loop.
        connect(row, &QAbstractButton::clicked, this, [this, type = type] { selectType(type); });
        types->addWidget(row);
        // The card owns the row; this map is how selectType() and retranslate() find it again by
        // its kind.
        _rows[type] = row;
    }
    v->addWidget(typeCard);

    _detailsHeader = sectionHeader(column);
    v->addWidget(_detailsHeader);
    auto *messageCard = new Card(column);
    auto *messageLayout = new QVBoxLayout(messageCard);
    messageLayout->setContentsMargins(10, 6, 10, 6);
    _message = new QPlainTextEdit(messageCard);
    _message->setObjectName(QStringLiteral("feedbackMessage"));
    _message->setFrameShape(QFrame::NoFrame);
    // The selector names this one object, so the rule does not spread to child widgets such as the
    // scroll bars, and the card's painted surface shows behind the text.
    _message->setStyleSheet(
        QStringLiteral("QPlainTextEdit#feedbackMessage { border: none; background: transparent; }"));
    const int line = QFontMetrics(_message->font()).lineSpacing();
    const int frame = 2 * int(_message->document()->documentMargin()) + 4;
    // Keeps the field between four and six lines high; longer text scrolls inside it. With a line
    // spacing of 16 and a document margin of 4, the frame is 12 and the limits are 76 and 108.
    _message->setMinimumHeight(4 * line + frame);
    _message->setMaximumHeight(6 * line + frame);
    messageLayout->addWidget(_message);
    v->addWidget(messageCard);

    _send = new QPushButton(column);
    _send->setObjectName(QStringLiteral("feedbackSend"));
    _send->setCursor(Qt::PointingHandCursor);
    _send->setMinimumHeight(46);
    _send->setStyleSheet(
        QStringLiteral("QPushButton#feedbackSend { background: %1; border: none; border-radius: 12px; }")
            .arg(AppTheme::successGreen.name()));
    // Icon and label laid out here: the styled button would part them in the right-to-left layout.
    auto *sendRow = new QHBoxLayout(_send);
    sendRow->setContentsMargins(12, 0, 12, 0);
    sendRow->setSpacing(8);
    auto *sendIcon = new PaintedIconView(glyphPainter(&chat), 20, _send);
    sendIcon->setColor(Qt::white);
    _sendLabel = new TextLabel(_send);
    QFont bold = _sendLabel->font();
    bold.setBold(true);
    _sendLabel->setFont(bold);
    _sendLabel->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    // The icon and label lie on top of the button, so mouse events must pass through them to reach
    // it.
    for (QWidget *w : {static_cast<QWidget *>(sendIcon), static_cast<QWidget *>(_sendLabel)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    // This stretch and the equal one after the label keep the pair centred in the button.
    sendRow->addStretch(1);
    sendRow->addWidget(sendIcon);
    sendRow->addWidget(_sendLabel);
    sendRow->addStretch(1);
    connect(_send, &QPushButton::clicked, this, [this] { sendViaWhatsApp(); });
    v->addWidget(_send);

    _support = new TextLabel(column);
    _support->setObjectName(QStringLiteral("feedbackSupportLine"));
    _support->setAlignment(Qt::AlignCenter);
    QFont small = _support->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    _support->setFont(small);
    v->addWidget(_support);
    v->addStretch(1);

    // Gives the page a valid kind from the start, so a message can be sent without touching the
    // rows.
    selectType(FeedbackType::suggestion);
    // Comes after all the widgets exist, since retranslate() uses them without null checks.
    followLanguage(this, [this] { retranslate(); });
    loadVersion();
}

FeedbackScreen::~FeedbackScreen() = default;

void FeedbackScreen::retranslate()
{
    _titleBar->setTitle(_tr("اقتراحات وشكاوى", "Feedback & Suggestions"));
    _intro->setText(_tr("شاركنا اقتراحك أو أبلغ عن خلل — سيتم فتح واتساب برسالة جاهزة لإرسالها لنا.",
                        "Share your idea or report an issue — WhatsApp will open with a ready message to send us."));
    _typeHeader->setText(_tr("نوع الرسالة", "Message type"));
    _detailsHeader->setText(_tr("تفاصيل الرسالة", "Message details"));
    for (auto &[type, row] : _rows)
        row->setText(feedbackTypeLabel(type));
    _message->setPlaceholderText(
        _tr("مثال: أبغى إضافة كشف حساب للعمال…", "Example: I need a worker account statement…"));
    _sendLabel->setText(_tr("إرسال عبر واتساب", "Send via WhatsApp"));
    // The button's own text is empty because the label is a child widget, so assistive tools need
    // the name set here.
    _send->setAccessibleName(_sendLabel->text());
    // Isolated, so the number keeps its left-to-right order inside an Arabic line.
    _support->setText(_tr("للتواصل والدعم الفني: ", "Support contact: ") + QChar(0x202A) + _contact.phone +
                      QChar(0x202C));
}

void FeedbackScreen::paintEvent(QPaintEvent *)
{
    paintSectionBackground(this);
}

void FeedbackScreen::loadVersion()
{
    QPointer<FeedbackScreen> self(this);
    // The guarded pointer is a parameter, not a capture: parameters are kept in the coroutine's
    // frame, while captures would die with the lambda when loadVersion() returns.
    auto load = [](QPointer<FeedbackScreen> self) -> QCoro::Task<> {
        QCoro::Task<InstalledVersion> reading = PlatformInfo::instance().installedVersion();
        const InstalledVersion installed = co_await std::move(reading);
        // The page may have been closed during the wait; the pointer is then null and the result
        // is dropped. A message sent before this point carries whatever _versionText held until
        // then.
        if (self)
            self->_versionText = installed.text();
    };
    startDetached(load(self), QStringLiteral("installed version"));
}

void FeedbackScreen::selectType(FeedbackType type)
{
    _type = type;
    // Sets every row, including the one just clicked: clicking the selected row toggles it off,
    // and this checks it again. setChecked() does not emit clicked, so the call does not come back
    // here.
    for (auto &[rowType, row] : _rows)
        row->setChecked(rowType == type);
}

QString FeedbackScreen::buildBody() const
{
    // Stays empty when there is no authentication service, and the body is then built without a
    // user.
    std::optional<User> user;
    if (AuthService *auth = AuthService::instance())
        user = auth->currentUser();
    return feedbackBody(_type, _versionText, user, _message->toPlainText());
}

void FeedbackScreen::sendViaWhatsApp()
{
    // Trimming is for this test only: a message of spaces and line breaks is refused, while
    // buildBody() passes on the text as typed.
    if (_message->toPlainText().trimmed().isEmpty()) {
        SnackOptions refused;
        refused.background = QColor(0xFF, 0x98, 0x00); // orange: a refused input
        showSnackMessage(this, _tr("يرجى كتابة رسالتك قبل الإرسال", "Please write your message before sending"), false,
                         refused);
        return;
    }
    // Without a usable link nothing is opened, and the user is told that, not that an app is missing.
    if (_contact.chatLinkBase.trimmed().isEmpty()) {
        qCWarning(lcReports) << "the support chat link is not set";
        showSnackMessage(this,
                         _tr("لم يُضبط رابط محادثة الدعم — لا يمكن الإرسال من هذا الجهاز",
                             "No support chat link is set — messages cannot be sent from this device"),
                         true);
        return;
    }
    // Built at the moment of sending, so it reflects the current kind, text and version. The
    // blank-link check above has to come first, to tell a missing link from an invalid one.
    const QUrl link = feedbackChatLink(_contact.chatLinkBase, buildBody());
    if (!link.isValid()) {
        qCWarning(lcReports) << "the support chat link is not an https address";
        showSnackMessage(this,
                         _tr("رابط محادثة الدعم المضبوط غير صالح — يجب أن يبدأ بـ https",
                             "The support chat link that is set is not valid — it must be an https address"),
                         true);
        return;
    }
    // Success shows no message and leaves the page open; the text stays in the field either way,
    // so the user can try again after a failure.
    if (!FileOpener::instance().openUrl(link))
        showSnackMessage(
            this, _tr("تعذر فتح واتساب — تأكد من تثبيت التطبيق", "Could not open WhatsApp — make sure it is installed"),
            true);
}

} // namespace orlumo
