#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

namespace orlumo {

// The light look (white and green) and the dark look (deep navy with cyan and magenta).
// Each is built once, on first use, and never changes. Widgets that paint themselves
// ask active(), which reads the application palette the look was applied with.
struct AppTheme {
    // Fixed colours that do not change with the look.
    static inline const QColor successGreen{0x4C, 0xAF, 0x50};
    static inline const QColor errorRed{0xF4, 0x43, 0x36};
    static inline const QColor amber{0xFF, 0xC1, 0x07};

    bool dark = false;
    QColor primary;
    QColor onPrimary;
    QColor secondary;
    QColor surface;    // cards, sheets, dialogs
    QColor background; // the page
    QColor text;
    QColor secondaryText;
    QColor error;
    QColor border;    // card and field outlines
    QColor inputFill; // filled input fields
    QColor titleBar;
    QColor titleBarText;
    QColor snackBackground;
    QColor snackText;
    QColor scrim;          // behind dialogs and sheets
    int radius = 12;       // cards, inputs, buttons
    int dialogRadius = 16; // dialogs and sheets
    QString fontFamily = QStringLiteral("Arial");

    QPalette palette() const;
    // Rules for the stock controls; custom-painted controls read the palette instead.
    QString styleSheet() const;
    QFont font(const QFont &base) const;

    static const AppTheme &lightTheme();
    static const AppTheme &darkTheme();
    static const AppTheme &of(bool dark) { return dark ? darkTheme() : lightTheme(); }
    // The look a palette belongs to: dark when its window colour is darker than its text.
    static const AppTheme &forPalette(const QPalette &palette);
    // The look of the application palette now.
    static const AppTheme &active();

    // The contrast ratio of two colours by their relative luminance (1 to 21), alpha ignored.
    static double contrast(const QColor &a, const QColor &b);
    // top painted over an opaque bottom.
    static QColor blend(const QColor &top, const QColor &bottom);
    // text, darkened or lightened as little as needed to read at ratio on an opaque background; the
    // colour itself when it already does.
    static QColor readableOn(const QColor &text, const QColor &background, double ratio = 4.5);
    // What a card of this look shows behind its text: white, or the dark look's glass over the page.
    QColor cardBehindText() const;
};

} // namespace orlumo
