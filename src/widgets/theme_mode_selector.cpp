/*
 * Lets the user pick the look from a drop-down and shows the one in force. A choice goes to the
 * provider through handleSelection, and the provider's change signal comes back through sync, so
 * the box also follows changes made elsewhere. The provider holds the state and is kept by
 * reference, so it must outlive the widget.
 */
#include "widgets/theme_mode_selector.h"

#include "utils/text.h"
#include "widgets/icons.h"

#include <QStylePainter>

namespace orlumo {

namespace {
struct ThemeModeOption {
    ThemeMode mode;
    const char *labelAr;
    const char *labelEn;
    Icon icon;
};

// In their order: light, dark, system.
const ThemeModeOption themeOptions[] = {
    {ThemeMode::Light, "وضع فاتح", "Light Mode", Icon::Sun},
    {ThemeMode::Dark, "وضع داكن", "Dark Mode", Icon::Moon},
    {ThemeMode::System, "وضع النظام", "System Mode", Icon::BrightnessAuto},
};
} // namespace

ThemeModeSelector::ThemeModeSelector(ThemeProvider &provider, QWidget *parent) : QComboBox(parent), _provider(provider)
{
    // The style sheet below selects by this name; change both together.
    setObjectName(QStringLiteral("themeModeSelector"));
    setFixedWidth(140);
    // The longest name has to fit in 140 pixels: a smaller icon, arrow and padding than other drop-downs,
    // and text a little smaller than the application's.
    setIconSize(QSize(16, 16));
    setStyleSheet(QStringLiteral("QComboBox#themeModeSelector { padding: 6px 4px; }"
                                 "QComboBox#themeModeSelector::drop-down { width: 16px; }"));
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    setFont(small);
    // Entries go in without text, which retranslate fills in. The mode is kept as item data, where
    // sync and handleSelection look it up.
    for (const ThemeModeOption &o : themeOptions)
        addItem(makeIcon(o.icon), QString(), int(o.mode));
    followLanguage(this, [this] { retranslate(); });
    sync();
    connect(&_provider, &ThemeProvider::changed, this, &ThemeModeSelector::sync);
    // activated fires for a user's choice and not for setCurrentIndex, so sync can move the
    // selection without sending it back to the provider.
    connect(this, &QComboBox::activated, this, &ThemeModeSelector::handleSelection);
}

ThemeMode ThemeModeSelector::shownMode() const
{
    // Asked first, since isDarkMode alone cannot tell a dark look that was chosen from one that
    // follows the desktop.
    if (_provider.useSystemTheme())
        return ThemeMode::System;
    return _provider.isDarkMode() ? ThemeMode::Dark : ThemeMode::Light;
}

void ThemeModeSelector::sync()
{
    const int index = findData(int(shownMode()));
    if (index != currentIndex())
        setCurrentIndex(index);
}

// Row i takes its names from themeOptions[i], so the entries must stay in the table's order and
// number.
void ThemeModeSelector::retranslate()
{
    for (int i = 0; i < count(); ++i) {
        const ThemeModeOption &o = themeOptions[i];
        setItemText(i, _tr(o.labelAr, o.labelEn));
    }
}

void ThemeModeSelector::handleSelection(int index)
{
    switch (ThemeMode(itemData(index).toInt())) {
    case ThemeMode::Dark:
        _provider.setDarkMode();
        break;
    case ThemeMode::Light:
        _provider.setLightMode();
        break;
    case ThemeMode::System:
        _provider.setSystemTheme();
        break;
    }
}

void ThemeModeSelector::paintEvent(QPaintEvent *)
{
    // The stock combo box cuts a long label off without a mark; end it with an ellipsis.
    QStylePainter p(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    p.drawComplexControl(QStyle::CC_ComboBox, opt);
    const QRect textBox = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    // Room left beside the icon and a 6 pixel gap: a 100 pixel field with a 16 pixel icon leaves
    // 78. qMax keeps a very narrow field from giving a negative width.
    const int room = textBox.width() - (opt.currentIcon.isNull() ? 0 : opt.iconSize.width() + 6);
    // Shortens the text in this paint's option; the item keeps its full name.
    opt.currentText = fontMetrics().elidedText(opt.currentText, Qt::ElideRight, qMax(0, room));
    p.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

} // namespace orlumo
