#pragma once

#include <string>

namespace orlumo::test {

// Sets the C library's LC_ALL for its lifetime, so number reading and writing are checked under a
// locale whose decimal point is a comma.
class ScopedNumericLocale {
public:
    explicit ScopedNumericLocale(const char *name);
    ~ScopedNumericLocale();
    ScopedNumericLocale(const ScopedNumericLocale &) = delete;
    ScopedNumericLocale &operator=(const ScopedNumericLocale &) = delete;

    // False when the locale is not installed; the old one then stays.
    bool applied() const { return _applied; }

private:
    std::string _old;
    bool _applied = false;
};

} // namespace orlumo::test
