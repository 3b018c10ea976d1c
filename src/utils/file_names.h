#pragma once

#include <QString>

namespace orlumo {

// A file name suggested from text a user typed (an account holder's name, a sheet title):
// path separators and control characters become "_", so the name can neither point into
// another folder nor carry line breaks; blanks, Arabic and every other letter stay as typed.
// A name that would mean "this folder" or "the folder above" ("", ".", "..") becomes "_".
QString sanitizeFileName(const QString &name);

} // namespace orlumo
