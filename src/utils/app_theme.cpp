/*
 * Defines the light and dark looks and turns them into what Qt draws with: a QPalette, a font and
 * one style sheet. Each look is built once, on first use, and shared as a constant. The choice
 * between them is read back from the colours of a palette, so a palette made by palette() leads to
 * the look it came from. The colour helpers measure contrast and adjust text until it can be read
 * on its background.
 */
#include "utils/app_theme.h"

#include <QGuiApplication>

#include <cmath>

// Q_INIT_RESOURCE declares a function at the place it is used, so it must stand outside any
// namespace. It is needed when the resources sit in a static library, where the linker may
// otherwise leave them out. Calling it again does no harm.
static void initThemeResources()
{
    Q_INIT_RESOURCE(theme);
}

namespace orlumo {

namespace {

// name() writes "#rrggbb" and would lose the alpha, so see-through colours are written as rgba()
// with alpha from 0 to 255: white at alpha 15 gives "rgba(255,255,255,15)". Neither form contains
// a percent sign, so later arg() calls find no false place markers in it.
QString css(const QColor &c)
{
    if (c.alpha() == 255)
        return c.name();
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Takes the colour by value, so the theme's own colour stays as it was; alpha runs from 0 to 1.
QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(alpha);
    return c;
}

AppTheme buildLight()
{
    AppTheme t;
    t.dark = false;
    t.primary = QColor(0x4C, 0xAF, 0x50);
    t.onPrimary = Qt::white;
    t.secondary = QColor(0x19, 0x76, 0xD2);
    t.surface = Qt::white;
    t.background = QColor(0xF7, 0xF9, 0xF6);
    t.text = QColor(0x33, 0x33, 0x33);
    t.secondaryText = QColor(0x66, 0x66, 0x66);
    t.error = AppTheme::errorRed;
    t.border = QColor(0xD6, 0xDD, 0xD4);
    t.inputFill = QColor(0xF3, 0xF6, 0xF2);
    // Copied from primary, which must be set before this line.
    t.titleBar = t.primary;
    t.titleBarText = Qt::white;
    t.snackBackground = QColor(0x33, 0x33, 0x33);
    t.snackText = Qt::white;
    t.scrim = QColor(0, 0, 0, 138);
    return t;
}

AppTheme buildDark()
{
    AppTheme t;
    t.dark = true;
    t.primary = QColor(0x00, 0xE5, 0xFF);
    t.onPrimary = QColor(0x0A, 0x0E, 0x17);
    t.secondary = QColor(0xD5, 0x00, 0xF9);
    t.surface = QColor(0x14, 0x1B, 0x2D);
    t.background = QColor(0x0A, 0x0E, 0x17);
    t.text = Qt::white;
    // Text and borders of the dark look are white with some alpha (179 of 255 is about 70%, 26
    // about 10%), so they take on the tone of what lies behind them. contrast() ignores alpha, so
    // blend such a colour with its background before measuring it.
    t.secondaryText = QColor(255, 255, 255, 179);
    t.error = AppTheme::errorRed;
    t.border = QColor(255, 255, 255, 26);
    t.inputFill = QColor(0x1F, 0x29, 0x40, 128);
    t.titleBar = Qt::transparent;
    t.titleBarText = Qt::white;
    t.snackBackground = QColor(0x1F, 0x29, 0x40);
    t.snackText = Qt::white;
    t.scrim = QColor(0, 0, 0, 160);
    return t;
}

} // namespace

const AppTheme &AppTheme::lightTheme()
{
    static const AppTheme theme = buildLight();
    return theme;
}

const AppTheme &AppTheme::darkTheme()
{
    static const AppTheme theme = buildDark();
    return theme;
}

const AppTheme &AppTheme::forPalette(const QPalette &palette)
{
    // A window darker than its text means the dark look; equal lightness counts as light. Only
    // these two roles matter, so palette() must keep them clearly apart in both looks.
    return of(palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness());
}

const AppTheme &AppTheme::active()
{
    // Without a QGuiApplication there is no palette to read, and the light look is the answer.
    return qGuiApp ? forPalette(QGuiApplication::palette()) : lightTheme();
}

// The contrast ratio of WCAG, from 1 for equal colours to 21 for black on white (1.05 / 0.05). The
// order of the two colours does not matter, and their alpha is left out of the sum.
double AppTheme::contrast(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        // Undoes the sRGB curve, as luminance is a weighted sum of linear light, with green
        // counting most.
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    // The added 0.05 belongs to the formula and also keeps black from causing a division by zero.
    const double la = luminance(a) + 0.05;
    const double lb = luminance(b) + 0.05;
    return la > lb ? la / lb : lb / la;
}

// The colour seen when top lies over bottom. Bottom is taken as opaque and the result is opaque
// too, whatever alpha bottom carries.
QColor AppTheme::blend(const QColor &top, const QColor &bottom)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

// Gives text unchanged, apart from its alpha, when it already reaches the ratio; otherwise the
// nearest mix towards black or white that does. The background should be opaque, because
// contrast() does not see its alpha.
QColor AppTheme::readableOn(const QColor &text, const QColor &background, double ratio)
{
    QColor opaque = text;
    opaque.setAlpha(255);
    if (contrast(opaque, background) >= ratio)
        return opaque;
    // Away from the background: darker on a light one, lighter on a dark one; the other way when that
    // cannot get there.
    const bool lightBehind = contrast(background, Qt::black) >= contrast(background, Qt::white);
    // The second direction is tried only after all twenty steps of the first have failed.
    for (const QColor &towards :
         lightBehind ? QList<QColor>{Qt::black, Qt::white} : QList<QColor>{Qt::white, Qt::black}) {
        // Steps of 5% up to the pure black or white at t = 1. The first one that reaches the ratio
        // is returned, which keeps as much of the original hue as the steps allow.
        for (int step = 1; step <= 20; ++step) {
            const double t = step / 20.0;
            const QColor mixed = QColor::fromRgbF(float(opaque.redF() + (towards.redF() - opaque.redF()) * t),
                                                  float(opaque.greenF() + (towards.greenF() - opaque.greenF()) * t),
                                                  float(opaque.blueF() + (towards.blueF() - opaque.blueF()) * t));
            if (contrast(mixed, background) >= ratio)
                return mixed;
        }
    }
    // Reached when neither end gets to the ratio: on the grey #808080 black reaches about 5.3 and
    // white about 3.9, so a ratio of 7 ends here with black, the better of the two.
    return lightBehind ? QColor(Qt::black) : QColor(Qt::white);
}

QColor AppTheme::cardBehindText() const
{
    // In the dark look this is white at alpha 26 laid over the background, about (35, 39, 47), an
    // opaque colour that contrast() can measure.
    return dark ? blend(QColor(255, 255, 255, 26), background) : QColor(Qt::white);
}

QFont AppTheme::font(const QFont &base) const
{
    QFont f = base;
    // Replaces only the family; size, weight and the rest come from base.
    f.setFamilies({fontFamily});
    return f;
}

// Setting a role without a group sets it for the active, inactive and disabled groups alike. The
// disabled colours must therefore come last, or the general ones would overwrite them.
QPalette AppTheme::palette() const
{
    QPalette p;
    const QColor window = background;
    // Opaque stand-ins where the stock style needs solid colours.
    const QColor base = dark ? QColor(0x1A, 0x22, 0x37) : QColor(Qt::white);
    const QColor button = dark ? QColor(0x1A, 0x22, 0x37) : QColor(Qt::white);
    // forPalette() tells the looks apart by this role and WindowText.
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, dark ? surface : QColor(0xF1, 0xF5, 0xF0));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, primary);
    p.setColor(QPalette::HighlightedText, onPrimary);
    p.setColor(QPalette::PlaceholderText, secondaryText);
    // styleSheet() reads this role back for its QToolTip rule, so the tooltip colour is changed
    // here alone.
    p.setColor(QPalette::ToolTipBase, dark ? QColor(0x1F, 0x29, 0x40) : QColor(0x33, 0x33, 0x33));
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::Link, dark ? primary : secondary);
    p.setColor(QPalette::LinkVisited, dark ? secondary : secondary.darker(120));
    p.setColor(QPalette::Light, dark ? QColor(0x2A, 0x34, 0x4D) : QColor(Qt::white));
    p.setColor(QPalette::Midlight, dark ? QColor(0x22, 0x2B, 0x42) : QColor(0xE8, 0xEC, 0xE6));
    p.setColor(QPalette::Mid, dark ? QColor(0x3A, 0x45, 0x60) : QColor(0xC4, 0xCC, 0xC2));
    p.setColor(QPalette::Dark, dark ? QColor(0x05, 0x07, 0x0C) : QColor(0x9E, 0xA7, 0x9C));
    p.setColor(QPalette::Shadow, Qt::black);
    const QColor disabledText = dark ? QColor(255, 255, 255, 97) : QColor(0, 0, 0, 97);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Highlight, dark ? QColor(0x3A, 0x45, 0x60) : QColor(0xC4, 0xCC, 0xC2));
    return p;
}

