/*
 * Runs a chat with the assistant: a welcome page with ready questions gives way to a scrolling
 * list of bubbles at the first message. Typed text, the send button and the question chips all
 * meet in handleSend(), which adds the user's bubble, shows the waiting line and starts a detached
 * coroutine. The coroutine asks the service and, if the screen still exists, adds the answer,
 * hides the waiting line and scrolls down. Each message is kept both as a role and text pair and
 * as a bubble in the list.
 */
#include "screens/assistant/ai_assistant_screen.h"

#include "screens/assistant/message_bubble.h"
#include "services/assistant/ai_service.h"
#include "utils/app_context.h"
#include "utils/app_theme.h"
#include "utils/async_steps.h"
#include "utils/clock_animation.h"
#include "utils/premium_design.h"
#include "utils/tech_background_painter.h"
#include "widgets/flow_layout.h"
#include "widgets/icons.h"
#include "widgets/progress_ring.h"
#include "widgets/text_label.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlumo {

// These texts are both the labels of the chips and the questions sent, word for word, so rewording
// one changes what the service is asked.
const QStringList AIAssistantScreen::quickQuestions = {
    QStringLiteral("شروط تجديد الإقامة"),
    QStringLiteral("نقل الكفالة في قوى"),
    QStringLiteral("طريقة سداد الرسوم"),
    QStringLiteral("استعلام عن تأشيرة"),
};

namespace {

// A four-pointed sparkle.
void paintSparkle(QPainter &p, const QRectF &rect, const QColor &color, Qt::LayoutDirection)
{
    paintOnIconGrid(p, rect, [&] {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        QPainterPath star;
        // The tips lie at 2 and 22 around a centre of 12. Each control point is one unit from the
        // centre on both axes, which pulls the sides inward and leaves thin points.
        star.moveTo(12, 2);
        star.quadTo(13, 11, 22, 12);
        star.quadTo(13, 13, 12, 22);
        star.quadTo(11, 13, 2, 12);
        star.quadTo(11, 11, 12, 2);
        p.drawPath(star);
    });
}

// A paper plane pointing to the reading end.
void paintSend(QPainter &p, const QRectF &rect, const QColor &color, Qt::LayoutDirection dir)
{
    paintOnIconGrid(p, rect, [&] {
        if (dir == Qt::RightToLeft) {
            // Mirrors the drawing inside its 24 unit grid: x becomes 24 - x, so the nose at 21
            // lands on 3. Without the translation the flipped plane would fall outside the grid.
            p.translate(24, 0);
            p.scale(-1, 1);
        }
        p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(color);
        // The last point, at 6, lies inside the tail corners at 3 and makes the notch in the back
        // of the plane.
        drawClosedPath(p, {{3, 4}, {21, 12}, {3, 20}, {6, 12}});
    });
}

// The waiting line's box.
class GlassBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const AppTheme &theme = AppTheme::forPalette(palette());
        // The light look passes its own nearly opaque white fill; the dark look passes none and
        // leaves the choice to glassBox().
        BoxDecoration d =
            PremiumDesign::glassBox(14, theme.dark ? std::nullopt : std::optional<QColor>(QColor(255, 255, 255, 230)));
        // A widget paints only within its own rectangle and the box is inset by one pixel, so a
        // blurred shadow would be cut off at the edge.
        d.shadowBlur = 0;
        if (!theme.dark)
            d.borderColor = theme.border;
        d.paint(p, QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};

// A disc in the accent gradient filling widget less inset, with glyph drawn white inside glyphInset.
void paintAccentDisc(QWidget *widget, int inset, int glyphInset,
                     void (*glyph)(QPainter &, const QRectF &, const QColor &, Qt::LayoutDirection))
{
    QPainter p(widget);
    p.setRenderHint(QPainter::Antialiasing);
    const AppTheme &theme = AppTheme::forPalette(widget->palette());
    // The gradient runs from corner to corner of the widget, not of the disc, so the inset doesn't
    // shift the colours.
    QLinearGradient accent(0, 0, widget->width(), widget->height());
    accent.setColorAt(0, theme.primary);
    accent.setColorAt(1, theme.secondary);
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawEllipse(widget->rect().adjusted(inset, inset, -inset, -inset));
    glyph(p, QRectF(widget->rect()).adjusted(glyphInset, glyphInset, -glyphInset, -glyphInset), Qt::white,
          widget->layoutDirection());
}

class Badge : public QWidget {
public:
    explicit Badge(QWidget *parent) : QWidget(parent) { setFixedSize(84, 84); }

protected:
    // Of the 84 pixels, the disc keeps 84 - 2 * 2 = 80 and the sparkle a square of 84 - 2 * 22 =
    // 40.
    void paintEvent(QPaintEvent *) override { paintAccentDisc(this, 2, 22, &paintSparkle); }
};

// The round send button in the accent gradient.
class SendButton : public QToolButton {
public:
    explicit SendButton(QWidget *parent) : QToolButton(parent)
    {
        setObjectName(QStringLiteral("assistantSend"));
        setCursor(Qt::PointingHandCursor);
        setFixedSize(48, 48);
        setToolTip(QStringLiteral("إرسال"));
    }

protected:
    // Replaces the tool button's own painting, so the style's hover and pressed looks don't
    // appear. The disc is 48 - 2 = 46 pixels wide and the plane gets 48 - 26 = 22.
    void paintEvent(QPaintEvent *) override { paintAccentDisc(this, 1, 13, &paintSend); }
};

} // namespace

