/*
 * Switches the whole C locale and restores it by name, copied because a later setlocale call may
 * overwrite the returned text.
 */
#include "support/numeric_locale.h"

#include <clocale>

namespace orlumo::test {

ScopedNumericLocale::ScopedNumericLocale(const char *name)
{
    if (const char *old = std::setlocale(LC_ALL, nullptr))
        _old = old;
    _applied = std::setlocale(LC_ALL, name) != nullptr;
}

ScopedNumericLocale::~ScopedNumericLocale()
{
    std::setlocale(LC_ALL, _old.c_str());
}

} // namespace orlumo::test
