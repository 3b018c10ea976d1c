#pragma once
// What a person reads before a restore replaces the records: the file's date and what it holds
// against what is here now, and that what is here now stays as a copy that undoes the restore.

#include "services/backup/backup_manager.h"

#include <QString>

#include <optional>

namespace orlumo {

// "2026-03-15 10:04" from a backup's time stamp, kept left to right; "Unknown" when it has none.
QString backupDateText(const kovra::Value &timestamp);

// The counts line of one side: "Companies: 12, accounts: 4, tasks: 7".
QString recordCountsText(const RecordCounts &counts);

// The lines between the question and the buttons: what the file holds, what is here now, and where
// the copy of what is here now goes. Without a summary the file's side says it could not be read.
QString restoreComparisonText(const std::optional<BackupSummary> &file, const RecordCounts &here);

} // namespace orlumo
