#pragma once
// Stored rows of the sync push endpoints: each change is kept per entity and data owner, with the
// server's row version; a change id seen before is answered "duplicate", an older row version than
// the stored one "conflict". Accepted change ids are kept kChangeIdKeepDays days, as long as a retry
// of an unanswered push can be expected; older ones are pruned as pushes come.

#include "http_core.h"

namespace stand_in {

class OfficeStore;

// How long an accepted change id is answered "duplicate". A device that stored a change but never got
// the answer sends it again at its next drain, or when it is back after a holiday; later than this,
// the row's own version rule takes the change (a device's own row: an update with the same data).
inline constexpr qint64 kChangeIdKeepDays = 30;

// Days the stand-in's clock for change ids runs ahead of the machine's (a test switch).
qint64 &syncDaysAhead();

// Creates the sync tables when missing.
void ensureSyncTables(OfficeStore &store);

// The "results" array for changes, the rows of entity ("companies", "accounts", "tasks") owned by owner.
Json pushChanges(OfficeStore &store, const Json &changes, const QString &entity, const QString &owner,
                 const QString &clientId);

} // namespace stand_in
