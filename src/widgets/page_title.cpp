/*
 * Shows an icon and a title side by side, centred as a pair, and keeps both in one colour taken
 * from the active theme. The constructor and each palette change go through applyColors(), so the
 * colour is chosen in one place.
 */
#include "widgets/page_title.h"

#include "utils/app_theme.h"
#include "widgets/text_style.h"
#include "widgets/text_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace orlumo {

PageTitle::PageTitle(const QString &title, Icon icon, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addStretch(1);
    _icon = new IconView(icon, 22, this);
    row->addWidget(_icon);
    _title = new TextLabel(title, this);
    _title->setObjectName(QStringLiteral("pageTitleText"));
    styleText(_title, 1.2, true);
    row->addWidget(_title);
    row->addStretch(1);
    // Uses both _icon and _title, so it has to come after they are made.
    applyColors();
}

void PageTitle::setTitle(const QString &title)
{
    _title->setText(title);
}
QString PageTitle::title() const
{
    return _title->text();
}

bool PageTitle::event(QEvent *event)
{
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        applyColors();
    return QWidget::event(event);
}

void PageTitle::applyColors()
{
    const AppTheme &t = AppTheme::active();
    const QColor c = t.dark ? QColor(Qt::white) : t.primary;
    _icon->setColor(c);
    setTextColor(_title, c);
}

} // namespace orlumo
