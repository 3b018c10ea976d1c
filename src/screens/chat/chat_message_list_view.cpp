#include "screens/chat/chat_message_list_view.h"

#include "screens/chat/chat_bubble.h"
#include "utils/clock.h"
#include "utils/clock_animation.h"
#include "widgets/lazy_column.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>

namespace orlumo {

namespace {

constexpr int kNearBottomPx = 140;

} // namespace

ChatMessageListView::ChatMessageListView(Clock &clock, QWidget *parent)
    : QScrollArea(parent), _clock(clock), _column(nullptr), _animation(new ClockAnimation(clock, this))
{
    setObjectName(QStringLiteral("chatMessageList"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("chatListContent"));
    content->setAutoFillBackground(false);
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(10, 10, 10, 10);
    v->setSpacing(0);
    _column = new LazyColumn(content);
    _column->setSpacing(8);
    _column->setEstimatedHeight(64);
    _column->setFactory([this](const QString &key, int) { return makeRow(key); });
    v->addWidget(_column);
    v->addStretch(1);
    setWidget(content);
    _animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(_animation, &ClockAnimation::valueChanged, this, [this](double value) {
        _moving = true;
        verticalScrollBar()->setValue(qRound(value));
        _moving = false;
    });
    QScrollBar *bar = verticalScrollBar();
    // The reader took the list elsewhere: the move to the end gives way, and the view stays where they
    // put it unless that is the very end.
    connect(bar, &QScrollBar::actionTriggered, this, [this] {
        _animation->stop();
        _followEnd = false;
        ++_readerMoves;
    });
    connect(bar, &QScrollBar::valueChanged, this, [this, bar] {
        if (_moving)
            return;
        _animation->stop();
        _followEnd = bar->value() >= bar->maximum();
        if (!_followEnd)
            ++_readerMoves;
        captureAnchor();
    });
    // Rows are made and measured as they come into view, so the end moves after a move to it: a view
    // that keeps to the end goes along.
    // The jump waits for the next turn of the loop: rows made at the new end grow the list again, and
    // following each growth at once would chain every row's making into one long hold of the window.
    _follow.setSingleShot(true);
    _follow.setInterval(0);
    connect(&_follow, &QTimer::timeout, this, [this, bar] {
        if (!_followEnd || bar->value() == bar->maximum())
            return;
        _animation->stop();
        _moving = true;
        bar->setValue(bar->maximum());
        _moving = false;
    });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (_followEnd && bar->value() != maximum && !_follow.isActive())
            _follow.start();
        // Rows above the reader made, measured or gone: the reader's message stays put.
        if (!_followEnd)
            applyAnchor();
    });
}

int ChatMessageListView::bubbleWidthLimit() const
{
    const int windowWidth = window() ? window()->width() : width();
    const int byWindow = windowWidth > 600 ? windowWidth * 65 / 100 : windowWidth * 75 / 100;
    return qMax(80, qMin(byWindow, viewport()->width() - 24));
}

QWidget *ChatMessageListView::makeRow(const QString &key)
{
    const auto it = _byKey.constFind(key);
    if (it == _byKey.cend() || !_make)
        return new QWidget;
    auto *row = new QWidget;
    // Sides by the screen: own messages at the right, other people's at the left, in both languages.
    row->setLayoutDirection(Qt::LeftToRight);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    ChatBubble *bubble = _make(*it, row);
    ++_made;
    bubble->setLayoutDirection(layoutDirection());
    bubble->setWidthLimit(bubbleWidthLimit());
    if (bubble->isOwn())
        h->addStretch(1);
    h->addWidget(bubble);
    if (!bubble->isOwn())
        h->addStretch(1);
    connect(bubble, &ChatBubble::linkActivated, this, &ChatMessageListView::linkActivated);
    connect(bubble, &ChatBubble::retryRequested, this, &ChatMessageListView::retryRequested);
    connect(bubble, &ChatBubble::optionsRequested, this, &ChatMessageListView::optionsRequested);
    return row;
}