// Without a service the shared instance is used, and handleSend() still allows for that being
// null.
AIAssistantScreen::AIAssistantScreen(AIService *service, QWidget *parent)
    : QWidget(parent), _service(service ? service : AIService::instance())
{
    setObjectName(QStringLiteral("aiAssistantScreen"));
    _scrollAnimation = new ClockAnimation(AppContext::current().clock(), this);
    _scrollAnimation->setDuration(300);
    _scrollAnimation->setEasingCurve(QEasingCurve::OutCubic);
    // The animated value is the scroll position itself. The handler uses _scroll, which build()
    // sets, so the animation must not be started before build() has run.
    connect(_scrollAnimation, &ClockAnimation::valueChanged, this,
            [this](double value) { _scroll->verticalScrollBar()->setValue(qRound(value)); });
    build();
}

AIAssistantScreen::~AIAssistantScreen() = default;

void AIAssistantScreen::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(10);

    _area = new QStackedWidget(this);
    // Added first, so the stack opens on the welcome page until appendMessage() switches it.
    _area->addWidget(buildWelcome());
    _scroll = new QScrollArea(_area);
    _scroll->setObjectName(QStringLiteral("assistantMessages"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(_scroll);
    content->setAutoFillBackground(false);
    _list = new QVBoxLayout(content);
    _list->setContentsMargins(4, 4, 4, 4);
    _list->setSpacing(10);
    // This stretch stays last and takes the spare height, keeping a short conversation at the top.
    // appendMessage() counts on it being there.
    _list->addStretch(1);
    _scroll->setWidget(content);
    _area->addWidget(_scroll);
    column->addWidget(_area, 1);

    _loading = buildLoadingIndicator();
    _loading->hide();
    column->addWidget(_loading, 0, Qt::AlignHCenter);

    auto *bar = new QHBoxLayout;
    bar->setSpacing(10);
    _field = new QLineEdit(this);
    _field->setObjectName(QStringLiteral("assistantInput"));
    _field->setPlaceholderText(QStringLiteral("اسأل عن أي إجراء حكومي..."));
    _field->setMinimumHeight(48);
    // A radius of 24 is half the minimum height of 48, which gives fully rounded ends.
    _field->setStyleSheet(QStringLiteral("QLineEdit#assistantInput { border-radius: 24px; padding: 0 18px; }"));
    bar->addWidget(_field, 1);
    _send = new SendButton(this);
    bar->addWidget(_send);
    column->addLayout(bar);

    connect(_field, &QLineEdit::returnPressed, this, [this] { handleSend(); });
    connect(_send, &QToolButton::clicked, this, [this] { handleSend(); });
    // Focus given to the screen as a whole lands in the input field.
    setFocusProxy(_field);
}

QWidget *AIAssistantScreen::buildWelcome()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("assistantWelcome"));
    auto *v = new QVBoxLayout(page);
    v->setSpacing(14);
    // One part of the spare height goes above the content and two parts below, so it sits a little
    // higher than the middle.
    v->addStretch(1);
    v->addWidget(new Badge(page), 0, Qt::AlignHCenter);
    auto *title = new TextLabel(QStringLiteral("أهلاً بك في المساعد الذكي"), page);
    title->setObjectName(QStringLiteral("assistantWelcomeTitle"));
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    title->setFont(big);
    title->setAlignment(Qt::AlignCenter);
    v->addWidget(title);
    auto *line = new TextLabel(
        QStringLiteral("أنا هنا لمساعدتك في كل ما يخص الأنظمة الحكومية السعودية، العمل والعمال، وإجراءات الأورلومو."),
        page);
    line->setWordWrap(true);
    line->setAlignment(Qt::AlignCenter);
    line->setForegroundRole(QPalette::PlaceholderText);
    v->addWidget(line);

    auto *chips = new QWidget(page);
    chips->setObjectName(QStringLiteral("assistantQuickActions"));
    chips->setMaximumWidth(560);
    auto *flow = new FlowLayout(chips, 8, 8);
    for (const QString &question : quickQuestions) {
        auto *chip = new QPushButton(question, chips);
        chip->setObjectName(QStringLiteral("assistantQuickQuestion"));
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(
            QStringLiteral("QPushButton#assistantQuickQuestion { border-radius: 16px; padding: 6px 14px; }"));
        // The click goes through the field so that a chip takes the same path as typed text.
        // Anything the user had begun to type there is replaced.
        connect(chip, &QPushButton::clicked, this, [this, question] {
            _field->setText(question);
            handleSend();
        });
        flow->addWidget(chip);
    }
    auto *centred = new QHBoxLayout;
    centred->addStretch(1);
    // The large stretch gives the chips nearly the whole width until they reach their maximum of
    // 560. The side stretches then share the rest: of 800 pixels, 240 are left, 120 on each side.
    centred->addWidget(chips, 100);
    centred->addStretch(1);
    v->addLayout(centred);
    v->addStretch(2);
    return page;
}

