#pragma once
// A restore is a save of the copy's records on top of what the server holds now. What another device
// saved after the copy was made stays where the copy leaves it as this machine last had it; where the
// copy changes a value another device also changed meanwhile, the other device's save reached the server
// first and stands, and the copy's value goes to this person's clash list.

#include "kovra/value.h"
#include "models/field_merge.h"

#include <vector>

namespace orlumo {

struct RestoreMerge {
    kovra::Value::Map data;           // the copy's data, each record put together with the server's
    std::vector<SaveClashes> clashes; // one per record where the copy's values did not stand
};

// data: a backup's "data" map; before: this machine's records before it caught up with the server;
// now: its records after (both in the backup data form). Records the copy lacks are left alone.
RestoreMerge mergeRestore(const kovra::Value::Map &data, const kovra::Value::Map &before, const kovra::Value::Map &now);

} // namespace orlumo
