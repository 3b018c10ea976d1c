#pragma once

namespace orlumo {

// The one slot through which an application instance (a service made in the start-up order) or an
// outside-facing seam (a picker, an opener, a network source) is reached and replaced in tests.
template <typename T> class Installed {
public:
    // What is installed, or null.
    static T *current() { return slot(); }
    static T &get(T &fallback) { return slot() ? *slot() : fallback; }
    static void set(T *instance) { slot() = instance; }
    // Empties the slot when it still holds instance, so a destroyed instance is never handed out.
    static void release(T *instance)
    {
        if (slot() == instance)
            slot() = nullptr;
    }

private:
    static T *&slot()
    {
        static T *installed = nullptr;
        return installed;
    }
};

// The static accessors of a class whose one application instance is made in the start-up order:
// T::instance() gives it, or null before it is installed with T::setInstance().
template <typename T> class InstalledInstance {
public:
    static T *instance() { return Installed<T>::current(); }
    static void setInstance(T *instance) { Installed<T>::set(instance); }
};

} // namespace orlumo
