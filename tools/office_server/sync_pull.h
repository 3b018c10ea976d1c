#pragma once
// The sync pull endpoints' rows, and the switch that makes the sync endpoints answer as a busy
// server does.
//   "stand_in/sync_control.php": POST {"busy": 0 | 429 | 503} sets the answer of every sync request
//   (0: served as usual); POST {"lose_replies": n} makes the next n pushes store their changes and then
//   answer 500, as a reply lost on the way does; POST {"days_ahead": n} runs the clock of accepted
//   change ids n days ahead (their pruning); GET gives {"busy": n, "lose_replies": n, "days_ahead": n,
//   "accepted_changes": n} (change ids kept now).

#include "http_core.h"

namespace stand_in {

class OfficeStore;

inline constexpr const char *kSyncControlFile = "stand_in/sync_control.php";

// Rows of entity owned by owner changed at or after since (the server's "YYYY-MM-DD HH:MM:SS";
// empty: all), oldest change first: the stored data with record_id, row_version, updated_at and, for a
// deleted record, deleted_at; the columns a server keeps in its own form (created_at, is_daily_account)
// are given in that form too.
Json pullRows(OfficeStore &store, const QString &entity, const QString &owner, const QString &since);

// The busy status every sync request gets now, 0 when none.
int syncBusyStatus();
// True (counting one down) while pushes are to lose their replies.
bool takeLostReply();
HttpResponse syncControl(OfficeStore &store, const HttpRequest &request);

} // namespace stand_in
