#include "widgets/page_title.h"

#include "utils/app_theme.h"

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
    _title = new QLabel(title, this);
    _title->setObjectName(QStringLiteral("pageTitleText"));
    QFont f = _title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.2);
    _title->setFont(f);
    row->addWidget(_title);
    row->addStretch(1);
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
    // A style sheet, not a palette: the application's style sheet restores palettes on repolish.
    _title->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(c.name(QColor::HexArgb)));
}

} // namespace orlumo
