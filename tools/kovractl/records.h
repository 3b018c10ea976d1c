#pragma once
// The application's records in kovractl: "--records" shows companies, tasks, accounts and users as
// their map forms, and "export"/"import" move the backup data map through the database service.

#include "kovra/adapters.h"
#include "kovra/value.h"

#include <QStringList>

#include <optional>

namespace kovractl {

// Takes "--records" out of args and remembers whether it was there.
QStringList takeRecordsFlag(QStringList args);
// With --records: registers the record adapters, so boxes of records can be read.
void registerRecordAdapters(kovra::TypeRegistryImpl &registry);
// With --records: the map form of a record value; nothing for any other value.
std::optional<kovra::Value> recordMapForm(const kovra::Value &value);

// kovractl export|import --home DIR [--user ID] FILE; DIR is the folder of the box files.
bool isBackupCommand(const QStringList &args);
int backupCommand(const QStringList &args);

} // namespace kovractl
