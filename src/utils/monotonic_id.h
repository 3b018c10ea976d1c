#pragma once

#include <QString>

namespace orlumo {

// Record ids made on this device (categories, tutorials, comments, ratings): the current time in
// milliseconds, or one more than the last id given when that is not larger, as decimal text. One
// counter for the whole process, so records made in one loop, or on two threads, never share an id.
QString nextMonotonicId();

} // namespace orlumo