// Builds the whole sheet as text from the theme's colours. Each arg() call fills the lowest
// markers still open, so the calls must keep the order of the numbers: in the first button rule
// three colours take %1 to %3, the radius %4 and the last four %5 to %8. Rules with a property
// selector are more specific than the plain ones and override them for the widgets that carry the
// property.
QString AppTheme::styleSheet() const
{
    // The dark look answers the mouse by getting lighter, the light look by getting darker; 110
    // divides the colour's brightness value by 1.1.
    const QColor hover = dark ? primary.lighter(115) : primary.darker(110);
    const QColor pressed = dark ? primary.darker(115) : primary.darker(120);
    const QColor disabledFill = dark ? QColor(255, 255, 255, 31) : QColor(0, 0, 0, 31);
    const QColor disabledText = dark ? QColor(255, 255, 255, 97) : QColor(0, 0, 0, 97);
    // Dark buttons are see-through with white text; light ones filled green.
    const QColor buttonFill = dark ? QColor(255, 255, 255, 15) : primary;
    const QColor buttonText = dark ? QColor(Qt::white) : onPrimary;
    const QColor buttonBorder = dark ? QColor(255, 255, 255, 46) : primary;
    const QColor buttonHover = dark ? QColor(255, 255, 255, 31) : hover;
    const QColor buttonPressed = dark ? QColor(255, 255, 255, 46) : pressed;

    QString s;
    s += QStringLiteral("QToolTip { color: white; background-color: %1; border: none; padding: 4px 8px; }\n")
             .arg(css(palette().color(QPalette::ToolTipBase)));
    s += QStringLiteral("QPushButton { background-color: %1; color: %2; border: 1px solid %3; border-radius: %4px;"
                        " padding: 7px 16px; min-height: 20px; }\n"
                        "QPushButton:hover { background-color: %5; }\n"
                        "QPushButton:pressed { background-color: %6; }\n"
                        "QPushButton:disabled { background-color: %7; color: %8; border-color: transparent; }\n")
             .arg(css(buttonFill), css(buttonText), css(buttonBorder))
             .arg(radius)
             .arg(css(buttonHover), css(buttonPressed), css(disabledFill), css(disabledText));
    // The selectors read dynamic properties. Qt does not reapply the sheet when such a property
    // changes later, so a widget already styled must be polished again.
    s += QStringLiteral("QPushButton[variant=\"text\"] { background-color: transparent; color: %1; border: none; }\n"
                        "QPushButton[variant=\"text\"]:hover { background-color: %2; }\n"
                        "QPushButton[variant=\"outlined\"] { background-color: transparent; color: %1;"
                        " border: 1px solid %1; }\n"
                        "QPushButton[variant=\"outlined\"]:hover { background-color: %2; }\n")
             .arg(css(primary), css(withAlpha(primary, 0.12)));
    // The screens' main action is green in both looks.
    s += QStringLiteral("QPushButton[orlumoRole=\"action\"] { background-color: %1; color: white; border: none;"
                        " border-radius: %2px; padding: 9px 20px; font-weight: bold; }\n"
                        "QPushButton[orlumoRole=\"action\"]:hover { background-color: %3; }\n"
                        "QPushButton[orlumoRole=\"action\"]:pressed { background-color: %4; }\n"
                        "QPushButton[orlumoRole=\"action\"]:disabled { background-color: %5; color: white; }\n")
             .arg(css(successGreen))
             .arg(radius)
             .arg(css(successGreen.darker(110)), css(successGreen.darker(120)), css(withAlpha(successGreen, 0.7)));
    // %5 serves both the text and the border of a checked chip; the light look darkens primary for
    // it, since the fill behind is only an 18% tint of the same colour.
    s +=
        QStringLiteral("QPushButton[variant=\"chip\"] { background-color: transparent; color: %1; border: 1px solid %2;"
                       " border-radius: 8px; padding: 5px 12px; font-weight: normal; }\n"
                       "QPushButton[variant=\"chip\"]:hover { background-color: %3; }\n"
                       "QPushButton[variant=\"chip\"]:checked { background-color: %4; color: %5; border-color: %5; }\n")
            .arg(css(text), css(dark ? QColor(255, 255, 255, 60) : QColor(0xC4, 0xCC, 0xC2)),
                 css(withAlpha(primary, 0.08)), css(withAlpha(primary, 0.18)),
                 css(dark ? primary : primary.darker(130)));
    // Focus shows as a border of 2px in place of 1px, in the primary colour, which also fills the
    // selection.
    s += QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit, QComboBox {"
                        " background-color: %1; color: %2; border: 1px solid %3; border-radius: %4px;"
                        " padding: 6px 10px; selection-background-color: %5; selection-color: %6; }\n"
                        "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QComboBox:focus {"
                        " border: 2px solid %5; }\n"
                        "QLineEdit:disabled, QComboBox:disabled { color: %7; }\n")
             .arg(css(inputFill), css(text), css(dark ? QColor(255, 255, 255, 46) : QColor(0xC4, 0xCC, 0xC2)))
             .arg(radius)
             .arg(css(primary), css(onPrimary), css(disabledText));
    // Fields that draw their own box hold a bare line edit.
    s += QStringLiteral("QLineEdit[orlumoRole=\"bare\"] { background: transparent; border: none; padding: 0;"
                        " border-radius: 0; }\n");
    // The resources must be registered before Qt loads the arrow image named in the next rule, or
    // the combo box would have no arrow.
    initThemeResources();
    s += QStringLiteral("QComboBox::drop-down { border: none; width: 24px; }\n"
                        "QComboBox::down-arrow { image: url(:/orlumo/theme/arrow-down-%1.svg); width: 18px;"
                        " height: 18px; }\n")
             .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
    // The selected row is only tinted, so it keeps the normal text colour through the second use
    // of %2.
    s += QStringLiteral("QComboBox QAbstractItemView { background-color: %1; color: %2; border: 1px solid %3;"
                        " selection-background-color: %4; selection-color: %2; outline: 0; }\n")
             .arg(css(surface), css(text), css(border), css(withAlpha(primary, 0.18)));
    s += QStringLiteral("QMenu { background-color: %1; color: %2; border: 1px solid %3; padding: 4px; }\n"
                        "QMenu::item { padding: 6px 18px; border-radius: 6px; }\n"
                        "QMenu::item:selected { background-color: %4; }\n")
             .arg(css(surface), css(text), css(border), css(withAlpha(primary, 0.18)));
    // Unselected tabs carry a transparent line of the same 2px, so a tab does not change height
    // when it is selected.
    s += QStringLiteral("QTabBar::tab { background: transparent; color: %1; padding: 8px 16px; border: none;"
                        " border-bottom: 2px solid transparent; }\n"
                        "QTabBar::tab:selected { color: %2; border-bottom: 2px solid %2; }\n")
             .arg(css(secondaryText), css(primary));
    // The handle is made from the text colour, which lets it show on either look. Zero-sized line
    // controls remove the arrow buttons, and the minimum sizes keep the handle large enough to
    // grab in long content.
    s +=
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }\n"
                       "QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }\n"
                       "QScrollBar::handle { background: %1; border-radius: 3px; min-height: 24px; min-width: 24px; }\n"
                       "QScrollBar::handle:hover { background: %2; }\n"
                       "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }\n"
                       "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n")
            .arg(css(withAlpha(text, 0.25)), css(withAlpha(text, 0.4)));
    s += QStringLiteral("QScrollArea { background: transparent; border: none; }\n");
    // The universal selector lets a widget of any class take these roles; the dark title bar is
    // transparent, so what lies behind it shows through.
    s += QStringLiteral("*[orlumoRole=\"titleBar\"] { background-color: %1; color: %2; }\n"
                        "*[orlumoRole=\"card\"] { background-color: %3; border: 1px solid %4; border-radius: %5px; }\n")
             .arg(css(titleBar), css(titleBarText), css(surface), css(border))
             .arg(radius);
    return s;
}

} // namespace orlumo