void ChatMessageListView::setMessages(const QList<ChatMessage> &messages, const Signature &signature)
{
    QStringList keys;
    keys.reserve(messages.size());
    QHash<QString, ChatMessage> byKey;
    byKey.reserve(messages.size());
    for (const ChatMessage &m : messages) {
        QString key = QString::number(m.id) + QLatin1Char('|') + signature(m);
        // The server may list one id twice; each row needs a key of its own.
        while (byKey.contains(key))
            key += QLatin1Char('+');
        byKey.insert(key, m);
        keys << key;
    }
    _byKey = std::move(byKey);
    if (keys == _column->keys())
        return;
    if (!_followEnd)
        captureAnchor();
    _column->setKeys(keys);
    if (!_followEnd)
        applyAnchor();
}

qint64 ChatMessageListView::idOfKey(const QString &key)
{
    return key.section(QLatin1Char('|'), 0, 0).toLongLong();
}

void ChatMessageListView::captureAnchor()
{
    _anchor.clear();
    if (_followEnd)
        return;
    const QStringList &keys = _column->keys();
    // The view's top in the column's terms.
    const int top = verticalScrollBar()->value() - _column->y();
    int first = 0;
    while (first < keys.size() && _column->rowTop(first + 1) <= top)
        ++first;
    // A few, so that the first one's going (the oldest dropped as a new one comes) leaves another.
    for (int i = first; i < keys.size() && _anchor.size() < 8; ++i)
        _anchor << Anchor{idOfKey(keys[i]), _column->rowTop(i) - top};
}

void ChatMessageListView::applyAnchor()
{
    if (_anchor.isEmpty() || _followEnd)
        return;
    QScrollBar *bar = verticalScrollBar();
    // Rows measured on the way move it again: a few rounds at most.
    for (int round = 0; round < 4; ++round) {
        const QStringList &keys = _column->keys();
        int index = -1;
        int offset = 0;
        for (const Anchor &a : std::as_const(_anchor)) {
            for (int i = 0; i < keys.size() && index < 0; ++i)
                if (idOfKey(keys[i]) == a.id) {
                    index = i;
                    offset = a.offset;
                }
            if (index >= 0)
                break;
        }
        if (index < 0)
            return;
        const int wanted = _column->rowTop(index) + _column->y() - offset;
        if (bar->maximum() < wanted) {
            // The list has not grown to its new height yet: the range will change, and this runs again.
            return;
        }
        if (bar->value() == qMax(0, wanted))
            return;
        _moving = true;
        bar->setValue(wanted);
        _moving = false;
    }
}

bool ChatMessageListView::isNearBottom() const
{
    const QScrollBar *bar = verticalScrollBar();
    if (bar->maximum() <= 0)
        return true;
    return bar->maximum() - bar->value() <= kNearBottomPx;
}

void ChatMessageListView::scrollToBottom(int delayMs, int durationMs)
{
    QPointer<ChatMessageListView> self(this);
    // A move asked for before the reader took the list elsewhere is no longer wanted.
    const int moves = _readerMoves;
    _clock.schedule(delayMs, this, [self, durationMs, moves] {
        if (!self || self->_readerMoves != moves)
            return;
        self->_column->layOutNow();
        if (self->widget())
            self->widget()->adjustSize();
        QScrollBar *bar = self->verticalScrollBar();
        self->_followEnd = true;
        self->_animation->setDuration(durationMs);
        self->_animation->start(bar->value(), bar->maximum());
    });
}

ChatBubble *ChatMessageListView::bubbleFor(qint64 id) const
{
    for (ChatBubble *b : bubbles())
        if (b->messageId() == id)
            return b;
    return nullptr;
}

QList<ChatBubble *> ChatMessageListView::bubbles() const
{
    QList<ChatBubble *> out;
    for (QWidget *row : _column->widgets())
        if (auto *b = row->findChild<ChatBubble *>())
            out << b;
    return out;
}

void ChatMessageListView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    const int limit = bubbleWidthLimit();
    if (limit == _lastLimit)
        return;
    _lastLimit = limit;
    for (ChatBubble *b : bubbles())
        b->setWidthLimit(limit);
}

} // namespace orlumo
