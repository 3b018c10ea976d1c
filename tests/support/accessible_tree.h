#pragma once
// What a screen reader and a keyboard user meet on a screen: the names of its focusable controls in the
// accessible tree, and how far each control's look changes when it takes the focus.

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace orlumo::test {

// WCAG contrast ratio of two opaque colours (relative luminance), from 1 to 21.
double contrastRatio(const QColor &a, const QColor &b);

// Every shown, focusable control in root's accessible tree whose name is empty, holds no letter (a
// glyph such as "⟳"), or is not in the language ("ar": holds Arabic letters; "en": holds none).
// One line a fault, naming the control.
QStringList namingFaults(QWidget *root, const QString &language);

// The shown focusable controls under root that a person can Tab to.
QList<QWidget *> focusableControls(QWidget *root);

struct FocusChange {
    double largest = 1;   // the largest contrast between a pixel unfocused and focused
    int strongPixels = 0; // pixels that change by 3:1 or more
};
// Grabs the window around control without focus and with the focus given by Tab, and compares.
FocusChange focusChange(QWidget *control);
// The controls under root whose focus does not show: fewer pixels changing by 3:1 than half the
// control's outline. One line a fault.
QStringList focusVisibilityFaults(QWidget *root);

// How far the words of w stand out as drawn in its window: the largest contrast between a pixel of
// w's area and the colour most of that area shows (its background).
double textContrast(QWidget *w);

} // namespace orlumo::test
