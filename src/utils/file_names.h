#pragma once

#include <QString>

namespace orlumo {

// A file name suggested from text a user typed (an account holder's name, a sheet title):
// path separators and control characters become "_", so the name can neither point into
// another folder nor carry line breaks; blanks, Arabic and every other letter stay as typed.
// A name that would mean "this folder" or "the folder above" ("", ".", "..") becomes "_".
QString sanitizeFileName(const QString &name);

// One folder name made from outside text (a worker's name, a record id that came by sync) that stays
// one plain name inside its parent on every platform: the characters Windows refuses (<>:"/\|?*) and
// control characters become "_", so do trailing dots and blanks (Windows drops them, so two names
// would meet), and a device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9, with or without an extension)
// gets "_" in front. Empty text stays empty, for the caller's own fallback.
QString safePathComponent(const QString &text);

} // namespace orlumo
