// The sign-in tests' stand-in browser, built into this program too.
#include "auth/stand_in_browser.cpp"