// Made once and kept under the messages. handleSend() shows it and hides it again, so waiting
// leaves no entry in the conversation.
QWidget *AIAssistantScreen::buildLoadingIndicator()
{
    auto *box = new GlassBox(this);
    box->setObjectName(QStringLiteral("assistantThinking"));
    auto *h = new QHBoxLayout(box);
    h->setContentsMargins(14, 8, 14, 8);
    h->setSpacing(10);
    h->addWidget(new ProgressRing(18, box));
    h->addWidget(new TextLabel(QStringLiteral("يقوم المساعد بالتفكير..."), box));
    return box;
}

// Puts the cursor in the field whenever the screen is shown, so the user can type without clicking
// first.
void AIAssistantScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _field->setFocus(Qt::OtherFocusReason);
}

void AIAssistantScreen::paintEvent(QPaintEvent *)
{
    // Transparent, so the dashboard shows around it; the dark look adds the grid.
    const AppTheme &theme = AppTheme::forPalette(palette());
    if (!theme.dark)
        return;
    QPainter p(this);
    TechBackgroundPainter(theme.primary, 0.1).paint(p, size());
}

void AIAssistantScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateBubbleWidths();
}

// Three quarters of the screen, but at least 120 pixels: a width of 800 gives 600, while 140 would
// give 105 and is raised to 120.
int AIAssistantScreen::bubbleWidthLimit() const
{
    return qMax(120, width() * 3 / 4);
}

