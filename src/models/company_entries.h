#pragma once
// The string-keyed maps a company carries: login entries (ownerExtra), licence entries (companyData),
// worker entries with their documents and attachment entries, and company attachment entries.
// Readers here are tolerant (missing or null text is "", a missing list is empty); writers give the
// fixed keys in their fixed order. Inside the editor, login, licence and worker entries carry the
// transient key "_uiId", which never reaches a stored record.

#include "kovra/value.h"
#include "models/sync_record.h"

#include <QDate>
#include <QSet>
#include <QString>

#include <optional>

namespace orlumo {

struct ImportedWorker;

namespace entries {

using Map = kovra::Value::Map;

inline const QString kUiId = QStringLiteral("_uiId");
// Every entry of a record's lists keeps an id of its own for good, so that two saves of one list made on
// two machines meet entry by entry. Entries stored before ids existed are known by their place ("#3")
// until a save writes that id into them.
inline const QString kEntryId = QStringLiteral("id");

// A new entry's id: a random UUID.
QString newEntryId();
// The entry's id: its "id" text, or "#" and its index when it has none.
QString entryIdOf(const Map &entry, qsizetype index);
// Gives every map of the list without an id its place id ("#index"), in the maps nested in lists of
// theirs too. Used on a stored list before anything changes it, so the ids are the ones every machine
// gives the same stored list.
void stampEntryIds(MapList &list);
// The same inside a value holding a list of maps; anything else stays as it is.
kovra::Value withEntryIds(const kovra::Value &value);
// Whether the two maps are one entry: both carry the same id, or they are equal once an id only one of
// them carries is left aside.
bool sameEntry(const Map &a, const Map &b);
// A list a save wrote (after), against the list it changed (before): an entry without an id that
// before holds unchanged and without an id takes its place id there; any other gets a new id.
void stampNewEntryIds(const MapList &before, MapList &after);

// The text form of a value: null is "", text is itself, numbers and flags as written, dates as ISO text.
QString textOf(const kovra::Value &value);
QString text(const Map &entry, const QString &key);

// The entry's "_uiId"; a missing, null or empty one is first replaced by a new random UUID (version 4).
QString ensureUiId(Map &entry);
QString uiIdOf(const Map &entry);
// Every key of entry, in order, except "_uiId". Nested lists stay shared until changed.
Map withoutUiId(const Map &entry);
// True when no map of the list, nor any map nested in one, holds "_uiId".
bool freeOfUiIds(const MapList &list);

// ---- dates: ISO-8601 local text, or null; readers also take a stored date value
std::optional<QDate> dateOf(const kovra::Value &value);
// Midnight of date, local time, as ISO text ("2026-03-05T00:00:00.000").
QString isoMidnight(const QDate &date);
kovra::Value dateValue(const std::optional<QDate> &date);
// day/month/year without leading zeros ("5/3/2026").
QString shortDate(const QDate &date);

// ---- login entries: provider, name, password (all text)
Map newLogin(); // with a new _uiId first
// A stored entry as the editor holds it: a legacy "number" becomes "password" when there is no
// password, the three keys are added as "" where missing, and it gets a _uiId.
Map loginForEditor(const Map &stored);
// Exactly provider, name and password, in this order, each as text ("" for null), and its id.
Map loginForSave(const Map &entry);

// ---- licence entries: name, number, expiry
Map newLicence();

// ---- worker entries: name, iqama, phone, expiry, documents, attachments (+ job, nationality when imported)
Map newWorker();
// A copy with a _uiId, its own documents list (empty when missing) and its own attachment copies.
Map workerForEditor(const Map &stored);
// The worker import's entry: _uiId, name, iqama, phone, job, nationality, expiry, documents, attachments.
Map workerFromImport(const ImportedWorker &worker);

// ---- worker documents: name, number, expiryDate
// The add-document dialog's document: name and number trimmed, expiryDate ISO text or null.
Map workerDocument(const QString &name, const QString &number, const std::optional<QDate> &expiry);
// expiryDate, or expiry when that is absent or null.
std::optional<QDate> documentExpiry(const Map &document);

// ---- attachment entries: name, originalName, path, size, extension, uploadedAt (+ localPath, isCloud)
struct FileNameParts {
    QString baseName;  // the name without its extension
    QString extension; // from the last dot, dot included and case kept; "" when none
};
// "report.final.PDF" gives report.final and .PDF; "README" and ".profile" have no extension.
FileNameParts splitFileName(const QString &fileName);
Map attachmentEntry(const QString &pickedFileName, const QString &copyPath, qint64 size, const QDateTime &uploadedAt);
// A path beginning "http://" or "https://" names the server copy.
bool isServerPath(const QString &path);

// The list's maps without "_uiId", in order.
MapList withoutUiIds(const MapList &list);

} // namespace entries
} // namespace orlumo
