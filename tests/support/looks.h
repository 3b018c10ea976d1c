#pragma once

#include <QString>

#include <functional>

namespace orlumo::test {

// Sets the text language ("ar" or "en") and the reading direction that goes with it.
void applyLanguage(const QString &code);
void applyLook(bool dark);

// Runs look once in each language and look (Arabic and English, light and dark) with the text
// language, reading direction and theme set, handing it "<language>_<light|dark>"; light Arabic after.
void forEachLook(const std::function<void(const QString &suffix)> &look);

} // namespace orlumo::test
