#pragma once

#include "services/records/database_neighbours.h"

#include <vector>

namespace orlumo {

// The adapters of the community records (type ids 16, 17 and 18), for the database service to
// register with the record store when their ids are still free.
std::vector<RecordAdapterRegistration> communityRecordAdapters();

} // namespace orlumo
