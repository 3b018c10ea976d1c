#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

class QWidget;

#include <functional>

namespace orlumo::test {

// Sets the text language ("ar" or "en") and the reading direction that goes with it.
void applyLanguage(const QString &code);
void applyLook(bool dark);

// While it lives, text is set as the started application sets it (the bundled family at the application's
// size, then the look's family); the font before comes back afterwards. Pictures then show what a person
// sees, where the test platform's own font is smaller.
class ApplicationFont {
public:
    ApplicationFont();
    ~ApplicationFont();
    ApplicationFont(const ApplicationFont &) = delete;
    ApplicationFont &operator=(const ApplicationFont &) = delete;

private:
    QFont _before;
};

// Runs look once in each language and look (Arabic and English, light and dark) with the text
// language, reading direction and theme set, handing it "<language>_<light|dark>"; light Arabic after.
void forEachLook(const std::function<void(const QString &suffix)> &look);

// What is wrong with how root lays out, one line a fault: a shown widget reaching outside its parent
// (a scroll area's content aside), a one-line label, button or closed combo box whose text does not fit
// its width, or a wrapping label lower than its lines need. Empty when nothing is wrong.
QStringList layoutFaults(const QWidget *root);

} // namespace orlumo::test
