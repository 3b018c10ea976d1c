#pragma once
// Stored rows of the sync push endpoints: each change is kept per entity and data owner, with the
// server's row version; a change id seen before is answered "duplicate", an older row version than
// the stored one "conflict".

#include "http_core.h"

namespace stand_in {

class OfficeStore;

// Creates the sync tables when missing.
void ensureSyncTables(OfficeStore &store);

// The "results" array for changes, the rows of entity ("companies", "accounts", "tasks") owned by owner.
Json pushChanges(OfficeStore &store, const Json &changes, const QString &entity, const QString &owner,
                 const QString &clientId);

} // namespace stand_in
