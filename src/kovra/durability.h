#pragma once

// When what a box says it wrote is on the disk.
#include "kovra/util/errors.h"

namespace kovra {

// The box file is no longer at its path (its folder was deleted or moved while the box was open): a write
// would go into a file nobody can open again, so none is made.
class BoxFileGoneError : public FileSystemError {
public:
    explicit BoxFileGoneError(const QString &path);
};

// Appends reach a box file with one write each but stay in the system's cache until forced. This forces
// every open box of the process with writes not yet on the disk (and the folder entries of box files
// created since): one call after many writes, before something says they were made (a pull's watermark).
// Every box is tried; the first failure is thrown after.
void forceAllWritten();

} // namespace kovra
