#include "widgets/snack_message.h"

#include "utils/app_context.h"
#include "utils/app_theme.h"
#include "widgets/progress_ring.h"
#include "widgets/text_label.h"
#include "widgets/text_style.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

namespace orlumo {

void showSnackMessage(QWidget *anyWidgetInWindow, const QString &message, bool isError, const SnackOptions &options)
{
    if (!anyWidgetInWindow)
        return;
    SnackHost::of(anyWidgetInWindow)->enqueue(message, isError, options);
}

SnackHost *SnackHost::of(QWidget *anyWidgetInWindow)
{
    QWidget *window = anyWidgetInWindow->window();
    if (auto *host = window->findChild<SnackHost *>(QString(), Qt::FindDirectChildrenOnly))
        return host;
    return new SnackHost(window);
}

SnackHost::SnackHost(QWidget *window) : QWidget(window)
{
    setObjectName(QStringLiteral("snackHost"));
    hide();
    window->installEventFilter(this);
}

void SnackHost::enqueue(const QString &message, bool isError, const SnackOptions &options)
{
    _waiting.push_back({message, isError, options});
    if (!_current)
        showNext();
}

QString SnackHost::currentText() const
{
    return _current ? _current->text : QString();
}

void SnackHost::dismissCurrent()
{
    if (!_current)
        return;
    if (_timerId)
        AppContext::current().clock().cancel(_timerId);
    _timerId = 0;
    _current.reset();
    showNext();
}

void SnackHost::clearAll()
{
    _waiting.clear();
    dismissCurrent();
}

void SnackHost::showNext()
{
    if (_waiting.empty()) {
        hide();
        return;
    }
    _current = std::move(_waiting.front());
    _waiting.pop_front();
    rebuild();
    place();
    show();
    raise();
    _timerId = AppContext::current().clock().schedule(_current->options.durationMs, this, [this] {
        _timerId = 0;
        dismissCurrent();
    });
}

void SnackHost::rebuild()
{
    auto *outer = layout() ? static_cast<QHBoxLayout *>(layout()) : new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    if (_row) {
        // Later: a button of the old row may be the one whose click brought us here.
        outer->removeWidget(_row);
        _row->hide();
        _row->deleteLater();
    }
    _row = new QWidget(this);
    auto *row = new QHBoxLayout(_row);
    row->setContentsMargins(16, 8, 8, 8);
    row->setSpacing(10);
    const SnackOptions &o = _current->options;
    const QColor fg(Qt::white);
    if (o.icon) {
        auto *icon = new IconView(*o.icon, 20, _row);
        icon->setColor(fg);
        row->addWidget(icon);
    }
    if (o.busy) {
        auto *ring = new ProgressRing(18, _row);
        ring->setColor(fg);
        row->addWidget(ring);
    }
    auto *label = new TextLabel(_current->text, _row);
    label->setObjectName(QStringLiteral("snackMessageText"));
    label->setWordWrap(true);
    label->setMinimumHeight(32);
    QFont f = label->font();
    f.setWeight(QFont::Medium);
    label->setFont(f);
    setTextColor(label, Qt::white);
    row->addWidget(label, 1);
    if (!o.actionLabel.isEmpty() && o.onAction) {
        auto *action = new QPushButton(o.actionLabel, _row);
        action->setObjectName(QStringLiteral("snackAction"));
        action->setCursor(Qt::PointingHandCursor);
        action->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: white; border: none;"
                                             " font-weight: bold; padding: 6px 10px; }"
                                             "QPushButton:hover { background: rgba(255,255,255,40); }"));
        const std::function<void()> run = o.onAction;
        connect(action, &QPushButton::clicked, this, [this, run] {
            dismissCurrent();
            run();
        });
        row->addWidget(action);
    }
    if (o.closeButton) {
        auto *close = new QToolButton(_row);
        close->setObjectName(QStringLiteral("snackClose"));
        close->setIcon(makeIcon(Icon::Close, fg));
        close->setAutoRaise(true);
        close->setCursor(Qt::PointingHandCursor);
        close->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; padding: 4px; }"));
        connect(close, &QToolButton::clicked, this, &SnackHost::dismissCurrent);
        row->addWidget(close);
    } else {
        row->addSpacing(8);
    }
    outer->addWidget(_row);
    _row->show();
}

void SnackHost::place()
{
    QWidget *window = parentWidget();
    const int margin = 16;
    const int width = qMin(window->width() - 2 * margin, 560);
    int height = layout()->heightForWidth(width);
    if (height <= 0)
        height = sizeHint().height();
    setGeometry((window->width() - width) / 2, window->height() - height - margin - 8, width, height);
}

void SnackHost::paintEvent(QPaintEvent *)
{
    if (!_current)
        return;
    QColor bg = _current->options.background;
    if (!bg.isValid())
        bg = _current->isError ? AppTheme::errorRed : AppTheme::successGreen;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 2, -1, 0), 8, 8);
    p.setBrush(bg);
    p.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, -2), 8, 8);
}

bool SnackHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && _current)
        place();
    return QWidget::eventFilter(watched, event);
}

} // namespace orlumo