// Finds the bubbles through their rows, as the search goes down all levels. It runs on resizing,
// so appendMessage() sets the limit of a new bubble itself.
void AIAssistantScreen::updateBubbleWidths()
{
    for (MessageBubble *bubble : findChildren<MessageBubble *>())
        bubble->setWidthLimit(bubbleWidthLimit());
}

// Records the message, adds its bubble and brings the list to the front. A role other than "user"
// is drawn on the assistant's side.
void AIAssistantScreen::appendMessage(const QString &role, const QString &text)
{
    _messages.push_back({role, text});
    const bool fromUser = role == QLatin1String("user");
    auto *row = new QWidget(_scroll->widget());
    // Sides by the screen, not the reading direction: the user's at the right, the assistant's at the left.
    row->setLayoutDirection(Qt::LeftToRight);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto *bubble = new MessageBubble(fromUser, text, row);
    // The bubble would otherwise inherit the left to right direction forced on its row, so it is
    // given the screen's own direction back for its text.
    bubble->setLayoutDirection(layoutDirection());
    bubble->setWidthLimit(bubbleWidthLimit());
    // The stretch comes before the user's bubble to push it right, and after the assistant's to
    // hold it left.
    if (fromUser)
        h->addStretch(1);
    h->addWidget(bubble);
    if (!fromUser)
        h->addStretch(1);
    // Inserts just before the closing stretch: with the stretch alone the count is 1 and the row
    // goes in at 0, the next one at 1.
    _list->insertWidget(_list->count() - 1, row);
    _area->setCurrentWidget(_scroll);
}

// Text that is blank after trimming is ignored. The trimmed copy is taken before the field is
// cleared, and that copy is what gets shown and sent.
void AIAssistantScreen::handleSend()
{
    const QString text = _field->text().trimmed();
    if (text.isEmpty())
        return;
    appendMessage(QStringLiteral("user"), text);
    _field->clear();
    _waiting = true;
    _loading->show();
    _field->setFocus(Qt::OtherFocusReason);
    scrollToBottom();

    AIService *service = _service;
    QPointer<AIAssistantScreen> self(this);
    // The lambda captures nothing and takes what it needs as parameters by value, which are copied
    // into the coroutine's frame. Captures would live in the lambda object, which is gone once
    // handleSend() returns, while the coroutine may still be waiting.
    auto ask = [](AIService *service, QString text, QPointer<AIAssistantScreen> self) -> QCoro::Task<> {
        // Stands as the answer when there is no service, so the user's question still gets a reply
        // bubble.
        QString answer = AIService::connectionFailedText;
        if (service) {
            QCoro::Task<QString> asked = service->sendMessage(text);
            // The coroutine may be suspended here while the user leaves the section, so the screen
            // must not be touched after this until the pointer has been tested.
            answer = co_await std::move(asked);
        }
        if (!self)
            co_return; // the section has been left: the answer is shown nowhere
        self->appendMessage(QStringLiteral("assistant"), answer);
        self->_waiting = false;
        self->_loading->hide();
        self->scrollToBottom();
    };
    startDetached(ask(service, text, self), QStringLiteral("assistant question"));
}

void AIAssistantScreen::scrollToBottom()
{
    // After the new bubble has been laid out.
    QPointer<AIAssistantScreen> self(this);
    // A zero timer runs once control is back in the event loop; read any earlier, the bar's
    // maximum could still be the one from before the new bubble.
    QTimer::singleShot(0, this, [self] {
        // While the list is hidden, a new message is added without moving the scroll position.
        if (!self || !self->_scroll->isVisible())
            return;
        QScrollBar *bar = self->_scroll->verticalScrollBar();
        self->_scrollAnimation->start(bar->value(), bar->maximum());
    });
}

} // namespace orlumo
