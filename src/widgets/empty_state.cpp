/*
 * Centres an icon over a wrapped message and keeps both in colours that suit the current look. The
 * constructor builds the children between two equal stretches and colours them last, since
 * applyColors() needs both to exist. Later palette changes arrive through event(), which colours
 * them again.
 */
#include "widgets/empty_state.h"

#include "utils/app_theme.h"
#include "widgets/text_style.h"
#include "widgets/text_label.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace orlumo {

EmptyState::EmptyState(const QString &message, Icon icon, QWidget *parent) : QWidget(parent)
{
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(16);
    col->addStretch(1);
    _icon = new IconView(icon, 80, this);
    col->addWidget(_icon, 0, Qt::AlignHCenter);
    _message = new TextLabel(message, this);
    _message->setObjectName(QStringLiteral("emptyStateMessage"));
    _message->setAlignment(Qt::AlignCenter);
    _message->setWordWrap(true);
    styleText(_message, 1.1);
    col->addWidget(_message);
    col->addStretch(1);
    applyColors();
}

void EmptyState::setMessage(const QString &message)
{
    _message->setText(message);
}
QString EmptyState::message() const
{
    return _message->text();
}

bool EmptyState::event(QEvent *event)
{
    // The event still goes on to QWidget after the colours are set, so the normal handling is
    // kept.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        applyColors();
    return QWidget::event(event);
}

void EmptyState::applyColors()
{
    const bool dark = AppTheme::active().dark;
    // On dark, white at alpha 77 is about 30 percent for the icon, and 153 is 60 percent for the
    // message, which stays the more readable.
    _icon->setColor(dark ? QColor(255, 255, 255, 77) : QColor(0xBD, 0xBD, 0xBD));
    setTextColor(_message, dark ? QColor(255, 255, 255, 153) : QColor(0x75, 0x75, 0x75));
}

} // namespace orlumo
