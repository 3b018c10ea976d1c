#pragma once

#include <QString>

namespace orlumo {

// What a save meets once the home folder was deleted or moved under the open application, in the
// person's language (storeErrorText gives it for such a failure).
QString homeGoneText();

} // namespace orlumo
