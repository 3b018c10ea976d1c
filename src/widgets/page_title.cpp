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

void PageTitle::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        applyColors();
    QWidget::changeEvent(event);
}

void PageTitle::applyColors()
{
    const AppTheme &t = AppTheme::forPalette(palette());
    const QColor c = t.dark ? QColor(Qt::white) : t.primary;
    _icon->setColor(c);
    QPalette p = _title->palette();
    p.setColor(QPalette::WindowText, c);
    _title->setPalette(p);
}

} // namespace orlumo
