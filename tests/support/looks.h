#pragma once

#include <QString>
#include <QStringList>

class QWidget;

#include <functional>

namespace orlumo::test {

// Sets the text language ("ar" or "en") and the reading direction that goes with it.
void applyLanguage(const QString &code);
void applyLook(bool dark);

// Runs look once in each language and look (Arabic and English, light and dark) with the text
// language, reading direction and theme set, handing it "<language>_<light|dark>"; light Arabic after.
void forEachLook(const std::function<void(const QString &suffix)> &look);

// What is wrong with how root lays out, one line a fault: a shown widget reaching outside its parent
// (a scroll area's content aside), or a one-line label or button whose text does not fit its width.
// Empty when nothing is wrong.
QStringList layoutFaults(const QWidget *root);

} // namespace orlumo::test
