#pragma once

namespace orlumo {

// The one slot through which an outside-facing seam (a picker, an opener, a network source) is
// replaced in tests: get() gives what is installed, else fallback.
template <typename T> class Installed {
public:
    static T &get(T &fallback) { return slot() ? *slot() : fallback; }
    static void set(T *instance) { slot() = instance; }

private:
    static T *&slot()
    {
        static T *installed = nullptr;
        return installed;
    }
};

} // namespace orlumo
